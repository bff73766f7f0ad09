// Protocol-buffers messages as template records. One generic bridge over the
// protobuf reflection API gives every message type (by its Descriptor) a
// record type named as Go's generated code names it, with Go-style field
// names, Get accessors, a String operation and JSON under the proto names.
#pragma once

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>

#include <string>
#include <string_view>
#include <vector>

namespace quarn::protoval {

// ---- Go names ----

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

// ---- Text form ----

// The text format on one line, as Go's generated String() prints it:
// `name:"a.proto" options:{go_package:"x"}`. Fields in declaration order,
// extensions (as [full.name]) after them, unknown fields last.
std::string CompactText(const google::protobuf::Message& message);

}  // namespace quarn::protoval
