// The built plug-in as protoc runs it, and as a process fed raw bytes:
// exit status, what was written, and the standard-error lines.
#include <google/protobuf/compiler/plugin.pb.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "harness.h"

namespace {

using namespace quarn::e2e;
using google::protobuf::compiler::CodeGeneratorRequest;
using google::protobuf::compiler::CodeGeneratorResponse;

std::string PathType(const std::string& v) {
  return "protoc-gen-go: error:Unknown path type \"" + v + "\": want \"import\" or \"source_relative\".";
}

struct ParamCase {
  std::string opt;
  int status;
  std::vector<std::string> lines;
};

// Files without services render nothing whatever the templates, so these
// hold with and without the encoder.
TEST_F(E2E, ParametersThroughProtoc) {
  const ParamCase cases[] = {
      {"", 0, {}},
      {"debug=TRUE", 0, {}},
      {"debug=T", 0, {}},
      {"debug=1", 0, {"Err: invalid value for debug: \"1\""}},
      {"debug=true,debug=false", 0, {}},
      {"all=yes", 0, {"Err: invalid value for all: \"yes\""}},
      {"file-mode=1,single-package-mode=no",
       0,
       {"Err: invalid value for file-mode: \"1\"", "Err: invalid value for single-package-mode: \"no\""}},
      {"template_dir=x,foo=bar", 0, {"Err: unknown parameter: \"foo=bar\""}},
      {"a=1,,b=2",
       0,
       {"Err: unknown parameter: \"a=1\"", "Err: unknown parameter: \"\"", "Err: unknown parameter: \"b=2\""}},
      {"components=chi|http", 0, {}},
      {"components=", 0, {}},
      {"components=quarn|grpc", 0, {}},
      {"paths=source_relative", 0, {}},
      {"paths=import", 0, {}},
      {"paths=x", 1, {PathType("x"), kPluginFailed}},
      {"paths", 1, {PathType(""), kPluginFailed}},
      {"paths=x,paths=import", 0, {}},
      {"paths=import,paths=x,foo=bar", 1, {PathType("x"), kPluginFailed}},
      {"plugins=grpc,Mfoo.proto=example/foo",
       0,
       {"Err: unknown parameter: \"plugins=grpc\"", "Err: unknown parameter: \"Mfoo.proto=example/foo\""}},
      {"template_dir=.,template_repo=https://host:port/x",
       0,
       {"Err: invalid value for template_repo: \"https://host:port/x\""}},
      {"debug", 0, {"Err: invalid value for debug: \"\""}},
  };
  for (const ParamCase& c : cases) {
    Outcome o = Protoc({"noservice.proto"}, c.opt);
    EXPECT_EQ(o.status, c.status) << c.opt << "\n" << o.rawErr;
    EXPECT_EQ(o.lines, c.lines) << c.opt;
    EXPECT_TRUE(Written().empty()) << c.opt;
  }
}

TEST_F(E2E, FilesWithoutServicesWriteNothing) {
  Outcome o = Protoc({"noservice.proto", "noservice_dep.proto"}, "");
  EXPECT_EQ(o.status, 0) << o.rawErr;
  EXPECT_EQ(o.rawErr, "");
  EXPECT_TRUE(Written().empty());
}

TEST_F(E2E, TemplateRepositoryFailureLeavesNothingBehind) {
  // .invalid never resolves, so this fails offline whether or not fetching
  // is built.
  Outcome o = Protoc({"http.proto"}, "template_repo=https://templates.example.invalid/t.git");
  EXPECT_EQ(o.status, 1);
  ASSERT_GE(o.lines.size(), 2u) << o.rawErr;
  EXPECT_EQ(o.lines[0].rfind("protoc-gen-go: error:failed to clone repo:", 0), 0u) << o.lines[0];
  EXPECT_EQ(o.lines.back(), kPluginFailed);
  EXPECT_TRUE(TmpEntries().empty());
  EXPECT_TRUE(Written().empty());
}

std::string Request(const std::vector<std::string>& toGenerate, const std::string& parameter,
                    const std::vector<std::string>& files) {
  CodeGeneratorRequest req;
  for (const auto& f : toGenerate) req.add_file_to_generate(f);
  if (!parameter.empty()) req.set_parameter(parameter);
  for (const auto& f : files) req.add_proto_file()->set_name(f);
  return req.SerializeAsString();
}

struct BytesCase {
  const char* what;
  std::string input;
  int status;
  std::vector<std::string> lines;
};

TEST_F(E2E, RawInputToThePlugin) {
  const std::string wire = "protoc-gen-go: error:parsing input proto:proto: cannot parse invalid wire-format data";
  std::string valid = Request({"a.proto"}, "debug=true", {"a.proto"});
  const BytesCase cases[] = {
      {"empty input", "", 1, {"protoc-gen-go: error:no files to generate"}},
      {"garbage", "this is not a protobuf message\xff\xff", 1, {wire}},
      {"truncated message", valid.substr(0, valid.size() - 2), 1, {wire}},
      {"truncated varint", std::string("\x08\xff\xff", 3), 1, {wire}},
      {"a length beyond the input",
       std::string("\x0a\x7f"
                   "abc",
                   5),
       1,
       {wire}},
      {"no files to generate",
       Request({}, "debug=true", {"a.proto"}),
       1,
       {"protoc-gen-go: error:no files to generate"}},
      {"bad path type", Request({"a.proto"}, "paths=x", {"a.proto"}), 1, {PathType("x")}},
      {"files without services", Request({"a.proto", "b.proto"}, "", {"a.proto", "b.proto"}), 0, {}},
      {"files to generate that are not in proto_file", Request({"gone.proto"}, "", {"a.proto"}), 0, {}},
  };
  for (const BytesCase& c : cases) {
    Outcome o = Plugin(c.input);
    EXPECT_EQ(o.status, c.status) << c.what;
    EXPECT_EQ(o.lines, c.lines) << c.what << "\n" << o.rawErr;
    EXPECT_EQ(o.out.size(), 0u) << c.what << ": a failed or empty run writes nothing";
  }
}

// Every prefix of a real request: each either decodes or is rejected with
// the decoder's line; none crashes or writes a partial response.
TEST_F(E2E, EveryTruncationIsHandled) {
  CodeGeneratorRequest req;
  req.add_file_to_generate("a.proto");
  req.set_parameter("template_dir=x");
  auto* f = req.add_proto_file();
  f->set_name("a.proto");
  f->set_package("a.v1");
  f->add_message_type()->set_name("M");
  f->add_message_type()->add_field()->set_name("x");
  std::string bytes = req.SerializeAsString();
  for (size_t n = 0; n < bytes.size(); n++) {
    Outcome o = Plugin(bytes.substr(0, n));
    ASSERT_TRUE(o.status == 0 || o.status == 1) << n << ": " << o.rawErr;
    EXPECT_EQ(o.out, "") << n;
    if (o.status == 1) {
      ASSERT_EQ(o.lines.size(), 1u) << n << ": " << o.rawErr;
      EXPECT_EQ(o.lines[0].rfind("protoc-gen-go: error:", 0), 0u) << o.lines[0];
    }
  }
}

// The plug-in registers protobuf's generated files on first use, not at
// start-up: what finds them by name or number still finds them. A method's
// options print with their extensions (the text form lists them through the
// generated pool; a template directory may print anything), and a decoding
// error names the field of an option proto it met.
TEST_F(E2E, GeneratedFilesAreFoundByNameAndNumber) {
  fs::remove_all(dir_ / "out");
  std::string tpl = Templates({{"o.tmpl", "{{range .Service.Method}}{{.Options}}{{end}}"}});
  Outcome o = Protoc({"http.proto"}, "template_dir=" + tpl);
  ASSERT_EQ(o.status, 0) << o.rawErr;
  std::string text = ReadFile(dir_ / "out" / "o");
  for (const char* part : {"[google.api.http]:{get:\"/v1/items/{id}\"", "[google.api.method_signature]:\"id\"",
                           "[grpc.gateway.protoc_gen_openapiv2.options.openapiv2_operation]:{summary:\"Get an item\""})
    EXPECT_NE(text.find(part), std::string::npos) << part << " in " << text;

  // google.api.HttpRule.get (field 2 of extension 72295728) not UTF-8.
  CodeGeneratorRequest bad;
  bad.add_file_to_generate("a.proto");
  auto* file = bad.add_proto_file();
  file->set_name("a.proto");
  file->set_syntax("proto3");
  auto* method = file->add_service();
  method->set_name("S");
  auto* options = method->add_method()->mutable_options();
  options->GetReflection()->MutableUnknownFields(options)->AddLengthDelimited(72295728,
                                                                              std::string("\x12\x05/v1/\xff", 7));
  o = Plugin(bad.SerializePartialAsString());
  EXPECT_EQ(o.status, 1);
  ASSERT_EQ(o.lines.size(), 1u) << o.rawErr;
  EXPECT_EQ(o.lines[0].rfind("protoc-gen-go: error:parsing input proto:proto: ", 0), 0u) << o.lines[0];
  EXPECT_NE(o.lines[0].find("google.api.HttpRule.get"), std::string::npos) << o.lines[0];
}

// -- Rendering with the template encoder.

TEST_F(E2E, ServiceTemplateFromDirectory) {
  Outcome o = Protoc({"http.proto"}, "template_dir=" QUARN_FIXTURE_DIR "/templates");
  EXPECT_EQ(o.status, 0) << o.rawErr;
  EXPECT_EQ(Written(), (std::vector<std::string>{"svc.pb.go"}));
  EXPECT_EQ(ReadFile(dir_ / "out" / "svc.pb.go"), "// Code for ItemService.\npackage fixture\n");
}

TEST_F(E2E, ConcatenatedPackageClausesFailToFormat) {
  Outcome o = Protoc({"two_services.proto"}, "template_dir=" QUARN_FIXTURE_DIR "/templates");
  EXPECT_EQ(o.status, 1);
  EXPECT_NE(o.rawErr.find("protoc-gen-go: error:failed to format output: // Code for First.\npackage fixture\n"
                          "// Code for Second.\npackage fixture\n:"),
            std::string::npos)
      << o.rawErr;
  EXPECT_TRUE(Written().empty());
}

TEST_F(E2E, AllModeRendersFilesWithoutServices) {
  // A file-scoped encoder has no service: the template's name is fixed text,
  // and the service-less body must not touch .Service.
  fs::create_directories(dir_ / "tpl");
  std::ofstream(dir_ / "tpl" / "file.pb.go.tmpl") << "package {{if .File}}fixture{{end}}\n";
  Outcome o = Protoc({"noservice.proto"}, "all=true,template_dir=" + (dir_ / "tpl").string());
  EXPECT_EQ(o.status, 0) << o.rawErr;
  EXPECT_EQ(Written(), (std::vector<std::string>{"file.pb.go"}));
  o = Protoc({"noservice.proto"}, "file-mode=true,template_dir=" + (dir_ / "tpl").string());
  EXPECT_EQ(o.status, 0) << o.rawErr;
}

struct ComponentCase {
  std::string opt;
  std::vector<std::string> written;
};

// The built-in template set on the greeter example: which outputs each
// component selection gives (contents are the templates' business).
TEST_F(E2E, DefaultTemplateComponents) {
  const ComponentCase cases[] = {
      {"", {"greeter_quarn.pb.go", "greeter_quarn_grpc.pb.go"}},
      {"components=quarn|grpc", {"greeter_quarn.pb.go", "greeter_quarn_grpc.pb.go"}},
      {"components=http", {"greeter_quarn_http.pb.go"}},
      {"components=chi|gorilla", {"quarn_chi.pb.go", "quarn_gorilla.pb.go"}},
      {"components=", {}},
      {"components=all",
       {"greeter_quarn.pb.go", "greeter_quarn_grpc.pb.go", "greeter_quarn_http.pb.go", "quarn_chi.pb.go",
        "quarn_gorilla.pb.go"}},
  };
  for (const ComponentCase& c : cases) {
    fs::remove_all(dir_ / "out");
    fs::create_directories(dir_ / "out");
    std::vector<std::string> argv = {"protoc",
                                     "-I",
                                     QUARN_PROTO_DIR,
                                     "-I",
                                     QUARN_EXAMPLE_DIR,
                                     "--plugin=protoc-gen-quarn=" QUARN_PLUGIN,
                                     "--quarn_out=" + (dir_ / "out").string()};
    if (!c.opt.empty()) argv.push_back("--quarn_opt=" + c.opt);
    argv.push_back("greeter.proto");
    Outcome o = Exec(argv, "");
    EXPECT_EQ(o.status, 0) << c.opt << "\n" << o.rawErr;
    EXPECT_EQ(Written(), c.written) << c.opt;
  }
}

// A template error aborts the run with status 2 and no response.
TEST_F(E2E, TemplateErrorAborts) {
  fs::create_directories(dir_ / "tpl");
  std::ofstream(dir_ / "tpl" / "bad.pb.go.tmpl") << "package x\n{{.NoSuchField}}\n";
  Outcome o = Protoc({"http.proto"}, "template_dir=" + (dir_ / "tpl").string());
  EXPECT_EQ(o.status, 1) << "protoc reports the plug-in's failure with status 1";
  EXPECT_EQ(o.rawErr.rfind("panic: ", 0), 0u) << o.rawErr;
  EXPECT_NE(o.rawErr.find("--quarn_out: protoc-gen-quarn: Plugin failed with status code 2."), std::string::npos)
      << o.rawErr;
  EXPECT_TRUE(Written().empty());
}

struct DebugCase {
  std::string opt;
  bool debugLines;
  std::vector<std::string> errLines;  // the "Err: " lines
};

// The debug flag as the encoder shows it: its lines appear only when the
// flag ended up on.
TEST_F(E2E, DebugFlag) {
  const DebugCase cases[] = {
      {"debug=TRUE", true, {}},
      {"debug=T", true, {}},
      {"debug=true,debug=false", true, {}},
      {"debug=1", false, {"Err: invalid value for debug: \"1\""}},
      {"debug=f", false, {}},
      {"", false, {}},
  };
  for (const DebugCase& c : cases) {
    fs::remove_all(dir_ / "out");
    fs::create_directories(dir_ / "out");
    std::vector<std::string> argv = {"protoc",
                                     "-I",
                                     QUARN_PROTO_DIR,
                                     "-I",
                                     QUARN_EXAMPLE_DIR,
                                     "--plugin=protoc-gen-quarn=" QUARN_PLUGIN,
                                     "--quarn_out=" + (dir_ / "out").string()};
    if (!c.opt.empty()) argv.push_back("--quarn_opt=" + c.opt);
    argv.push_back("greeter.proto");
    Outcome o = Exec(argv, "");
    EXPECT_EQ(o.status, 0) << c.opt << "\n" << o.rawErr;
    std::vector<std::string> errLines;
    bool debug = false;
    for (const std::string& line : o.lines) {
      if (line.rfind("Err: ", 0) == 0) {
        errLines.push_back(line);
      } else {
        debug = true;
      }
    }
    EXPECT_EQ(debug, c.debugLines) << c.opt << "\n" << o.rawErr;
    EXPECT_EQ(errLines, c.errLines) << c.opt;
  }
}

// -- The template encoder through protoc: listing, names, merging, failures.

struct DirCase {
  const char* what;
  std::vector<std::pair<std::string, std::string>> templates;
  std::vector<std::pair<std::string, std::string>> written;  // name, content
  std::vector<std::string> lines;
};

TEST_F(E2E, TemplateDirectory) {
  const DirCase cases[] = {
      {"only the .tmpl extension counts",
       {{"a.tmpl", "package a\n"}, {"b.TMPL", "x"}, {"c.tmpl.bak", "x"}, {"notes.txt", "x"}},
       {{"a", "package a\n"}},
       {}},
      {"an empty directory renders nothing", {}, {}, {}},
      {"a template in a subdirectory keeps its path",
       {{"sub/x.pb.go.tmpl", "package x\n"}},
       {{"sub/x.pb.go", "package x\n"}},
       {}},
      {"the name is rendered after query unescaping",
       {{"{{.File.Name}}+x.go.tmpl", "package y\n"}},
       {{"http.proto x.go", "package y\n"}},
       {}},
      {"a name that does not unescape is rendered raw",
       {{"100%.tmpl", "package z\n"}},
       {{"100%", "package z\n"}},
       {"failed to unescape filepath \"100%.tmpl\": invalid URL escape \"%.t\""}},
      {"the body sees the rendered name with its ending, the name sees none",
       {{"out{{.Filename}}.go.tmpl", "package x\n\n// {{.Filename}} {{.RawFilename}}\n"}},
       {{"out.go", "package x\n\n// out.go.tmpl out{{.Filename}}.go.tmpl\n"}},
       {}},
      {"an empty rendering is an empty file", {{"e.go.tmpl", "{{/* nothing */}}"}}, {{"e.go", ""}}, {}},
      {"the context record",
       {{"ctx.go.tmpl",
         "package ctx\n\n// {{.Service.Name}} {{.File.Name}} {{.DestinationDir}} {{.Debug}} [{{.BuildUser}}] "
         "{{len .Enum}} {{printf \"%T\" .Enum}} {{if .BuildDate}}date{{end}}\n"}},
       {{"ctx.go", "package ctx\n\n// ItemService http.proto . false [] 0 []*descriptorpb.EnumDescriptorProto date\n"}},
       {}},
  };
  for (const DirCase& c : cases) {
    fs::remove_all(dir_ / "out");
    std::string tpl = Templates(c.templates);
    Outcome o = Protoc({"http.proto"}, "template_dir=" + tpl, {{"USER", nullptr}});
    EXPECT_EQ(o.status, 0) << c.what << "\n" << o.rawErr;
    EXPECT_EQ(o.lines, c.lines) << c.what;
    std::vector<std::string> names;
    for (const auto& [name, content] : c.written) {
      names.push_back(name);
      EXPECT_EQ(ReadFile(dir_ / "out" / name), content) << c.what << ": " << name;
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(Written(), names) << c.what;
  }
}

// Many templates render at once and read one option number with two reader
// types, half of them the integer reader first, half the boolean reader
// first: every reader decodes with its own type, so each run, whatever the
// scheduling, gives both values, and one registry warning (for the second
// number described).
TEST_F(E2E, OptionReadersDoNotDependOnScheduling) {
  std::vector<std::pair<std::string, std::string>> files;
  const std::string asInt = "{{int64FieldExtension 50005 .}}", asBool = "{{boolFieldExtension 50005 .}}";
  for (int i = 0; i < 32; ++i) {
    std::string first = i % 2 ? asBool : asInt, second = i % 2 ? asInt : asBool;
    files.push_back(
        {"t" + std::to_string(i) + ".go.tmpl", "package p\n\n// {{range .File.MessageType}}{{range .Field}}" + first +
                                                   " " + second + " {{boolFieldExtension 50002 .}};{{end}}{{end}}\n"});
  }
  std::string tpl = Templates(files);
  for (int run = 0; run < 8; ++run) {
    fs::remove_all(dir_ / "out");
    Outcome o = Protoc({"options.proto"}, "template_dir=" + tpl);
    ASSERT_EQ(o.status, 0) << o.rawErr;
    for (int i = 0; i < 32; ++i) {
      std::string want = i % 2 ? "true 7 false;false 0 true;false 0 false;"
                               : "7 true false;0 false true;0 false false;";
      EXPECT_EQ(ReadFile(dir_ / "out" / ("t" + std::to_string(i) + ".go")), "package p\n\n// " + want + "\n")
          << "run " << run << ", template " << i;
    }
    int warnings = 0;
    for (const std::string& line : o.lines) warnings += line.rfind("WARNING: ", 0) == 0;
    EXPECT_EQ(warnings, 1) << o.rawErr;
  }
}

TEST_F(E2E, EqualNamesJoinAcrossTemplates) {
  // Both templates render to x.go; the second's text follows the first's.
  std::string tpl = Templates({{"{{if true}}x.go{{else}}1{{end}}.tmpl", "package p\n\n// one\n"},
                               {"{{if true}}x.go{{else}}2{{end}}.tmpl", "// two\n"}});
  Outcome o = Protoc({"http.proto"}, "template_dir=" + tpl);
  EXPECT_EQ(o.status, 0) << o.rawErr;
  EXPECT_EQ(Written(), (std::vector<std::string>{"x.go"}));
  EXPECT_EQ(ReadFile(dir_ / "out" / "x.go"), "package p\n\n// one\n// two\n");
}

struct FailCase {
  const char* what;
  std::vector<std::pair<std::string, std::string>> templates;  // empty: no directory at all
  std::string opt;
  std::vector<std::pair<std::string, const char*>> env;
  int pluginStatus;
  std::string errStart;  // standard error begins with this (after the log prefix for status 1)
};

TEST_F(E2E, RenderingFailures) {
  const std::string missing = (dir_ / "missing").string();
  const FailCase cases[] = {
      {"a missing template directory is the fatal listing line",
       {},
       "template_dir=" + missing,
       {},
       1,
       "cannot get templates from \"" + missing + "\": lstat " + missing + ": no such file or directory"},
      {"one failing template among several aborts the run",
       {{"a.go.tmpl", "package a\n"}, {"bad.go.tmpl", "package x\n{{.NoSuchField}}\n"}, {"z.go.tmpl", "package z\n"}},
       "",
       {},
       2,
       "panic: template: bad.go.tmpl:2:2: executing \"bad.go.tmpl\" at <.NoSuchField>: can't evaluate field "
       "NoSuchField in type main.Ast"},
      {"a template that does not parse",
       {{"p.go.tmpl", "package p\n{{if}}\n"}},
       "",
       {},
       2,
       "panic: template: p.go.tmpl:2: missing value for if"},
      {"a file name that does not render names the template file",
       {{"{{.Nope}}.go.tmpl", "package p\n"}},
       "",
       {},
       2,
       "panic: template: {{.Nope}}.go.tmpl:1:2: executing \"{{.Nope}}.go.tmpl\" at <.Nope>: can't evaluate field Nope "
       "in type main.Ast"},
      {"a file name in a folder that does not parse",
       {{"sub/{{if}}.go.tmpl", "package p\n"}},
       "",
       {},
       2,
       "panic: template: sub/{{if}}.go.tmpl:1: missing value for if"},
      // Errors name the path below the template directory, so that two
      // templates of equal base names in different folders are told apart.
      {"a template in a folder that fails",
       {{"bad.go.tmpl", "package x\n"}, {"sub/bad.go.tmpl", "package x\n\n{{.NoSuchField}}\n"}},
       "",
       {},
       2,
       "panic: template: sub/bad.go.tmpl:3:2: executing \"bad.go.tmpl\" at <.NoSuchField>: can't evaluate field "
       "NoSuchField in type main.Ast"},
      {"a template in a folder that does not parse",
       {{"p.go.tmpl", "package p\n"}, {"a/b/p.go.tmpl", "package p\n{{end}}\n"}},
       "",
       {},
       2,
       "panic: template: a/b/p.go.tmpl:2: unexpected {{end}}"},
      {"recursion ends at the depth limit",
       {{"r.go.tmpl", "{{define \"r\"}}{{template \"r\" .}}{{end}}package r\n{{template \"r\" .}}\n"}},
       "",
       {},
       2,
       "panic: template: r.go.tmpl:1:"},
      {"a relative GOPATH fails every template",
       {{"a.go.tmpl", "package a\n"}},
       "",
       {{"GOPATH", "relative/go"}},
       2,
       "panic: Rel: can't make "},
      {"file mode leaves the default templates without a service", {}, "file-mode=true", {}, 2, "panic: template: /"},
  };
  for (const FailCase& c : cases) {
    fs::remove_all(dir_ / "out");
    std::string opt = c.opt;
    if (!c.templates.empty()) opt = "template_dir=" + Templates(c.templates) + (opt.empty() ? "" : "," + opt);
    Outcome o = Protoc({"http.proto"}, opt, c.env);
    EXPECT_EQ(o.status, 1) << c.what << ": protoc reports the plug-in's failure";
    const std::string status = "--quarn_out: protoc-gen-quarn: Plugin failed with status code " +
                               std::to_string(c.pluginStatus) + ".";
    EXPECT_NE(o.rawErr.find(status), std::string::npos) << c.what << "\n" << o.rawErr;
    const std::string& first = c.pluginStatus == 1 ? (o.lines.empty() ? o.rawErr : o.lines[0]) : o.rawErr;
    EXPECT_EQ(first.rfind(c.errStart, 0), 0u) << c.what << "\n" << o.rawErr;
    EXPECT_TRUE(Written().empty()) << c.what;
  }
}

TEST_F(E2E, DepthLimitAndNilServiceMessages) {
  std::string tpl = Templates({{"r.go.tmpl", "{{define \"r\"}}{{template \"r\" .}}{{end}}{{template \"r\" .}}"}});
  Outcome o = Protoc({"http.proto"}, "template_dir=" + tpl);
  EXPECT_NE(o.rawErr.find("exceeded maximum template depth (100000)"), std::string::npos) << o.rawErr.substr(0, 400);
  o = Protoc({"http.proto"}, "file-mode=true");
  EXPECT_NE(o.rawErr.find("nil pointer evaluating *descriptorpb.ServiceDescriptorProto.Name"), std::string::npos)
      << o.rawErr;
}

// -- What users meet first: proto3 optional, several services in a file and
// several files in a package, other packages' types, methods without an
// HTTP rule, outputs that are not Go. (tests/gocheck compiles such outputs.)

size_t Count(const std::string& s, const std::string& what) {
  size_t n = 0;
  for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + what.size())) n++;
  return n;
}

