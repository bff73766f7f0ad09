// Facts about the build environment that the context record carries.
#pragma once

#include <string>
#include <vector>

namespace quarn::encoder {

// Outcome of a host query: the value, or the error text.
struct HostResult {
  bool ok = false;
  std::string value;
  std::string error;
};

// The host name the operating system reports.
HostResult Hostname();

// The working directory: $PWD when it is absolute and names the same
// directory as ".", else the path the system reports.
HostResult WorkingDir();

// The working directory relative to $GOPATH/src: "" when GOPATH is unset or
// empty, or when the relative path leaves the workspace ("../"); an error
// when the relative path cannot be computed.
HostResult GoWorkspaceDir(const std::string& workingDir);

// Lists the files below `root` whose extension is exactly ".tmpl", by their
// paths relative to `root`, visiting each directory's entries in lexical
// order and following no symbolic link; with `debug`, each listed name is
// logged.
struct ListResult {
  bool ok = false;
  std::vector<std::string> names;
  std::string error;
};
ListResult ListTemplateDir(const std::string& root, bool debug);

}  // namespace quarn::encoder
