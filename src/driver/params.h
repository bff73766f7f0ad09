// The plug-in parameter string: the `paths` check and the key loop that fill
// the run settings.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/settings.h"

namespace quarn::driver {

// Pass 1: the final value of `paths` must be "import" or "source_relative".
// Returns the failure message when it is not, nothing otherwise.
std::optional<std::string> CheckPathsParameter(std::string_view parameter);

// Pass 2: applies every item left to right to `settings` and returns the log
// messages it produced, in order. An empty string changes nothing.
std::vector<std::string> ApplyParameters(std::string_view parameter, base::RunSettings& settings);

// Pass 2 over the initial settings, done once per run: the settings and the
// messages to log, with the string they came from.
struct ParsedParameters {
  std::string parameter;
  base::RunSettings settings;
  std::vector<std::string> lines;
};
ParsedParameters ParseParameters(std::string_view parameter);

}  // namespace quarn::driver
