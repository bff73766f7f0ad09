// The HTTP annotation, naming and lookup helpers on descriptor records.
#include <google/protobuf/text_format.h>
#include <gtest/gtest.h>

#include "helpers/helpers.h"
#include "render.h"
#include "protoval/protoval.h"

namespace quarn::helpers::testing {
namespace {

namespace pb = google::protobuf;
using value::Value;

constexpr const char* kShop = R"pb(
  name: "shop.proto"
  package: "shop"
  options { go_package: "example.org/shop/v1;shopv1" }
  message_type {
    name: "User"
    field { name: "user_id" json_name: "userId" number: 1 type: TYPE_STRING }
    field { name: "profile" json_name: "profile" number: 2 type: TYPE_MESSAGE type_name: ".shop.Profile" }
    field { name: "untyped" json_name: "untyped" number: 3 }
    nested_type { name: "Line" }
  }
  message_type { name: "Profile" }
  service {
    name: "Shop"
    method { name: "Get" options { [google.api.http] { get: "/v1/items/{id}" } } }
    method { name: "Put" options { [google.api.http] { put: "/v1/p" body: "*" } } }
    method { name: "Post" options { [google.api.http] {
      post: "/v1/a"
      additional_bindings { get: "/v1/a/{id}" additional_bindings { put: "/nested" } }
      additional_bindings { body: "x" }
    } } }
    method { name: "Delete" options { [google.api.http] { delete: "/v1/d" } } }
    method { name: "Patch" options { [google.api.http] { patch: "/v1/x" } } }
    method { name: "Head" options { [google.api.http] { custom { kind: "HEAD" path: "/v1/ping" } } } }
    method { name: "Low" options { [google.api.http] { custom { kind: "head" path: "/v1/low" } } } }
    method { name: "BodyOnly" options { [google.api.http] { body: "*" } } }
    method { name: "Bare" }
    method { name: "NoRule" options { deprecated: true } }
    method { name: "Doc" options {
      [grpc.gateway.protoc_gen_openapiv2.options.openapiv2_operation] {
        summary: "S"
        responses { key: "200" value { description: "ok" schema { json_schema { ref: ".other.User" } } } }
        responses { key: "404" value { description: "missing" } }
      }
    } }
  }
)pb";

const pb::FileDescriptorProto& Shop() {
  static const pb::FileDescriptorProto* f = [] {
    auto* p = new pb::FileDescriptorProto;
    EXPECT_TRUE(pb::TextFormat::ParseFromString(kShop, p));
    return p;
  }();
  return *f;
}

Value ShopData() {
  const auto& f = Shop();
  Value d = Data({{"file", protoval::Wrap(f)}});
  for (const auto& m : f.service(0).method()) d.MapSet(Value::String(m.name()), protoval::Wrap(m));
  return d;
}

TEST(Http, VerbPathBody) {
  const Case cases[] = {
      {"{{httpVerb .Get}} {{httpPath .Get}} [{{httpBody .Get}}]", "GET /v1/items/{id} []"},
      {"{{httpVerb .Put}} {{httpPath .Put}} [{{httpBody .Put}}]", "PUT /v1/p [*]"},
      {"{{httpVerb .Post}} {{httpPath .Post}}", "POST /v1/a"},
      {"{{httpVerb .Delete}} {{httpPath .Delete}}", "DELETE /v1/d"},
      {"{{httpVerb .Patch}} {{httpPath .Patch}}", "PATCH /v1/x"},
      {"{{httpVerb .Head}} {{httpPath .Head}}", "HEAD /v1/ping"},
      {"{{httpVerb .Low}}", "head"},
      {"[{{httpVerb .BodyOnly}}][{{httpPath .BodyOnly}}][{{httpBody .BodyOnly}}]", "[][][*]"},
      {"{{httpVerb .Bare}}|{{httpPath .Bare}}|{{httpBody .Bare}}",
       "proto: not an extendable proto.Message|proto: not an extendable proto.Message|"
       "proto: not an extendable proto.Message"},
      {"{{httpVerb .NoRule}}|{{httpBody .NoRule}}", "proto: missing extension|proto: missing extension"},
      {"{{.Get | httpVerb}}", "GET"},
      {"{{httpVerb .nothing}}", "", "error calling httpVerb: runtime error: invalid memory address or nil pointer dereference"},
      {"{{httpVerb .file}}", "", "wrong type for value; expected *descriptorpb.MethodDescriptorProto"},
  };
  Value data = ShopData();
  for (const auto& c : cases) Check(c, data, "http");
}

TEST(Http, OptionRecordAndBindings) {
  const Case cases[] = {
      {"{{json (httpOption .Get)}}", R"({"Path":"/v1/items/{id}","Method":"GET","Body":"","Additional":null})"},
      {"{{with httpOption .BodyOnly}}[{{.Method}}][{{.Path}}][{{.Body}}]{{end}}", "[][][*]"},
      {"{{range (httpOption .Post).Additional}}{{.Method}} {{.Path}} [{{.Body}}] {{json .Additional}};{{end}}",
       "GET /v1/a/{id} [] null;GET /v1/a/{id} [x] null;"},
      {"{{httpPathsAdditionalBindings .Post}}", "[/v1/a/{id}]"},
      {"{{len (httpPathsAdditionalBindings .Get)}}", "0"},
      {"{{httpPathsAdditionalBindings .NoRule}}", "", "error calling httpPathsAdditionalBindings: proto: missing extension"},
      {"{{httpPathsAdditionalBindings .Bare}}", "",
       "error calling httpPathsAdditionalBindings: proto: not an extendable proto.Message"},
      {"{{json (httpOption .Bare)}} {{json (httpOption .NoRule)}} {{httpOption .NoRule}}", "null null <nil>"},
      {"{{contains (json (httpOption .NoRule)) \"null\"}} {{contains (json (httpOption .Get)) \"null\"}}",
       "true false"},
      {"{{if httpOption .NoRule}}yes{{else}}no{{end}}", "no"},
  };
  Value data = ShopData();
  for (const auto& c : cases) Check(c, data, "httpOption");
}

TEST(Http, OpenapiOption) {
  const Case cases[] = {
      {"{{(openapiOption .Doc).Summary}}", "S"},
      {"{{range $k, $v := (openapiOption .Doc).Responses}}{{$k}}:{{$v.Description}};{{end}}",
       "200:ok;404:missing;"},
      {"{{range $k, $v := (openapiOption .Doc).Responses}}{{with $v.Schema}}"
       "{{(getMessageType $.file .JsonSchema.Ref).Name}}{{end}}{{end}}",
       "User"},
      {"{{json (openapiOption .Get)}} {{json (openapiOption .Bare)}}", "null null"},
      {"{{openapiOption .Bare}}", "<nil>"},
  };
  Value data = ShopData();
  for (const auto& c : cases) Check(c, data, "openapi");
}

TEST(Lookups, GetMessageTypeWithoutRegistry) {
  const Case cases[] = {
      {"{{(getMessageType .file \".shop.User\").Name}}", "User"},
      {"{{(getMessageType .file \".elsewhere.User\").Name}}", "User"},
      {"{{(getMessageType .file \"User\").GetName}}", "User"},
      {"{{with getMessageType .file \"User\"}}{{.DescriptorProto.Name}} {{.Index}} {{.File}} {{len .Fields}}{{end}}",
       "User 0 <nil> 0"},
      {"{{getMessageType .file \"Line\"}} {{getMessageType .file \"User.Line\"}}", "<nil> <nil>"},
      {"{{getMessageType .file \"user\"}}", "<nil>"},
      {"{{(getMessageType .file \"Nope\").Name}}", "", "nil pointer evaluating"},
      {"{{getProtoFile \"shop.proto\"}}", "<nil>"},
  };
  Value data = ShopData();
  for (const auto& c : cases) Check(c, data, "getMessageType");
}

TEST(Lookups, UrlHasVarsFromMessage) {
  const Case cases[] = {
      {"{{urlHasVarsFromMessage \"/v1/users/{user_id}\" (getMessageType .file \"User\")}}", "true"},
      {"{{urlHasVarsFromMessage \"/v1/users/{userId}\" (getMessageType .file \"User\")}}", "true"},
      {"{{urlHasVarsFromMessage \"/v1/{profile}\" (getMessageType .file \"User\")}}", "false"},
      {"{{urlHasVarsFromMessage \"/v1/{untyped}\" (getMessageType .file \"User\")}}", "true"},
      {"{{urlHasVarsFromMessage \"/v1/{user_id=shelves/*}\" (getMessageType .file \"User\")}}", "false"},
      {"{{urlHasVarsFromMessage \"/v1/{x}\" (getMessageType .file \"Nope\")}}", "", "error calling urlHasVarsFromMessage"},
  };
  Value data = ShopData();
  for (const auto& c : cases) Check(c, data, "urlHasVars");
}

TEST(Naming, GoPackageOfTheFile) {
  const Case cases[] = {
      {"{{goPkg .file}}", "example.org/shop/v1;shopv1"},
      {"{{goPkgLastElement .file}}", "v1;shopv1"},
      {"{{goPkgLastElement .file | splitArray \";\" | last | replace \".\" \"_\"}}", "shopv1"},
      {"{{goPkg .Get}}", "", "wrong type for value; expected *descriptorpb.FileDescriptorProto"},
  };
  Value data = ShopData();
  for (const auto& c : cases) Check(c, data, "goPkg");
}

}  // namespace
}  // namespace quarn::helpers::testing
