// C++ string-literal text for any bytes, for the build-time tools that write
// sources: quotes and backslashes escaped, other bytes outside printable
// ASCII (and '?', against trigraphs) as octal escapes, and long texts
// broken after each newline into adjacent literals.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

inline std::string CxxString(std::string_view s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '\n') {
      out += "\\n\"\n    \"";
    } else if (c < 0x20 || c >= 0x7f || c == '?') {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}
