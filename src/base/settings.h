// The process-wide run settings, filled once from the plug-in parameter
// string and read-only once template work starts.
#pragma once

#include <string>
#include <vector>

namespace quarn::base {

struct RunSettings {
  std::string templateDir;
  std::string templateRepo;
  std::string destinationDir = ".";
  bool debug = false;
  bool all = false;
  bool fileMode = false;
  bool singlePackageMode = false;
  std::vector<std::string> components{"quarn", "grpc"};
};

// The one instance of the process.
RunSettings& Settings();

}  // namespace quarn::base
