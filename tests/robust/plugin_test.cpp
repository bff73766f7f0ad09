// The built plug-in on template directories at the edge of what it accepts:
// a recursive define ends with the depth limit's error and status 2, deep
// nesting with a template error, long lines and many concurrent templates
// with a response. Fed a request directly, and once through protoc.
#include <google/protobuf/compiler/plugin.pb.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fixture_file.h"
#include "support/files.h"
#include "support/limits.h"
#include "support/process.h"

namespace {

namespace fs = std::filesystem;
using google::protobuf::compiler::CodeGeneratorRequest;
using google::protobuf::compiler::CodeGeneratorResponse;

using Outcome = quarn::test::ChildResult;
using quarn::test::WriteFile;

std::string Repeat(std::string_view s, size_t n) {
  std::string r;
  for (size_t i = 0; i < n; i++) r += s;
  return r;
}

class Plugin : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::path(QUARN_ROBUST_TMP) / ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "templates");
    fs::create_directories(dir_ / "tmp");
  }

  fs::path Templates() const { return dir_ / "templates"; }

  // Runs argv with `input` on standard input. With `limited`, through a
  // shell that sets the limits of support/limits.h first.
  Outcome Exec(const std::vector<std::string>& argv, const std::string& input, bool limited = false) {
    quarn::test::ChildOptions options;
    options.dir = dir_;
    options.input = input;
    options.env = {{"TMPDIR", (dir_ / "tmp").string()}};
    std::vector<std::string> full;
    if (limited) full = {"sh", "-c", quarn::test::LimitsScript()};
    full.insert(full.end(), argv.begin(), argv.end());
    return quarn::test::RunProgram(full, options);
  }

  // The fixture proto file (two services) rendered with the template
  // directory, the request fed straight to the plug-in.
  Outcome Render(const std::string& extra = "", bool limited = false) {
    CodeGeneratorRequest req;
    *req.add_proto_file() = quarn::fuzz::FixtureFile();
    req.add_file_to_generate(quarn::fuzz::FixtureFile().name());
    req.set_parameter("template_dir=" + Templates().string() + extra);
    return Exec({QUARN_PLUGIN}, req.SerializeAsString(), limited);
  }

  // protoc with the plug-in on the greeter fixture, writing to out/.
  Outcome Protoc(bool limited = true) {
    fs::create_directories(dir_ / "out");
    return Exec({"protoc", "--plugin=protoc-gen-quarn=" QUARN_PLUGIN, "--quarn_out=" + (dir_ / "out").string(),
                 "--quarn_opt=template_dir=" + Templates().string(), "-I", QUARN_PROTO_DIR, "-I", QUARN_GOCHECK_PROTOS,
                 "greeter/v1/greeter.proto"},
                "", limited);
  }

  fs::path dir_;
};

CodeGeneratorResponse Parse(const std::string& bytes) {
  CodeGeneratorResponse r;
  EXPECT_TRUE(r.ParseFromString(bytes));
  return r;
}

TEST_F(Plugin, RecursiveDefineEndsAtTheDepthLimit) {
  WriteFile(Templates() / "rec.go.tmpl",
            "package p\n{{define \"x\"}}{{template \"x\" .}}{{end}}{{template \"x\" .}}\n");
  Outcome o = Render();
  EXPECT_EQ(o.status, 2) << o.err;
  EXPECT_NE(o.err.find("exceeded maximum template depth (100000)"), std::string::npos) << o.err;
  EXPECT_EQ(o.out, "");
}

TEST_F(Plugin, RecursiveDefineThroughProtoc) {
  WriteFile(Templates() / "rec.go.tmpl",
            "package p\n{{define \"x\"}}{{if 1}}{{template \"x\" .}}{{end}}{{end}}{{template \"x\" .}}\n");
  fs::create_directories(dir_ / "out");
  Outcome o = Exec({"protoc", "--plugin=protoc-gen-quarn=" QUARN_PLUGIN, "--quarn_out=" + (dir_ / "out").string(),
                    "--quarn_opt=template_dir=" + Templates().string(), "-I", QUARN_PROTO_DIR, "-I",
                    QUARN_GOCHECK_PROTOS, "greeter/v1/greeter.proto"},
                   "");
  EXPECT_NE(o.status, 0);
  EXPECT_NE(o.err.find("exceeded maximum template depth (100000)"), std::string::npos) << o.err;
  EXPECT_NE(o.err.find("status code 2"), std::string::npos) << o.err;
  EXPECT_TRUE(fs::is_empty(dir_ / "out"));
}

