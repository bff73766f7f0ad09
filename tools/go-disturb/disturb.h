// Disturbs the white space of Go source without changing its tokens.
#pragma once

#include <string>
#include <string_view>

namespace quarn::godisturb {

// Removes the indentation of every line, collapses each run of blanks and
// tabs between tokens into one blank and drops blanks at line ends. Comments
// and string, rune and raw string literals are copied unchanged; line breaks
// are kept.
std::string Disturb(std::string_view src);

}  // namespace quarn::godisturb
