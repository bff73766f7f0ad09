// Go names of proto declarations.
#include <google/protobuf/compiler/plugin.pb.h>
#include <google/protobuf/descriptor.pb.h>
#include <gtest/gtest.h>

#include "fixture.h"
#include "protoval/protoval.h"

namespace quarn::protoval {
namespace {

// A leading underscore becomes X. An underscore before a lowercase letter goes and that letter is
// capitalised; before anything else it stays. A dot also goes before a lowercase letter but turns
// into an underscore otherwise, so one.two gives OneTwo and one.Two gives One_Two. In
// double__underscore the first underscore precedes another underscore and stays, while the second
// precedes u and goes. A letter after a digit starts a new word, as in Go2Proto.
TEST(GoCamelCase, FormsGoIdentifiers) {
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      {"", ""},
      {"name", "Name"},
      {"input_type", "InputType"},
      {"proto3_optional", "Proto3Optional"},
      {"json_name", "JsonName"},
      {"_my_field_name_2", "XMyFieldName_2"},
      {"Something_Capped", "Something_Capped"},
      {"my_Name", "My_Name"},
      {"_", "X"},
      {"_a_", "XA_"},
      {"one.two", "OneTwo"},
      {"one.Two", "One_Two"},
      {"one_two.Three_four", "OneTwo_ThreeFour"},
      {"_one._two", "XOne_XTwo"},
      {"SCREAMING_SNAKE_CASE", "SCREAMING_SNAKE_CASE"},
      {"double__underscore", "Double_Underscore"},
      {"camelCase", "CamelCase"},
      {"go2proto", "Go2Proto"},
      {"foo_1bar", "Foo_1Bar"},
      {"x\xe4\xb8\x96", "X\xe4\xb8\x96"},
  };
  // The check is non-fatal and prints the input, so a failing row is identified and the later rows
  // still run.
  for (const auto& c : cases) EXPECT_EQ(GoCamelCase(c.in), c.want) << c.in;
}

// The qualifier follows the Go package of the declaring file, not its proto package
// google.protobuf. A nested message or enum joins its outer message's name with an underscore.
TEST(GoTypeName, QualifiesByGoPackage) {
  using namespace google::protobuf;
  struct Case {
    // Holds the finished name because the rows call GoTypeName with both message and enum
    // descriptors, which share no argument type.
    std::string got;
    const char* want;
  } cases[] = {
      {GoTypeName(FileDescriptorProto::descriptor()), "descriptorpb.FileDescriptorProto"},
      {GoTypeName(DescriptorProto::ExtensionRange::descriptor()), "descriptorpb.DescriptorProto_ExtensionRange"},
      {GoTypeName(FieldDescriptorProto_Type_descriptor()), "descriptorpb.FieldDescriptorProto_Type"},
      {GoTypeName(compiler::CodeGeneratorRequest::descriptor()), "pluginpb.CodeGeneratorRequest"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

// The name after the semicolon in go_package wins, then the last element of its path, then the
// last part of the proto package, and finally the file's base name. The result must be a usable Go
// identifier: my-pkg becomes my_pkg, and the keyword type gets a leading underscore.
TEST(GoPackageName, FromGoPackageOrProtoPackage) {
  struct Case {
    const char* fileText;
    const char* want;
  } cases[] = {
      {R"(name:"a.proto" options:{go_package:"example.com/x/annotations;annotations"})", "annotations"},
      {R"(name:"a.proto" options:{go_package:"example.com/x/v2/options"})", "options"},
      {R"(name:"a.proto" options:{go_package:"example.com/my-pkg"})", "my_pkg"},
      {R"(name:"a.proto" options:{go_package:"example.com/type"})", "_type"},
      {R"(name:"a.proto" package:"acme.billing")", "billing"},
      {R"(name:"dir/greeter.proto")", "greeter"},
  };
  for (const auto& c : cases) {
    // Five rows reuse the name a.proto with different contents, so each row builds its file in a
    // fresh pool.
    fixture::Pool pool;
    const auto* file = pool.Add(c.fileText);
    ASSERT_NE(file, nullptr) << c.fileText;
    EXPECT_EQ(GoPackageName(file), c.want) << c.fileText;
  }
}

// A trailing underscore resolves a clash. The field descriptor would collide with the generated
// method Descriptor, and get_name would collide with GetName, the getter of the field name.
TEST(GoFieldNames, AvoidGeneratedMethodsAndGetters) {
  fixture::Pool pool;
  const auto* file = pool.Add(R"(
    name:"n.proto" package:"n" syntax:"proto3"
    message_type:{name:"M"
      field:{name:"descriptor" number:1 type:TYPE_STRING label:LABEL_OPTIONAL json_name:"descriptor"}
      field:{name:"name" number:2 type:TYPE_STRING label:LABEL_OPTIONAL json_name:"name"}
      field:{name:"get_name" number:3 type:TYPE_STRING label:LABEL_OPTIONAL json_name:"getName"}
      field:{name:"get" number:4 type:TYPE_STRING label:LABEL_OPTIONAL oneof_index:0 json_name:"get"}
      field:{name:"post" number:5 type:TYPE_STRING label:LABEL_OPTIONAL oneof_index:0 json_name:"post"}
      oneof_decl:{name:"pattern"}
    })");
  ASSERT_NE(file, nullptr);
  auto names = GoFieldNames(file->FindMessageTypeByName("M"));
  struct Want {
    const char* name;
    // The camel-cased name of the enclosing oneof, or empty for a field outside one.
    const char* oneof;
  } want[] = {{"Descriptor_", ""}, {"Name", ""}, {"GetName_", ""}, {"Get", "Pattern"}, {"Post", "Pattern"}};
  // Fatal on a mismatch, because the loop uses positions in names to index want.
  ASSERT_EQ(names.size(), std::size(want));
  for (size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(names[i].name, want[i].name) << i;
    EXPECT_EQ(names[i].oneofName, want[i].oneof) << i;
  }
}

}  // namespace
}  // namespace quarn::protoval
