// Import sorting of complete files.
#pragma once

#include <string>
#include <string_view>

#include "gofmt/ast.h"
#include "gofmt/token.h"

namespace quarn::gofmt {

// Whether the value of an import path literal names a valid path: not
// empty, and only graphic, non-space characters other than
// !"#$%&'()*,:;<=>?[\]^{|}` and U+FFFD (an invalid byte reads as U+FFFD).
bool ValidImportPath(std::string_view path);

// The value of a string literal as base::Unquote gives it (false when it
// does not unquote), at once for a plain ASCII "..." literal.
bool UnquoteImportPath(std::string_view lit, std::string& path);

// Sorts the imports of each parenthesized import declaration by path, name
// and line comment, within each run of imports on consecutive lines, and
// removes duplicates whose removal loses no comment. Positions of the imports
// and their comments are rewritten so that the printer places them in the
// new order; `lines` loses the lines of removed imports.
void SortImports(File& file, std::string_view src, LineTable& lines);

}  // namespace quarn::gofmt
