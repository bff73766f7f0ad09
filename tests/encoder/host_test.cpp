#include "encoder/host.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace quarn::encoder {
namespace {

namespace fs = std::filesystem;

class TempDir {
 public:
  TempDir() {
    std::string tmpl = (fs::temp_directory_path() / "quarn-enc-XXXXXX").string();
    path_ = mkdtemp(tmpl.data());
  }
  ~TempDir() { fs::remove_all(path_); }
  const std::string& path() const { return path_; }
  void Touch(const std::string& rel) const {
    fs::path p = fs::path(path_) / rel;
    fs::create_directories(p.parent_path());
    std::ofstream(p) << "x";
  }

 private:
  std::string path_;
};

TEST(ListTemplateDir, SelectsTmplFilesInLexicalOrder) {
  TempDir d;
  for (const char* f : {"b.tmpl", "a.tmpl", "b.TMPL", "c.tmpl.bak", "sub/z.pb.go.tmpl", "sub/a.txt", ".tmpl", "A.tmpl",
                        "sub2/deeper/x.tmpl"}) {
    d.Touch(f);
  }
  ListResult r = ListTemplateDir(d.path(), false);
  ASSERT_TRUE(r.ok) << r.error;
  std::vector<std::string> want = {".tmpl", "A.tmpl", "a.tmpl", "b.tmpl", "sub/z.pb.go.tmpl", "sub2/deeper/x.tmpl"};
  EXPECT_EQ(r.names, want);
}

TEST(ListTemplateDir, EmptyMissingAndLinks) {
  TempDir d;
  fs::create_directories(d.path() + "/empty");
  fs::create_directories(d.path() + "/real");
  d.Touch("real/a.tmpl");
  fs::create_directory_symlink(d.path() + "/real", d.path() + "/link");
  fs::create_directories(d.path() + "/withlink");
  fs::create_directory_symlink(d.path() + "/real", d.path() + "/withlink/inner.tmpl");

  struct Case {
    std::string root;
    bool ok;
    std::vector<std::string> names;
  } cases[] = {
      {d.path() + "/empty", true, {}},
      {d.path() + "/link", true, {}},                  // a linked root is not entered
      {d.path() + "/withlink", true, {"inner.tmpl"}},  // a link counts as a file
      {d.path() + "/real/", true, {"a.tmpl"}},
      {d.path() + "/missing", false, {}},
  };
  for (const Case& c : cases) {
    ListResult r = ListTemplateDir(c.root, false);
    EXPECT_EQ(r.ok, c.ok) << c.root;
    EXPECT_EQ(r.names, c.names) << c.root;
    if (!c.ok) {
      EXPECT_EQ(r.error, "lstat " + c.root + ": no such file or directory");
    }
  }
}

TEST(GoWorkspaceDir, Rule) {
  struct Case {
    const char* gopath;  // null: unset
    const char* wd;
    bool ok;
    const char* want;
  } cases[] = {
      {"/home/u/go", "/home/u/go/src/a/b", true, "a/b"},
      {"/home/u/go", "/home/u/go/src", true, "."},
      {"/home/u/go", "/tmp/x", true, ""},
      {"/home/u/go", "/home/u/go", true, ".."},
      {"", "/home/u/go/src/a", true, ""},
      {nullptr, "/home/u/go/src/a", true, ""},
      {"go", "/home/u/go/src/a", false, ""},
  };
  const char* saved = std::getenv("GOPATH");
  std::string keep = saved ? saved : "";
  for (const Case& c : cases) {
    if (c.gopath) setenv("GOPATH", c.gopath, 1);
    else unsetenv("GOPATH");
    HostResult r = GoWorkspaceDir(c.wd);
    EXPECT_EQ(r.ok, c.ok) << (c.gopath ? c.gopath : "(unset)") << " " << c.wd;
    if (c.ok) {
      EXPECT_EQ(r.value, c.want);
    } else {
      EXPECT_EQ(r.error, std::string("Rel: can't make ") + c.wd + " relative to go/src");
    }
  }
  if (saved) setenv("GOPATH", keep.c_str(), 1);
  else unsetenv("GOPATH");
}

TEST(WorkingDir, PrefersMatchingPwd) {
  TempDir d;
  fs::create_directories(d.path() + "/real");
  fs::create_directory_symlink(d.path() + "/real", d.path() + "/alias");
  std::string old = fs::current_path().string();
  ASSERT_EQ(chdir((d.path() + "/real").c_str()), 0);
  std::string real = fs::current_path().string();
  struct Case {
    const char* pwd;
    std::string want;
  } cases[] = {
      {nullptr, real}, {"relative/dir", real}, {"/", real},  // another directory
  };
  std::string alias = d.path() + "/alias";
  for (const Case& c : cases) {
    if (c.pwd) setenv("PWD", c.pwd, 1);
    else unsetenv("PWD");
    HostResult r = WorkingDir();
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.value, c.want) << (c.pwd ? c.pwd : "(unset)");
  }
  setenv("PWD", alias.c_str(), 1);
  EXPECT_EQ(WorkingDir().value, alias);  // same directory under another name
  ASSERT_EQ(chdir(old.c_str()), 0);
  setenv("PWD", old.c_str(), 1);
}

}  // namespace
}  // namespace quarn::encoder
