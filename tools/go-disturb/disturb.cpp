/*
 * Normalises the blanks of source text in one pass: a run of blanks between tokens becomes one
 * space, blanks at the start or end of a line go, and newlines, comments and quoted text are
 * copied unchanged.
 */
#include "disturb.h"

namespace quarn::godisturb {

std::string Disturb(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  bool line_start = true;
  bool blank = false;  // blanks seen since the last token
  size_t i = 0, n = s.size();
  auto flush_blank = [&] {
    if (blank && !line_start) out.push_back(' ');
    blank = false;
    line_start = false;
  };
  while (i < n) {
    char c = s[i];
    if (c == ' ' || c == '\t' || c == '\r') {
      blank = true;
      ++i;
      continue;
    }
    if (c == '\n') {
      out.push_back('\n');
      line_start = true;
      blank = false;
      ++i;
      continue;
    }
    flush_blank();
    size_t start = i;
    if (c == '/' && i + 1 < n && s[i + 1] == '/') {
      while (i < n && s[i] != '\n') ++i;
    } else if (c == '/' && i + 1 < n && s[i + 1] == '*') {
      size_t e = s.find("*/", i + 2);
      i = e == std::string_view::npos ? n : e + 2;
    } else if (c == '"' || c == '\'') {
      ++i;
      while (i < n && s[i] != c && s[i] != '\n') i += s[i] == '\\' ? 2 : 1;
      if (i < n && s[i] == c) ++i;
      // A backslash as the last byte steps i by two, to n + 1, so it is brought back to n before
      // the copy below.
      if (i > n) i = n;
    } else if (c == '`') {
      size_t e = s.find('`', i + 1);
      i = e == std::string_view::npos ? n : e + 1;
    } else {
      ++i;
    }
    out.append(s.substr(start, i - start));
  }
  return out;
}

}  // namespace quarn::godisturb
