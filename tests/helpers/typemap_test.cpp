/*
 * Checks how protobuf field types are spelled in Go, Rust, C++, Haskell and JavaScript. Fields and
 * files are parsed from text format and passed to the mapping functions with a package name, a
 * file descriptor or neither. Later tests cover zero values, reserved words and fields that lack
 * what a mapping needs, which must throw value::Abort. The last test calls some of the same
 * functions through templates, where a failure must come back as error text.
 */
#include "helpers/typemap.h"

#include <google/protobuf/text_format.h>
#include <gtest/gtest.h>

#include "protoval/protoval.h"
#include "render.h"
#include "value/value.h"

namespace quarn::helpers {
namespace {

Field F(const std::string& text) {
  // Fields left out of the text stay unset, and the abort cases depend on that to build a field
  // without a type or label.
  Field f;
  EXPECT_TRUE(google::protobuf::TextFormat::ParseFromString(text, &f)) << text;
  return f;
}

File FileOf(const std::string& text) {
  File f;
  EXPECT_TRUE(google::protobuf::TextFormat::ParseFromString(text, &f)) << text;
  return f;
}

constexpr const char* kMsg = "type: TYPE_MESSAGE label: LABEL_OPTIONAL type_name: '.shop.Order'";
constexpr const char* kMsgRep = "type: TYPE_MESSAGE label: LABEL_REPEATED type_name: '.shop.Order'";
constexpr const char* kEnum = "type: TYPE_ENUM label: LABEL_OPTIONAL type_name: '.shop.Color'";
constexpr const char* kEnumRep = "type: TYPE_ENUM label: LABEL_REPEATED type_name: '.shop.Color'";
constexpr const char* kTs = "type: TYPE_MESSAGE label: LABEL_OPTIONAL type_name: '.google.protobuf.Timestamp'";
constexpr const char* kTsRep = "type: TYPE_MESSAGE label: LABEL_REPEATED type_name: '.google.protobuf.Timestamp'";

TEST(TypeMap, Go) {
  struct Case {
    std::string pkg, field, want;
  };
  // The package argument replaces the one in the type name, so api with .shop.Order gives
  // *api.Order. A repeated message becomes a slice, but a repeated enum gives the same pointer as
  // a single one. Bytes are byte when optional and []byte when repeated.
  const Case cases[] = {
      {"", kMsg, "*Order"},
      {"api", kMsg, "*api.Order"},
      {"api", kMsgRep, "[]*api.Order"},
      {"shop", kEnum, "*shop.Color"},
      {"shop", kEnumRep, "*shop.Color"},
      {"", "type: TYPE_SINT32 label: LABEL_OPTIONAL", "interface{}"},
      {"", "type: TYPE_FIXED64 label: LABEL_REPEATED", "interface{}"},
      {"", "type: TYPE_SINT32", "interface{}"},  // fall-through reads no label
      {"", "type: TYPE_BYTES label: LABEL_OPTIONAL", "byte"},
      {"", "type: TYPE_BYTES label: LABEL_REPEATED", "[]byte"},
      {"", "type: TYPE_DOUBLE label: LABEL_REPEATED", "[]float64"},
      {"", "type: TYPE_UINT32 label: LABEL_OPTIONAL", "uint32"},
  };
  for (const auto& c : cases) EXPECT_EQ(GoType(c.pkg, F(c.field)), c.want) << c.field;
  // Here the package comes from the type name itself; Timestamp is a special case that gives
  // timestamp, where Any gives google.
  EXPECT_EQ(GoTypeWithPackage(F(kTs)), "*timestamp.Timestamp");
  EXPECT_EQ(GoTypeWithPackage(F("type: TYPE_MESSAGE label: LABEL_OPTIONAL type_name: '.google.protobuf.Any'")),
            "*google.Any");
  EXPECT_EQ(GoTypeWithPackage(F("type: TYPE_STRING label: LABEL_OPTIONAL")), "string");
}

TEST(TypeMap, GoWithGoPackage) {
  struct Case {
    std::string file, field, want;
  };
  // The go_package part after the semicolon is used when there is one, else the whole path. For
  // repeated messages and enums, as many leading parts are dropped from the type name as the
  // package has: .google.protobuf.Timestamp under shop leaves protobuf_Timestamp, under shop.api
  // it leaves Timestamp. The parts are counted, not compared, so .other.Thing under shop.api
  // leaves nothing after p.
  const Case cases[] = {
      {"package: 'shop' options { go_package: 'internal/shop' }", kMsg, "*internal/shop.Order"},
      {"package: 'shop' options { go_package: 'internal/shop;shoppb' }", kMsgRep, "[]*shoppb.Order"},
      {"package: 'shop'", kTs, "*timestamp.Timestamp"},
      {"package: 'shop'", kTsRep, "[]*timestamp.protobuf_Timestamp"},
      {"package: 'shop.api'", kTsRep, "[]*timestamp.Timestamp"},
      {"package: 'shop' options { go_package: 'internal/shop;shoppb' }",
       "type: TYPE_ENUM label: LABEL_OPTIONAL type_name: '.shop.Order.Status'", "*shoppb.Order_Status"},
      {"package: 'shop' options { go_package: 'internal/shop;shoppb' }",
       "type: TYPE_ENUM label: LABEL_REPEATED type_name: '.shop.Order.Status'", "*shoppb.Order_Status"},
      {"package: 'shop.api' options { go_package: 'x;p' }",
       "type: TYPE_MESSAGE label: LABEL_REPEATED type_name: '.other.Thing'", "[]*p."},
      {"package: 'shop.api' options { go_package: 'x;p' }",
       "type: TYPE_MESSAGE label: LABEL_REPEATED type_name: '.shop.api.Order.Line'", "[]*p.Order_Line"},
      {"", "type: TYPE_INT64 label: LABEL_OPTIONAL", "int64"},
  };
  for (const auto& c : cases) EXPECT_EQ(GoTypeWithGoPackage(FileOf(c.file), F(c.field)), c.want) << c.field;
  // A named type needs go_package; a repeated message or an enum the package.
  EXPECT_THROW(GoTypeWithGoPackage(FileOf("package: 'shop'"), F(kMsg)), value::Abort);
  EXPECT_THROW(GoTypeWithGoPackage(FileOf("options { go_package: 'x' }"), F(kEnum)), value::Abort);
}

TEST(TypeMap, OtherLanguages) {
  EXPECT_EQ(RustType("", F("type: TYPE_SFIXED64 label: LABEL_REPEATED")), "Vec<?\?\?>");
  EXPECT_EQ(RustType("shop", F(kMsgRep)), "Vec<shop.Order>");
  // An enum joins package and name with no dot, unlike the message above.
  EXPECT_EQ(RustType("shop", F(kEnum)), "shopColor");
  EXPECT_EQ(RustTypeWithPackage(F(kTs)), "timestamp.Timestamp");
  EXPECT_EQ(CppType("", F("type: TYPE_STRING label: LABEL_REPEATED")), "std::vector<std::string>");
  EXPECT_EQ(CppType("", F("type: TYPE_GROUP label: LABEL_REPEATED")), "std::vector<?\?\?>");
  EXPECT_EQ(CppType("shop", F(kEnumRep)), "std::vector<shopColor>");
  EXPECT_EQ(CppTypeWithPackage(F(kMsg)), "shop.Order");
  EXPECT_EQ(HaskellType("shop", F(kEnumRep)), HaskellType("shop", F(kEnum)));
  EXPECT_EQ(HaskellType("shop", F(kEnum)), "shopColor");
  EXPECT_EQ(HaskellType("shop", F(kMsgRep)), "[shop.Order]");
  EXPECT_EQ(HaskellType("", F("type: TYPE_UINT64 label: LABEL_REPEATED")), "[Word]");
  EXPECT_EQ(HaskellType("", F("type: TYPE_FIXED32")), "Generic");
  // JsType takes a pointer, so the field needs a name; the address of a temporary cannot be taken.
  Field js = F(kMsgRep);
  EXPECT_EQ(JsType(&js), "Array<shop$Order>");
  Field group = F("type: TYPE_GROUP");
  EXPECT_EQ(JsType(&group), "any");
  Field sint = F("type: TYPE_SINT64 label: LABEL_REPEATED");
  EXPECT_EQ(JsType(&sint), "Array<number>");
  EXPECT_EQ(NamespacedFlowType("..shop.Order.Line"), "shop$Order$Line");
}

TEST(TypeMap, GoZeroValue) {
  // The repeated bool gives nil, as fits a slice, and single bytes give 0 to match the byte type
  // that GoType returns.
  const std::pair<std::string, std::string> cases[] = {
      {"type: TYPE_BOOL label: LABEL_REPEATED", "nil"},
      {"type: TYPE_BYTES label: LABEL_OPTIONAL", "0"},
      {kEnum, "nil"},
      {"type: TYPE_FLOAT label: LABEL_OPTIONAL", "0.0"},
      {"type: TYPE_STRING label: LABEL_OPTIONAL", "\"\""},
      {"type: TYPE_BOOL label: LABEL_OPTIONAL", "false"},
      {"type: TYPE_SINT32 label: LABEL_OPTIONAL", "nil"},
  };
  for (const auto& [field, want] : cases) EXPECT_EQ(GoZeroValue(F(field)), want) << field;
}

TEST(TypeMap, MissingValuesAbort) {
  const char* cases[] = {"label: LABEL_OPTIONAL", "type: TYPE_STRING", "type: TYPE_MESSAGE label: LABEL_OPTIONAL"};
  for (const char* field : cases) EXPECT_THROW(GoType("", F(field)), value::Abort) << field;
  EXPECT_THROW(GoZeroValue(F("type: TYPE_STRING")), value::Abort);
}

TEST(TypeMap, JsSuffixReserved) {
  // A keyword matches only in lower case and with no letter beside it. A digit or underscore ends
  // it, so for1 becomes for_1 and x_new becomes x_new_, while newer and renew stay as they are.
  const std::pair<std::string, std::string> cases[] = {
      {"new", "new_"},
      {"renew", "renew"},
      {"newer", "newer"},
      {"New", "New"},
      {"x_new", "x_new_"},
      {"for1", "for_1"},
      {"if in", "if_ in"},
      {"class.this.var", "class_.this.var_"},
      {"instanceof", "instanceof_"},
      {"", ""},
      {"plain", "plain"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(JsSuffixReservedKeyword(in), want) << in;
}

TEST(TypeMap, ThroughTemplates) {
  // Static storage keeps the field alive longer than the value wrapped around it.
  static const Field field = F(kMsgRep);
  value::Value data = testing::Data({{"f", protoval::Wrap(field)}});
  // The last row names a missing key, so the failure inside goType must come out as an error;
  // Check looks for this text anywhere in the message.
  const testing::Case cases[] = {
      {R"({{goType "api" .f}} {{rustType "" .f}} {{jsType .f}} {{goZeroValue .f}})",
       "[]*api.Order Vec<Order> Array<shop$Order> nil"},
      {R"({{jsSuffixReserved "new"}} {{namespacedFlowType ".a.b"}})", "new_ a$b"},
      {R"({{goType "" .nothing}})", "",
       "error calling goType: runtime error: invalid memory address or nil pointer dereference"},
  };
  for (const auto& c : cases) testing::Check(c, data, "typemap");
}

}  // namespace
}  // namespace quarn::helpers
