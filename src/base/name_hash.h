// Hashing for maps keyed by std::string that are searched with views: the
// same hash as std::hash<std::string>, so that a name is found by a view of
// it without making a string (std::unordered_map<std::string, T, NameHash,
// std::equal_to<>>).
#pragma once

#include <cstddef>
#include <functional>
#include <string_view>

namespace quarn::base {

struct NameHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};

}  // namespace quarn::base