TEST_F(E2E, TwoServicesWithTheDefaultTemplates) {
  Outcome o = Protoc({"two_services.proto"}, "");
  EXPECT_EQ(o.status, 0) << o.rawErr;
  EXPECT_EQ(Written(), (std::vector<std::string>{"two_services_quarn.pb.go", "two_services_quarn_grpc.pb.go"}));
  std::string quarn = ReadFile(dir_ / "out" / "two_services_quarn.pb.go");
  EXPECT_EQ(Count(quarn, "\npackage twov1\n"), 1u) << quarn;
  EXPECT_EQ(Count(quarn, "func NewFirstEndpoints()"), 1u) << quarn;
  EXPECT_EQ(Count(quarn, "func NewSecondEndpoints()"), 1u) << quarn;
}

// A small request is kept whole; a large one is outlined, and each of its
// renderings decodes its file again. Padded with a file no output reads, a
// request renders through the outlines exactly what it renders whole.
TEST_F(E2E, OutlinedAndWholeRequestsRenderAlike) {
  google::protobuf::FileDescriptorProto pad;
  pad.set_name("pad/pad.proto");
  pad.set_package("pad.v1");
  pad.mutable_options()->set_go_package("example/pad/v1;padv1");
  auto* m = pad.add_message_type();
  m->set_name("Pad");
  for (int i = 1; i <= 16000; i++) {
    auto* f = m->add_field();
    f->set_name("a_field_with_a_rather_long_name_" + std::to_string(i));
    f->set_number(i);
    f->set_type(google::protobuf::FieldDescriptorProto::TYPE_STRING);
  }
  const struct {
    std::vector<std::string> files;
    std::string parameter;
  } cases[] = {
      {{"two_services.proto"}, ""},
      {{"api/v1/api.proto", "api/v1/more.proto"}, "components=quarn|grpc|http"},
      {{"api/v1/api.proto", "two_services.proto"},
       "all=true,template_dir=" + Templates({{"{{.File.Name}}.txt.tmpl",
                                              "{{.File.Name}}{{range .File.MessageType}} {{.Name}}{{end}}"
                                              "{{with .File.SourceCodeInfo}} {{len .Location}}{{end}}\n"}})},
  };
  for (const auto& c : cases) {
    CodeGeneratorRequest req = RequestIn(".", c.files, c.parameter, /*sourceInfo=*/true);
    Outcome whole = Plugin(req.SerializeAsString());
    ASSERT_EQ(whole.status, 0) << c.parameter << "\n" << whole.rawErr;
    *req.add_proto_file() = pad;
    req.mutable_proto_file()->SwapElements(0, req.proto_file_size() - 1);
    const std::string padded = req.SerializeAsString();
    ASSERT_GT(padded.size(), 512u << 10) << "the padding must make the request large";
    Outcome outlined = Plugin(padded);
    EXPECT_EQ(outlined.status, 0) << c.parameter << "\n" << outlined.rawErr;
    EXPECT_EQ(outlined.lines, whole.lines) << c.parameter;
    CodeGeneratorResponse a, b;
    ASSERT_TRUE(a.ParseFromString(whole.out));
    ASSERT_TRUE(b.ParseFromString(outlined.out));
    EXPECT_GT(a.file_size(), 0) << c.files[0] << " " << c.parameter;
    EXPECT_EQ(b.DebugString(), a.DebugString()) << c.parameter;
  }
}

