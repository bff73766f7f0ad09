// quarn-gofmt as a process: standard input, files, directories, -l, and
// syntax errors reported as gofmt reports them (exit status 2).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/process.h"

namespace fs = std::filesystem;

namespace {

using Outcome = quarn::test::ChildResult;

// Runs the tool with `args`, `input` on standard input.
Outcome Exec(const std::vector<std::string>& args, const std::string& input,
             const std::string& tool = QUARN_GOFMT_TOOL) {
  quarn::test::ChildOptions options;
  // One folder per test: ctest runs the tests of this file side by side.
  options.dir = fs::path(QUARN_TEST_TMP) / ::testing::UnitTest::GetInstance()->current_test_info()->name();
  options.input = input;
  std::vector<std::string> argv = {tool};
  argv.insert(argv.end(), args.begin(), args.end());
  return quarn::test::RunProgram(argv, options);
}

using quarn::test::WriteFile;

TEST(QuarnGofmt, Runs) {
  fs::path tree = fs::path(QUARN_TEST_TMP) / "tree";
  fs::remove_all(tree);
  WriteFile(tree / "a.go", "package a\n");
  WriteFile(tree / "sub" / "b.go", "package b\nvar  x=1\n");
  WriteFile(tree / "sub" / "c.txt", "not go\n");
  WriteFile(tree / "bad.go", "package p\nfunc");
  WriteFile(tree / "dot" / ".hidden.go", "package h\nvar  x=1\n");
  WriteFile(tree / ".dotdir" / "d.go", "package d\nvar  x=1\n");
  const std::string t = tree.string();

  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string input;
    int status;
    std::string out, err;
  } cases[] = {
      {"fragment on standard input", {}, "x:=1\n", 0, "x := 1\n", ""},
      {"syntax error on standard input",
       {},
       "func f() {\n",
       2,
       "",
       "<standard input>:1:22: expected '}', found 'EOF'\n"},
      {"file written formatted", {t + "/sub/b.go"}, "", 0, "package b\n\nvar x = 1\n", ""},
      {"-l lists files that differ, recursively, .go only",
       {"-l", t + "/a.go", t + "/sub"},
       "",
       0,
       t + "/sub/b.go\n",
       ""},
      {"syntax error in a file; the others still done; dot files skipped, dot directories entered",
       {"-l", t},
       "",
       2,
       t + "/.dotdir/d.go\n" + t + "/sub/b.go\n",
       t + "/bad.go:2:5: expected 'IDENT', found 'EOF'\n"},
      {"missing file", {t + "/none.go"}, "", 2, "", "stat " + t + "/none.go: no such file or directory\n"},
      {"under a line directive the directive's position stands alone",
       {},
       "package p\n//line x.go:5\nP\n",
       2,
       "",
       "x.go:5: expected declaration, found P\n"},
      {"fragment in a named file is an error",
       {t + "/sub/c.txt"},
       "",
       2,
       "",
       t + "/sub/c.txt:1:1: expected 'package', found not\n"},
  };
  for (const Case& c : cases) {
    Outcome r = Exec(c.args, c.input);
    EXPECT_EQ(r.status, c.status) << c.name;
    EXPECT_EQ(r.out, c.out) << c.name;
    EXPECT_EQ(r.err, c.err) << c.name;
  }
}

// Import paths, escaped and not, valid and not, through quarn-gofmt and
// through the real gofmt: the same output, errors and status. An escaped
// invalid UTF-8 sequence is an invalid path, not bytes to write out.
TEST(QuarnGofmt, ImportPathsAsGofmt) {
  if (std::system("command -v gofmt > /dev/null 2>&1") != 0) GTEST_SKIP() << "gofmt is not installed";
  const char* cases[] = {
      "package p\n\nimport \"\\xe4\\xb8A\"\n",
      "package p\n\nimport \"\\xff\"\n",
      "package p\n\nimport \"\xff\"\n",
      "package p\n\nimport \"\\x66mt\"\n",
      "package p\n\nimport (\n\t`os`\n\t\"\\u00e9t\\u00e9\"\n\t\"\\146mt\"\n)\n",
      "package p\n\nimport \"a\\u00a0b\"\n",
      "package p\n\nimport \"a\\u00adb\"\n",
      "package p\n\nimport \"\\ufffd\"\n",
      "package p\n\nimport \"a\\tb\"\n",
      "package p\n\nimport \"a:b\"\n",
      "package p\n\nimport \"\\U0001F600\"\n",
  };
  for (const char* src : cases) {
    Outcome ours = Exec({}, src), go = Exec({}, src, "gofmt");
    EXPECT_EQ(ours.status, go.status) << src;
    EXPECT_EQ(ours.out, go.out) << src;
    EXPECT_EQ(ours.err, go.err) << src;
  }
}

}  // namespace

namespace {

// Files are formatted side by side; what they print comes out in walk
// order all the same, -l lines and errors each in their order.
TEST(QuarnGofmt, ManyFilesKeepWalkOrder) {
  fs::path tree = fs::path(QUARN_TEST_TMP) / "many";
  fs::remove_all(tree);
  std::string wantOut, wantErr;
  for (int d = 0; d < 3; d++) {
    for (int i = 0; i < 40; i++) {
      char name[32];
      std::snprintf(name, sizeof name, "d%d/f%02d.go", d, i);
      fs::path p = tree / name;
      if (i % 7 == 3) {
        // Long enough to take a while, then broken.
        std::string text = "package p\n";
        for (int k = 0; k < 2000; k++) text += "var v" + std::to_string(k) + " = 1\n";
        WriteFile(p, text + "func");
        wantErr += p.string() + ":" + std::to_string(2002) + ":5: expected 'IDENT', found 'EOF'\n";
      } else if (i % 2 == 0) {
        WriteFile(p, "package p\nvar  x=1\n");
        wantOut += p.string() + "\n";
      } else {
        WriteFile(p, "package p\n\nvar x = 1\n");
      }
    }
  }
  Outcome r = Exec({"-l", tree.string()}, "");
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, wantOut);
  EXPECT_EQ(r.err, wantErr);
}

}  // namespace
