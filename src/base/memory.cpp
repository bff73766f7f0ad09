#include "base/memory.h"

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <exception>
#include <new>

namespace quarn::base {
namespace {

std::atomic<OutOfMemoryExit> exitFn{nullptr};
std::atomic<const char*> current{"starting"};

[[noreturn]] void Terminate() {
  // Several threads may fail at once: the first reports, the rest wait for
  // the process to end.
  static std::atomic<bool> reporting{false};
  if (reporting.exchange(true)) {
    for (;;) pause();
  }
  if (std::exception_ptr e = std::current_exception()) {
    try {
      std::rethrow_exception(e);
    } catch (const std::bad_alloc&) {
      if (OutOfMemoryExit f = exitFn.load()) f(current.load());
    } catch (...) {
    }
  }
  std::abort();
}

}  // namespace

void InstallOutOfMemoryExit(OutOfMemoryExit exit) {
  exitFn.store(exit);
  std::set_terminate(&Terminate);
}

void SetActivity(const char* activity) { current.store(activity); }

}  // namespace quarn::base
