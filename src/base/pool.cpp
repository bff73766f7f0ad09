#include "base/pool.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

namespace quarn::base {
namespace {

struct Shared {
  size_t count;
  const std::function<void(size_t)>* task;
  std::atomic<size_t> next{0};
};

void* Worker(void* arg) {
  Shared* s = static_cast<Shared*>(arg);
  for (;;) {
    size_t i = s->next.fetch_add(1, std::memory_order_relaxed);
    if (i >= s->count) break;
    (*s->task)(i);
  }
  return nullptr;
}

}  // namespace

size_t WorkerCount(size_t count) {
  size_t hw = std::max<size_t>(1, std::thread::hardware_concurrency());
  return std::min(count, hw);
}

void RunTasks(size_t count, size_t threads, size_t stackBytes, const std::function<void(size_t)>& task) {
  if (count == 0) return;
  Shared shared{count, &task};
  threads = std::max<size_t>(1, std::min(threads, count));
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, stackBytes);
  std::vector<pthread_t> ids;
  ids.reserve(threads);
  for (size_t t = 0; t < threads; t++) {
    pthread_t id;
    if (pthread_create(&id, &attr, Worker, &shared) != 0) break;
    ids.push_back(id);
  }
  pthread_attr_destroy(&attr);
  if (ids.empty()) {
    // No thread could be made with the large stack: run here rather than fail.
    Worker(&shared);
  }
  for (pthread_t id : ids) pthread_join(id, nullptr);
}

}  // namespace quarn::base
