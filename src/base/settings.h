// The run settings, filled once from the plug-in parameter string and
// read-only once template work starts; the run context holds them.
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

}  // namespace quarn::base