// The formatter's geometric mean of a list's sizes (exp and log) and the
// round function (pow) give what they give in Go, and the list is laid out
// as gofmt lays it out.
TEST_F(E2E, MathOnFirstUse) {
  const std::string go =
      "package x\n\nvar m = map[string]int{\n\t\"a\": 1,\n"
      "\t\"a key that is a good deal longer than forty bytes, to be sure\": 2,\n"
      "\t\"b\": 3, \"c\": 4,\n}\n";
  std::string dir = Templates(
      {{"x.go.tmpl", go}, {"r.txt.tmpl", "{{round 3.14159 2}} {{round 2.5 0}} {{round 1234.5678 -2}}\n"}});
  Outcome o = Protoc({"two_services.proto"}, "all=true,template_dir=" + dir);
  ASSERT_EQ(o.status, 0) << o.rawErr;
  EXPECT_EQ(ReadFile(dir_ / "out" / "r.txt"), "3.14 3 1200\n");
  std::ofstream(dir_ / "x.go", std::ios::binary) << go;
  Outcome theirs = Exec({"gofmt", (dir_ / "x.go").string()}, "");
  ASSERT_EQ(theirs.status, 0) << theirs.rawErr;
  EXPECT_EQ(ReadFile(dir_ / "out" / "x.go"), theirs.out);
}

