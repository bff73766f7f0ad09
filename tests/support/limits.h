// The limits the robustness tests run programs under, as CI machines and
// containers have them: 2 GiB of address space and an 8 MiB stack.
// Sanitizer runtimes reserve terabytes of address space for their shadow
// memory at start-up, so a program built with one cannot start under an
// address-space limit: there only the stack is limited, and the tests that
// need the address-space limit to run out of memory skip, as do those that
// measure memory or go deeper than a sanitizer's stack records reach.
#pragma once

#include <string>

namespace quarn::test {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || defined(QUARN_SANITIZE_THREAD)
inline constexpr bool kSanitized = true;
#else
inline constexpr bool kSanitized = false;
#endif
inline constexpr bool kAddressSpaceLimited = !kSanitized;

// A `sh -c` script that sets the limits and runs its arguments.
inline std::string LimitsScript() {
  return std::string(kAddressSpaceLimited ? "ulimit -v 2097152 && " : "") + "ulimit -s 8192 && exec \"$0\" \"$@\"";
}

}  // namespace quarn::test
