/*
 * Owns at most one directory on disk, known by a path that is empty when there is none. Create,
 * move assignment and the destructor go through Remove first, so a directory already held is
 * deleted before its path is lost.
 */
#include "base/tempdir.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <system_error>
#include <utility>

#include "base/text.h"

namespace quarn::base {

// The source's path is emptied, so that two objects never delete the same directory.
TempDir::TempDir(TempDir&& other) noexcept : path_(std::exchange(other.path_, {})) {}

TempDir& TempDir::operator=(TempDir&& other) noexcept {
  if (this != &other) {
    Remove();
    path_ = std::exchange(other.path_, {});
  }
  return *this;
}

TempDir::~TempDir() { Remove(); }

std::optional<std::string> TempDir::Create() {
  Remove();
  const char* env = std::getenv("TMPDIR");
  std::string dir = env != nullptr && *env != '\0' ? env : "/tmp";
  std::random_device rd;
  std::mt19937 gen((static_cast<uint64_t>(rd()) << 32) ^ rd());
  std::uniform_int_distribution<uint32_t> dist;
  std::string candidate;
  for (int attempt = 0; attempt < 10000; attempt++) {
    candidate = CleanPath(dir + "/gen-" + std::to_string(dist(gen)));
    if (::mkdir(candidate.c_str(), 0700) == 0) {
      path_ = candidate;
      return std::nullopt;
    }
    // Only a name already taken is worth another try.
    if (errno != EEXIST) return "mkdir " + candidate + ": " + ErrnoText(errno);
  }
  return "mkdir " + candidate + ": " + ErrnoText(EEXIST);
}

std::optional<std::string> TempDir::Remove() {
  if (path_.empty()) return std::nullopt;
  // The path is cleared before deleting, so a failed removal is not tried again by the destructor.
  std::string path = std::exchange(path_, {});
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
  if (ec) return "remove " + path + ": " + ErrnoText(ec.value());
  return std::nullopt;
}

}  // namespace quarn::base