// protoc refuses a plug-in's response for files with proto3 optional fields
// unless it declares their support; the templates see such a field with its
// synthetic one-of, as the descriptors have it.
TEST_F(E2E, Proto3Optional) {
  Outcome o = Protoc({"api/v1/api.proto"}, "");
  EXPECT_EQ(o.status, 0) << o.rawErr;
  o = Protoc({"optional_only.proto"}, "");
  EXPECT_EQ(o.status, 0) << o.rawErr;

  std::string tpl = Templates({{"fields.txt.tmpl",
                                "{{define \"m\"}}{{.Name}}:{{range .Field}} {{.Name}}"
                                "{{if .GetProto3Optional}}?{{.GetOneofIndex}}{{end}}{{end}}"
                                " [{{range .OneofDecl}}{{.Name}} {{end}}]\n"
                                "{{range .NestedType}}{{template \"m\" .}}{{end}}{{end}}"
                                "{{range .File.MessageType}}{{template \"m\" .}}{{end}}"}});
  o = Protoc({"api/v1/api.proto"}, "file-mode=true,template_dir=" + tpl);
  ASSERT_EQ(o.status, 0) << o.rawErr;
  EXPECT_EQ(ReadFile(dir_ / "out" / "fields.txt"),
            "Job: name owner?0 spec [_owner ]\nSpec: limits []\nLimits: cpu []\nCpu: millis?0 [_millis ]\n"
            "GetJobRequest: name []\nLine: text []\n");

  // The plug-in as protoc starts it: the feature is declared only for files
  // to generate that use proto3 optional; otherwise an empty response stays
  // zero bytes.
  CodeGeneratorRequest req;
  req.add_file_to_generate("a.proto");
  auto* file = req.add_proto_file();
  file->set_name("a.proto");
  file->set_syntax("proto3");
  auto* field = file->add_message_type()->add_field();
  field->set_name("x");
  field->set_number(1);
  field->set_type(google::protobuf::FieldDescriptorProto::TYPE_STRING);
  o = Plugin(req.SerializeAsString());
  EXPECT_EQ(o.status, 0) << o.rawErr;
  EXPECT_EQ(o.out, "");
  field->set_proto3_optional(true);
  field->set_oneof_index(0);
  file->mutable_message_type(0)->add_oneof_decl()->set_name("_x");
  o = Plugin(req.SerializeAsString());
  EXPECT_EQ(o.status, 0) << o.rawErr;
  CodeGeneratorResponse resp;
  ASSERT_TRUE(resp.ParseFromString(o.out));
  EXPECT_EQ(resp.supported_features(), uint64_t{CodeGeneratorResponse::FEATURE_PROTO3_OPTIONAL});
  EXPECT_EQ(resp.file_size(), 0);
}

