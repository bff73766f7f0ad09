/*
 * Answers a lone --version or --help on standard output and leaves other command lines to the
 * caller.
 */
#include "base/cli.h"

#include <cstdio>
#include <string>

namespace quarn::base {

std::string_view Version() { return QUARN_VERSION; }

std::optional<int> AnswerInfoFlag(int argc, const char* const* argv, std::string_view program, std::string_view usage) {
  if (argc != 2) return std::nullopt;
  std::string_view flag = argv[1];
  std::string text;
  if (flag == "--version") {
    text.append(program).append(" ").append(Version()).append("\n");
  } else if (flag == "--help") {
    text = usage;
  } else {
    return std::nullopt;
  }
  // A short text may sit in stdout's buffer, so a failed write can show only at the flush; both
  // results count.
  bool ok = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
  return std::fflush(stdout) == 0 && ok ? 0 : 1;
}

}  // namespace quarn::base
