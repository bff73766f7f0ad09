// The embed-assets build tool: manifest checks and the generated table.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "base/text.h"
#include "support/files.h"
#include "support/process.h"

namespace {

namespace fs = std::filesystem;

struct ToolRun {
  int status;
  std::string output;  // standard error of the tool
};

class EmbedTool : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name together keep tests that run at the same time out of each other's
    // directories. Whatever an earlier run left under the same name is removed before use.
    dir_ = fs::temp_directory_path() / ("embed-test-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "templates");
  }
  void TearDown() override { fs::remove_all(dir_); }

  void Write(const fs::path& p, const std::string& text) { quarn::test::WriteFile(p, text); }
  std::string Read(const fs::path& p) { return quarn::test::ReadFile(p); }
  ToolRun Embed() {
    quarn::test::ChildOptions options;
    options.dir = dir_ / "run";
    quarn::test::ChildResult r = quarn::test::RunProgram(
        {EMBED_ASSETS_TOOL, (dir_ / "manifest").string(), (dir_ / "templates").string(), (dir_ / "out.cpp").string()},
        options);
    // Joins both streams, standard output first, so a message is found whichever one the tool
    // wrote it to.
    return {r.status, r.out + r.err};
  }

  fs::path dir_;
};

TEST_F(EmbedTool, RejectsInconsistentInput) {
  struct Case {
    std::string label;
    std::string manifest;
    std::vector<std::string> files;
    std::string wantError;
  };
  const std::string root = "2021-02-02T05:31:18.783804630Z /\n";
  // Each manifest breaks one rule. 30 February has the right form but is no real day; ten fraction
  // digits go beyond nanoseconds; the duplicate lines differ in time, so the name alone decides.
  const std::vector<Case> cases = {
      {"file not listed", root, {"a.tmpl"}, "a.tmpl is in"},
      {"listed file missing", root + "2021-02-02T00:00:00Z a.tmpl\n", {}, "a.tmpl is in"},
      {"no root", "2021-02-02T00:00:00Z a.tmpl\n", {"a.tmpl"}, "no time for the root"},
      {"bad time", root + "2021-02-30T00:00:00Z a.tmpl\n", {"a.tmpl"}, "bad time"},
      {"ten fraction digits", root + "2021-02-02T00:00:00.1234567890Z a.tmpl\n", {"a.tmpl"}, "bad time"},
      {"no name", root + "2021-02-02T00:00:00Z\n", {}, "want \"TIME NAME\""},
      {"duplicate", root + "2021-02-02T00:00:00Z a.tmpl\n2021-02-02T00:00:01Z a.tmpl\n", {"a.tmpl"}, "duplicate"},
  };
  for (const Case& c : cases) {
    // Start each case with an empty directory, or a template left by the previous case would count
    // as unlisted and hide the error being tested.
    fs::remove_all(dir_ / "templates");
    fs::create_directories(dir_ / "templates");
    Write(dir_ / "manifest", c.manifest);
    for (const auto& f : c.files) Write(dir_ / "templates" / f, "x");
    ToolRun r = Embed();
    EXPECT_EQ(r.status, 1) << c.label;
    EXPECT_NE(r.output.find(c.wantError), std::string::npos) << c.label << ": " << r.output;
  }
}

TEST_F(EmbedTool, WritesTableInManifestOrder) {
  // A name with quotes, braces and a space: the manifest name runs to the end of the line, and the
  // table must hold it in Base64.
  const std::string actions = R"({{.File.Name}} "x".tmpl)";
  Write(dir_ / "manifest",
        "# comment\n2021-02-02T05:31:18.783804630Z /\n"
        "2021-02-02T00:00:01.5Z z.tmpl\n"
        "1970-01-01T00:00:00Z " +
            actions + "\n");
  Write(dir_ / "templates" / "z.tmpl", "zzz");
  Write(dir_ / "templates" / actions, "hello");
  Write(dir_ / "templates" / "notes.txt", "not a template");
  ToolRun r = Embed();
  ASSERT_EQ(r.status, 0) << r.output;
  std::string table = Read(dir_ / "out.cpp");
  // Midnight of 2 February 2021 is 1612224000 seconds after the epoch, so 00:00:01.5 becomes
  // 1612224001500000000 nanoseconds. The final 3 is the uncompressed length of "zzz".
  std::size_t z = table.find("{\"z.tmpl\", 1612224001500000000, kGzip0, sizeof kGzip0, 3}");
  std::size_t a = table.find("{\"" + quarn::base::Base64Encode(actions) + "\", 0, kGzip1, sizeof kGzip1, 5}");
  EXPECT_NE(z, std::string::npos) << table;
  EXPECT_NE(a, std::string::npos) << table;
  // Sorting by stored name would reverse these two, since the Base64 form begins with "e". The
  // order has to come from the manifest.
  EXPECT_LT(z, a);
  EXPECT_NE(table.find("kRootModTimeUnixNanos = 1612243878783804630;"), std::string::npos);
  // The root line sets only the root time and isn't counted as a member. The unlisted notes.txt is
  // neither an error nor an entry, because only .tmpl files are matched against the manifest.
  EXPECT_NE(table.find("kMemberCount = 2;"), std::string::npos);
  EXPECT_EQ(table.find("notes.txt"), std::string::npos);
  // A second run over the same input leaves the table byte for byte alike.
  ASSERT_EQ(Embed().status, 0);
  EXPECT_EQ(Read(dir_ / "out.cpp"), table);
}

}  // namespace