struct OutputsCase {
  std::string opt;
  std::vector<std::string> written;
};

// Three services in one file (two of them streaming) and a second file of
// the same Go package: every output comes out once, with one package clause
// and one import block, holding the code of every service of its file.
TEST_F(E2E, SeveralServicesAndFilesOfOnePackage) {
  const OutputsCase cases[] = {
      {"",
       {"api/v1/api_quarn.pb.go", "api/v1/api_quarn_grpc.pb.go", "api/v1/more_quarn.pb.go",
        "api/v1/more_quarn_grpc.pb.go"}},
      {"components=quarn|http",
       {"api/v1/api_quarn.pb.go", "api/v1/api_quarn_http.pb.go", "api/v1/more_quarn.pb.go",
        "api/v1/more_quarn_http.pb.go"}},
      {"components=quarn|grpc|http",
       {"api/v1/api_quarn.pb.go", "api/v1/api_quarn_grpc.pb.go", "api/v1/api_quarn_http.pb.go",
        "api/v1/more_quarn.pb.go", "api/v1/more_quarn_grpc.pb.go", "api/v1/more_quarn_http.pb.go"}},
  };
  for (const OutputsCase& c : cases) {
    fs::remove_all(dir_ / "out");
    Outcome o = Protoc({"api/v1/api.proto", "api/v1/more.proto"}, c.opt);
    ASSERT_EQ(o.status, 0) << c.opt << "\n" << o.rawErr;
    ASSERT_EQ(Written(), c.written) << c.opt;
    for (const std::string& name : c.written) {
      std::string text = ReadFile(dir_ / "out" / name);
      EXPECT_EQ(text.rfind("// Code generated by protoc-gen-quarn\n", 0), 0u) << name;
      EXPECT_EQ(Count(text, "\npackage "), 1u) << name;
      EXPECT_EQ(Count(text, "\nimport ("), 1u) << name;
      EXPECT_EQ(Count(text, "// Code generated"), 1u) << name;
    }
    std::string quarn = ReadFile(dir_ / "out" / "api/v1/api_quarn.pb.go");
    for (const char* s : {"Job", "Log", "Upload"}) {
      EXPECT_EQ(Count(quarn, "func New" + std::string(s) + "Endpoints()"), 1u) << c.opt << " " << s;
      EXPECT_EQ(Count(quarn, "func Register" + std::string(s) + "Handler("), 1u) << c.opt << " " << s;
    }
  }
  // Every component, on a file with one service (the router components
  // render once per service).
  fs::remove_all(dir_ / "out");
  Outcome o = Protoc({"api/v1/more.proto"}, "components=all");
  EXPECT_EQ(o.status, 0) << o.rawErr;
  EXPECT_EQ(Written(),
            (std::vector<std::string>{"api/v1/more_quarn.pb.go", "api/v1/more_quarn_grpc.pb.go",
                                      "api/v1/more_quarn_http.pb.go", "quarn_chi.pb.go", "quarn_gorilla.pb.go"}));
}

