// The formatter's entry points below gofmt::Source, for quarn-gofmt and
// tests.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quarn::gofmt {

struct FormatOptions {
  bool allow_fragments = true;         // declaration and statement lists
  bool sort_fragment_imports = false;  // gofmt's command does, go/format does not
};

// One syntax error as gofmt prints it.
struct FormatError {
  std::string text;  // "line:column: message", or under a //line directive "name:line[:column]: message"
  bool remapped = false;
  std::string remapped_file;  // the directive's file name
};

struct Formatted {
  bool ok = false;
  std::string text;     // the formatted source when ok
  std::string error;    // "line:column: message" of the first problem otherwise
  int more_errors = 0;  // further syntax errors gofmt would report
  // The error's position comes from a //line directive: `error` starts with
  // the directive's file name, and gofmt prints it without the input's name.
  bool remapped = false;
  std::string remapped_file;  // the directive's file name
  // Every syntax error gofmt prints (up to its limit), in its order; the
  // first is the one above.
  std::vector<FormatError> errors;
};

// Formats `src` as a complete file or, when allowed, as a fragment.
Formatted Format(std::string_view src, const FormatOptions& opts);

// A complete file only, as gofmt formats a file named on its command line.
inline Formatted FormatFile(std::string_view src) { return Format(src, FormatOptions{false, false}); }

}  // namespace quarn::gofmt
