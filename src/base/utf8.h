// UTF-8 as Go reads it: no overlong forms, no surrogates, nothing above
// U+10FFFF; an invalid or truncated sequence decodes as U+FFFD of one byte.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quarn::base {

inline constexpr char32_t kRuneError = 0xFFFD;
inline constexpr char32_t kMaxRune = 0x10FFFF;

struct DecodedRune {
  char32_t r;        // the character, kRuneError for an invalid byte
  std::size_t size;  // bytes taken: 1 for an invalid byte, 0 for empty input
};

DecodedRune DecodeRuneSlow(std::string_view s);

// The character at the start of `s`.
inline DecodedRune DecodeRune(std::string_view s) {
  if (s.empty()) return {kRuneError, 0};
  auto b = static_cast<unsigned char>(s[0]);
  if (b < 0x80) return {b, 1};
  return DecodeRuneSlow(s);
}

// Whether the decoded character stands for an invalid byte (an encoded
// U+FFFD is valid).
inline bool IsInvalid(DecodedRune d) { return d.r == kRuneError && d.size == 1; }

// Appends `r` as UTF-8; a surrogate or a value beyond U+10FFFF as U+FFFD.
void AppendRune(std::string& out, char32_t r);
// The number of characters, an invalid byte counting as one.
std::size_t RuneCount(std::string_view s);
bool ValidUtf8(std::string_view s);

// Maps every character of `s` (an invalid byte as U+FFFD) through `f`.
template <class F>
std::string MapRunes(std::string_view s, F f) {
  std::string out;
  out.reserve(s.size());
  while (!s.empty()) {
    DecodedRune d = DecodeRune(s);
    AppendRune(out, f(d.r));
    s.remove_prefix(d.size);
  }
  return out;
}

}  // namespace quarn::base