// Messages of another Go package are imported under the name of their
// file's go_package and qualified; those of the file's own package, also
// from another file of it, stay bare. A method without an HTTP rule gets no
// HTTP call options, and no lookup error text reaches generated code.
TEST_F(E2E, OtherPackagesAndMethodsWithoutRules) {
  Outcome o = Protoc({"api/v1/api.proto", "api/v1/more.proto"}, "components=quarn|grpc|http");
  ASSERT_EQ(o.status, 0) << o.rawErr;
  for (const std::string& name : Written()) {
    std::string text = ReadFile(dir_ / "out" / name);
    EXPECT_EQ(text.find("proto: "), std::string::npos) << name;
    EXPECT_EQ(text.find("*Empty"), std::string::npos) << name;
    if (name.rfind("api/v1/api_", 0) == 0) {
      EXPECT_NE(text.find("\tsharedv1 \"example/fixture/shared/v1\"\n"), std::string::npos) << name;
      EXPECT_NE(text.find("sharedv1.Operation"), std::string::npos) << name;
      EXPECT_NE(text.find("*GetJobRequest"), std::string::npos) << name;
    }
    EXPECT_NE(text.find("\temptypb \"google.golang.org/protobuf/types/known/emptypb\"\n"), std::string::npos) << name;
    EXPECT_NE(text.find("*emptypb.Empty"), std::string::npos) << name;
  }
  std::string more = ReadFile(dir_ / "out" / "api/v1/more_quarn_grpc.pb.go");
  EXPECT_NE(more.find("Record(ctx context.Context, req *Line, "), std::string::npos) << more;

  std::string http = ReadFile(dir_ / "out" / "api/v1/api_quarn_http.pb.go");
  struct Call {
    const char* method;
    const char* call;
  };
  const Call calls[] = {
      {"GetJob",
       "\tnopts := append(opts,\n\t\tquarn_client_http.Method(\"GET\"),\n"
       "\t\tquarn_client_http.Path(\"/v1/{name=jobs/*}\"),\n\t)\n"
       "\trsp := &Job{}\n\terr := c.c.Call(ctx, c.c.NewRequest(c.name, \"Job.GetJob\", req), rsp, nopts...)"},
      {"DeleteJob",
       "(*emptypb.Empty, error) {\n\trsp := &emptypb.Empty{}\n"
       "\terr := c.c.Call(ctx, c.c.NewRequest(c.name, \"Job.DeleteJob\", req), rsp, opts...)"},
      {"RunJob",
       "(*sharedv1.Operation, error) {\n\trsp := &sharedv1.Operation{}\n"
       "\terr := c.c.Call(ctx, c.c.NewRequest(c.name, \"Job.RunJob\", req), rsp, opts...)"},
      {"Upload", "\tstream, err := c.c.Stream(ctx, c.c.NewRequest(c.name, \"Upload.Upload\", &Line{}), opts...)"},
  };
  for (const Call& c : calls) EXPECT_NE(http.find(c.call), std::string::npos) << c.method << "\n" << http;
}

