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
      {".own.Shared", "Shared"},            // another file of the own Go package
      {".own.Local.Inner", "Local_Inner"},  // own package: protoc-gen-go's name of a nested message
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
      {{}, "metric", "metric"},     // the import took metric1
      {{}, "case", "case_"},        // a keyword
      {{}, "emptypb", "emptypb_"},  // an import name
      {{"h", "h_"}, "h", "h__"},    // names the function uses
      {{}, "string", "string"},     // predeclared names may be shadowed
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

// Base names of the services of one Go package: today's name less one
// trailing "Service" wherever it is unique and valid.
TEST(QuarnServiceBases, DistinctWithinThePackage) {
  struct Case {
    std::vector<std::string> services;  // text format, one service each
    std::unordered_set<std::string> taken;
    std::vector<std::string> want;
  };
  auto svc = [](const std::string& name, const std::string& methods = "") {
    return "name: \"" + name + "\" " + methods;
  };
  const std::string streamB = R"(method { name: "B" server_streaming: true })";
  const Case cases[] = {
      {{svc("Greeter")}, {}, {"Greeter"}},
      {{svc("GreeterService")}, {}, {"Greeter"}},
      // "Foo" loses nothing to the rule and keeps its base in either order.
      {{svc("Foo"), svc("FooService")}, {}, {"Foo", "FooService"}},
      {{svc("FooService"), svc("Foo")}, {}, {"FooService", "Foo"}},
      // A message of the package named like a declaration.
      {{svc("FooService")}, {"FooService"}, {"FooService"}},
      {{svc("Foo")}, {"FooHandler"}, {"Foo1"}},
      {{svc("Foo"), svc("Foo1")}, {"FooHandler"}, {"Foo2", "Foo1"}},
      // A's stream interface A_BService is A_B's service interface.
      {{svc("A", streamB), svc("A_B")}, {}, {"A", "A_B1"}},
      {{svc("A"), svc("A_B")}, {}, {"A", "A_B"}},
      // Not beginning with an upper-case letter, or empty.
      {{svc("foo")}, {}, {"Foo"}},
      {{svc("fooService")}, {}, {"Foo"}},
      {{svc("Service")}, {}, {"Service"}},
  };
  for (const Case& c : cases) {
    std::vector<pb::ServiceDescriptorProto> protos;
    for (const std::string& text : c.services) {
      protos.emplace_back();
      EXPECT_TRUE(pb::TextFormat::ParseFromString(text, &protos.back())) << text;
    }
    std::vector<const pb::ServiceDescriptorProto*> ptrs;
    for (const auto& p : protos) ptrs.push_back(&p);
    EXPECT_EQ(QuarnServiceBases(ptrs, c.taken), c.want) << c.services[0];
  }
}

// The default templates' plan: imports avoid the names their code uses and
// declares anywhere in the Go package; services of two files share one
// naming; error types are imported apart and only the file's own get
// methods.
std::vector<pb::FileDescriptorProto> QuarnRequest() {
  const std::string op404 =
      R"(options { [grpc.gateway.protoc_gen_openapiv2.options.openapiv2_operation] {
           responses { key: "500" value { schema { json_schema { ref: ".own.Local" } } } }
           responses { key: "404" value { schema { json_schema { ref: ".ops.v1.Operation" } } } }
           responses { key: "409" value { schema { json_schema { ref: ".google.protobuf.Empty" } } } }
           responses { key: "400" value { schema { json_schema { ref: ".own.Shared" } } } }
           responses { key: "401" value { schema { json_schema { ref: "Local" } } } }
           responses { key: "402" value { schema { json_schema { ref: ".rpc.Status" } } } }
           responses { key: "403" value { schema { json_schema { ref: "#/definitions/rpcStatus" } } } } } })";
  return {
      Parse(R"(name: "google/protobuf/empty.proto" package: "google.protobuf"
               options { go_package: "google.golang.org/protobuf/types/known/emptypb" }
               message_type { name: "Empty" })"),
      Parse(R"(name: "ops/v1/ops.proto" package: "ops.v1" options { go_package: "example.com/ops/v1;opsv1" }
               message_type { name: "Operation" })"),
      Parse(R"(name: "rpc/status.proto" package: "rpc" options { go_package: "example.com/rpc;fooHandler" }
               message_type { name: "Status" })"),
      Parse(R"(name: "h/h.proto" package: "h" options { go_package: "example.com/h;ctx" } message_type { name: "H" })"),
      Parse(R"(name: "b/b.proto" package: "b" options { go_package: "example.com/b;barService" }
               message_type { name: "B" })"),
      Parse(R"(name: "own/shared.proto" package: "own" options { go_package: "example.com/own;ownpb" }
               message_type { name: "Shared" }
               service { name: "FooService" } service { name: "Bar" })"),
      Parse(R"(name: "own/svc.proto" package: "own" options { go_package: "example.com/own;ownpb" }
               message_type { name: "Local" }
               service { name: "Foo"
                 method { name: "A" input_type: ".google.protobuf.Empty" output_type: ".h.H" )" +
            op404 + R"( }
                 method { name: "C" input_type: ".b.B" output_type: ".google.protobuf.Empty" } })"),
  };
}

