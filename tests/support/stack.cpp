/*
 * Runs a function to its end on a thread of chosen stack size. The thread gets only the function's
 * address, which stays valid because the caller joins before returning.
 */
#include "support/stack.h"

#include <pthread.h>

namespace quarn::test {

bool RunOnStack(size_t bytes, const std::function<void()>& f) {
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return false;
  bool ok = pthread_attr_setstacksize(&attr, bytes) == 0;
  pthread_t thread;
  auto body = [](void* p) -> void* {
    (*static_cast<const std::function<void()>*>(p))();
    return nullptr;
  };
  ok = ok && pthread_create(&thread, &attr, body, const_cast<std::function<void()>*>(&f)) == 0;
  if (ok) pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
  return ok;
}

}  // namespace quarn::test
