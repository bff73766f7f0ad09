// Escapers of the html, js and urlquery built-ins.
#include <cstdio>

#include "base/unicode.h"
#include "base/utf8.h"
#include "tmpl/lex.h"

namespace quarn::tmpl {

// Makes text fit for HTML, a JavaScript string or a URL query. The three escapers are independent
// and stateless: each reads a view once from front to back and returns a new string. HTMLEscape
// and QueryEscape work on single bytes, while JSEscape decodes UTF-8 beyond ASCII. The input
// length reserved is only a starting size, since escapes make the result longer.
std::string HTMLEscape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    switch (c) {
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '&':
        out += "&amp;";
        break;
      case '\'':
        out += "&#39;";
        break;
      case '"':
        out += "&#34;";
        break;
      case '\0':
        out += "\xEF\xBF\xBD";
        break;
      default:
        out.push_back(c);
    }
  }
  return out;
}

std::string JSEscape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  char buf[16];
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      ++i;
      switch (c) {
        case '\\':
          out += "\\\\";
          continue;
        case '\'':
          out += "\\'";
          continue;
        case '"':
          out += "\\\"";
          continue;
        case '<':
          out += "\\u003C";
          continue;
        case '>':
          out += "\\u003E";
          continue;
        case '&':
          out += "\\u0026";
          continue;
        case '=':
          out += "\\u003D";
          continue;
      }
      if (c < ' ') {
        std::snprintf(buf, sizeof buf, "\\u%04X", c);
        out += buf;
      } else {
        out.push_back(static_cast<char>(c));
      }
      continue;
    }
    base::DecodedRune d = base::DecodeRune(s.substr(i));
    if (base::IsPrint(d.r)) {
      out.append(s.substr(i, d.size));
    } else {
      std::snprintf(buf, sizeof buf, "\\u%04X", static_cast<unsigned>(d.r));
      out += buf;
    }
    // Advances by the bytes decoded, so a multi-byte character is kept or escaped as a whole.
    i += d.size;
  }
  return out;
}

std::string QueryEscape(std::string_view s) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(s.size());
  for (char ch : s) {
    unsigned char c = static_cast<unsigned char>(ch);
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
        c == '.' || c == '~') {
      out.push_back(ch);
    } else if (c == ' ') {
      out.push_back('+');
    } else {
      out.push_back('%');
      // High half first: é is the bytes C3 A9 and becomes %C3%A9. A literal + becomes %2B, which
      // keeps it apart from a space. The unsigned c keeps both table indexes within 0 to 15.
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

}  // namespace quarn::tmpl
