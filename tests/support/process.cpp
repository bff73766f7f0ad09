/*
 * Runs code in a forked child whose standard streams are files in one folder, and splits captured
 * log text into messages. RunChild writes the input file, forks, points descriptors 0 to 2 at the
 * files in the child, waits, and then reads the files back. RunProgram is RunChild with a body
 * that replaces the process by the program. The files are truncated for each run, so runs that
 * overlap need separate folders.
 */
#include "support/process.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <string_view>

#include "support/files.h"

namespace quarn::test {

namespace fs = std::filesystem;

ChildResult RunChild(const std::function<void()>& body, const ChildOptions& options) {
  fs::path in = options.dir / "stdin", out = options.dir / "stdout", err = options.dir / "stderr";
  WriteFile(in, options.input);
  // Created before the fork, since the child opens it without O_CREAT.
  WriteFile(out, "");
  pid_t pid = fork();
  if (pid == 0) {
    for (const auto& [name, value] : options.env) {
      if (value) {
        setenv(name.c_str(), value->c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
    int i = open(in.c_str(), O_RDONLY);
    int o = open(out.c_str(), options.readOnlyStdout ? O_RDONLY : O_WRONLY | O_TRUNC);
    int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // _exit skips the exit handlers and stdio buffers inherited from the test binary.
    if (i < 0 || o < 0 || e < 0) _exit(126);
    dup2(i, 0), dup2(o, 1), dup2(e, 2);
    close(i), close(o), close(e);
    body();
    _exit(0);
  }
  ChildResult r;
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) < 0) return r;
  // A child killed by SIGKILL, which is 9, gives 137.
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  r.out = ReadFile(out);
  r.err = ReadFile(err);
  return r;
}

ChildResult RunProgram(const std::vector<std::string>& argv, const ChildOptions& options) {
  return RunChild(
      [&] {
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        // Reached only when execvp fails.
        _exit(127);
      },
      options);
}

namespace {

// "YYYY/MM/DD HH:MM:SS " at the start of `line`.
bool HasLogPrefix(const std::string& line) {
  static constexpr std::string_view kShape = "dddd/dd/dd dd:dd:dd ";
  if (line.size() < kShape.size()) return false;
  for (size_t i = 0; i < kShape.size(); ++i) {
    bool ok = kShape[i] == 'd' ? line[i] >= '0' && line[i] <= '9' : line[i] == kShape[i];
    if (!ok) return false;
  }
  return true;
}

}  // namespace

std::vector<std::string> LogMessages(const std::string& err, const std::string& unprefixedOK) {
  std::vector<std::string> lines;
  std::istringstream in(err);
  for (std::string line; std::getline(in, line);) {
    if (HasLogPrefix(line)) {
      // 20 is the prefix length: date 10, blank 1, time 8, blank 1.
      lines.push_back(line.substr(20));
    } else if (!unprefixedOK.empty() && line.rfind(unprefixedOK, 0) == 0) {
      lines.push_back(line);
    } else {
      lines.push_back("NO PREFIX: " + line);
    }
  }
  return lines;
}

}  // namespace quarn::test
