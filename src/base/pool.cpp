#include "base/pool.h"

#include <pthread.h>
#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

namespace quarn::base {

struct Pool::Job {
  size_t count;
  const std::function<void(size_t)>* task;
  std::atomic<size_t> next{0};
  std::atomic<bool> cancelled{false};
  std::unique_ptr<std::atomic<bool>[]> done;
  size_t running = 0;  // workers inside Work, under the pool's mu_
  std::mutex doneMu;
  std::condition_variable doneCv;
  // The index the caller waits for (count: none); a task's end wakes the
  // caller only when it is that one.
  std::atomic<size_t> waiting{0};

  // Takes the next index to run, or count when there is none.
  size_t Take() {
    if (cancelled.load(std::memory_order_acquire)) return count;
    size_t i = next.fetch_add(1, std::memory_order_relaxed);
    return i < count ? i : count;
  }
  bool HasWork() const { return !cancelled.load(std::memory_order_acquire) && next.load() < count; }
  void Finish(size_t i) {
    done[i].store(true, std::memory_order_seq_cst);
    if (waiting.load(std::memory_order_seq_cst) == i) {
      std::lock_guard<std::mutex> lock(doneMu);
      doneCv.notify_all();
    }
  }
};

namespace {

void* WorkerMain(void* arg) {
  static_cast<std::function<void()>*>(arg)->operator()();
  delete static_cast<std::function<void()>*>(arg);
  return nullptr;
}

bool StartThread(size_t stackBytes, std::function<void()> fn, pthread_t* id) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, stackBytes);
  auto* heap = new std::function<void()>(std::move(fn));
  bool ok = pthread_create(id, &attr, WorkerMain, heap) == 0;
  pthread_attr_destroy(&attr);
  if (!ok) delete heap;
  return ok;
}

}  // namespace

size_t WorkerCount(size_t count) {
  size_t hw = std::max<size_t>(1, std::thread::hardware_concurrency());
  return std::min(count, hw);
}

Pool::Pool(size_t threads, size_t stackBytes, bool callerHelps)
    : maxThreads_(threads), counted_(threads != 0), stackBytes_(stackBytes), callerHelps_(callerHelps) {}

Pool::~Pool() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    stop_ = true;
  }
  wake_.notify_all();
  std::lock_guard<std::mutex> lock(spawnMu_);
  for (unsigned long id : threads_) pthread_join(static_cast<pthread_t>(id), nullptr);
}

void Pool::Work(Job& job) {
  for (size_t i = job.Take(); i < job.count; i = job.Take()) {
    (*job.task)(i);
    job.Finish(i);
  }
}

void Pool::Worker() {
  std::unique_lock<std::mutex> lock(mu_);
  for (;;) {
    wake_.wait(lock, [&] { return stop_ || (job_ != nullptr && job_->HasWork()); });
    if (stop_) return;
    Job* job = job_;
    job->running++;
    lock.unlock();
    Work(*job);
    lock.lock();
    job->running--;
    if (job->running == 0) {
      // The caller may be waiting for the last worker to leave the job.
      std::lock_guard<std::mutex> doneLock(job->doneMu);
      job->doneCv.notify_all();
    }
  }
}

void Pool::Grow(size_t wanted) {
  std::lock_guard<std::mutex> lock(spawnMu_);
  if (!counted_) {
    // One per processor, counted when a worker is first wanted: a run that
    // starts none does not read the system's list of processors.
    size_t hw = std::max<size_t>(1, std::thread::hardware_concurrency());
    maxThreads_ = callerHelps_ ? hw - 1 : hw;
    counted_ = true;
  }
  wanted = std::min(wanted, maxThreads_);
  while (threads_.size() < wanted) {
    pthread_t id;
    if (!StartThread(
            stackBytes_, [this] { Worker(); }, &id))
      break;
    threads_.push_back(static_cast<unsigned long>(id));
  }
}