// Deep nesting is a template error (status 2), not a crash.
TEST_F(Plugin, DeepNestingIsATemplateError) {
  const std::pair<const char*, std::string> cases[] = {
      {"if", Repeat("{{if 1}}", 100000) + "x" + Repeat("{{end}}", 100000)},
      {"parens", "{{" + Repeat("(print ", 100000) + "1" + Repeat(")", 100000) + "}}"},
      {"range", Repeat("{{range .Enum}}", 100000) + Repeat("{{end}}", 100000)},
  };
  for (const auto& [name, text] : cases) {
    fs::remove_all(Templates());
    WriteFile(Templates() / "deep.go.tmpl", "package p\n" + text + "\n");
    Outcome o = Render();
    EXPECT_EQ(o.status, 2) << name << ": " << o.err.substr(0, 300);
    EXPECT_EQ(o.err.rfind("panic: template: ", 0), 0u) << name << ": " << o.err.substr(0, 300);
  }
}

TEST_F(Plugin, LongLinesGiveAResponse) {
  WriteFile(Templates() / "{{.Service.Name}}_long.go.tmpl", "package p\n\nvar s = \"" + std::string(5'000'000, 'a') +
                                                                "\"\n// {{printf \"%s\" (repeat 100000 \"b\")}}\n");
  Outcome o = Render();
  ASSERT_EQ(o.status, 0) << o.err.substr(0, 300);
  CodeGeneratorResponse r = Parse(o.out);
  ASSERT_EQ(r.file_size(), 2);
  EXPECT_GT(r.file(0).content().size(), 5'100'000u);
}

// The Go formatter runs on the run's own thread; what it cannot format is
// an error exit, never a signal.
TEST_F(Plugin, DeepGoOutputIsAFormattingError) {
  WriteFile(Templates() / "x.go.tmpl", "package p\n\nvar x = 1" + Repeat(" + 1", 100000) + "\n");
  Outcome o = Render();
  EXPECT_EQ(o.status, 1) << o.err.substr(0, 300);
  EXPECT_EQ(o.out, "");
}

// Thirty templates render at once, sharing the function map, the record
// types of the descriptors, the store and the option readers.
TEST_F(Plugin, ManyTemplatesAtOnce) {
  const char* exprs[] = {
      "json .File",
      "prettyjson .Service",
      "string .File",
      "json .Enum",
      "prettyjson .",
      "printf \"%+v\" .Service",
      ".File.GetPackage",
      ".File.GetOptions.GetGoPackage",
      "goPkg .File",
      "goPkgLastElement .File",
      ".Service.Name | snakeCase",
      ".Service.Name | kebabCase",
      ".Service.Name | lowerCamelCase",
      ".Service.Name | upperFirst",
      ".Service.Name | camelCase",
      "goNormalize .File.Package",
      "lowerGoNormalize .File.Package",
      "shortType \".a.b.C\"",
      "joinQuotes (splitArray \".\" .File.Package)",
      "leadingComment .Service",
      "trailingComment .Service",
      "leadingDetachedComments .Service",
      "setStore (printf \"k%d\" (len .File.MessageType)) .Service.Name",
      "getStore \"k3\"",
      "getStore \"nothing\"",
      "jsSuffixReserved \"class\"",
      "namespacedFlowType \".a.b.C\"",
      "trimSuffix \".proto\" .File.Name",
      "replace \".\" \"_\" .File.Package",
      "upper .File.Name",
      "list 1 2 3 | len",
      "add 1 2",
      "subtract 3 1",
      "multiply 2 5",
      "divide 9 3",
      "trimstr \"s\" .File.Name",
  };
  const char* loops[] = {
      "{{range .File.MessageType}}{{range .Field}}var _ = {{printf \"%q\" (printf \"%s %s %s %s %v %v %v %v\" .Name "
      "(goType \"pkg\" .) (goTypeWithPackage .) (goZeroValue .) (isFieldRepeated .) (isFieldMessage .) "
      "(isFieldMessageTimeStamp .) (leadingComment .))}}\n{{end}}{{end}}",
      "{{range .File.MessageType}}{{$m := .}}{{range .Field}}var _ = {{printf \"%q\" (printf \"%v %v %v %v %v %v\" "
      "(isFieldMap . $m) (haskellType \"p\" .) (jsType .) (cppTypeWithPackage .) (rustTypeWithPackage .) "
      "(stringFieldExtension 1050 .))}}\n{{end}}var _ = {{printf \"%q\" (printf \"%v %v %v\" (stringMessageExtension "
      "1050 .) (boolMessageExtension 1050 .) (int64MessageExtension 1050 .))}}\n{{end}}",
      "{{range .Service.Method}}var _ = {{printf \"%q\" (printf \"%v|%v|%v|%v|%v\" (httpVerb .) (httpPath .) "
      "(httpBody .) (leadingComment .) (stringMethodOptionsExtension 72295728 .))}}\n{{end}}",
      "{{range .Service.Method}}var _ = {{printf \"%q\" (printf \"%v %v %v\" (httpOption .) "
      "(boolMethodOptionsExtension 33 .) (json (getMessageType $.File .OutputType)))}}\n{{end}}",
      "{{range .Enum}}var _ = {{printf \"%q\" (printf \"%v %v %v\" .Name (leadingComment .) (json .Value))}}\n"
      "{{range .Value}}var _ = {{printf \"%q\" (printf \"%v %v\" .Name .Number)}}\n{{end}}{{end}}",
  };
  constexpr int kTemplates = 30;
  for (int i = 0; i < kTemplates; i++) {
    std::string body = "package p\n\n";
    for (size_t k = 0; k < std::size(exprs); k++) {
      if ((k + i) % 3 == 0) body += std::string("var _ = {{printf \"%q\" (printf \"%v\" (") + exprs[k] + "))}}\n";
    }
    body += loops[i % std::size(loops)];
    body +=
        "\n{{define \"rec\"}}{{if lt (len .) 40}}{{template \"rec\" (printf \"%s.\" .)}}{{else}}{{len .}}{{end}}"
        "{{end}}// {{template \"rec\" \"\"}}\n";
    std::string n = (i < 10 ? "0" : "") + std::to_string(i);
    std::string name = i % 2 ? "{{.Service.Name}}_" + n + ".pb.go.tmpl"
                             : "sub/t" + n + "_{{.Service.Name | snakeCase}}.go.tmpl";
    WriteFile(Templates() / name, body);
  }
  Outcome o = Render();
  ASSERT_EQ(o.status, 0) << o.err.substr(0, 600);
  CodeGeneratorResponse r = Parse(o.out);
  EXPECT_EQ(r.file_size(), 2 * kTemplates);  // two services
  EXPECT_EQ(o.err.find("ThreadSanitizer"), std::string::npos) << o.err.substr(0, 2000);
  EXPECT_EQ(o.err.find("AddressSanitizer"), std::string::npos) << o.err.substr(0, 2000);
}

