// The two flags every program of ours answers when started by hand:
// --version and --help.
#pragma once

#include <optional>
#include <string_view>

namespace quarn::base {

// The version of the build, from the CMake project.
std::string_view Version();

// With exactly one argument, "--version" or "--help": writes
// "<program> <version>" or `usage` (a text ending in a newline) to standard
// output and returns the exit status, 0, or 1 when the write fails. Any
// other command line gives nullopt and is the program's own to handle.
std::optional<int> AnswerInfoFlag(int argc, const char* const* argv, std::string_view program, std::string_view usage);

}  // namespace quarn::base
