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

// Both passes: a bad `paths` ends the process by the failure exit; every
// message of pass 2 becomes one log line.
void ParseParameters(std::string_view parameter, base::RunSettings& settings);

}  // namespace quarn::driver
