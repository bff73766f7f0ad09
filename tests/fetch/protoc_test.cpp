// template_repo through the real protoc: the output equals that of
// template_dir on the same files, failures are one line with status 1, the
// password never shows, and the temporary directory is always removed.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "server.h"

namespace {

namespace fs = std::filesystem;
using quarn::fetchtest::GitServer;
using quarn::fetchtest::Server;

struct Outcome {
  int status = -1;
  std::string err;
  std::map<std::string, std::string> files;  // written by protoc, by relative path
};

std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class Protoc : public ::testing::Test {
 protected:
  void SetUp() override {
    server_ = Server();
    ASSERT_NE(server_, nullptr);
    dir_ = fs::path(QUARN_TEST_TMP) / ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(dir_);
  }

  // protoc with the plug-in on two_services.proto; `home` as HOME (and its
  // .config as XDG_CONFIG_HOME) when given.
  Outcome Run(const std::string& opt, const std::string& home = "") {
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "out");
    fs::create_directories(dir_ / "tmp");
    fs::path errPath = dir_ / "stderr";
    pid_t pid = ::fork();
    if (pid == 0) {
      ::setenv("TMPDIR", (dir_ / "tmp").c_str(), 1);
      ::setenv("SSL_CERT_FILE", server_->caFile.c_str(), 1);
      ::unsetenv("SSL_CERT_DIR");
      if (!home.empty()) {
        ::setenv("HOME", home.c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
      }
      int e = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      ::dup2(e, 2);
      std::string out = "--quarn_out=" + (dir_ / "out").string();
      std::string o = "--quarn_opt=" + opt;
      ::execlp("protoc", "protoc", "-I", QUARN_FIXTURE_DIR, "--plugin=protoc-gen-quarn=" QUARN_PLUGIN, out.c_str(),
               o.c_str(), "two_services.proto", static_cast<char*>(nullptr));
      _exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    Outcome r;
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.err = ReadFile(errPath);
    for (const auto& e : fs::recursive_directory_iterator(dir_ / "out")) {
      if (e.is_regular_file()) r.files[fs::relative(e.path(), dir_ / "out").string()] = ReadFile(e.path());
    }
    return r;
  }

  // What the temporary directory holds after a run: always nothing.
  std::vector<std::string> TmpEntries() {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir_ / "tmp")) out.push_back(e.path().filename().string());
    return out;
  }

  const GitServer* server_ = nullptr;
  fs::path dir_;
};

TEST_F(Protoc, ARepositoryRendersAsADirectoryOfTheSameFiles) {
  const GitServer& s = *server_;
  Outcome dir = Run("template_dir=" + s.checkout);
  ASSERT_EQ(dir.status, 0) << dir.err;
  ASSERT_EQ(dir.files.size(), 6u) << dir.err;  // three templates, two services
  std::string hostPort = "127.0.0.1:" + std::to_string(s.port);
  for (const std::string& opt : {"template_repo=" + s.Url("tmpl.git"), "template_repo=" + hostPort + "/tmpl.git@stable",
                                 "template_repo=https://alice:s3cr%25t@" + hostPort + "/private.git,debug=true"}) {
    Outcome repo = Run(opt);
    EXPECT_EQ(repo.status, 0) << opt << "\n" << repo.err;
    EXPECT_EQ(repo.files, dir.files) << opt;
    EXPECT_EQ(repo.err.find("s3cr"), std::string::npos) << repo.err;
    EXPECT_EQ(TmpEntries(), std::vector<std::string>{}) << opt;
  }
}

