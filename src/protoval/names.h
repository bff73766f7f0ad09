// Go names of proto declarations, formed the way protoc-gen-go forms them.
// Needs the descriptors and nothing of the value model: the build-time table
// generator (tools/protoval-tables) uses these too.
#pragma once

#include <google/protobuf/descriptor.h>

#include <string>
#include <string_view>
#include <vector>

namespace quarn::protoval {

// Whether `s` is one of Go's keywords.
bool IsGoKeyword(std::string_view s);

// Go identifier from an arbitrary text: every byte that cannot be part of an
// identifier becomes '_', and a leading '_' keeps keywords and names that do
// not start with a letter valid ("1api" -> "_1api", "type" -> "_type").
std::string GoSanitized(std::string_view s);

// The Go identifier protoc-gen-go forms from a proto name: "input_type" ->
// "InputType", "foo_1bar" -> "Foo_1Bar", "Outer.Inner" -> "Outer_Inner".
std::string GoCamelCase(std::string_view protoName);

// The Go package name of a proto file: the part after ';' of go_package, else
// the last element of its import path ("descriptorpb", "annotations").
std::string GoPackageName(const google::protobuf::FileDescriptor* file);

// Qualified Go type names: "descriptorpb.FieldDescriptorProto",
// "descriptorpb.FieldDescriptorProto_Type".
std::string GoTypeName(const google::protobuf::Descriptor* message);
std::string GoTypeName(const google::protobuf::EnumDescriptor* enumType);

// The Go field names of a message in declaration order, made unique against
// the generated methods and each other as protoc-gen-go does. oneofName is
// the Go name of the field's (real) oneof, empty otherwise.
struct GoFieldName {
  const google::protobuf::FieldDescriptor* field = nullptr;
  std::string name;
  std::string oneofName;
};
std::vector<GoFieldName> GoFieldNames(const google::protobuf::Descriptor* message);

}  // namespace quarn::protoval
