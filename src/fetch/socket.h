// The plain TCP stream under libgit2's TLS, replaced by one that turns off
// Nagle's algorithm: libgit2 1.5 writes a TLS handshake and an HTTP request
// in several small writes, and with Nagle on each of those waits for the
// peer's delayed acknowledgement (40 ms apiece on Linux). Internal to the
// fetch folder.
#pragma once

#include <optional>
#include <string>

namespace quarn::fetch::internal {

// Registers the stream with libgit2 (after git_libgit2_init); the error
// text on failure.
std::optional<std::string> RegisterSocketStream();

}  // namespace quarn::fetch::internal
