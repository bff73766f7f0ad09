// Hashing for maps keyed by std::string that are searched with views, so
// that a name is found by a view of it without making a string
// (std::unordered_map<std::string, T, NameHash, std::equal_to<>>), or by a
// HashedName without hashing it again. The hash (64-bit FNV-1a) is a
// constant expression, so that tables of constant names can be indexed at
// compile time.
#pragma once

#include <cstddef>
#include <cstdint>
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
  static constexpr size_t Of(std::string_view s) {
    uint64_t h = 14695981039346656037ull;
    for (char c : s) {
      h ^= static_cast<unsigned char>(c);
      h *= 1099511628211ull;
    }
    return static_cast<size_t>(h);
  }
  // Not noexcept, so that the standard maps keep each entry's hash and
  // compare it before the key, as they do with std::hash<std::string>.
  size_t operator()(std::string_view s) const { return Of(s); }
  size_t operator()(const HashedName& n) const { return n.hash; }
};

}  // namespace quarn::base
