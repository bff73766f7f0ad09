/*
 * Decodes and encodes UTF-8 one character at a time. DecodeRune in the header answers empty and
 * ASCII input itself and passes the rest to DecodeRuneSlow, which therefore relies on a non-empty
 * text whose first byte is 0x80 or more. RuneCount and ValidUtf8 walk a text by dropping the
 * decoded size, which is at least 1 for non-empty input, so their loops end.
 */
#include "base/utf8.h"

namespace quarn::base {

DecodedRune DecodeRuneSlow(std::string_view s) {
  auto b0 = static_cast<unsigned char>(s[0]);
  auto cont = [&](std::size_t i) { return i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80; };
  // Does not check the index: call it only after cont has accepted the same position.
  auto bits = [&](std::size_t i) { return static_cast<char32_t>(static_cast<unsigned char>(s[i]) & 0x3F); };
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    if (!cont(1)) return {kRuneError, 1};
    return {(static_cast<char32_t>(b0 & 0x1F) << 6) | bits(1), 2};
  }
  if (b0 >= 0xE0 && b0 <= 0xEF) {
    if (!cont(1) || !cont(2)) return {kRuneError, 1};
    auto b1 = static_cast<unsigned char>(s[1]);
    if (b0 == 0xE0 && b1 < 0xA0) return {kRuneError, 1};  // overlong
    if (b0 == 0xED && b1 > 0x9F) return {kRuneError, 1};  // surrogate
    // The bytes E2 82 AC give 0x2000 | 0x80 | 0x2C, which is U+20AC.
    return {(static_cast<char32_t>(b0 & 0x0F) << 12) | (bits(1) << 6) | bits(2), 3};
  }
  if (b0 >= 0xF0 && b0 <= 0xF4) {
    if (!cont(1) || !cont(2) || !cont(3)) return {kRuneError, 1};
    auto b1 = static_cast<unsigned char>(s[1]);
    if (b0 == 0xF0 && b1 < 0x90) return {kRuneError, 1};  // overlong
    if (b0 == 0xF4 && b1 > 0x8F) return {kRuneError, 1};  // beyond U+10FFFF
    return {(static_cast<char32_t>(b0 & 0x07) << 18) | (bits(1) << 12) | (bits(2) << 6) | bits(3), 4};
  }
  return {kRuneError, 1};
}

void AppendRune(std::string& out, char32_t r) {
  if (r < 0x80) {
    out += static_cast<char>(r);
    return;
  }
  // Replaced before the length is chosen, so that U+FFFD gets its three-byte form.
  if (r > kMaxRune || (r >= 0xD800 && r <= 0xDFFF)) r = kRuneError;
  if (r < 0x800) {
    // U+00E9 becomes C3 A9.
    out += static_cast<char>(0xC0 | (r >> 6));
    out += static_cast<char>(0x80 | (r & 0x3F));
  } else if (r < 0x10000) {
    out += static_cast<char>(0xE0 | (r >> 12));
    out += static_cast<char>(0x80 | ((r >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (r & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (r >> 18));
    out += static_cast<char>(0x80 | ((r >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((r >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (r & 0x3F));
  }
}

std::size_t RuneCount(std::string_view s) {
  std::size_t n = 0;
  for (; !s.empty(); ++n) s.remove_prefix(DecodeRune(s).size);
  return n;
}

bool ValidUtf8(std::string_view s) {
  while (!s.empty()) {
    DecodedRune d = DecodeRune(s);
    if (IsInvalid(d)) return false;
    s.remove_prefix(d.size);
  }
  return true;
}

}  // namespace quarn::base
