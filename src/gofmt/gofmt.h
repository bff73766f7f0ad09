// Go source formatting with gofmt's canonical output.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quarn::gofmt {

struct Result {
  bool ok = false;
  std::string text;   // the formatted source when ok
  std::string error;  // "line:column: message" of the first problem otherwise
};

// Formats `src` as gofmt does on standard input: a complete file as a whole
// with sorted imports; a text without a package clause as a list of
// declarations, then as a list of statements, keeping its surrounding white
// space and first-line indentation.
Result Source(std::string_view src);

// A comment group met before the package clause (or the clause's own doc).
struct ClauseComments {
  std::vector<std::string> lines;  // each comment's text as written, with its markers
  int line = 0;                    // line of the group's first comment, from 1
};

struct PackageClause {
  bool ok = false;
  std::string error;                     // as for Result when !ok
  std::string name;                      // the package name
  std::vector<ClauseComments> comments;  // comment groups up to the package clause
};

// Parses `src` only as far as its package clause.
PackageClause ReadPackageClause(std::string_view src);

}  // namespace quarn::gofmt
