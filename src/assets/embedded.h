// The table that tools/embed-assets generates from templates/ at build time.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quarn::assets::embedded {

struct Member {
  const char* storedName;         // file name, or base64 of it when it holds template actions
  std::int64_t modTimeUnixNanos;  // UTC
  const unsigned char* gzip;      // one complete gzip member
  std::size_t gzipSize;
  std::int64_t uncompressedSize;
};

extern const std::int64_t kRootModTimeUnixNanos;
// In the order in which the root lists them.
extern const Member kMembers[];
extern const std::size_t kMemberCount;

}  // namespace quarn::assets::embedded
