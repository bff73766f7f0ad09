// Hashing for maps keyed by std::string that are searched with views: the
// same hash as std::hash<std::string>, so that a name is found by a view of
// it without making a string (std::unordered_map<std::string, T, NameHash,
// std::equal_to<>>), or by a HashedName without hashing it again.
#pragma once

#include <cstddef>
#include <functional>
#include <string_view>

namespace quarn::base {

// A name with its hash, computed once for many look-ups.
struct HashedName {
  std::string_view name;
  size_t hash;

  friend bool operator==(const HashedName& a, std::string_view b) { return a.name == b; }
};

struct NameHash {
  using is_transparent = void;
  // Not noexcept, so that the standard maps keep each entry's hash and
  // compare it before the key, as they do with std::hash<std::string>.
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  size_t operator()(const HashedName& n) const { return n.hash; }
};

}  // namespace quarn::base
