// Worker threads with large stacks: one pool serves a whole run, and the
// calling thread can run on a large stack of its own.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace quarn::base {

// Stack of every thread that renders or formats. Template invocations and
// the formatter's recursion nest deeply; the memory is reserved, and only
// touched pages are committed.
inline constexpr size_t kLargeStackBytes = size_t{256} << 20;

class Pool {
 public:
  // Up to `threads` workers (0: one per core, less one for the calling
  // thread when it helps), created as work first needs them and kept until
  // the pool goes. `callerHelps`: the threads that call Run/RunOrdered have
  // stacks of `stackBytes` too, so they run tasks while they wait, and a
  // single task runs on the caller alone.
  explicit Pool(size_t threads = 0, size_t stackBytes = kLargeStackBytes, bool callerHelps = false);
  ~Pool();
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;

  // Calls task(i) for every i in [0, count), side by side, and deliver(i) on
  // the calling thread for every i in index order, each as soon as task i
  // and every task before it have returned. Tasks start in index order.
  // When deliver returns false, no further task starts and no further
  // deliver is called. Returns once every started task has returned. One
  // caller at a time: a second waits for the first.
  void RunOrdered(size_t count, const std::function<void(size_t)>& task, const std::function<bool(size_t)>& deliver);

  // Calls task(i) for every i in [0, count); returns when all have returned.
  void Run(size_t count, const std::function<void(size_t)>& task);

 private:
  struct Job;
  void Worker();
  void Grow(size_t wanted);
  static void Work(Job& job);

  size_t maxThreads_;  // guarded by spawnMu_ until counted_
  bool counted_;
  size_t stackBytes_;
  bool callerHelps_;
  std::mutex runMu_;    // one RunOrdered at a time
  std::mutex mu_;       // guards job_ and stop_
  std::mutex spawnMu_;  // guards the thread list: starting workers does not hold up those started
  std::condition_variable wake_;
  Job* job_ = nullptr;
  bool stop_ = false;
  std::vector<unsigned long> threads_;  // pthread_t
};

// Calls fn on the calling thread, on a fresh stack of `bytes` (reserved,
// committed as used), and returns when it returns. Where switching stacks
// is not available (sanitizer builds) fn runs on a thread of its own with
// that stack while the caller waits.
void RunOnLargeStack(size_t bytes, const std::function<void()>& fn);

// The lowest address of the stack that RunOnLargeStack runs the calling
// thread on, or 0 outside it (the thread's own stack, as the system knows it).
uintptr_t SwitchedStackLow();

// Calls task(i) for every i in [0, count) on up to `threads` worker threads
// whose stacks hold `stackBytes` each, and returns when every call has
// returned (a pool of its own, for one batch).
void RunTasks(size_t count, size_t threads, size_t stackBytes, const std::function<void(size_t)>& task);

// Worker count for `count` tasks on this machine.
size_t WorkerCount(size_t count);

}  // namespace quarn::base