TEST_F(Protoc, AFailedFetchIsOneLineAndLeavesNothingBehind) {
  const GitServer& s = *server_;
  std::string hostPort = "127.0.0.1:" + std::to_string(s.port);
  struct Case {
    std::string opt;
    std::vector<std::string> lines;  // standard error without the time stamps
  };
  const std::string clone = "protoc-gen-go: error:failed to clone repo:";
  const Case cases[] = {
      {"template_repo=" + s.Url("nope.git"), {clone + "no repository at this URL (HTTP 404)"}},
      {"template_repo=" + s.Url("link.git"), {clone + "unsupported filetype 0120000 for link"}},
      {"template_repo=https://alice:s3cr%25t@" + hostPort + "/empty.git,debug=true",
       {clone + "the repository has no HEAD commit: it is empty, or its HEAD names a branch that does not exist"}},
      {"template_repo=https://alice:wrong@" + hostPort + "/private.git",
       {clone + "authentication failed: the server refused the user name and password given in the URL (HTTP 401)"}},
      {"template_repo=https://alice:s3cr%25t@" + hostPort + "/t%zz.git",
       {"Err: invalid value for template_repo: \"https://alice:xxxxx@" + hostPort + "/t%zz.git\"",
        clone + "parse \"https://alice:xxxxx@" + hostPort + "/t%zz.git\": invalid URL escape \"%zz\""}},
  };
  for (const Case& c : cases) {
    Outcome o = Run(c.opt);
    EXPECT_EQ(o.status, 1) << c.opt;
    std::vector<std::string> lines;
    std::istringstream in(o.err);
    for (std::string line; std::getline(in, line);) {
      if (line.rfind("--quarn_out:", 0) == 0) continue;  // protoc's own line
      lines.push_back(line.size() > 20 ? line.substr(20) : line);
    }
    EXPECT_EQ(lines, c.lines) << c.opt;
    EXPECT_EQ(o.err.find("s3cr"), std::string::npos) << o.err;
    EXPECT_TRUE(o.files.empty()) << c.opt;
    EXPECT_EQ(TmpEntries(), std::vector<std::string>{}) << c.opt;
  }
}

TEST_F(Protoc, NoGitConfigurationNetrcOrCredentialStoreOfTheUserCounts) {
  const GitServer& s = *server_;
  std::string hostPort = "127.0.0.1:" + std::to_string(s.port);
  // Configuration that would turn nope.git into tmpl.git and log in to
  // private.git, in every place git looks.
  fs::path home = fs::path(s.dir) / "home";
  fs::create_directories(home / ".config" / "git");
  std::string config = "[url \"" + s.Url("tmpl.git") + "\"]\n\tinsteadOf = " + s.Url("nope.git") +
                       "\n[credential]\n\thelper = store\n[http]\n\textraHeader = Authorization: Basic "
                       "YWxpY2U6czNjciV0\n";
  std::ofstream(home / ".gitconfig") << config;
  std::ofstream(home / ".config" / "git" / "config") << config;
  std::ofstream(home / ".git-credentials") << "https://alice:s3cr%25t@" << hostPort << "\n";
  std::ofstream(home / ".netrc") << "machine 127.0.0.1 login alice password s3cr%t\n";
  const std::string clone = "protoc-gen-go: error:failed to clone repo:";
  const std::pair<std::string, std::string> cases[] = {
      {"nope.git", clone + "no repository at this URL (HTTP 404)"},
      {"private.git", clone + "authentication required: the server asks for a user name and password (HTTP 401); give "
                              "them in the URL, as https://USER:PASSWORD@host/path"},
  };
  for (const auto& [repo, line] : cases) {
    Outcome o = Run("template_repo=" + s.Url(repo), home.string());
    EXPECT_NE(o.err.find(line + "\n"), std::string::npos) << o.err;
    EXPECT_TRUE(o.files.empty()) << repo;
  }
}

TEST_F(Protoc, ATemplateAbortRemovesTheFetchedDirectory) {
  Outcome o = Run("template_repo=" + server_->Url("broken.git"));
  EXPECT_NE(o.err.find("panic: "), std::string::npos) << o.err;
  EXPECT_NE(o.err.find("Plugin failed with status code 2."), std::string::npos) << o.err;
  EXPECT_TRUE(o.files.empty());
  EXPECT_EQ(TmpEntries(), std::vector<std::string>{});
}

}  // namespace
