// The end-to-end harness: the built plug-in as protoc runs it, and as a
// process fed raw bytes; exit status, what was written, standard-error lines.
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <google/protobuf/compiler/plugin.pb.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace quarn::e2e {

namespace fs = std::filesystem;

struct Outcome {
  int status = -1;
  std::string out;
  std::string rawErr;
  // Standard error by line, the plug-in's "YYYY/MM/DD HH:MM:SS " removed.
  std::vector<std::string> lines;
};

inline std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class E2E : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::path(QUARN_E2E_TMP) / ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "tmp");
  }

  // Runs argv with `input` on standard input and TMPDIR in the test's folder.
  Outcome Exec(const std::vector<std::string>& argv, const std::string& input,
               const std::vector<std::pair<std::string, const char*>>& env = {}) {
    fs::path in = dir_ / "stdin", out = dir_ / "stdout", err = dir_ / "stderr";
    { std::ofstream(in, std::ios::binary) << input; }
    pid_t pid = fork();
    if (pid == 0) {
      setenv("TMPDIR", (dir_ / "tmp").c_str(), 1);
      for (const auto& [name, value] : env) {
        if (value) {
          setenv(name.c_str(), value, 1);
        } else {
          unsetenv(name.c_str());
        }
      }
      int i = open(in.c_str(), O_RDONLY);
      int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(i, 0), dup2(o, 1), dup2(e, 2);
      std::vector<char*> args;
      for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
      args.push_back(nullptr);
      execvp(args[0], args.data());
      _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    Outcome r;
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.out = ReadFile(out);
    r.rawErr = ReadFile(err);
    static const std::regex prefix(R"(^\d{4}/\d\d/\d\d \d\d:\d\d:\d\d (.*)$)");
    std::istringstream lines(r.rawErr);
    for (std::string line; std::getline(lines, line);) {
      std::smatch m;
      if (std::regex_match(line, m, prefix)) {
        r.lines.push_back(m[1].str());
      } else {
        // protoc's own lines carry no prefix; the plug-in's always do.
        r.lines.push_back(line.rfind("--quarn_out:", 0) == 0 ? line : "NO PREFIX: " + line);
      }
    }
    return r;
  }

  // protoc with the plug-in on fixtures, writing into out/.
  Outcome Protoc(const std::vector<std::string>& files, const std::string& opt,
                 const std::vector<std::pair<std::string, const char*>>& env = {}) {
    return ProtocIn(QUARN_FIXTURE_DIR, files, opt, env);
  }

  // The same with the fixtures under `root` (relative to the fixture folder
  // when not absolute).
  Outcome ProtocIn(const fs::path& root, const std::vector<std::string>& files, const std::string& opt,
                   const std::vector<std::pair<std::string, const char*>>& env = {}) {
    fs::create_directories(dir_ / "out");
    const std::string include = (fs::path(QUARN_FIXTURE_DIR) / root).string();
    std::vector<std::string> argv = {"protoc", "-I", QUARN_PROTO_DIR, "-I", include,
                                     "--plugin=protoc-gen-quarn=" QUARN_PLUGIN, "--quarn_out=" + (dir_ / "out").string()};
    if (!opt.empty()) argv.push_back("--quarn_opt=" + opt);
    argv.insert(argv.end(), files.begin(), files.end());
    return Exec(argv, "", env);
  }

  // Writes a template directory: relative path to template text.
  std::string Templates(const std::vector<std::pair<std::string, std::string>>& files) {
    fs::path root = dir_ / "tpl";
    fs::remove_all(root);
    fs::create_directories(root);
    for (const auto& [name, text] : files) {
      fs::create_directories((root / name).parent_path());
      std::ofstream(root / name, std::ios::binary) << text;
    }
    return root.string();
  }

  Outcome Plugin(const std::string& input) { return Exec({QUARN_PLUGIN}, input); }

  std::vector<std::string> Written() {
    std::vector<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(dir_ / "out")) {
      if (e.is_regular_file()) names.push_back(fs::relative(e.path(), dir_ / "out").string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  std::vector<std::string> TmpEntries() {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_ / "tmp")) names.push_back(e.path().filename().string());
    return names;
  }

  fs::path dir_;
};

inline const std::string kPluginFailed = "--quarn_out: protoc-gen-quarn: Plugin failed with status code 1.";

}  // namespace quarn::e2e
