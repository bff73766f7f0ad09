// Child processes with their standard streams on files: a program, or a
// function of the test binary itself (for code that ends the process).
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quarn::test {

struct ChildOptions {
  // Folder for the stream files "stdin", "stdout" and "stderr".
  std::filesystem::path dir;
  std::string input;  // standard input
  // Environment changes in the child: a value sets, nullopt unsets.
  std::vector<std::pair<std::string, std::optional<std::string>>> env;
  // Standard output opened for reading only, so that every write fails.
  bool readOnlyStdout = false;
};

struct ChildResult {
  int status = -1;  // exit status, or 128 + the signal that ended it
  std::string out;  // standard output
  std::string err;  // standard error
};

// Runs `body` in a forked child with the streams of `options`; a body that
// returns ends the child with status 0.
ChildResult RunChild(const std::function<void()>& body, const ChildOptions& options);

// Runs the program argv[0] (looked up in PATH) with the arguments argv[1...];
// status 127 when it cannot be started.
ChildResult RunProgram(const std::vector<std::string>& argv, const ChildOptions& options);

// Standard error split into lines with the log prefix "YYYY/MM/DD HH:MM:SS "
// removed. A line without it is kept as "NO PREFIX: " + line, unless it
// begins with `unprefixedOK` (when that is not empty): then it is kept as is.
std::vector<std::string> LogMessages(const std::string& err, const std::string& unprefixedOK = "");

}  // namespace quarn::test