// A template whose file name renders to a name outside protoc's output
// directory is refused before anything is written: protoc would write a
// "../" name outside --quarn_out. One error line names the template and the
// name; status 1.
TEST_F(Plugin, OutputNamesThatLeaveTheOutputDirectory) {
  const struct {
    const char* file;  // template file name (a template itself)
    const char* name;  // the output name, as the error quotes it
    const char* why;
  } cases[] = {
      {R"({{"..\x2fescape.go"}}.tmpl)", R"("../escape.go")", "a \"..\" element leaves the output directory"},
      {R"({{"a\x2f..\x2f..\x2fb.go"}}.tmpl)", R"("a/../../b.go")", "a \"..\" element leaves the output directory"},
      {R"({{"\x2fabs.go"}}.tmpl)", R"("/abs.go")", "an absolute path"},
      {R"({{"a\x2f\x2fb.go"}}.tmpl)", R"("a//b.go")", "an empty path element"},
      {R"({{"a\x2f"}}.tmpl)", R"("a/")", "an empty path element"},
      {R"({{"nul\x00.go"}}.tmpl)", R"("nul\x00.go")", "a NUL byte in the name"},
  };
  for (const auto& c : cases) {
    fs::remove_all(Templates());
    fs::remove_all(dir_ / "out");
    WriteFile(Templates() / c.file, "package p\n");
    std::string quoted;  // the file name as %q writes it (ASCII here)
    for (const char* p = c.file; *p; ++p) quoted += (*p == '"' || *p == '\\' ? "\\" : "") + std::string(1, *p);
    std::string line = std::string("protoc-gen-go: error:template \"") + quoted + "\"" +
                       " renders the unsafe output name " + c.name + ":" + c.why + "\n";
    Outcome direct = Render("", true);
    EXPECT_EQ(direct.status, 1) << c.file << ": " << direct.err;
    EXPECT_EQ(direct.out, "") << c.file;
    ASSERT_GE(direct.err.size(), 20u) << c.file;
    EXPECT_EQ(direct.err.substr(20), line) << c.file;  // after the date and time

    Outcome viaProtoc = Protoc();
    EXPECT_NE(viaProtoc.status, 0) << c.file;
    EXPECT_NE(viaProtoc.err.find(line.substr(0, line.size() - 1)), std::string::npos)
        << c.file << ": " << viaProtoc.err;
    EXPECT_TRUE(fs::is_empty(dir_ / "out")) << c.file;
    EXPECT_FALSE(fs::exists(dir_ / "escape.go")) << c.file;
    EXPECT_FALSE(fs::exists(dir_ / "b.go")) << c.file;
  }
  // A plain relative name, also with "." elements, is written.
  fs::remove_all(Templates());
  fs::remove_all(dir_ / "out");
  WriteFile(Templates() / R"({{"sub\x2f.\x2fok.go"}}.tmpl)", "package p\n");
  Outcome ok = Protoc();
  EXPECT_EQ(ok.status, 0) << ok.err;
  EXPECT_TRUE(fs::exists(dir_ / "out" / "sub" / "ok.go"));
}

// Under a 2 GiB address space, templates that build values too large for
// it end with one "out of memory" line and the template error's status 2
// (through protoc, which reports the plug-in's status), never a signal.
TEST_F(Plugin, RunningOutOfMemoryIsATemplateError) {
  if (!quarn::test::kAddressSpaceLimited) GTEST_SKIP() << "needs the address-space limit";
  const struct {
    const char* body;
    const char* error;
  } cases[] = {
      {"{{until 1000000000 | len}}", "error calling until: out of memory"},
      {"{{$s := \"xxxxxxxxxxxxxxxx\"}}{{range until 40}}{{$s = cat $s $s}}{{end}}{{len $s}}",
       "error calling cat: out of memory"},
      {"{{repeat 100000000000 \"x\"}}", "error calling repeat: out of memory"},
      {"{{repeat 9223372036854775807 \"x\"}}", "error calling repeat: strings: Repeat count causes overflow"},
  };
  for (const auto& c : cases) {
    fs::remove_all(Templates());
    fs::remove_all(dir_ / "out");
    WriteFile(Templates() / "x.go.tmpl", std::string("package p\n// ") + c.body + "\n");
    Outcome o = Protoc();
    EXPECT_NE(o.err.find(c.error), std::string::npos) << c.body << ": " << o.err.substr(0, 400);
    EXPECT_NE(o.err.find("status code 2"), std::string::npos) << c.body << ": " << o.err.substr(0, 400);
    EXPECT_EQ(o.err.find("signal"), std::string::npos) << c.body << ": " << o.err.substr(0, 400);
    EXPECT_TRUE(fs::is_empty(dir_ / "out")) << c.body;
  }
}

// A request of 100,000 files with a service each: under a 2 GiB address
// space the plug-in answers or runs out of memory, never by a signal and
// never with a partial response. Where memory runs out decides the form:
// while a template renders it is that template's error (status 2), in the
// run itself one error line naming the stage (status 1).
TEST_F(Plugin, AHugeRequestRunsOutOfMemoryWithAnErrorLine) {
  if (!quarn::test::kAddressSpaceLimited) GTEST_SKIP() << "needs the address-space limit";
  CodeGeneratorRequest req;
  const auto& fixture = quarn::fuzz::FixtureFile();
  for (int i = 0; i < 100000; i++) {
    auto* f = req.add_proto_file();
    *f = fixture;
    f->set_name("f" + std::to_string(i) + ".proto");
    f->clear_dependency();
    // A Go package each: the request's size is in its files, not in one
    // package's name planning.
    f->mutable_options()->set_go_package("example.com/p" + std::to_string(i) + ";p" + std::to_string(i));
    req.add_file_to_generate(f->name());
  }
  req.set_parameter("components=quarn|grpc|http");
  Outcome o = Exec({QUARN_PLUGIN}, req.SerializeAsString(), true);
  std::string head = o.err.substr(0, 400);
  if (o.status == 0) {
    CodeGeneratorResponse r = Parse(o.out);
    EXPECT_GT(r.file_size(), 0);
    return;
  }
  EXPECT_EQ(o.out, "");
  std::string first = o.err.substr(0, o.err.find('\n'));
  if (o.status == 2) {
    EXPECT_EQ(first.rfind("panic: template: ", 0), 0u) << head;
    EXPECT_EQ(first.substr(first.size() - std::string(": out of memory").size()), ": out of memory") << head;
  } else {
    EXPECT_EQ(o.status, 1) << head;
    EXPECT_EQ(o.err.find('\n'), o.err.size() - 1) << head;  // one line
    EXPECT_NE(first.find(" protoc-gen-go: error:"), std::string::npos) << head;
    EXPECT_EQ(first.substr(first.size() - std::string(":out of memory").size()), ":out of memory") << head;
  }
}

}  // namespace
