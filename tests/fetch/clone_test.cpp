// clone against a real HTTPS git server on 127.0.0.1: what is written, what
// is refused, and the errors a user sees.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "fetch/fetch.h"
#include "server.h"

namespace {

namespace fs = std::filesystem;
using quarn::fetch::clone;
using quarn::fetchtest::GitServer;
using quarn::fetchtest::Server;

std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Relative path to (content, permission bits) of every file below `dir`;
// a symbolic link shows as "-> target".
std::map<std::string, std::pair<std::string, unsigned>> Tree(const fs::path& dir) {
  std::map<std::string, std::pair<std::string, unsigned>> out;
  if (!fs::exists(dir)) return out;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    if (e.is_directory() && !e.is_symlink()) continue;
    struct stat st;
    ::lstat(e.path().c_str(), &st);
    std::string rel = fs::relative(e.path(), dir).string();
    if (S_ISLNK(st.st_mode)) {
      out[rel] = {"-> " + fs::read_symlink(e.path()).string(), 0};
    } else {
      out[rel] = {ReadFile(e.path()), st.st_mode & 07777u};
    }
  }
  return out;
}

// Sets or unsets environment variables for one scope.
class Env {
 public:
  Env(std::vector<std::pair<std::string, const char*>> vars) {
    for (auto& [name, value] : vars) {
      const char* old = std::getenv(name.c_str());
      saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
      value ? ::setenv(name.c_str(), value, 1) : ::unsetenv(name.c_str());
    }
  }
  ~Env() {
    for (auto& [name, value] : saved_) value ? ::setenv(name.c_str(), value->c_str(), 1) : ::unsetenv(name.c_str());
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

class Clone : public ::testing::Test {
 protected:
  void SetUp() override {
    ::umask(022);
    server_ = Server();
    ASSERT_NE(server_, nullptr);
    ::setenv("SSL_CERT_FILE", server_->caFile.c_str(), 1);
    ::unsetenv("SSL_CERT_DIR");
    base_ = fs::path(QUARN_TEST_TMP) / ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(base_);
    fs::create_directories(base_);
    ::setenv("TMPDIR", base_.c_str(), 1);
  }

  // A fresh destination below the test's folder, which holds nothing else
  // but `outside`, a directory that nothing may write into.
  fs::path Fresh() {
    fs::remove_all(base_);
    fs::create_directories(base_ / "outside");
    return base_ / "dest";
  }
  // The scratch repository is made in $TMPDIR: here, so that Strays sees
  // one left behind.
  void TearDown() override { ::unsetenv("TMPDIR"); }

  // Whatever the test's folder holds besides the destination and outside/
  // (a scratch repository left behind, a file written out of place).
  std::vector<std::string> Strays() {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(base_)) {
      std::string name = e.path().filename().string();
      if (name != "dest" && name != "outside") out.push_back(name);
    }
    for (const auto& e : fs::recursive_directory_iterator(base_ / "outside")) out.push_back(e.path().string());
    return out;
  }

  const GitServer* server_ = nullptr;
  fs::path base_;
};

TEST_F(Clone, WritesTheFilesOfHeadWithTheirModes) {
  const GitServer& s = *server_;
  auto want = Tree(s.checkout);
  ASSERT_EQ(want.count("bin/tool.sh"), 1u);
  ASSERT_EQ(want["bin/tool.sh"].second, 0755u);
  ASSERT_EQ(want["README.md"].second, 0644u);
  std::string hostPort = "127.0.0.1:" + std::to_string(s.port);
  struct Case {
    std::string what, location;
    std::vector<std::pair<std::string, const char*>> env;
  };
  const Case cases[] = {
      {"https URL", s.Url("tmpl.git"), {}},
      {"no scheme: https:// put in front", hostPort + "/tmpl.git", {}},
      {"a revision fetches everything and still writes HEAD", s.Url("tmpl.git@stable"), {}},
      {"basic authentication from the user information, escapes decoded",
       "https://alice:s3cr%25t@" + hostPort + "/private.git",
       {}},
      {"the CA from SSL_CERT_DIR", s.Url("tmpl.git"), {{"SSL_CERT_FILE", nullptr}, {"SSL_CERT_DIR", s.caDir.c_str()}}},
  };
  for (const Case& c : cases) {
    fs::path dest = Fresh();
    Env env(c.env);
    std::optional<std::string> err = clone(c.location, dest.string());
    EXPECT_EQ(err, std::nullopt) << c.what;
    EXPECT_EQ(Tree(dest), want) << c.what;
    EXPECT_EQ(static_cast<unsigned>(fs::status(dest / "nested" / "dir").permissions()), 0755u) << c.what;
    EXPECT_EQ(Strays(), std::vector<std::string>{}) << c.what;
  }
}

// The number of objects the last upload-pack request of the server's log
// asked for.
int LastWants(const GitServer& s) {
  std::istringstream log(ReadFile(s.log));
  int wants = -1;
  for (std::string line; std::getline(log, line);) {
    size_t at = line.rfind(" wants=");
    if (line.rfind("POST ", 0) == 0 && at != std::string::npos) wants = std::stoi(line.substr(at + 7));
  }
  return wants;
}

TEST_F(Clone, OnlyARevisionFetchesMoreThanHead) {
  // tmpl.git has HEAD on main, a branch "other" and an annotated tag on it.
  const std::pair<const char*, int> cases[] = {
      {"tmpl.git", 1},
      {"tmpl.git@", 1},        // an empty revision
      {"tmpl.git@stable", 4},  // HEAD, both branches and the tag
  };
  for (const auto& [repo, wants] : cases) {
    fs::path dest = Fresh();
    ASSERT_EQ(clone(server_->Url(repo), dest.string()), std::nullopt) << repo;
    EXPECT_EQ(LastWants(*server_), wants) << repo;
    EXPECT_EQ(Tree(dest), Tree(server_->checkout)) << repo;
  }
}

TEST_F(Clone, SkipsSubmodulesAndMakesMissingParents) {
  fs::path dest = Fresh() / "a" / "b";
  EXPECT_EQ(clone(server_->Url("gitlink.git"), dest.string()), std::nullopt);
  decltype(Tree(dest)) want = {{"a.txt", {"content\n", 0644u}}};
  EXPECT_EQ(Tree(dest), want);
  for (const fs::path& dir : {dest, dest.parent_path(), dest.parent_path().parent_path()}) {
    EXPECT_EQ(static_cast<unsigned>(fs::status(dir).permissions()), 0755u) << dir;
  }
}

TEST_F(Clone, RefusesFilesItCannotWriteSafely) {
  struct Case {
    const char* repo;
    const char* error;
    std::vector<std::string> written;
  };
  const Case cases[] = {
      {"link.git", "unsupported filetype 0120000 for link", {"a.txt"}},
      {"old.git", "unsupported filetype 0100664 for old.txt", {"a.txt"}},
      {"badmode.git", "malformed mode (0100600)", {}},
      {"dotdot.git", "refusing unsafe repository path \"..\": a \"..\" element", {}},
      {"dotgit.git", "refusing unsafe repository path \".git\": a \".git\" element", {}},
      {"slash.git", "refusing unsafe repository path \"../escaped.txt\": a \"/\" inside one name", {}},
  };
  for (const Case& c : cases) {
    fs::path dest = Fresh();
    EXPECT_EQ(clone(server_->Url(c.repo), dest.string()), std::optional<std::string>(c.error)) << c.repo;
    std::vector<std::string> written;
    for (const auto& [path, file] : Tree(dest)) written.push_back(path);
    EXPECT_EQ(written, c.written) << c.repo;
    EXPECT_EQ(Strays(), std::vector<std::string>{}) << c.repo;
  }
}

TEST_F(Clone, NeverWritesThroughALinkInTheDestination) {
  struct Case {
    const char* link;    // made in the destination before the clone
    const char* target;  // below outside/
    bool dir;
  };
  const Case cases[] = {{"nested", "d", true}, {"README.md", "f", false}};
  for (const Case& c : cases) {
    fs::path dest = Fresh();
    fs::create_directories(dest);
    fs::path target = base_ / "outside" / c.target;
    if (c.dir) {
      fs::create_directories(target);
    } else {
      std::ofstream(target) << "keep\n";
    }
    fs::create_symlink(target, dest / c.link);
    EXPECT_EQ(clone(server_->Url("tmpl.git"), dest.string()),
              "refusing to write through the symbolic link " + (dest / c.link).string())
        << c.link;
    if (c.dir) {
      EXPECT_TRUE(fs::is_empty(target)) << c.link;
    } else {
      EXPECT_EQ(ReadFile(target), "keep\n");
    }
  }
}

TEST_F(Clone, SweepsGeneratedGoFilesFromTheDestinationFirst) {
  fs::path dest = Fresh();
  fs::create_directories(dest / "old");
  std::ofstream(dest / "old" / "x.pb.go") << "// Code generated by protoc-gen-quarn. DO NOT EDIT.\n\npackage old\n";
  std::ofstream(dest / "old" / "keep.go") << "package old\n";
  ASSERT_EQ(clone(server_->Url("tmpl.git"), dest.string()), std::nullopt);
  auto got = Tree(dest);
  EXPECT_EQ(got.count("old/x.pb.go"), 0u);
  EXPECT_EQ(got.count("old/keep.go"), 1u);
  // The template that begins with a generated-code comment is written.
  EXPECT_EQ(got.count("gen/{{ .Service.Name | lower }}_generated.pb.go.tmpl"), 1u);
}

TEST_F(Clone, FailuresSayWhatWentWrongAndNeverShowThePassword) {
  const GitServer& s = *server_;
  std::string hostPort = "127.0.0.1:" + std::to_string(s.port);
  std::string missing = s.dir + "/missing.pem";
  struct Case {
    std::string location;
    std::string error;  // the whole text, or its beginning when `prefix`
    bool prefix = false;
    std::vector<std::pair<std::string, const char*>> env = {};
  };
  const Case cases[] = {
      {s.Url("nope.git"), "no repository at this URL (HTTP 404)"},
      {s.Url("forbidden/t.git"), "access denied by the server (HTTP 403)"},
      // "https://" goes in front of "http://" too.
      {"http://" + hostPort + "/tmpl.git", "malformed URL 'https://http://" + hostPort + "/tmpl.git'"},
      {s.Url("private.git"),
       "authentication required: the server asks for a user name and password (HTTP 401); give them in the URL, "
       "as https://USER:PASSWORD@host/path"},
      {"https://alice:wrong@" + hostPort + "/private.git",
       "authentication failed: the server refused the user name and password given in the URL (HTTP 401)"},
      {"https://alice:s3cr%25t@" + hostPort + "/moved/private.git",
       "authentication required after a redirect to another server (HTTP 401); the URL's user name and password "
       "are sent only to the server it names"},
      {s.Url("empty.git"),
       "the repository has no HEAD commit: it is empty, or its HEAD names a branch that does not exist"},
      {"https://alice:s3cr%25t@127.0.0.1:1/t.git", "failed to connect to 127.0.0.1: ", true},
      {"https://alice:s3cr%25t@" + hostPort + "/tmpl.git",
       "the server's TLS certificate was refused (the SSL certificate is invalid: ",
       true,
       {{"SSL_CERT_FILE", s.otherCaFile.c_str()}}},
      // The system's store, which does not hold the test CA.
      {s.Url("tmpl.git"),
       "the server's TLS certificate was refused (the SSL certificate is invalid: ",
       true,
       {{"SSL_CERT_FILE", nullptr}, {"SSL_CERT_DIR", nullptr}}},
      {s.Url("tmpl.git"),
       "cannot load the CA certificates of SSL_CERT_FILE=" + missing + ": ",
       true,
       {{"SSL_CERT_FILE", missing.c_str()}}},
      {"alice:s3cr%25t@" + hostPort + "/t%zz.git",
       "parse \"https://alice:xxxxx@" + hostPort + "/t%zz.git\": invalid URL escape \"%zz\""},
  };
  for (const Case& c : cases) {
    fs::path dest = Fresh();
    Env env(c.env);
    std::optional<std::string> err = clone(c.location, dest.string());
    ASSERT_TRUE(err.has_value()) << c.location;
    if (c.prefix) {
      EXPECT_EQ(err->substr(0, c.error.size()), c.error) << c.location;
    } else {
      EXPECT_EQ(*err, c.error) << c.location;
    }
    EXPECT_EQ(err->find("s3cr"), std::string::npos) << *err;
    // Nothing is made before the fetch succeeds, and the scratch
    // repository is gone.
    EXPECT_FALSE(fs::exists(dest)) << c.location;
    EXPECT_EQ(Strays(), std::vector<std::string>{}) << c.location;
  }
}

}  // namespace