// An error type that names no message of the request stops the "http"
// template with a template error, as the lookup of the message did before;
// the other components do not read error types.
TEST_F(E2E, ErrorTypeThatNamesNoMessage) {
  Outcome o = Protoc({"unknown_error_ref.proto"}, "components=quarn|http");
  EXPECT_EQ(o.status, 1);
  EXPECT_NE(o.rawErr.find("Plugin failed with status code 2."), std::string::npos) << o.rawErr;
  EXPECT_NE(o.rawErr.find("error calling Type: no message \"#/definitions/rpcStatus\" in the request"),
            std::string::npos)
      << o.rawErr;
  EXPECT_TRUE(Written().empty());
  fs::remove_all(dir_ / "out");
  o = Protoc({"unknown_error_ref.proto"}, "components=quarn|grpc");
  EXPECT_EQ(o.status, 0) << o.rawErr;
}

// Only outputs whose names end in ".go" are formatted; Markdown, TypeScript
// and JSON outputs are written as rendered.
TEST_F(E2E, OutputsThatAreNotGo) {
  std::string tpl = Templates({
      {"{{.Service.Name}}.md.tmpl", "# {{.Service.Name}}  \n\n{{range .Service.Method}}* `{{.Name}}`\n{{end}}"},
      {"{{.Service.Name}}.ts.tmpl",
       "export interface {{.Service.Name}} {\n{{range .Service.Method}}    "
       "{{.Name}}(): void;\n{{end}}}\n"},
      {"{{.Service.Name}}.json.tmpl", "{\"service\":   \"{{.Service.Name}}\"}"},
      {"{{.Service.Name}}.go.tmpl", "package   apiv1\nconst {{.Service.Name}}Name=\"{{.Service.Name}}\"\n"},
  });
  Outcome o = Protoc({"api/v1/more.proto"}, "template_dir=" + tpl);
  ASSERT_EQ(o.status, 0) << o.rawErr;
  EXPECT_EQ(Written(),
            (std::vector<std::string>{"AuditService.go", "AuditService.json", "AuditService.md", "AuditService.ts"}));
  EXPECT_EQ(ReadFile(dir_ / "out" / "AuditService.md"), "# AuditService  \n\n* `Record`\n");
  EXPECT_EQ(ReadFile(dir_ / "out" / "AuditService.ts"), "export interface AuditService {\n    Record(): void;\n}\n");
  EXPECT_EQ(ReadFile(dir_ / "out" / "AuditService.json"), "{\"service\":   \"AuditService\"}");
  EXPECT_EQ(ReadFile(dir_ / "out" / "AuditService.go"), "package apiv1\n\nconst AuditServiceName = \"AuditService\"\n");
}

