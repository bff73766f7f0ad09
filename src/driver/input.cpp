#include "driver/input.h"

#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "base/log.h"
#include "base/text.h"

namespace quarn::driver {
namespace {

// The mapped input, for the SIGBUS handler.
std::atomic<const char*> mappedLow{nullptr};
std::atomic<size_t> mappedBytes{0};
struct sigaction previousBus;

// A fault inside the mapping: the file lost the page. Any other fault is
// the earlier handler's (or the default crash): it is restored and the
// faulting access runs again.
void OnBus(int, siginfo_t* info, void*) {
  const char* at = static_cast<const char*>(info->si_addr);
  const char* low = mappedLow.load();
  if (low != nullptr && at >= low && at < low + mappedBytes.load()) {
    // The run ends here, so the log line's usual path is taken even though
    // it is not meant for a signal handler: no lock it takes is held by a
    // thread that is parsing.
    base::ErrorExit("read /dev/stdin: the file was truncated while it was read", {"reading input"});
  }
  sigaction(SIGBUS, &previousBus, nullptr);
}

void GuardMapping(const char* low, size_t bytes) {
  mappedBytes.store(bytes);
  mappedLow.store(low);
  struct sigaction sa = {};
  sa.sa_sigaction = OnBus;
  sa.sa_flags = SA_SIGINFO;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGBUS, &sa, &previousBus);
}

void UnguardMapping() {
  sigaction(SIGBUS, &previousBus, nullptr);
  mappedLow.store(nullptr);
  mappedBytes.store(0);
}

}  // namespace

std::optional<std::string> ReadAll(int fd, std::string& out) {
  // Reads straight into the string's storage, which grows geometrically (or
  // is sized up front for a regular file).
  struct stat st;
  size_t capacity = 1 << 16;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) capacity = static_cast<size_t>(st.st_size) + 1;
  out.resize(capacity);
  size_t used = 0;
  while (true) {
    if (used == out.size()) out.resize(out.size() * 2);
    ssize_t n = ::read(fd, out.data() + used, out.size() - used);
    if (n > 0) {
      used += static_cast<size_t>(n);
      continue;
    }
    if (n == 0) {
      out.resize(used);
      return std::nullopt;
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      pollfd p{fd, POLLIN, 0};
      ::poll(&p, 1, -1);
      continue;
    }
    out.clear();
    return "read /dev/stdin: " + base::ErrnoText(errno);
  }
}

std::optional<std::string> Input::Read(int fd) {
  Release();
  struct stat st;
  off_t at = ::lseek(fd, 0, SEEK_CUR);
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && at >= 0 && st.st_size > at) {
    const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    const off_t start = at - static_cast<off_t>(static_cast<size_t>(at) % page);
    const size_t size = static_cast<size_t>(st.st_size - at);
    const size_t skip = static_cast<size_t>(at - start);
    void* m = ::mmap(nullptr, size + skip, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, start);
    if (m != MAP_FAILED) {
      // Consumed as a read would; a file that has grown since is read
      // instead, to its new end.
      char probe;
      if (::lseek(fd, st.st_size, SEEK_SET) == st.st_size && ::read(fd, &probe, 1) == 0) {
        mapped_ = static_cast<const char*>(m);
        skip_ = skip;
        size_ = size;
        GuardMapping(mapped_, size + skip);
        return std::nullopt;
      }
      ::munmap(m, size + skip);
      if (::lseek(fd, at, SEEK_SET) != at) return "read /dev/stdin: " + base::ErrnoText(errno);
    }
  }
  return ReadAll(fd, read_);
}

void Input::Release() {
  if (mapped_ != nullptr) {
    UnguardMapping();
    ::munmap(const_cast<char*>(mapped_), size_ + skip_);
  }
  mapped_ = nullptr;
  skip_ = size_ = 0;
  std::string().swap(read_);  // assigning an empty string would keep the room
}

}  // namespace quarn::driver
