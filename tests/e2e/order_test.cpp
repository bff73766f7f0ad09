// Encoders rendered side by side behave as if rendered one after another:
// outputs join in request order, each encoder sees its own file's comments,
// log lines come out encoder by encoder, and the error reported is the
// first one in that order, not the first one to happen.
#include <google/protobuf/compiler/plugin.pb.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/process.h"

namespace {

namespace fs = std::filesystem;

struct Result {
  int status;
  std::map<std::string, std::string> written;
  std::vector<std::string> lines;
  std::string err;
};

class Order : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::path(QUARN_E2E_TMP) / ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "out");
    fs::create_directories(dir_ / "tpl");
  }

  void Template(const std::string& name, const std::string& text) {
    std::ofstream(dir_ / "tpl" / name, std::ios::binary) << text;
  }

  Result Protoc(const std::string& opt) {
    fs::remove_all(dir_ / "out");
    fs::create_directories(dir_ / "out");
    quarn::test::ChildOptions options;
    options.dir = dir_;
    std::vector<std::string> argv = {"protoc",
                                     "-I",
                                     QUARN_FIXTURE_DIR,
                                     "--plugin=protoc-gen-quarn=" QUARN_PLUGIN,
                                     "--quarn_out=" + (dir_ / "out").string(),
                                     "--quarn_opt=template_dir=" + (dir_ / "tpl").string() + opt,
                                     "order/a.proto",
                                     "order/b.proto"};
    quarn::test::ChildResult c = quarn::test::RunProgram(argv, options);
    Result r{c.status, {}, quarn::test::LogMessages(c.err, "--quarn_out:"), c.err};
    for (const auto& e : fs::recursive_directory_iterator(dir_ / "out")) {
      if (e.is_regular_file())
        r.written[fs::relative(e.path(), dir_ / "out").string()] = quarn::test::ReadFile(e.path());
    }
    return r;
  }

  fs::path dir_;
};

TEST_F(Order, OutputsCommentsAndLinesInRequestOrder) {
  // Joined by every encoder, not Go: the order of the joins shows.
  Template("all.txt.tmpl", "{{.File.Name}} {{.Service.Name}}:{{leadingComment .Service}}");
  // One output per service, formatted as soon as rendered.
  Template("{{.Service.Name}}.go.tmpl", "package p\nvar  x=1\n");
  // Joined per proto file, then formatted.
  Template("{{trimSuffix \".proto\" .File.Name}}.go.tmpl",
           "{{if ne .Service.GetName \"A2\"}}package order{{end}}\nvar {{.Service.Name}}  = 1\n");
  Result r = Protoc(",debug=true");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.written["all.txt"],
            "order/a.proto A1: first of a\norder/a.proto A2: second of a\norder/b.proto B: only one of b\n");
  EXPECT_EQ(r.written["A1.go"], "package p\n\nvar x = 1\n");
  EXPECT_EQ(r.written["B.go"], "package p\n\nvar x = 1\n");
  EXPECT_EQ(r.written["order/a.go"], "package order\n\nvar A1 = 1\n\nvar A2 = 1\n");
  EXPECT_EQ(r.written["order/b.go"], "package order\n\nvar B = 1\n");

  // Each encoder's line, then the listing's lines, encoder after encoder.
  std::string tpl = (dir_ / "tpl").string();
  std::vector<std::string> want;
  for (const char* enc : {"file=\"order/a.proto\" service=\"A1\"", "file=\"order/a.proto\" service=\"A2\"",
                          "file=\"order/b.proto\" service=\"B\""}) {
    want.push_back(std::string("new encoder: ") + enc + " template-dir=\"" + tpl + "\"");
    want.push_back("new template: \"all.txt.tmpl\"");
    want.push_back("new template: \"{{.Service.Name}}.go.tmpl\"");
    want.push_back("new template: \"{{trimSuffix \\\".proto\\\" .File.Name}}.go.tmpl\"");
  }
  EXPECT_EQ(r.lines, want);
}

TEST_F(Order, TheFirstErrorInOrderIsReported) {
  // A2's template fails after a while, B's at once: A2 comes first in the
  // request, so its error is the one reported, on every run.
  Template("x.txt.tmpl",
           "{{if eq .Service.GetName \"A2\"}}{{range until 200000}}{{end}}{{fail \"A2 failed\"}}{{end}}"
           "{{if eq .Service.GetName \"B\"}}{{fail \"B failed\"}}{{end}}");
  // A name that does not unescape: its line is written for every encoder
  // before the failure, none after it.
  Template("100%.txt.tmpl", "x");
  for (int i = 0; i < 3; i++) {
    Result r = Protoc("");
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_TRUE(r.written.empty());
    EXPECT_NE(r.err.find("panic: template: x.txt.tmpl:1:"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("A2 failed"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("B failed"), std::string::npos) << r.err;
    int unescape = 0;
    for (const std::string& line : r.lines) unescape += line.rfind("failed to unescape filepath", 0) == 0;
    EXPECT_EQ(unescape, 2) << r.err;
  }
}

// What one encoder stores, every encoder after it sees, as if they ran one
// after another, on every run; a slow first encoder changes nothing.
TEST_F(Order, StoredValuesReachTheEncodersAfter) {
  Template("a.txt.tmpl",
           "{{if eq .Service.GetName \"A1\"}}{{range until 100000}}{{end}}{{end}}"
           "{{if not (getStore \"seen\")}}first {{.Service.GetName}}{{setStore \"seen\" .Service.GetName}}"
           "{{else}}, {{.Service.GetName}} after {{getStore \"seen\"}}{{end}}");
  for (int i = 0; i < 3; i++) {
    Result r = Protoc("");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.written["a.txt"], "first A1, A2 after A1, B after A1");
  }
}

}  // namespace
