// Go string literal values (for import paths).
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace quarn::gofmt {

// Returns -1 for a non-hex character, so callers must test the sign before using the result as a
// digit.
inline int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Does no range check: the caller must rule out surrogates and values above 0x10ffff. For example,
// 0x20ac takes the three-byte branch and gives e2 82 ac.
inline void AppendUtf8(std::string& out, uint32_t r) {
  if (r < 0x80) {
    out.push_back(static_cast<char>(r));
  } else if (r < 0x800) {
    out.push_back(static_cast<char>(0xc0 | (r >> 6)));
    out.push_back(static_cast<char>(0x80 | (r & 0x3f)));
  } else if (r < 0x10000) {
    out.push_back(static_cast<char>(0xe0 | (r >> 12)));
    out.push_back(static_cast<char>(0x80 | ((r >> 6) & 0x3f)));
    out.push_back(static_cast<char>(0x80 | (r & 0x3f)));
  } else {
    out.push_back(static_cast<char>(0xf0 | (r >> 18)));
    out.push_back(static_cast<char>(0x80 | ((r >> 12) & 0x3f)));
    out.push_back(static_cast<char>(0x80 | ((r >> 6) & 0x3f)));
    out.push_back(static_cast<char>(0x80 | (r & 0x3f)));
  }
}

// The value of a string literal (interpreted or raw); false when it is
// malformed.
inline bool UnquoteString(std::string_view v, std::string& out) {
  if (v.size() < 2) return false;
  if (v[0] == '`') {
    out.assign(v.substr(1, v.size() - 2));
    return true;
  }
  if (v[0] != '"' || v.back() != '"') return false;
  std::string_view in = v.substr(1, v.size() - 2);
  // Decoded text is appended, and a failure leaves the part already decoded in `out`, so pass an
  // empty string and ignore it on false.
  for (size_t i = 0; i < in.size(); ++i) {
    if (in[i] != '\\') {
      out.push_back(in[i]);
      continue;
    }
    // A backslash with nothing after it inside the quotes is malformed.
    if (++i >= in.size()) return false;
    char c = in[i];
    int digits = c == 'x' ? 2 : c == 'u' ? 4 : c == 'U' ? 8 : 0;
    if (digits > 0) {
        uint32_t r = 0;
      for (int k = 1; k <= digits; ++k) {
        if (i + k >= in.size()) return false;
        int h = HexValue(in[i + k]);
        if (h < 0) return false;
        // Eight hex digits just fill 32 bits, so this cannot overflow.
        r = r * 16 + static_cast<uint32_t>(h);
      }
      // Stops on the last digit; the loop's own ++i steps past it.
      i += static_cast<size_t>(digits);
      if (c == 'x') {
        out.push_back(static_cast<char>(r));
      } else {
        if (r > 0x10ffff || (r >= 0xd800 && r < 0xe000)) return false;
        AppendUtf8(out, r);
      }
    } else if (c >= '0' && c <= '7') {
      if (i + 2 >= in.size()) return false;
      uint32_t r = 0;
      for (int k = 0; k < 3; ++k) {
        char d = in[i + static_cast<size_t>(k)];
        if (d < '0' || d > '7') return false;
        r = r * 8 + static_cast<uint32_t>(d - '0');
      }
      // Three octal digits reach 511, but the value must fit a byte: \101 gives 65, \400 is
      // rejected.
      if (r > 255) return false;
      out.push_back(static_cast<char>(r));
      i += 2;
    } else {
      // `from` and `to` run in parallel: the index of the escape letter picks its byte.
      const char* from = "abfnrtv\\\"";
      const char* to = "\a\b\f\n\r\t\v\\\"";
      const char* p = std::strchr(from, c);
      // strchr also matches the terminating NUL, so a NUL after the backslash needs its own test.
      if (!p || c == 0) return false;
      out.push_back(to[p - from]);
    }
  }
  return true;
}


}  // namespace quarn::gofmt