// The router files are one file at the root of the output for the run's
// Go package: files of two Go packages with a router component end the run
// with one line that names both packages and a file of each; without one,
// or with files of one package, the run succeeds.
TEST_F(E2E, RouterComponentsOverTwoGoPackages) {
  const std::vector<std::string> files = {"routers/one/one.proto", "routers/two/two.proto"};
  for (const char* router : {"chi", "gorilla"}) {
    fs::remove_all(dir_ / "out");
    Outcome o = Protoc(files, std::string("components=quarn|grpc|") + router);
    EXPECT_EQ(o.status, 1) << router;
    EXPECT_EQ(o.lines, (std::vector<std::string>{
                           std::string("protoc-gen-go: error:quarn_") + router +
                               ".pb.go would hold the code of two Go packages, example.com/routers/one;one "
                               "(routers/one/one.proto) and example.com/routers/two;two (routers/two/two.proto); "
                               "generate each Go package in a run of its own",
                           kPluginFailed}))
        << o.rawErr;
    EXPECT_TRUE(Written().empty()) << router;
  }
  fs::remove_all(dir_ / "out");
  Outcome o = Protoc(files, "components=quarn|grpc");
  EXPECT_EQ(o.status, 0) << o.rawErr;
  EXPECT_EQ(Written().size(), 4u);
  fs::remove_all(dir_ / "out");
  o = Protoc({files[0]}, "components=chi|gorilla");
  EXPECT_EQ(o.status, 0) << o.rawErr;
  EXPECT_EQ(Written(), (std::vector<std::string>{"quarn_chi.pb.go", "quarn_gorilla.pb.go"}));
  // One Go package whose go_package is written with its name in one file
  // and without it in the other: one router file of each kind, for both
  // files' services.
  fs::remove_all(dir_ / "out");
  o = Protoc({"routers/same/named.proto", "routers/same/bare.proto"}, "components=chi|gorilla");
  EXPECT_EQ(o.status, 0) << o.rawErr;
  EXPECT_EQ(Written(), (std::vector<std::string>{"quarn_chi.pb.go", "quarn_gorilla.pb.go"}));
  for (const char* router : {"quarn_chi.pb.go", "quarn_gorilla.pb.go"}) {
    std::string text = ReadFile(dir_ / "out" / router);
    const size_t clause = text.find("\npackage same\n");
    EXPECT_NE(clause, std::string::npos) << router;
    EXPECT_EQ(text.find("\npackage ", clause + 1), std::string::npos) << router << ": rendered twice";
  }
}

// The plug-in itself writes nothing on standard output when it refuses.
TEST_F(E2E, RouterComponentsOverTwoGoPackagesWriteNothing) {
  CodeGeneratorRequest req;
  for (const char* pkg : {"one", "two"}) {
    auto* f = req.add_proto_file();
    f->set_name(std::string(pkg) + ".proto");
    f->set_package(pkg);
    f->mutable_options()->set_go_package(std::string("example.com/") + pkg);
    f->add_service()->set_name("S");
    req.add_file_to_generate(f->name());
  }
  req.set_parameter("components=chi");
  std::string in;
  req.SerializeToString(&in);
  Outcome o = Plugin(in);
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(o.lines, (std::vector<std::string>{"protoc-gen-go: error:quarn_chi.pb.go would hold the code of two Go "
                                               "packages, example.com/one (one.proto) and example.com/two (two.proto); "
                                               "generate each Go package in a run of its own"}))
      << o.rawErr;
}

}  // namespace
