/*
 * Feeds hand-written code generator requests to Registry::Load and checks what can be looked up
 * afterwards, or the error it returns. The tests go from package names and import paths, through
 * the order and names of messages, enums and services, to HTTP bindings and the conversion
 * functions of their path parameters. Requests are written in text format and turned into messages
 * by two small helpers. Each request is loaded into a Registry of its own, since package aliases
 * depend on what was loaded before.
 */
#include "registry/registry.h"

#include <google/api/annotations.pb.h>
#include <google/protobuf/text_format.h>
#include <google/protobuf/unknown_field_set.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quarn::registry {
namespace {

using google::protobuf::compiler::CodeGeneratorRequest;

// Uses EXPECT_TRUE because the ASSERT macros work only in functions returning void. After bad text
// the test is marked as failed but goes on with whatever was parsed.
CodeGeneratorRequest Parse(const std::string& text) {
  CodeGeneratorRequest req;
  EXPECT_TRUE(google::protobuf::TextFormat::ParseFromString(text, &req)) << text;
  return req;
}

pb::FileDescriptorProto FileProto(const std::string& text) {
  pb::FileDescriptorProto f;
  EXPECT_TRUE(google::protobuf::TextFormat::ParseFromString(text, &f)) << text;
  return f;
}

struct PackageCase {
  std::string file;  // FileDescriptorProto in text format
  // The package name before any alias is chosen. A name after ";" in go_package wins, even an
  // empty one. Otherwise it is the last element of go_package with "-" and "." turned into "_", so
  // my-pkg.v2 gives my_pkg_v2. Without go_package it is the proto package unchanged, and without
  // that the file's base name less .proto.
  std::string identity;
  // Taken from go_package only when the part before ";" contains a slash. For "plain.name" and
  // "x;y" it falls back to the file's directory, cleaned, so ./a//b gives a/b and a file with no
  // directory gives ".".
  std::string path;
};

TEST(Registry, PackageIdentityAndImportPath) {
  const PackageCase cases[] = {
      {R"(name: "a/b/c.proto" package: "x.y" options { go_package: "example.com/m/v1;mpkg" })", "mpkg",
       "example.com/m/v1"},
      {R"(name: "c.proto" options { go_package: "example.com/my-pkg.v2" })", "my_pkg_v2", "example.com/my-pkg.v2"},
      {R"(name: "a/c.proto" options { go_package: "plain.name" })", "plain_name", "a"},
      {R"(name: "a/c.proto" options { go_package: "x;y" })", "y", "a"},
      {R"(name: "a/b/c.proto" package: "foo.bar-baz")", "foo.bar-baz", "a/b"},
      {R"(name: "c.proto" package: "p")", "p", "."},
      {R"(name: "dir/name.with.dots.proto")", "name.with.dots", "dir"},
      {R"(name: "a/c.proto" options { go_package: "a/b;" })", "", "a/b"},
      {R"(name: "./a//b/c.proto" package: "p")", "p", "a/b"},
  };
  for (const PackageCase& c : cases) {
    pb::FileDescriptorProto f = FileProto(c.file);
    EXPECT_EQ(PackageIdentity(f), c.identity) << c.file;
    EXPECT_EQ(GoImportPath(f), c.path) << c.file;
  }
}

// Package names: the first path to take a name keeps it; other paths get
// the first free name_N; a second file of the same path shares it.
TEST(Registry, GoPackageAliases) {
  // The order of the files decides the result. The first common keeps its name and y becomes
  // common_0. The w file asks for common_0 itself, finds it taken and becomes common_0_0. The z
  // file wants common again, skips the taken common_0 and becomes common_1.
  CodeGeneratorRequest req = Parse(R"(
    file_to_generate: "fmt/main.proto"
    proto_file { name: "x/t.proto" options { go_package: "example.com/x/common;common" } }
    proto_file { name: "y/t.proto" options { go_package: "example.com/y/common;common" } }
    proto_file { name: "x/u.proto" options { go_package: "example.com/x/common;common" } }
    proto_file { name: "w/t.proto" options { go_package: "example.com/w/common_0;common_0" } }
    proto_file { name: "z/t.proto" options { go_package: "example.com/z/common" } }
    proto_file { name: "fmt/main.proto" package: "strings" }
    proto_file { name: "top.proto" }
  )");
  Registry r;
  ASSERT_FALSE(r.Load(req));
  // The lambda returns a copy of the package record.
  auto pkg = [&](const char* name) { return r.FindFile(name)->goPkg; };
  EXPECT_EQ(pkg("x/t.proto").alias, "");
  EXPECT_EQ(pkg("y/t.proto").alias, "common_0");
  EXPECT_EQ(pkg("x/u.proto").alias, "");
  EXPECT_EQ(pkg("w/t.proto").alias, "common_0_0");
  EXPECT_EQ(pkg("z/t.proto").alias, "common_1");
  // The alias is written before the quoted path only when there is one, as in a Go import line.
  EXPECT_EQ(pkg("y/t.proto").String(), "common_0 \"example.com/y/common\"");
  EXPECT_EQ(pkg("x/t.proto").String(), "\"example.com/x/common\"");
  EXPECT_FALSE(pkg("x/t.proto").Standard());
  // The path comes from the directory and the name from the proto package, so they may differ.
  // Standard() is true for this path although the name is strings, and false for "." and for the
  // example.com path.
  EXPECT_EQ(pkg("fmt/main.proto").path, "fmt");
  EXPECT_EQ(pkg("fmt/main.proto").name, "strings");
  EXPECT_TRUE(pkg("fmt/main.proto").Standard());
  EXPECT_EQ(pkg("top.proto").path, ".");
  EXPECT_EQ(pkg("top.proto").name, "top");
  EXPECT_FALSE(pkg("top.proto").Standard());
}

TEST(Registry, NamesOrderAndGoTypes) {
  CodeGeneratorRequest req = Parse(R"(
    file_to_generate: "s.proto"
    proto_file {
      name: "s.proto" package: "shop" options { go_package: "example.com/shop" }
      message_type {
        name: "Order"
        field { name: "id" number: 1 type: TYPE_STRING label: LABEL_OPTIONAL }
        nested_type { name: "Line" nested_type { name: "Detail" enum_type { name: "Flag" } } enum_type { name: "Unit" } }
        enum_type { name: "State" }
      }
      message_type { name: "Other" }
      enum_type { name: "Top" }
    }
    proto_file { name: "nopkg.proto" message_type { name: "Bare" } }
  )");
  Registry r;
  ASSERT_FALSE(r.Load(req));
  const File* f = r.FindFile("s.proto");
  std::vector<std::string> messages, enums;
  // The index is appended to the name because it restarts in each parent: Line and Detail are both
  // 0, while Other is 1 as the second top-level message.
  for (const Message* m : f->messages) messages.push_back(std::string(m->FQMN()) + "@" + std::to_string(m->index));
  for (const Enum* e : f->enums) enums.emplace_back(e->FQEN());
  // A message comes before the messages nested in it, and its whole subtree before its next
  // sibling.
  EXPECT_EQ(messages, (std::vector<std::string>{".shop.Order@0", ".shop.Order.Line@0", ".shop.Order.Line.Detail@0",
                                                ".shop.Other@1"}));
  // Enums run the other way: those of nested messages come before the enclosing message's own, and
  // the top-level enums come last.
  EXPECT_EQ(enums, (std::vector<std::string>{".shop.Order.Line.Detail.Flag", ".shop.Order.Line.Unit",
                                             ".shop.Order.State", ".shop.Top"}));
  const Message* detail = r.FindMessage(".shop.Order.Line.Detail");
  ASSERT_NE(detail, nullptr);
  // The argument is the import path of the code being generated. For the type's own package the
  // prefix is dropped; for another path the name is qualified with shop.
  EXPECT_EQ(detail->GoType("example.com/shop"), "Order_Line_Detail");
  EXPECT_EQ(detail->GoType("example.com/other"), "shop.Order_Line_Detail");
  EXPECT_EQ(r.FindEnum(".shop.Order.Line.Unit")->GoType("x"), "shop.Order_Line_Unit");
  // A file without a package gives names with a single leading dot.
  EXPECT_EQ(r.FindMessage(".Bare")->FQMN(), ".Bare");
  // Lookups by name need the leading dot.
  EXPECT_EQ(r.FindMessage("shop.Order"), nullptr);
  // A field points back to the record of the message that declares it, the same object that the
  // lookup returns.
  EXPECT_EQ(r.FindMessage(".shop.Order")->fields[0].message, r.FindMessage(".shop.Order"));
}

// A method's types resolve from the file's package outwards when protoc did
// not qualify them; a file named twice is indexed once.
TEST(Registry, ServicesAndRelativeTypes) {
  // The name M has no leading dot and must resolve within p.q. The service Empty has no methods,
  // and b.proto is present but not among the files to generate.
  CodeGeneratorRequest req = Parse(R"(
    file_to_generate: "a.proto"
    file_to_generate: "a.proto"
    proto_file {
      name: "a.proto" package: "p.q"
      message_type { name: "M" }
      service { name: "S" method { name: "Get" input_type: "M" output_type: ".p.q.M" } }
      service { name: "Empty" }
    }
    proto_file { name: "b.proto" package: "p.q" service { name: "NotGenerated" method { name: "X" input_type: ".p.q.M" output_type: ".p.q.M" } } }
  )");
  Registry r;
  ASSERT_FALSE(r.Load(req));
  const File* a = r.FindFile("a.proto");
  // One service means two things: Empty was left out because it has no methods, and naming a.proto
  // twice did not add S a second time.
  ASSERT_EQ(a->services.size(), 1u);
  const Service& s = *a->services[0];
  EXPECT_EQ(s.FQSN(), ".p.q.S");
  ASSERT_EQ(s.methods.size(), 1u);
  EXPECT_EQ(s.methods[0]->FQMN(), ".p.q.S.Get");
  EXPECT_EQ(s.methods[0]->requestType, r.FindMessage(".p.q.M"));
  // A method without an HTTP annotation is kept, just with no bindings.
  EXPECT_TRUE(s.methods[0]->bindings.empty());
  // The file can be found, but its services are skipped because no code is generated for it.
  EXPECT_TRUE(r.FindFile("b.proto")->services.empty());
}

struct BindingCase {
  std::string rule;  // HttpRule in text format
  // The full message returned by Load, or empty when the rule must be accepted.
  std::string error;
};

// Checks of the table beyond what the end-to-end fixtures show: empty
// paths, custom patterns, the order of checks within a binding.
TEST(Registry, BindingChecks) {
  // Ends inside the open braces of the HTTP option, so that each case's rule can be placed between
  // head and tail. Field g has the type of Req itself, which lets a path such as g.g.id go as deep
  // as a case needs.
  const std::string head = R"(
    file_to_generate: "a.proto"
    proto_file {
      name: "a.proto" package: "p" syntax: "proto3"
      message_type {
        name: "Req"
        field { name: "id" number: 1 type: TYPE_STRING label: LABEL_OPTIONAL }
        field { name: "ts" number: 2 type: TYPE_MESSAGE type_name: ".google.protobuf.Timestamp" label: LABEL_OPTIONAL }
        field { name: "n" number: 3 type: TYPE_MESSAGE type_name: ".google.protobuf.Int64Value" label: LABEL_OPTIONAL }
        field { name: "g" number: 4 type: TYPE_GROUP type_name: ".p.Req" label: LABEL_OPTIONAL }
      }
      service { name: "S" method { name: "M" input_type: ".p.Req" output_type: ".p.Req" options { [google.api.http] { )";
  const std::string tail = R"( } } } }
    }
    proto_file { name: "w.proto" package: "google.protobuf" message_type { name: "Int64Value" } message_type { name: "Timestamp" } }
  )";
  // A wrapper such as Int64Value may be a path parameter, while Timestamp and a group may not. A
  // group can still be walked through to a scalar, as in g.id. The path id.x fails because id is a
  // string and has nothing below it. An additional binding is held to the same rules: one without
  // a pattern fails the load even though the main rule is valid.
  const BindingCase cases[] = {
      {R"(get: "")", "No pattern specified in google.api.HttpRule: M"},
      {R"(custom { kind: "HEAD" })", "No pattern specified in google.api.HttpRule: M"},
      {R"(custom { kind: "get" path: "/v1/{id}" } body: "*")", ""},
      {R"(custom { kind: "HEAD" path: "v1" })", "invalid path template \"v1\": it must begin with \"/\""},
      {R"(get: "/v1/{n}")", ""},
      {R"(get: "/v1/{ts}")", "aggregate type TYPE_MESSAGE in parameter of S.M: ts"},
      {R"(get: "/v1/{g}")", "aggregate type TYPE_GROUP in parameter of S.M: g"},
      {R"(get: "/v1/{g.id}")", ""},
      {R"(get: "/v1/{g.g.id}/{nope}")", "no field \"nope\" found in Req"},
      {R"(post: "/v1/{id}" body: "id.x")", "not an aggregate type: id in id.x"},
      {R"(post: "/v1/x" body: "*" response_body: "*")", ""},
      {R"(post: "/v1/x" additional_bindings { body: "x" })", "No pattern specified in google.api.HttpRule: M"},
      {R"(post: "/v1/x" additional_bindings { delete: "/v1/y" body: "*" })",
       "must not set request body when http method is DELETE except allow_delete_body option is true: M"},
  };
  for (const BindingCase& c : cases) {
    CodeGeneratorRequest req = Parse(head + c.rule + tail);
    Registry r;
    std::optional<std::string> err = r.Load(req);
    // No error and an empty expected string compare as equal, so the accepted cases need no
    // branch.
    EXPECT_EQ(err.value_or(""), c.error) << c.rule;
  }
}

// Builds the same message under either syntax; an empty argument leaves out the syntax line, which
// means proto2. The path names all nine fields in declaration order, so the parameters line up
// with the expected functions by position.
pb::FileDescriptorProto Fields(const std::string& syntax) {
  return FileProto(R"(name: "a.proto" package: "p" )" + syntax + R"(
    message_type {
      name: "Req"
      field { name: "s" number: 1 type: TYPE_STRING label: LABEL_OPTIONAL }
      field { name: "u32" number: 2 type: TYPE_FIXED32 label: LABEL_OPTIONAL }
      field { name: "si64" number: 3 type: TYPE_SINT64 label: LABEL_REPEATED }
      field { name: "b" number: 4 type: TYPE_BYTES label: LABEL_OPTIONAL }
      field { name: "e" number: 5 type: TYPE_ENUM type_name: ".p.E" label: LABEL_OPTIONAL }
      field { name: "w" number: 6 type: TYPE_MESSAGE type_name: ".google.protobuf.BoolValue" label: LABEL_OPTIONAL }
      field { name: "o" number: 7 type: TYPE_DOUBLE label: LABEL_OPTIONAL oneof_index: 0 }
      field { name: "opt" number: 8 type: TYPE_FLOAT label: LABEL_OPTIONAL oneof_index: 1 proto3_optional: true }
      field { name: "ws" number: 9 type: TYPE_MESSAGE type_name: ".google.protobuf.BoolValue" label: LABEL_REPEATED }
      oneof_decl { name: "choice" }
      oneof_decl { name: "_opt" }
    }
    enum_type { name: "E" value { name: "E0" number: 0 } }
    service { name: "S" method { name: "M" input_type: ".p.Req" output_type: ".p.Req" options { [google.api.http] {
      get: "/{s}/{u32}/{si64}/{b}/{e}/{w}/{o}/{opt}/{ws}" } } } })");
}

// One conversion function per scalar type: a Slice form for repeated
// fields, a P form for fields that Go holds by pointer (proto2 scalars
// outside a oneof, proto3 optional).
TEST(Registry, ConvertFuncExpr) {
  // Only s, u32 and e differ between the two syntaxes, gaining the P form in proto2. Field o never
  // gets it because it is in a real oneof, and opt has it in both because it is marked
  // proto3_optional. Bytes and the wrapper message keep their plain form. FIXED32 and SINT64 use
  // the functions of the Go types that hold them, Uint32 and Int64.
  const std::pair<std::string, std::vector<std::string>> cases[] = {
      {R"(syntax: "proto3")",
       {"runtime.String", "runtime.Uint32", "runtime.Int64Slice", "runtime.Bytes", "runtime.Enum", "runtime.BoolValue",
        "runtime.Float64", "runtime.Float32P", "runtime.BoolValueSlice"}},
      {"",
       {"runtime.StringP", "runtime.Uint32P", "runtime.Int64Slice", "runtime.Bytes", "runtime.EnumP",
        "runtime.BoolValue", "runtime.Float64", "runtime.Float32P", "runtime.BoolValueSlice"}},
  };
  for (const auto& [syntax, want] : cases) {
    CodeGeneratorRequest req;
    req.add_file_to_generate("a.proto");
    *req.add_proto_file() = Fields(syntax);
    *req.add_proto_file() = FileProto(
        R"(name: "w.proto" package: "google.protobuf" message_type { name: "BoolValue" })");
    Registry r;
    ASSERT_FALSE(r.Load(req)) << *r.Load(req);
    const Binding& b = r.FindFile("a.proto")->services.at(0)->methods.at(0)->bindings.at(0);
    std::vector<std::string> got;
    // Template order, so got[i] belongs to the i-th variable of the path.
    for (const Parameter& p : b.pathParams) {
      std::string conv;
      EXPECT_TRUE(p.ConvertFuncExpr(conv)) << conv;
      got.push_back(conv);
    }
    EXPECT_EQ(got, want) << syntax;
    EXPECT_EQ(b.pathParams[0].IsProto2(), syntax.empty());
  }
}

// The annotation's number holding something other than a rule: the load
// fails with the type found, after a diagnostic line naming the method.
TEST(Registry, UnreadableAnnotation) {
  // The number picks the wire type written below: varint, fixed32, fixed64 or group. Varint and
  // fixed64 are both reported as uint64, and a group as the raw bytes []uint8.
  const std::pair<int, std::string> cases[] = {{0, "uint64"}, {1, "uint32"}, {2, "uint64"}, {3, "[]uint8"}};
  for (const auto& [kind, type] : cases) {
    CodeGeneratorRequest req = Parse(R"(
      file_to_generate: "a.proto"
      proto_file { name: "a.proto" package: "p" message_type { name: "M" }
        service { name: "S" method { name: "Get" input_type: ".p.M" output_type: ".p.M" options {} } } }
    )");
    // The values go in as unknown fields, because the typed extension could hold nothing but an
    // HttpRule.
    auto* unknown =
        req.mutable_proto_file(0)->mutable_service(0)->mutable_method(0)->mutable_options()->mutable_unknown_fields();
    const int number = google::api::kHttpFieldNumber;
    if (kind == 0) unknown->AddVarint(number, 7);
    if (kind == 1) unknown->AddFixed32(number, 7);
    if (kind == 2) unknown->AddFixed64(number, 7);
    if (kind == 3) unknown->AddGroup(number);
    std::vector<std::string> lines;
    Registry r;
    // The second argument receives the diagnostic lines, which are collected here instead of being
    // printed.
    std::optional<std::string> err = r.Load(req, [&](const std::string& line) { lines.push_back(line); });
    const std::string want = "extension is " + type + "; want an HttpRule";
    EXPECT_EQ(err.value_or(""), want);
    // Comparing the whole list also proves that exactly one line was written. It names the method
    // by service and method, without the package, and ends with the text that Load returns.
    EXPECT_EQ(lines, (std::vector<std::string>{"Err: registry: cannot read the google.api.http annotation of S.Get: " +
                                               want}));
  }
}

}  // namespace
}  // namespace quarn::registry
