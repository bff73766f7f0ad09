#include "encoder/host.h"
#include "base/quote.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "base/log.h"
#include "base/text.h"
#include "value/value.h"

namespace quarn::encoder {
namespace {

using base::ErrnoText;

std::string JoinPath(const std::string& dir, const std::string& name) { return base::CleanPath(dir + "/" + name); }

struct Walker {
  std::string root;
  bool debug;
  ListResult result;

  // Returns false when the walk must stop.
  bool Visit(const std::string& path, const struct stat& st) {
    if (!S_ISDIR(st.st_mode)) {
      if (base::PathExtension(path) != ".tmpl") return true;
      base::RelResult rel = base::RelPath(root, path);
      if (!rel.ok) {
        result.error = rel.error;
        return false;
      }
      if (debug) base::LogLine("new template: " + base::Quote(rel.path));
      result.names.push_back(rel.path);
      return true;
    }
    DIR* dir = opendir(path.c_str());
    if (dir == nullptr) {
      result.error = "open " + path + ": " + ErrnoText(errno);
      return false;
    }
    std::vector<std::string> names;
    errno = 0;
    while (struct dirent* e = readdir(dir)) {
      std::string name = e->d_name;
      if (name != "." && name != "..") names.push_back(std::move(name));
    }
    int readErr = errno;
    closedir(dir);
    if (readErr != 0) {
      result.error = "readdirent " + path + ": " + ErrnoText(readErr);
      return false;
    }
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
      std::string child = JoinPath(path, name);
      struct stat cst;
      if (lstat(child.c_str(), &cst) != 0) {
        result.error = "lstat " + child + ": " + ErrnoText(errno);
        return false;
      }
      if (!Visit(child, cst)) return false;
    }
    return true;
  }
};

}  // namespace

HostResult Hostname() {
  struct utsname u;
  if (uname(&u) != 0) return {false, "", "hostname: " + ErrnoText(errno)};
  return {true, u.nodename, ""};
}

HostResult WorkingDir() {
  const char* pwd = std::getenv("PWD");
  struct stat dot;
  if (stat(".", &dot) != 0) return {false, "", "stat .: " + ErrnoText(errno)};
  if (pwd != nullptr && pwd[0] == '/') {
    struct stat env;
    if (stat(pwd, &env) == 0 && env.st_dev == dot.st_dev && env.st_ino == dot.st_ino) return {true, pwd, ""};
  }
  std::string buf(4096, '\0');
  while (getcwd(buf.data(), buf.size()) == nullptr) {
    if (errno != ERANGE) return {false, "", "getwd: " + ErrnoText(errno)};
    buf.resize(buf.size() * 2);
  }
  buf.resize(std::strlen(buf.c_str()));
  return {true, buf, ""};
}

HostResult GoWorkspaceDir(const std::string& workingDir) {
  const char* gopath = std::getenv("GOPATH");
  if (gopath == nullptr || gopath[0] == '\0') return {true, "", ""};
  base::RelResult rel = base::RelPath(std::string(gopath) + "/src", workingDir);
  if (!rel.ok) return {false, "", rel.error};
  if (rel.path.find("../") != std::string::npos) return {true, "", ""};
  return {true, rel.path, ""};
}

ListResult ListTemplateDir(const std::string& root, bool debug) {
  Walker w{root, debug, {}};
  struct stat st;
  if (lstat(root.c_str(), &st) != 0) {
    w.result.error = "lstat " + root + ": " + ErrnoText(errno);
    return w.result;
  }
  if (w.Visit(root, st)) w.result.ok = true;
  return w.result;
}

}  // namespace quarn::encoder
