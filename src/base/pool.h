// Runs a fixed number of tasks on worker threads with large stacks.
#pragma once

#include <cstddef>
#include <functional>

namespace quarn::base {

// Calls task(i) for every i in [0, count), on up to `threads` worker threads
// whose stacks hold `stackBytes` each, and returns when every call has
// returned. Template execution nests deeply, so workers get stacks far
// larger than the default; the memory is only reserved, not committed.
void RunTasks(size_t count, size_t threads, size_t stackBytes, const std::function<void(size_t)>& task);

// Worker count for `count` tasks on this machine.
size_t WorkerCount(size_t count);

}  // namespace quarn::base
