// The HTTP annotation, naming and lookup helpers on descriptor records.
#include <google/protobuf/text_format.h>
#include <gtest/gtest.h>

#include "helpers/helpers.h"
#include "protoval/protoval.h"
#include "render.h"

namespace quarn::helpers::testing {
namespace {

namespace pb = google::protobuf;
using value::Value;

// Positions in this text are part of the fixture. ShopData takes message 2 as the order and
// service 0 for the methods, and one case expects index 0 for User. Status must stay ahead of
// STATUS, since the enum lookup test depends on which comes first. Inserting an entry ahead of
// these changes what the tests read.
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
  message_type {
    name: "Order"
    field { name: "labels" number: 1 label: LABEL_REPEATED type: TYPE_MESSAGE type_name: ".shop.Order.LabelsEntry" }
    field { name: "ts" number: 2 label: LABEL_REPEATED type: TYPE_MESSAGE type_name: ".google.protobuf.Timestamp" }
    field { name: "dur" number: 3 type: TYPE_MESSAGE type_name: ".google.protobuf.Duration" }
    field { name: "kind" number: 4 type: TYPE_ENUM type_name: ".shop.Status" }
    field { name: "extra" number: 5 label: LABEL_REPEATED type: TYPE_MESSAGE type_name: ".shop.Order.ExtraEntry" }
    field { name: "empty" number: 6 type: TYPE_MESSAGE type_name: "Empty" }
    field { name: "odd" number: 7 type: TYPE_MESSAGE type_name: ".shop.Order.OddEntry" }
    field { name: "untyped" number: 8 label: LABEL_REPEATED }
    field { name: "plain" number: 9 type: TYPE_STRING }
    nested_type {
      name: "LabelsEntry"
      field { name: "key" number: 1 type: TYPE_STRING }
      field { name: "value" number: 2 type: TYPE_STRING }
      options { map_entry: true }
    }
    nested_type {
      name: "ExtraEntry"
      field { name: "key" number: 1 }
      field { name: "value" number: 2 }
      field { name: "other" number: 3 }
    }
    nested_type { name: "Empty" }
    nested_type {
      name: "OddEntry"
      field { name: "value" number: 2 }
      field { name: "key" number: 3 }
    }
  }
  enum_type { name: "Status" value { name: "OK" number: 0 } value { name: "BAD" number: 1 } }
  enum_type { name: "STATUS" value { name: "SHOUT" number: 0 } }
  enum_type { name: "Other" value { name: "O" number: 0 } }
  enum_type { name: "Kind" value { name: "KIND_A" number: 0 } }
  enum_type { name: "Sort" value { name: "SORT_A" number: 0 } }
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

// Parsed once and kept for the life of the process, so wrapped values can point into it. The
// bracketed option names in the text resolve only if the generated code of those extensions is
// linked into the test; otherwise the parse fails.
const pb::FileDescriptorProto& Shop() {
  static const pb::FileDescriptorProto* f = [] {
    auto* p = new pb::FileDescriptorProto;
    EXPECT_TRUE(pb::TextFormat::ParseFromString(kShop, p));
    return p;
  }();
  return *f;
}

// Builds the data map that the templates of this file read. Methods go under their bare names, as
// in .Get, and the fields of Order under their names with f_ in front, as in .f_labels. Fields of
// User are not in the map; templates reach them through getMessageType. A new method or Order
// field in the text gets its key here without further code.
Value ShopData() {
  const auto& f = Shop();
  Value d = Data({{"file", protoval::Wrap(f)}});
  for (const auto& m : f.service(0).method()) d.MapSet(Value::String(m.name()), protoval::Wrap(m));
  // This is Order, the third message of the text. The map helpers need it beside the field,
  // because they look up the entry type among its nested messages.
  const auto& order = f.message_type(2);
  d.MapSet(Value::String("order"), protoval::Wrap(order));
  for (const auto& fd : order.field()) d.MapSet(Value::String("f_" + fd.name()), protoval::Wrap(fd));
  // The pointers keep the order of declaration, which decides the winner when two enum names
  // differ only in case.
  std::vector<const pb::Message*> enums;
  for (const auto& e : f.enum_type()) enums.push_back(&e);
  d.MapSet(Value::String("enums"), protoval::WrapList(pb::EnumDescriptorProto::descriptor(), enums));
  // A null that still carries its message type, unlike a missing key such as .nothing. It passes
  // the argument type check, so the helper itself has to deal with it.
  d.MapSet(Value::String("nullField"), protoval::Null(pb::FieldDescriptorProto::descriptor()));
  return d;
}

TEST(Http, VerbPathBody) {
  // For Bare and NoRule the error text is the rendered output and execution goes on, while a
  // missing argument or one of the wrong message type stops it. Bare has no options at all and
  // NoRule has options without the HTTP rule, hence the two texts. A custom rule gives its kind
  // unchanged, so "head" stays in lower case. A rule with just a body has an empty verb and path.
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
      {"{{httpVerb .nothing}}", "",
       "error calling httpVerb: runtime error: invalid memory address or nil pointer dereference"},
      {"{{httpVerb .file}}", "", "wrong type for value; expected *descriptorpb.MethodDescriptorProto"},
  };
  Value data = ShopData();
  for (const auto& c : cases) Check(c, data, "http");
}

TEST(Http, OptionRecordAndBindings) {
  // The second binding of Post sets nothing but a body and is expected to show the verb and path
  // of the binding before it: GET /v1/a/{id} with body x. The binding nested inside the first one
  // is not followed, so its Additional is null. Without a rule httpOption gives a nil that counts
  // as false in a condition, whereas httpPathsAdditionalBindings ends the execution with an error.
  const Case cases[] = {
      {"{{json (httpOption .Get)}}", R"({"Path":"/v1/items/{id}","Method":"GET","Body":"","Additional":null})"},
      {"{{with httpOption .BodyOnly}}[{{.Method}}][{{.Path}}][{{.Body}}]{{end}}", "[][][*]"},
      {"{{range (httpOption .Post).Additional}}{{.Method}} {{.Path}} [{{.Body}}] {{json .Additional}};{{end}}",
       "GET /v1/a/{id} [] null;GET /v1/a/{id} [x] null;"},
      {"{{httpPathsAdditionalBindings .Post}}", "[/v1/a/{id}]"},
      {"{{len (httpPathsAdditionalBindings .Get)}}", "0"},
      {"{{httpPathsAdditionalBindings .NoRule}}", "",
       "error calling httpPathsAdditionalBindings: proto: missing extension"},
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
  // Responses come out in key order, 200 before 404. Response 404 has no schema, so the with block
  // skips it, and the reference .other.User of response 200 finds the User of this file although
  // the package differs. A method without the option gives a nil that prints as <nil> and encodes
  // as null.
  const Case cases[] = {
      {"{{(openapiOption .Doc).Summary}}", "S"},
      {"{{range $k, $v := (openapiOption .Doc).Responses}}{{$k}}:{{$v.Description}};{{end}}", "200:ok;404:missing;"},
      {"{{range $k, $v := (openapiOption .Doc).Responses}}{{with $v.Schema}}"
       "{{(getMessageType $.file .JsonSchema.Ref).Name}}{{end}}{{end}}",
       "User"},
      {"{{json (openapiOption .Get)}} {{json (openapiOption .Bare)}}", "null null"},
      {"{{openapiOption .Bare}}", "<nil>"},
      // The result's type, declared before the options' descriptors exist,
      // is the one their descriptors give.
      {"{{printf \"%T %T\" (openapiOption .Bare) (openapiOption .Doc)}}", "*options.Operation *options.Operation"},
  };
  Value data = ShopData();
  for (const auto& c : cases) Check(c, data, "openapi");
}

TEST(Lookups, GetMessageTypeWithoutRegistry) {
  // The package part of a name need not match: .shop.User, .elsewhere.User and User find the same
  // message. Case does matter, and nested messages such as Line are not found, with or without
  // their parent's name. No registry is set up here, so the result has no file and no field list,
  // and getProtoFile gives nil. Reading a member of a nil result fails the execution.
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
  // A variable counts when it names a field by its proto name or its JSON name, so user_id and
  // userId both match. The profile field is a message and does not count, while a field with no
  // type set does. A variable with a pattern after an equals sign does not match. A nil message is
  // an error, not false.
  const Case cases[] = {
      {"{{urlHasVarsFromMessage \"/v1/users/{user_id}\" (getMessageType .file \"User\")}}", "true"},
      {"{{urlHasVarsFromMessage \"/v1/users/{userId}\" (getMessageType .file \"User\")}}", "true"},
      {"{{urlHasVarsFromMessage \"/v1/{profile}\" (getMessageType .file \"User\")}}", "false"},
      {"{{urlHasVarsFromMessage \"/v1/{untyped}\" (getMessageType .file \"User\")}}", "true"},
      {"{{urlHasVarsFromMessage \"/v1/{user_id=shelves/*}\" (getMessageType .file \"User\")}}", "false"},
      {"{{urlHasVarsFromMessage \"/v1/{x}\" (getMessageType .file \"Nope\")}}", "",
       "error calling urlHasVarsFromMessage"},
  };
  Value data = ShopData();
  for (const auto& c : cases) Check(c, data, "urlHasVars");
}

TEST(Lookups, FieldClassification) {
  // isFieldMap judges the nested type by its shape, not by the map_entry option: LabelsEntry has
  // key then value and passes, ExtraEntry has a third field and fails, OddEntry has the two in
  // reverse and fails, and Empty has no fields and passes. The key and value readers go by field
  // name and do not ask isFieldMap first, so OddEntry still gives its key, number 3. A field
  // marked repeated but without a type counts as not repeated.
  const Case cases[] = {
      {"{{isFieldMessage .f_labels}} {{isFieldMessage .f_kind}} {{isFieldMessage .f_untyped}}", "true false false"},
      {"{{isFieldMessageTimeStamp .f_ts}} {{isFieldMessageTimeStamp .f_dur}} {{isFieldMessageTimeStamp .f_kind}}",
       "true false false"},
      {"{{isFieldRepeated .f_labels}} {{isFieldRepeated .f_plain}} {{isFieldRepeated .f_untyped}}", "true false false"},
      {"{{isFieldRepeated .nullField}}", "false"},
      {"{{isFieldMessage .nullField}}", "", "error calling isFieldMessage: runtime error"},
      {"{{isFieldMap .f_labels .order}} {{isFieldMap .f_extra .order}} {{isFieldMap .f_empty .order}}",
       "true false true"},
      {"{{isFieldMap .f_odd .order}} {{isFieldMap .f_plain .order}} {{isFieldMap .f_kind .order}}",
       "false false false"},
      {"{{(fieldMapKeyType .f_labels .order).Name}}={{(fieldMapValueType .f_labels .order).Name}}", "key=value"},
      {"{{(fieldMapKeyType .f_odd .order).Number}}", "3"},
      {"{{fieldMapKeyType .f_plain .order}} {{fieldMapValueType .f_empty .order}}", "<nil> <nil>"},
  };
  Value data = ShopData();
  for (const auto& c : cases) Check(c, data, "fields");
}

TEST(Lookups, GetEnumValue) {
  // The first enum whose whole name matches without regard to case wins, even over a later exact
  // match: STATUS gives the values of Status, not SHOUT. Kin does not match Kind. A C++ hex escape
  // takes in every hex digit that follows, so a name that goes on with a letter from a to f after
  // the escaped bytes needs its literal split in two.
  const Case cases[] = {
      {"{{range getEnumValue .enums \"STATUS\"}}{{.Name}};{{end}}", "OK;BAD;"},
      {"{{range getEnumValue .enums \"other\"}}{{.Name}};{{end}}", "O;"},
      {"{{len (getEnumValue .enums \"missing\")}}", "0"},
      // Simple case folding: the Kelvin sign folds with K and the long s
      // with s; the dotless ı and the dotted İ fold with neither i.
      {"{{range getEnumValue .enums \"\xe2\x84\xaaIND\"}}{{.Name}};{{end}}", "KIND_A;"},
      {"{{range getEnumValue .enums \"\xc5\xbfort\"}}{{.Name}};{{end}}", "SORT_A;"},
      {"{{len (getEnumValue .enums \"K\xc4\xb1nd\")}} {{len (getEnumValue .enums \"K\xc4\xb0nd\")}}", "0 0"},
      {"{{len (getEnumValue .enums \"kInD\")}} {{len (getEnumValue .enums \"Kin\")}}", "1 0"},
  };
  Value data = ShopData();
  for (const auto& c : cases) Check(c, data, "getEnumValue");
}

TEST(General, StringOfTextOperations) {
  // The helper accepts values that have a String method: a message gives its one-line text form
  // and an enum value its name. Plain text has no such method, so passing it is a type error and
  // not a copy of the text.
  const Case cases[] = {
      {"{{string .f_plain}}", R"(name:"plain" number:9 type:TYPE_STRING)"},
      {"{{string .f_kind.Type}}", "TYPE_ENUM"},
      {"{{string \"abc\"}}", "", "wrong type for value; expected interface { String() string }; got string"},
  };
  Value data = ShopData();
  for (const auto& c : cases) Check(c, data, "string");
}

TEST(Naming, GoPackageOfTheFile) {
  // goPkg returns the option whole, including the part after the semicolon, and goPkgLastElement
  // cuts after the last slash. The third case shows how a template gets the bare package name:
  // v1;shopv1 splits into v1 and shopv1, and last picks shopv1.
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