void Pool::RunOrdered(size_t count, const std::function<void(size_t)>& task,
                      const std::function<bool(size_t)>& deliver) {
  if (count == 0) return;
  std::lock_guard<std::mutex> runLock(runMu_);
  Job job;
  job.count = count;
  job.task = &task;
  job.done = std::make_unique<std::atomic<bool>[]>(count);
  job.waiting.store(count);
  for (size_t i = 0; i < count; i++) job.done[i].store(false, std::memory_order_relaxed);

  // The job is published first: the workers there are, and each one started
  // for it, take tasks at once, while the rest are being started.
  {
    std::lock_guard<std::mutex> lock(mu_);
    job_ = &job;
  }
  wake_.notify_all();
  // A single task, where the caller's stack is large enough, needs no thread.
  bool helps = callerHelps_;
  if (!(helps && count == 1)) Grow(helps ? count - 1 : count);
  bool haveWorkers;
  {
    std::lock_guard<std::mutex> lock(spawnMu_);
    haveWorkers = !threads_.empty();
  }
  // Without any worker (none could be started) the caller runs every task.
  if (!haveWorkers) helps = true;

  size_t d = 0;
  while (d < count) {
    if (job.done[d].load(std::memory_order_acquire)) {
      if (!deliver(d)) {
        job.cancelled.store(true, std::memory_order_release);
        break;
      }
      d++;
      continue;
    }
    if (helps) {
      size_t i = job.Take();
      if (i < count) {
        task(i);
        job.Finish(i);
        continue;
      }
    }
    std::unique_lock<std::mutex> lock(job.doneMu);
    job.waiting.store(d, std::memory_order_seq_cst);
    job.doneCv.wait(lock, [&] { return job.done[d].load(std::memory_order_seq_cst); });
    job.waiting.store(count, std::memory_order_seq_cst);
  }

  // Detach the job, then wait for the workers still inside it.
  std::unique_lock<std::mutex> lock(mu_);
  job_ = nullptr;
  while (job.running > 0) {
    // doneMu is taken before mu_ is let go: the last worker, which counts
    // down under mu_ and then wakes under doneMu, cannot wake before this
    // wait has begun (a lost wake-up would cost the whole timeout).
    std::unique_lock<std::mutex> doneLock(job.doneMu);
    lock.unlock();
    job.doneCv.wait_for(doneLock, std::chrono::milliseconds(1));
    doneLock.unlock();
    lock.lock();
  }
}

void Pool::Run(size_t count, const std::function<void(size_t)>& task) {
  RunOrdered(count, task, [](size_t) { return true; });
}

void RunTasks(size_t count, size_t threads, size_t stackBytes, const std::function<void(size_t)>& task) {
  if (count == 0) return;
  Pool pool(std::max<size_t>(1, std::min(threads, count)), stackBytes);
  pool.Run(count, task);
}

namespace {

thread_local uintptr_t switchedLow = 0;

#if !defined(QUARN_SANITIZE_THREAD) && !defined(__SANITIZE_ADDRESS__)
thread_local const std::function<void()>* stackTask = nullptr;

void StackTrampoline() { (*stackTask)(); }
#endif

void RunOnThread(size_t bytes, const std::function<void()>& fn) {
  pthread_t id;
  if (!StartThread(bytes, fn, &id)) {
    fn();
    return;
  }
  pthread_join(id, nullptr);
}

}  // namespace

void RunOnLargeStack(size_t bytes, const std::function<void()>& fn) {
#if defined(QUARN_SANITIZE_THREAD) || defined(__SANITIZE_ADDRESS__)
  // The sanitizers follow threads, not switched stacks.
  RunOnThread(bytes, fn);
#else
  const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  bytes = (bytes + page - 1) / page * page;
  void* mem = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK,
                     -1, 0);
  if (mem == MAP_FAILED) {
    RunOnThread(bytes, fn);
    return;
  }
  ::mprotect(mem, page, PROT_NONE);  // guard page: an overflow faults
  ucontext_t caller, callee;
  getcontext(&callee);
  callee.uc_stack.ss_sp = mem;
  callee.uc_stack.ss_size = bytes;
  callee.uc_link = &caller;
  stackTask = &fn;
  uintptr_t previousLow = switchedLow;
  switchedLow = reinterpret_cast<uintptr_t>(mem) + page;
  makecontext(&callee, StackTrampoline, 0);
  swapcontext(&caller, &callee);
  switchedLow = previousLow;
  stackTask = nullptr;
  ::munmap(mem, bytes);
#endif
}

uintptr_t SwitchedStackLow() { return switchedLow; }

}  // namespace quarn::base
