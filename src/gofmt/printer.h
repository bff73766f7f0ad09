// The printer: lays a parsed file out as gofmt does.
#pragma once

#include <string>

#include "gofmt/ast.h"
#include "gofmt/token.h"

namespace quarn::gofmt {

// Prints `file` (parsed from `src`, with line table `lines`) and aligns the
// result. Every line gets `indent` extra tabs (used for fragments).
// `build_lines` keeps //go:build and // +build lines in step; a fragment's
// wrapper must not have them moved above its package clause.
std::string PrintFile(const File& file, std::string_view src, const LineTable& lines, int indent = 0,
                      bool build_lines = true);

// A literal as gofmt writes it: number prefixes, exponent letters and hex
// digits' markers lower-cased, leading zeros of integer imaginary literals
// dropped.
std::string_view NormalizeNumber(std::string_view lit, std::string& buf);

}  // namespace quarn::gofmt
