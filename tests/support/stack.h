// Code run on a thread with a stack of a chosen size: the rendering
// workers' large stacks, or a small one to reach a stack check early.
#pragma once

#include <cstddef>
#include <functional>

namespace quarn::test {

// The stack of the plug-in's rendering workers.
inline constexpr size_t kWorkerStack = size_t{256} << 20;
// The usual main-thread stack, on which the run formats its outputs.
inline constexpr size_t kMainStack = size_t{8} << 20;

// Runs `f` on a new thread with a stack of `bytes` and waits for it; false
// when no such thread can be made (then `f` has not run).
bool RunOnStack(size_t bytes, const std::function<void()>& f);

}  // namespace quarn::test
