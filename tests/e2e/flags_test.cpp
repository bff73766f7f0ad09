// The programs started by hand: --version and --help answer on standard
// output with status 0 and read nothing (a plug-in started at a terminal
// would otherwise wait on standard input), also as installed by
// `cmake --install`. Other command lines keep their behaviour.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/process.h"

namespace {

namespace fs = std::filesystem;
using quarn::test::ChildOptions;
using quarn::test::ChildResult;
using quarn::test::RunProgram;

struct Program {
  const char* name;
  const char* path;  // as built
};

const Program kPrograms[] = {
    {"protoc-gen-quarn", QUARN_PLUGIN},
    {"quarn-gofmt", QUARN_GOFMT},
    {"quarn-render", QUARN_RENDER},
};

fs::path TestDir() { return fs::path(QUARN_E2E_TMP) / ::testing::UnitTest::GetInstance()->current_test_info()->name(); }

// Standard input holds bytes that no program could take for its input.
ChildResult Start(const std::vector<std::string>& argv, const std::string& tag) {
  ChildOptions options;
  options.dir = TestDir() / tag;
  options.input = "\xff\xff not a request {{";
  return RunProgram(argv, options);
}

void ExpectAnswers(const std::string& name, const std::string& path) {
  ChildResult v = Start({path, "--version"}, name + "-version");
  EXPECT_EQ(v.status, 0) << path << ": " << v.err;
  EXPECT_EQ(v.out, name + " " QUARN_VERSION "\n") << path;
  EXPECT_EQ(v.err, "") << path;

  ChildResult h = Start({path, "--help"}, name + "-help");
  EXPECT_EQ(h.status, 0) << path << ": " << h.err;
  EXPECT_EQ(h.err, "") << path;
  EXPECT_NE(h.out.find(name), std::string::npos) << h.out;
  EXPECT_NE(h.out.find("README.md"), std::string::npos) << h.out;
  EXPECT_EQ(h.out.rfind(h.out.rfind("Usage: ", 0) == 0 ? "Usage: " : "usage: ", 0), 0u) << h.out;
  EXPECT_EQ(h.out.back(), '\n') << h.out;
}

TEST(Flags, VersionAndHelpAnswerAtOnce) {
  fs::remove_all(TestDir());
  for (const Program& p : kPrograms) ExpectAnswers(p.name, p.path);
}

TEST(Flags, InstalledProgramsKnowTheirVersion) {
  fs::path prefix = TestDir() / "prefix";
  fs::remove_all(TestDir());
  ChildResult install = Start({QUARN_CMAKE, "--install", QUARN_BUILD_DIR, "--prefix", prefix.string()}, "install");
  ASSERT_EQ(install.status, 0) << install.out << install.err;
  for (const Program& p : kPrograms) ExpectAnswers(p.name, (prefix / "bin" / p.name).string());
}

// Only the flag alone is answered; with anything else each program goes on
// as before: the plug-in reads its request, the tools take their usual
// arguments.
TEST(Flags, OtherCommandLinesAreTheProgramsOwn) {
  fs::remove_all(TestDir());
  ChildResult plugin = Start({QUARN_PLUGIN, "--version", "x"}, "plugin");
  EXPECT_EQ(plugin.status, 1);
  EXPECT_NE(plugin.err.find("protoc-gen-go: error:parsing input proto"), std::string::npos) << plugin.err;

  ChildResult gofmt = Start({QUARN_GOFMT, "--version", "x.go"}, "gofmt");
  EXPECT_EQ(gofmt.status, 2);
  EXPECT_EQ(gofmt.err, "flag provided but not defined: --version\nusage: quarn-gofmt [-l] [path ...]\n");

  ChildResult render = Start({QUARN_RENDER, "--help", "a", "b"}, "render");
  EXPECT_EQ(render.status, 2);
  EXPECT_EQ(render.err, "usage: quarn-render [--builtins-only] TEMPLATE DATA.json\n");
}

}  // namespace
