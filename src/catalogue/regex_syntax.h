// The rules of Go's regexp syntax that RE2 does not apply (internal to the
// catalogue's regular-expression family).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace quarn::catalogue {

// A syntax error Go reports and RE2 does not: its text ("invalid escape
// sequence: `\C`") and where in the expression Go meets it.
struct GoSyntaxError {
  std::string text;
  std::size_t pos = 0;
};

// The first of: `\C` (RE2's any-byte escape, which Go does not have); a
// repeat count above 1000 however many digits it has (RE2 reads an
// overlong count as literal text); invalid UTF-8, quoted from the bad byte
// on as Go quotes it.
std::optional<GoSyntaxError> CheckGoEscapes(std::string_view expr);

// Go's limit on the height of the parsed expression (1000): captures,
// repetitions and concatenations or alternations of several items each
// add a level, non-capturing groups and runs of literals none, an
// alternation of single characters is one character class. "expression
// nests too deeply" when deeper.
std::optional<GoSyntaxError> CheckGoNesting(std::string_view expr);

}  // namespace quarn::catalogue
