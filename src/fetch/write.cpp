/*
 * Writes files of a repository snapshot below a destination directory. Materialise chooses the
 * permission from the file's mode and calls writeFile, which checks the path, walks down to the
 * parent directory holding one directory descriptor at a time, opens the file and only then reads
 * the blob and copies it. Errors come back as text, and nullopt means success. writeFile opens the
 * destination without creating it, so that directory has to exist beforehand; MkdirAll can make
 * it.
 */
#include "fetch/write.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string_view>
#include <vector>

#include "base/log.h"
#include "base/quote.h"
#include "base/text.h"
#include "base/url.h"

namespace quarn::fetch::internal {
namespace {

using base::ErrnoText;

// Pads to seven digits, so 040000 prints as "0040000". A 32-bit value has at most 11 octal digits,
// which fits the buffer.
std::string Octal7(uint32_t mode) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%07o", mode);
  return buf;
}

// Closes `fd`, logging a failure.
void CloseLogged(int fd, const std::string& path) {
  if (::close(fd) != 0) base::LogLine("Err: failed to close file: close " + path + ": " + ErrnoText(errno));
}

// Drops from the view what each write accepted, so a short write continues with the remainder.
// Empty data makes no system call and succeeds.
std::optional<std::string> WriteAllTo(int fd, std::string_view data, const std::string& path) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return "write " + path + ": " + ErrnoText(errno);
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return std::nullopt;
}

// Serves only to word the error after a failed open; the protection itself comes from O_NOFOLLOW.
bool IsLink(int dfd, const std::string& name) {
  struct stat st;
  return ::fstatat(dfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
}

}  // namespace

std::optional<std::string> MkdirAll(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return std::nullopt;
    return "mkdir " + path + ": " + ErrnoText(ENOTDIR);
  }
  std::string clean = base::CleanPath(path);
  size_t slash = clean.rfind('/');
  // Recursion ends at a path without a slash or with its only slash in front: "/a/b" asks for
  // "/a", which asks for nothing more.
  if (slash != std::string::npos && slash > 0) {
    if (auto err = MkdirAll(clean.substr(0, slash))) return err;
  }
  if (::mkdir(path.c_str(), 0755) != 0) {
    // Kept because the stat below may change errno before the message is built.
    int e = errno;
    // Made by someone else meanwhile is fine, if it is a directory.
    if (e == EEXIST && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return std::nullopt;
    return "mkdir " + path + ": " + ErrnoText(e);
  }
  return std::nullopt;
}

std::optional<std::string> writeFile(Snapshot& repo, const RepoFile& file, const std::string& dir, int flags,
                                     mode_t perm) {
  const std::string target = base::CleanPath(dir + "/" + file.path);

  // Element by element below `dir`, each directory opened without following
  // a link, so that nothing is written anywhere but below it.
  std::vector<std::string_view> elems;
  std::string_view rest = file.path;
  while (true) {
    size_t slash = rest.find('/');
    std::string_view e = rest.substr(0, slash);
    // A leading, trailing or doubled slash yields an empty element, as does an empty path, so all
    // of these are refused and elems has at least one entry after the loop.
    if (e.empty() || e == "." || e == "..") return "refusing unsafe repository path " + base::Quote(file.path);
    elems.push_back(e);
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd < 0) return "open " + dir + ": " + ErrnoText(errno);
  std::string at = dir;
  for (size_t i = 0; i + 1 < elems.size(); i++) {
    std::string name(elems[i]);
    at = base::CleanPath(at + "/" + name);
    // EEXIST says nothing about what exists there; the openat below accepts it only if it is a
    // real directory.
    if (::mkdirat(dfd, name.c_str(), 0755) != 0 && errno != EEXIST) {
      int e = errno;
      ::close(dfd);
      return "mkdir " + at + ": " + ErrnoText(e);
    }
    int next = ::openat(dfd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // Taken before IsLink and close can change errno. IsLink in turn needs dfd still open.
    int e = errno;
    bool link = next < 0 && IsLink(dfd, name);
    ::close(dfd);
    if (next < 0) {
      if (link) return "refusing to write through the symbolic link " + at;
      return "mkdir " + at + ": " + ErrnoText(e);
    }
    dfd = next;
  }
  std::string last(elems.back());
  // `perm` matters only when the file is created, and the umask applies to it; an existing file
  // keeps its mode.
  int fd = ::openat(dfd, last.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, perm);
  int openErr = errno;
  bool link = fd < 0 && IsLink(dfd, last);
  ::close(dfd);
  if (fd < 0) {
    if (link) return "refusing to write through the symbolic link " + target;
    return "open " + target + ": " + ErrnoText(openErr);
  }

  std::string_view content;
  // The file is already open here, so with O_TRUNC in the flags a failed read leaves it empty on
  // disk.
  if (std::optional<std::string> err = repo.ReadBlob(file, content)) {
    CloseLogged(fd, target);
    return err;
  }
  std::optional<std::string> copyErr = WriteAllTo(fd, content, target);
  CloseLogged(fd, target);
  return copyErr;
}

std::optional<std::string> Materialise(Snapshot& repo, const RepoFile& file, const std::string& destination) {
  switch (file.mode) {
    case 0100644:
      return writeFile(repo, file, destination, kWriteFlags, 0644);
    case 0100755:
      return writeFile(repo, file, destination, kWriteFlags, 0755);
    case 0100664:
    case 0120000:
    case 0040000:
    case 0160000:
      return "unsupported filetype " + Octal7(file.mode) + " for " + file.path;
    default:
      return "malformed mode (" + Octal7(file.mode) + ")";
  }
}

}  // namespace quarn::fetch::internal
