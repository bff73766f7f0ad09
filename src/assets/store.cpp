// Builds the program's store from the generated table.
#include <chrono>

#include "assets/assets.h"
#include "assets/embedded.h"

namespace quarn::assets {
namespace {

Time FromUnixNanos(std::int64_t ns) { return Time(std::chrono::nanoseconds(ns)); }

FS* Build() {
  std::vector<StoredFile> files;
  files.reserve(embedded::kMemberCount);
  for (std::size_t i = 0; i < embedded::kMemberCount; i++) {
    const embedded::Member& m = embedded::kMembers[i];
    files.push_back(StoredFile{m.storedName, FromUnixNanos(m.modTimeUnixNanos),
                               std::string_view(reinterpret_cast<const char*>(m.gzip), m.gzipSize),
                               m.uncompressedSize});
  }
  return new FS(FromUnixNanos(embedded::kRootModTimeUnixNanos), std::move(files));
}

}  // namespace

const FS& Assets() {
  // Never destroyed: worker threads may still read it while the process exits.
  static const FS* const store = Build();
  return *store;
}

}  // namespace quarn::assets
