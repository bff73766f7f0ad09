// The printer: lays a parsed file out as gofmt does.
#pragma once

#include <string>

#include "gofmt/ast.h"
#include "gofmt/token.h"

namespace quarn::gofmt {

// Prints `file` (parsed from `src`, with line table `lines`) and aligns the
// result. Every line gets `indent` extra tabs (used for fragments).
std::string PrintFile(const File& file, std::string_view src, const LineTable& lines, int indent = 0);

// A literal as gofmt writes it: number prefixes, exponent letters and hex
// digits' markers lower-cased, leading zeros of integer imaginary literals
// dropped.
std::string_view NormalizeNumber(std::string_view lit, std::string& buf);

}  // namespace quarn::gofmt
