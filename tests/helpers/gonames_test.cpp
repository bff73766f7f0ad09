// Go packages of proto files, protoc-gen-go's message names, and the
// per-file plan of imports and type names behind `goFile`.
#include "helpers/gonames.h"

#include <google/protobuf/text_format.h>
#include <gtest/gtest.h>

#include "helpers/helpers.h"
#include "protoval/protoval.h"
#include "render.h"

namespace quarn::helpers {
namespace {

namespace pb = google::protobuf;
using testing::Data;
using testing::Render;

pb::FileDescriptorProto Parse(const std::string& text) {
  pb::FileDescriptorProto f;
  EXPECT_TRUE(pb::TextFormat::ParseFromString(text, &f)) << text;
  return f;
}

TEST(GoPackageOf, PathAndNameFromGoPackage) {
  struct Case {
    std::string file;  // text format
    std::string path, name;
  };
  const Case cases[] = {
      {R"(name: "google/protobuf/empty.proto" package: "google.protobuf"
          options { go_package: "google.golang.org/protobuf/types/known/emptypb" })",
       "google.golang.org/protobuf/types/known/emptypb", "emptypb"},
      {R"(name: "a/v1/a.proto" options { go_package: "example.com/a/v1;apiv1" })", "example.com/a/v1", "apiv1"},
      {R"(name: "a.proto" options { go_package: "example.com/x-y.z" })", "example.com/x-y.z", "x_y_z"},
      {R"(name: "a.proto" options { go_package: "example.com/1api" })", "example.com/1api", "_1api"},
      {R"(name: "a.proto" options { go_package: "example.com/type" })", "example.com/type", "_type"},
      // No "/": a package name only; the import path is the file's directory.
      {R"(name: "a/b/c.proto" options { go_package: "shoppb" })", "a/b", "shoppb"},
      {R"(name: "c.proto" options { go_package: "x;shoppb" })", ".", "shoppb"},
      // No go_package: the proto package, else the file's base name.
      {R"(name: "shop/api.proto" package: "shop.api.v1")", "shop", "shop_api_v1"},
      {R"(name: "shop/api.proto" package: "shop.api.v1" options { go_package: "" })", "shop", "shop_api_v1"},
      {R"(name: "x.proto")", ".", "x"},
  };
  for (const Case& c : cases) {
    GoPackage p = GoPackageOf(Parse(c.file));
    EXPECT_EQ(p.path, c.path) << c.file;
    EXPECT_EQ(p.name, c.name) << c.file;
  }
}

// A request's files: the well-known Empty, an operations package of our own
// with a nested message, two packages that are both named "api", packages
// named like a predeclared identifier and like a message of the own
// package, and two files of the own package.
std::vector<pb::FileDescriptorProto> Request() {
  return {
      Parse(R"(name: "google/protobuf/empty.proto" package: "google.protobuf"
               options { go_package: "google.golang.org/protobuf/types/known/emptypb" }
               message_type { name: "Empty" })"),
      Parse(R"(name: "ops/v1/ops.proto" package: "ops.v1" options { go_package: "example.com/ops/v1;opsv1" }
               message_type { name: "Operation" nested_type { name: "Metadata" } })"),
      Parse(R"(name: "metric/metric.proto" package: "metric" options { go_package: "example.com/metric;metric" }
               message_type { name: "Metric" })"),
      Parse(R"(name: "a/api.proto" package: "a" options { go_package: "example.com/a/api" }
               message_type { name: "A" })"),
      Parse(R"(name: "b/api.proto" package: "b" options { go_package: "example.com/b/api" }
               message_type { name: "B" })"),
      Parse(R"(name: "s/string.proto" package: "s" options { go_package: "example.com/string" }
               message_type { name: "S" })"),
      Parse(R"(name: "x/x.proto" package: "x" options { go_package: "example.com/x;Shared" }
               message_type { name: "X" })"),
      Parse(R"(name: "own/shared.proto" package: "own" options { go_package: "example.com/own;ownpb" }
               message_type { name: "Shared" } message_type { name: "opsv1" })"),
      Parse(R"(name: "own/svc.proto" package: "own" options { go_package: "example.com/own;ownpb" }
               message_type { name: "Local" nested_type { name: "Inner" } }
               service { name: "MetricService"
                 method { name: "A" input_type: ".google.protobuf.Empty" output_type: ".ops.v1.Operation" }
                 method { name: "B" input_type: ".own.Shared" output_type: ".ops.v1.Operation.Metadata" }
                 method { name: "C" input_type: ".metric.Metric" output_type: ".own.Local.Inner" } }
               service { name: "Other"
                 method { name: "D" input_type: ".a.A" output_type: ".b.B" }
                 method { name: "E" input_type: ".s.S" output_type: ".google.protobuf.Empty" }
                 method { name: "F" input_type: ".x.X" output_type: ".x.X" } })"),
  };
}

GoPackages Index(const std::vector<pb::FileDescriptorProto>& files) {
  std::vector<const pb::FileDescriptorProto*> ptrs;
  for (const auto& f : files) ptrs.push_back(&f);
  return GoPackages::Build(ptrs);
}

TEST(PlanGoFile, ImportsAndTypeNames) {
  auto files = Request();
  GoPackages index = Index(files);
  GoFilePlan plan = PlanGoFile(files.back(), &index, {"metric", "x"});
  EXPECT_EQ(plan.importPath, "example.com/own");

  // In order of first use; "metric" is reserved, "string" predeclared, "api"
  // taken by the first (a message "opsv1" of the own package is Opsv1 in Go).
  std::vector<std::pair<std::string, std::string>> imports;
  for (const GoImport& i : plan.imports) imports.emplace_back(i.Name, i.Path);
  EXPECT_EQ(imports, (std::vector<std::pair<std::string, std::string>>{
                         {"emptypb", "google.golang.org/protobuf/types/known/emptypb"},
                         {"opsv1", "example.com/ops/v1"},
                         {"metric1", "example.com/metric"},
                         {"api", "example.com/a/api"},
                         {"api1", "example.com/b/api"},
                         {"string1", "example.com/string"},
                         {"Shared1", "example.com/x"},  // a message of the own package
                     }));

  const std::pair<const char*, const char*> types[] = {
      {".google.protobuf.Empty", "emptypb.Empty"},
      {".ops.v1.Operation", "opsv1.Operation"},
      {".ops.v1.Operation.Metadata", "opsv1.Operation_Metadata"},
      {".metric.Metric", "metric1.Metric"},
      {".own.Shared", "Shared"},    // another file of the own Go package
      {".own.Local.Inner", "Inner"},  // own package: a nested message by its own name
      {".b.B", "api1.B"},
      {".unknown.Thing", "Thing"},  // not in the request: bare
  };
  for (const auto& [name, want] : types) EXPECT_EQ(plan.Type(name), want) << name;

  // Without an index nothing is imported and every type is bare.
  GoFilePlan alone = PlanGoFile(files.back(), nullptr, {});
  EXPECT_TRUE(alone.imports.empty());
  EXPECT_EQ(alone.Type(".google.protobuf.Empty"), "Empty");
  EXPECT_EQ(alone.Type(".ops.v1.Operation.Metadata"), "Metadata");
}

TEST(PlanGoFile, LocalNames) {
  auto files = Request();
  GoPackages index = Index(files);
  GoFilePlan plan = PlanGoFile(files.back(), &index, {"metric"});
  struct Case {
    std::vector<std::string> used;
    std::string base, want;
  };
  const Case cases[] = {
      {{}, "metric", "metric"},        // the import took metric1
      {{}, "case", "case_"},           // a keyword
      {{}, "emptypb", "emptypb_"},     // an import name
      {{"h", "h_"}, "h", "h__"},       // names the function uses
      {{}, "string", "string"},        // predeclared names may be shadowed
      {{"Greeter"}, "greeter", "greeter"},
  };
  for (const Case& c : cases) EXPECT_EQ(plan.Local(c.used, c.base), c.want) << c.base;
}

// The template function: its record's fields and operations, and lists of
// reserved names as templates build them.
TEST(GoFileFunction, FromTemplates) {
  auto files = Request();
  GoPackages index = Index(files);
  tmpl::FuncMap scoped = ScopedFuncs({.goPackages = &index});
  value::Value data = Data({{"file", protoval::Wrap(files.back())}});
  auto r = Render(
      "{{$g := goFile (list \"metric\" \"emptypb\") .file}}{{$g.ImportPath}}|"
      "{{range $g.Imports}}{{.Name}}={{.Path}};{{end}}|{{$g.Type \".google.protobuf.Empty\"}}|"
      "{{$g.Local (list \"s\") \"s\"}}|{{$g.Local (append (list) \"x\") \"metric1\"}}",
      data, &scoped);
  EXPECT_EQ(r.error, "");
  EXPECT_EQ(r.out,
            "example.com/own|emptypb1=google.golang.org/protobuf/types/known/emptypb;opsv1=example.com/ops/v1;"
            "metric1=example.com/metric;api=example.com/a/api;api1=example.com/b/api;string1=example.com/string;"
            "Shared1=example.com/x;|"
            "emptypb1.Empty|s_|metric1_");
  // The shared map has no index.
  r = Render("{{$g := goFile (list) .file}}{{len $g.Imports}} {{$g.Type \".google.protobuf.Empty\"}}", data);
  EXPECT_EQ(r.error, "");
  EXPECT_EQ(r.out, "0 Empty");
  r = Render("{{goFile (list) .nothing}}", data);
  EXPECT_NE(r.error, "");
}

}  // namespace
}  // namespace quarn::helpers