TEST(PlanQuarnFile, NamesOfThePackage) {
  auto files = QuarnRequest();
  GoPackages index = Index(files);
  GoFilePlan plan = PlanQuarnFile(files.back(), &index);
  EXPECT_EQ(plan.Service("Foo"), "Foo");
  EXPECT_EQ(PlanQuarnFile(files[5], &index).Service("FooService"), "FooService");
  EXPECT_EQ(plan.Service("Unknown"), "Unknown");

  auto pairs = [](const std::vector<GoImport>& imports) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const GoImport& i : imports) out.emplace_back(i.Name, i.Path);
    return out;
  };
  // "ctx" is a local name of the code, "barService" a type that Bar (in
  // the other file) declares, "fooHandler" one of Foo's.
  using Pairs = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(pairs(plan.imports), (Pairs{{"emptypb", "google.golang.org/protobuf/types/known/emptypb"},
                                        {"ctx1", "example.com/h"},
                                        {"barService1", "example.com/b"}}));
  EXPECT_EQ(pairs(plan.errorImports), (Pairs{{"fooHandler1", "example.com/rpc"}, {"opsv1", "example.com/ops/v1"}}));

  const std::pair<const char*, const char*> types[] = {
      {".own.Local", "Local"},
      {"Local", "Local"},
      {".own.Shared", "Shared"},
      {".rpc.Status", "fooHandler1.Status"},
      {".ops.v1.Operation", "opsv1.Operation"},
      {".google.protobuf.Empty", "emptypb.Empty"},
  };
  for (const auto& [name, want] : types) EXPECT_EQ(plan.Type(name), want) << name;
  // Shared is declared by the other file; Local once, under both refs.
  EXPECT_EQ(plan.errorTypes, std::vector<std::string>{"Local"});

  // Without an index: today's base names, no imports.
  GoFilePlan alone = PlanQuarnFile(files.back(), nullptr);
  EXPECT_EQ(alone.Service("Foo"), "Foo");
  EXPECT_TRUE(alone.imports.empty() && alone.errorImports.empty());
}

TEST(QuarnFileFunction, FromTemplates) {
  auto files = QuarnRequest();
  GoPackages index = Index(files);
  tmpl::FuncMap scoped = ScopedFuncs({.goPackages = &index});
  value::Value data = Data({{"file", protoval::Wrap(files.back())}});
  auto r = Render(
      "{{$g := quarnFile .file}}{{$g.Service \"Foo\"}}|{{range $g.Imports}}{{.Name}};{{end}}|"
      "{{range $g.ErrorImports}}{{.Name}};{{end}}|{{$g.ErrorTypes}}|{{$g.Type \".rpc.Status\"}}",
      data, &scoped);
  EXPECT_EQ(r.error, "");
  EXPECT_EQ(r.out, "Foo|emptypb;ctx1;barService1;|fooHandler1;opsv1;|[Local]|fooHandler1.Status");
  // An error type that names no message (a JSON schema reference) fails;
  // other names the request does not declare are written bare, as before.
  r = Render("{{$g := quarnFile .file}}{{$g.Type \"#/definitions/rpcStatus\"}}", data, &scoped);
  EXPECT_NE(r.error.find("no message \"#/definitions/rpcStatus\" in the request"), std::string::npos) << r.error;
  r = Render("{{$g := quarnFile .file}}{{$g.Type \".unknown.Thing\"}}", data, &scoped);
  EXPECT_EQ(r.error, "");
  EXPECT_EQ(r.out, "Thing");
  r = Render("{{quarnFile .nothing}}", data);
  EXPECT_NE(r.error, "");
}

}  // namespace
}  // namespace quarn::helpers
