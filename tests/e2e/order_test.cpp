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
  void ClearTemplates() {
    fs::remove_all(dir_ / "tpl");
    fs::create_directories(dir_ / "tpl");
  }

  Result Protoc(const std::string& opt, const std::vector<std::string>& files = {"order/a.proto", "order/b.proto"}) {
    fs::remove_all(dir_ / "out");
    fs::create_directories(dir_ / "out");
    quarn::test::ChildOptions options;
    options.dir = dir_;
    std::vector<std::string> argv = {"protoc",
                                     "-I",
                                     QUARN_FIXTURE_DIR,
                                     "--plugin=protoc-gen-quarn=" QUARN_PLUGIN,
                                     "--quarn_out=" + (dir_ / "out").string(),
                                     "--quarn_opt=template_dir=" + (dir_ / "tpl").string() + opt};
    argv.insert(argv.end(), files.begin(), files.end());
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

const std::vector<std::string> kThreeFiles = {"order/a.proto", "order/b.proto", "order/c.proto"};

// Each rendering sees the whole file it renders for, in its name and in its
// body: every service, method, message, field and enum with their comments,
// and the service it renders among the file's services (the same object).
TEST_F(Order, EveryRenderingSeesItsWholeFile) {
  Template(
      "{{with .Service}}{{.Name}}-{{len (leadingComment .)}}{{else}}{{trimSuffix \".proto\" .File.Name}}{{end}}"
      "{{range .File.MessageType}}-{{len (leadingComment .)}}{{end}}.txt.tmpl",
      "{{.File.Name}}/{{with .Service}}{{.Name}}{{end}}:"
      "{{range .File.Service}} {{.Name}}{{if eq . $.Service}}*{{end}}={{trim (leadingComment .)}}"
      "{{range .Method}} {{.Name}}={{trim (leadingComment .)}}{{end}}{{end}}"
      "{{range .File.MessageType}} {{.Name}}={{trim (leadingComment .)}}"
      "{{range .Field}} {{.Name}}={{trim (leadingComment .)}}{{end}}{{end}}"
      "{{range .Enum}} {{.Name}}={{trim (leadingComment .)}}"
      "{{range .Value}} {{.Name}}={{trim (leadingComment .)}}{{end}}{{end}}");
  const std::string a = "A1=first of a Do= A2=second of a Do= M=";
  const std::string c =
      "C1=first of c Get=gets one C2=second of c Get= Item=an item id=its id m=its m State=a state "
      "STATE_UNSPECIFIED=nothing yet";
  const std::map<std::string, std::string> perService = {
      {"A1-12-0.txt", "order/a.proto/A1: A1*=first of a Do= A2=second of a Do= M="},
      {"A2-13-0.txt", "order/a.proto/A2: A1=first of a Do= A2*=second of a Do= M="},
      {"B-15.txt", "order/b.proto/B: B*=only one of b Do="},
      {"C1-12-9.txt",
       "order/c.proto/C1: C1*=first of c Get=gets one C2=second of c Get= Item=an item id=its id m=its m State=a "
       "state STATE_UNSPECIFIED=nothing yet"},
      {"C2-13-9.txt",
       "order/c.proto/C2: C1=first of c Get=gets one C2*=second of c Get= Item=an item id=its id m=its m State=a "
       "state STATE_UNSPECIFIED=nothing yet"},
  };
  const std::map<std::string, std::string> perFile = {
      {"order/a-0.txt", "order/a.proto/: " + a},
      {"order/b.txt", "order/b.proto/: B=only one of b Do="},
      {"order/c-9.txt", "order/c.proto/: " + c},
  };
  const struct {
    const char* opt;
    const std::map<std::string, std::string>& want;
  } cases[] = {
      {"", perService},
      {",file-mode=true", perFile},
      {",all=true", perFile},
      {",single-package-mode=true", perService},
  };
  for (const auto& c : cases) {
    Result r = Protoc(c.opt, kThreeFiles);
    ASSERT_EQ(r.status, 0) << c.opt << ": " << r.err;
    EXPECT_EQ(r.written, c.want) << c.opt;
  }
}

// The first error in request order is reported, whether it comes from a
// template's file name or its body, and whichever encoder's error happens
// first.
TEST_F(Order, NameAndBodyErrorsInRequestOrder) {
  const struct {
    const char* nameFails;  // the service whose file name fails
    const char* bodyFails;  // the service whose body fails
    const char* reported;
  } cases[] = {
      {"A2", "B", "A2 name"},
      {"B", "A2", "A2 body"},
      {"B", "C1", "B name"},
      {"C2", "C1", "C1 body"},
  };
  for (const auto& c : cases) {
    ClearTemplates();
    Template(
        std::string("{{if eq .Service.GetName \"") + c.nameFails + "\"}}{{fail \"" + c.nameFails +
            " name\"}}{{end}}n.txt.tmpl",
        std::string("{{if eq .Service.GetName \"") + c.bodyFails + "\"}}{{fail \"" + c.bodyFails + " body\"}}{{end}}");
    Result r = Protoc("", kThreeFiles);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("status code 2"), std::string::npos) << r.err;
    EXPECT_TRUE(r.written.empty());
    EXPECT_NE(r.err.find(std::string("error calling fail: ") + c.reported), std::string::npos)
        << c.nameFails << "/" << c.bodyFails << ": " << r.err;
  }
}

// Descriptors a template stores stay readable by every encoder after it,
// also once the file they come from is done and released.
TEST_F(Order, StoredDescriptorsOutliveTheirFile) {
  Template("s.txt.tmpl",
           "{{if eq .Service.GetName \"A1\"}}{{setStore \"f\" .File}}{{setStore \"s\" .Service}}"
           "{{else}}{{$f := getStore \"f\"}}{{.Service.Name}} sees {{$f.Name}} {{(getStore \"s\").Name}} "
           "{{len $f.MessageType}} {{(index $f.Service 1).Name}}; {{end}}");
  for (int i = 0; i < 3; i++) {
    Result r = Protoc("", kThreeFiles);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.written["s.txt"],
              "A2 sees order/a.proto A1 1 A2; B sees order/a.proto A1 1 A2; C1 sees order/a.proto A1 1 A2; "
              "C2 sees order/a.proto A1 1 A2; ");
  }
}

}  // namespace
