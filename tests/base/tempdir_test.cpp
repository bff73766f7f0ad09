// The temporary template directory: where and how it is made, and that it
// goes away with its owner or on request, reporting a failed removal.
#include "base/tempdir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>

namespace quarn::base {
namespace {

namespace fs = std::filesystem;

class TempDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("quarn-tempdir-" + std::to_string(::getpid()));
    fs::create_directories(root_);
    const char* old = std::getenv("TMPDIR");
    if (old != nullptr) saved_ = old;
    hadTmpdir_ = old != nullptr;
    ::setenv("TMPDIR", (root_.string() + "//").c_str(), 1);
  }
  void TearDown() override {
    if (hadTmpdir_) {
      ::setenv("TMPDIR", saved_.c_str(), 1);
    } else {
      ::unsetenv("TMPDIR");
    }
    fs::permissions(root_, fs::perms::owner_all, fs::perm_options::add);
    fs::remove_all(root_);
  }
  fs::path root_;
  std::string saved_;
  bool hadTmpdir_ = false;
};

TEST_F(TempDirTest, MadeInTmpdirAndRemovedWithItsOwner) {
  std::string path;
  {
    TempDir dir;
    EXPECT_TRUE(dir.path().empty());
    ASSERT_FALSE(dir.Create());
    path = dir.path();
    // TMPDIR as users write it; the path comes out clean.
    EXPECT_EQ(fs::path(path).parent_path(), root_) << path;
    EXPECT_TRUE(std::regex_match(fs::path(path).filename().string(), std::regex(R"(gen-\d+)"))) << path;
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms::owner_all);
    fs::create_directories(fs::path(path) / "sub");
    std::ofstream(fs::path(path) / "sub" / "x.tmpl") << "x";
    TempDir moved = std::move(dir);
    EXPECT_TRUE(dir.path().empty());
    EXPECT_EQ(moved.path(), path);
  }
  EXPECT_FALSE(fs::exists(path));
}

TEST_F(TempDirTest, ExplicitRemovalAndItsFailures) {
  TempDir dir;
  EXPECT_FALSE(dir.Remove());  // nothing to remove
  ASSERT_FALSE(dir.Create());
  std::string path = dir.path();
  EXPECT_FALSE(dir.Remove());
  EXPECT_FALSE(fs::exists(path));
  EXPECT_TRUE(dir.path().empty());

  // A directory whose parent does not let its entries go: the error names
  // it, and the object lets go of it all the same.
  if (::geteuid() == 0) GTEST_SKIP() << "root removes entries of read-only directories";
  ASSERT_FALSE(dir.Create());
  path = dir.path();
  fs::create_directories(fs::path(path) / "locked" / "inner");
  fs::permissions(fs::path(path) / "locked", fs::perms::owner_read | fs::perms::owner_exec);
  std::optional<std::string> err = dir.Remove();
  fs::permissions(fs::path(path) / "locked", fs::perms::owner_all);
  ASSERT_TRUE(err.has_value());
  EXPECT_EQ(err->rfind("remove " + path + ": ", 0), 0u) << *err;
  EXPECT_TRUE(dir.path().empty());
  fs::remove_all(path);
}

TEST_F(TempDirTest, CreateFailsWithoutTheParent) {
  ::setenv("TMPDIR", (root_ / "missing").c_str(), 1);
  TempDir dir;
  std::optional<std::string> err = dir.Create();
  ASSERT_TRUE(err.has_value());
  EXPECT_TRUE(std::regex_match(*err, std::regex(R"(mkdir .*/missing/gen-\d+: no such file or directory)"))) << *err;
  EXPECT_TRUE(dir.path().empty());
}

}  // namespace
}  // namespace quarn::base
