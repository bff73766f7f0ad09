/*
 * Converts between byte strings and Go literals in both directions. Quoting walks the input from
 * the front: AppendQuote copies runs of plain ASCII whole and decodes the rest one character at a
 * time, handing it to AppendEscapedRune, which the character form shares. Unquoting strips the
 * delimiters and then calls UnquoteChar repeatedly, which eats one character or escape from the
 * view on each successful call.
 */
#include "base/quote.h"

#include <cstdio>

#include "base/unicode.h"
#include "base/utf8.h"

namespace quarn::base {

namespace {

constexpr char kHex[] = "0123456789abcdef";

// Only the delimiter in use gets a backslash; the other kind of quote goes on to the printable
// test like an ordinary character. That is why the caller passes `quote`.
void AppendEscapedRune(std::string& out, char32_t r, char quote, bool ascii_only) {
  if (r == static_cast<char32_t>(quote) || r == '\\') {
    out += '\\';
    out += static_cast<char>(r);
    return;
  }
  if (ascii_only ? (r < 0x80 && IsPrint(r)) : IsPrint(r)) {
    AppendRune(out, r);
    return;
  }
  switch (r) {
    case '\a':
      out += "\\a";
      return;
    case '\b':
      out += "\\b";
      return;
    case '\f':
      out += "\\f";
      return;
    case '\n':
      out += "\\n";
      return;
    case '\r':
      out += "\\r";
      return;
    case '\t':
      out += "\\t";
      return;
    case '\v':
      out += "\\v";
      return;
    default:
      break;
  }
  // What is left here fits in two hex digits, so 0x1B becomes \x1b.
  if (r < ' ' || r == 0x7F) {
    out += "\\x";
    out += kHex[(r >> 4) & 0xF];
    out += kHex[r & 0xF];
  } else if (r > kMaxRune) {
    out += "\\ufffd";
  } else if (r < 0x10000) {
    out += "\\u";
    for (int s = 12; s >= 0; s -= 4) out += kHex[(r >> s) & 0xF];
  } else {
    out += "\\U";
    for (int s = 28; s >= 0; s -= 4) out += kHex[(r >> s) & 0xF];
  }
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

void AppendQuote(std::string& out, std::string_view s, bool ascii_only) {
  out += '"';
  while (!s.empty()) {
    auto b = static_cast<unsigned char>(s[0]);
    if (b >= 0x20 && b < 0x7F && b != '"' && b != '\\') {
      // A run of printable ASCII stays as it is.
      size_t n = 1;
      while (n < s.size()) {
        auto c = static_cast<unsigned char>(s[n]);
        if (c < 0x20 || c >= 0x7F || c == '"' || c == '\\') break;
        ++n;
      }
      out.append(s.data(), n);
      s.remove_prefix(n);
      continue;
    }
    DecodedRune d = DecodeRune(s);
    if (IsInvalid(d)) {
      // The byte is written from `b`, the raw input, not from the decoded value, so unquoting
      // gives the same byte back: 0xFF becomes \xff.
      out += "\\x";
      out += kHex[b >> 4];
      out += kHex[b & 0xF];
    } else {
      AppendEscapedRune(out, d.r, '"', ascii_only);
    }
    s.remove_prefix(d.size);
  }
  out += '"';
}

std::string Quote(std::string_view s) {
  std::string out;
  AppendQuote(out, s);
  return out;
}

void AppendQuoteRune(std::string& out, char32_t r, bool ascii_only) {
  if (r > kMaxRune || (r >= 0xD800 && r <= 0xDFFF)) r = kRuneError;
  out += '\'';
  AppendEscapedRune(out, r, '\'', ascii_only);
  out += '\'';
}

std::string QuoteRune(char32_t r) {
  std::string out;
  AppendQuoteRune(out, r);
  return out;
}

bool CanBackquote(std::string_view s) {
  while (!s.empty()) {
    DecodedRune d = DecodeRune(s);
    if (IsInvalid(d) || d.r == '`' || d.r == 0xFEFF) return false;
    // Line feed and carriage return fail this test too. A carriage return could not survive in a
    // raw literal, since Unquote drops it there.
    if (d.size == 1 && ((d.r < ' ' && d.r != '\t') || d.r == 0x7F)) return false;
    s.remove_prefix(d.size);
  }
  return true;
}

// On false, `s` may already have moved past the backslash and the letter after it, and `value` may
// be unset, so a caller must give up rather than go on from there.
bool UnquoteChar(std::string_view& s, char quote, char32_t& value, bool& multibyte) {
  if (s.empty()) return false;
  char c = s[0];
  // With any other `quote` value this test is off: bare quotes are then ordinary characters, while
  // both escaped quotes are refused below.
  if (c == quote && (quote == '\'' || quote == '"')) return false;
  if (static_cast<unsigned char>(c) >= 0x80) {
    DecodedRune d = DecodeRune(s);
    s.remove_prefix(d.size);
    value = d.r;
    multibyte = true;
    return true;
  }
  if (c != '\\') {
    s.remove_prefix(1);
    value = static_cast<unsigned char>(c);
    multibyte = false;
    return true;
  }
  if (s.size() < 2) return false;
  char e = s[1];
  s.remove_prefix(2);
  multibyte = false;
  switch (e) {
    case 'a':
      value = '\a';
      return true;
    case 'b':
      value = '\b';
      return true;
    case 'f':
      value = '\f';
      return true;
    case 'n':
      value = '\n';
      return true;
    case 'r':
      value = '\r';
      return true;
    case 't':
      value = '\t';
      return true;
    case 'v':
      value = '\v';
      return true;
    case '\\':
      value = '\\';
      return true;
    case '\'':
    case '"':
      if (e != quote) return false;
      value = static_cast<unsigned char>(e);
      return true;
    case 'x':
    case 'u':
    case 'U': {
      // Eight hex digits just fill the 32 bits of `v`, so even \UFFFFFFFF reaches the range check
      // without wrapping.
      std::size_t n = e == 'x' ? 2 : e == 'u' ? 4 : 8;
      if (s.size() < n) return false;
      char32_t v = 0;
      for (std::size_t k = 0; k < n; ++k) {
        int h = HexValue(s[k]);
        if (h < 0) return false;
        v = v * 16 + static_cast<char32_t>(h);
      }
      s.remove_prefix(n);
      if (e == 'x') {
        value = v;  // a byte
        return true;
      }
      if (v > kMaxRune || (v >= 0xD800 && v <= 0xDFFF)) return false;
      value = v;
      multibyte = true;
      return true;
    }
    case '0':
    case '1':
    case '2':
    case '3':
    case '4':
    case '5':
    case '6':
    case '7': {
      // The first octal digit was consumed as the escape letter, and exactly two more must follow:
      // \101 goes 1, 8, 65, which is 'A'.
      char32_t v = static_cast<char32_t>(e - '0');
      if (s.size() < 2) return false;
      for (std::size_t k = 0; k < 2; ++k) {
        char d = s[k];
        if (d < '0' || d > '7') return false;
        v = v * 8 + static_cast<char32_t>(d - '0');
      }
      s.remove_prefix(2);
      // Three octal digits reach 511 (\777), but a byte ends at \377.
      if (v > 255) return false;
      value = v;  // a byte
      return true;
    }
    default:
      return false;
  }
}

bool Unquote(std::string_view quoted, std::string& out) {
  out.clear();
  // Without this a lone quote would serve as both its own opening and closing delimiter.
  if (quoted.size() < 2) return false;
  char quote = quoted.front();
  if (quoted.back() != quote) return false;
  std::string_view body = quoted.substr(1, quoted.size() - 2);
  if (quote == '`') {
    if (body.find('`') != std::string_view::npos) return false;
    for (char c : body)
      if (c != '\r') out += c;
    return true;
  }
  if (quote != '"' && quote != '\'') return false;
  std::size_t chars = 0;
  while (!body.empty()) {
    // Only a real line feed is refused; the escape \n starts with a backslash here and passes.
    if (body[0] == '\n') return false;
    char32_t v;
    bool multibyte;
    if (!UnquoteChar(body, quote, v, multibyte)) return false;
    if (multibyte || v < 0x80) {
      AppendRune(out, v);
    } else {
      out += static_cast<char>(v);  // a byte escape
    }
    ++chars;
  }
  // A character literal must have held exactly one item: '' counts 0 and 'ab' counts 2, and both
  // fail.
  return quote == '"' || chars == 1;
}

std::string FormatRuneU(char32_t r, bool with_char) {
  char buf[32];
  // Four digits are a minimum, not a limit: 0x41 gives U+0041 and 0x1F600 gives U+1F600.
  std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(r));
  std::string out = buf;
  if (with_char && r <= kMaxRune && IsPrint(r)) {
    out += " '";
    AppendRune(out, r);
    out += '\'';
  }
  return out;
}

}  // namespace quarn::base
