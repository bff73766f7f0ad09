#include "server.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

namespace quarn::fetchtest {
namespace {

namespace fs = std::filesystem;

struct Running {
  GitServer info;
  pid_t pid = -1;
  int stdinFd = -1;  // closing it stops the server
  bool failed = false;
};

Running* running = nullptr;

bool Start(Running& r) {
  GitServer& s = r.info;
  s.dir = std::string(QUARN_TEST_TMP) + "/server-" + std::to_string(::getpid());
  fs::remove_all(s.dir);
  fs::create_directories(s.dir);
  s.root = s.dir + "/repos";
  s.checkout = s.dir + "/checkout";
  s.caFile = s.dir + "/pki/ca.pem";
  s.otherCaFile = s.dir + "/pki/other-ca.pem";
  s.caDir = s.dir + "/pki/certdir";
  s.log = s.dir + "/requests.log";
  if (Sh("bash " QUARN_FETCH_TESTS "/make_pki.sh " + s.dir + "/pki") != 0) return false;
  if (Sh("python3 " QUARN_FETCH_TESTS "/make_repos.py " + s.root) != 0) return false;

  int in[2], out[2];
  if (::pipe(in) != 0 || ::pipe(out) != 0) return false;
  pid_t pid = ::fork();
  if (pid < 0) return false;
  if (pid == 0) {
    // The CGI programs' complaints go to a file, not into the test's output.
    int err = ::open((s.dir + "/server.err").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ::dup2(in[0], 0), ::dup2(out[1], 1), ::dup2(err, 2);
    ::close(in[1]), ::close(out[0]);
    ::execl(QUARN_GITSERVER, QUARN_GITSERVER, "-root", s.root.c_str(), "-cert", (s.dir + "/pki/server.pem").c_str(),
            "-key", (s.dir + "/pki/server.key").c_str(), "-auth", "private.git=alice:s3cr%t", "-log", s.log.c_str(),
            "-lifetime", "15m", static_cast<char*>(nullptr));
    _exit(127);
  }
  ::close(in[0]), ::close(out[1]);
  r.pid = pid;
  r.stdinFd = in[1];
  FILE* f = ::fdopen(out[0], "r");
  int port = 0;
  bool ok = f != nullptr && std::fscanf(f, "%d", &port) == 1 && port > 0;
  if (f != nullptr) std::fclose(f);
  s.port = port;
  return ok;
}

class StopServer : public ::testing::Environment {
 public:
  void TearDown() override {
    if (running == nullptr || running->pid < 0) return;
    ::close(running->stdinFd);
    int status;
    ::waitpid(running->pid, &status, 0);
    running->pid = -1;
    std::error_code ec;
    fs::remove_all(running->info.dir, ec);
  }
};

[[maybe_unused]] ::testing::Environment* const stopper = ::testing::AddGlobalTestEnvironment(new StopServer);

}  // namespace

std::string GitServer::Url(const std::string& path) const {
  return "https://127.0.0.1:" + std::to_string(port) + "/" + path;
}

const GitServer* Server() {
  if (running == nullptr) {
    running = new Running;
    running->failed = !Start(*running);
  }
  if (running->failed) {
    ADD_FAILURE() << "the test git server could not be started";
    return nullptr;
  }
  return &running->info;
}

int Sh(const std::string& cmd, std::string* out) {
  FILE* p = ::popen(cmd.c_str(), "r");
  if (p == nullptr) return -1;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) {
    if (out != nullptr) out->append(buf, n);
  }
  int status = ::pclose(p);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace quarn::fetchtest
