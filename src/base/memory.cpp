/*
 * Reports an uncaught std::bad_alloc as one line naming the current activity, then exits with a
 * configured status. InstallOutOfMemoryExit stores the settings and sets the terminate handler;
 * SetActivity updates the text that the handler reads.
 */
#include "base/memory.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <new>

namespace quarn::base {
namespace {

// A null format means no report is configured, and Terminate then aborts instead.
OutOfMemoryExit exitSpec{nullptr, false, false, 1};
std::atomic<const char*> current{"starting"};

// Writes the line and ends the process; allocates nothing, since memory is
// what ran out.
[[noreturn]] void OutOfMemory() {
  char line[1024];
  size_t n = 0;
  if (exitSpec.logPrefix) {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    int k = std::snprintf(line, sizeof line, "%04d/%02d/%02d %02d:%02d:%02d ", tm.tm_year + 1900, tm.tm_mon + 1,
                          tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    n = k > 0 ? static_cast<size_t>(k) : 0;
  }
  // One byte is kept for the newline. After a 20-character prefix at most 1002 characters fit;
  // snprintf returns the untruncated length, so min caps it.
  int k = std::snprintf(line + n, sizeof line - n - 1, exitSpec.format, current.load());
  n += k > 0 ? std::min(static_cast<size_t>(k), sizeof line - n - 2) : 0;
  line[n++] = '\n';
  if (exitSpec.flushStdout) std::fflush(stdout);
  for (size_t done = 0; done < n;) {
    ssize_t w = ::write(STDERR_FILENO, line + done, n - done);
    if (w <= 0) break;
    done += static_cast<size_t>(w);
  }
  std::_Exit(exitSpec.status);
}

[[noreturn]] void Terminate() {
  // Several threads may fail at once: the first reports, the rest wait for
  // the process to end.
  static std::atomic<bool> reporting{false};
  if (reporting.exchange(true)) {
    for (;;) pause();
  }
  if (std::exception_ptr e = std::current_exception()) {
    try {
      // Rethrown only to sort it by type in the handlers below.
      std::rethrow_exception(e);
    } catch (const std::bad_alloc&) {
      if (exitSpec.format != nullptr) OutOfMemory();
    } catch (const std::exception& other) {
      std::fprintf(stderr, "terminate called after an uncaught exception: %s\n", other.what());
    } catch (...) {
      std::fputs("terminate called after an uncaught exception\n", stderr);
    }
  } else {
    std::fputs("terminate called without an active exception\n", stderr);
  }
  std::abort();
}

}  // namespace

// exitSpec is a plain object without a lock, so call this before other threads start.
void InstallOutOfMemoryExit(const OutOfMemoryExit& exit) {
  exitSpec = exit;
  std::set_terminate(&Terminate);
}

// Stores the pointer and not the text, so the string must stay valid while it is current.
void SetActivity(const char* activity) { current.store(activity); }

}  // namespace quarn::base
