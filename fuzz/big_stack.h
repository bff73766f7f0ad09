// Runs a callable on a thread with a large stack, as the encoder's workers
// do: template execution and deep Go sources nest far beyond the default
// stack of the fuzzer's own thread, and a stack overflow there would be a
// false finding.
#pragma once

#include <pthread.h>

#include <cstddef>
#include <cstdlib>
#include <functional>

namespace quarn::fuzz {

inline void RunOnBigStack(const std::function<void()>& f, size_t bytes = size_t{1} << 30) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  if (pthread_attr_setstacksize(&attr, bytes) != 0) std::abort();
  pthread_t th;
  auto body = [](void* p) -> void* {
    (*static_cast<const std::function<void()>*>(p))();
    return nullptr;
  };
  if (pthread_create(&th, &attr, body, const_cast<std::function<void()>*>(&f)) != 0) std::abort();
  pthread_join(th, nullptr);
  pthread_attr_destroy(&attr);
}

}  // namespace quarn::fuzz
