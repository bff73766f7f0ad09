// Protocol-buffers messages as template records. One generic bridge over the
// protobuf reflection API gives every message type (by its Descriptor) a
// record type named as Go's generated code names it, with Go-style field
// names, Get accessors, a String operation and JSON under the proto names.
#pragma once

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <typeinfo>
#include <vector>

#include "protoval/names.h"
#include "value/value.h"

namespace quarn::protoval {

// ---- Records ----
//
// How a message looks to templates:
// - its value is a reference *pkg.Msg to a record pkg.Msg that reads the
//   wrapped message on every field access (nothing is copied);
// - fields by their Go names; JSON keys are the proto field names, every
//   field omitted when empty;
// - scalars with presence (proto2, proto3 optional): *T, null when unset;
//   proto3 plain scalars: T; bytes: []byte; messages: *T, null when unset;
//   repeated: []T (null when empty); maps: map[K]V (null when empty);
//   enums: a named int32 type printing the enumerator's name;
// - a oneof: an interface field named after it, holding *Msg_Member (a
//   record with the one field Member) or nothing;
// - methods Get<Field> (also per oneof member, and Get<Oneof>) that work on
//   a null reference and give the default, and String (the text format).
// Extensions are not fields; read them through protobuf reflection.
//
// Types are built once per Descriptor and shared by all threads; they are
// never freed, so a Descriptor must live for the process (the generated
// pool, or a pool that is never destroyed). The types of descriptor.proto's
// messages come from tables made at build time (tables.h) and need no
// descriptor until one is asked for (DescriptorOf, the text form). A message must outlive every
// value made from it, unless it is handed over by shared_ptr.

// The pointer type *pkg.Msg, the record type pkg.Msg and the enum type.
const value::Type* TypeOf(const google::protobuf::Descriptor* message);
const value::Type* RecordTypeOf(const google::protobuf::Descriptor* message);
// TypeOf(descriptor()) for the generated class `cls`; for a message of
// descriptor.proto without building any descriptor (its type comes from
// tables made at build time, and is TypeOf(descriptor()) once that is built).
const value::Type* TypeOfClass(const std::type_info& cls, const google::protobuf::Descriptor* (*descriptor)());
// The same for a generated message M: TypeOf<pb::FileDescriptorProto>().
template <class M>
const value::Type* TypeOf() {
  static const value::Type* const type = TypeOfClass(typeid(M), &M::descriptor);
  return type;
}
// TypeOf(descriptor()) declared without calling `descriptor` (for a message
// of a large file that few runs read: its descriptor builds the file's whole
// pool), under the message's full name and its Go type name, which must be
// GoTypeName(descriptor()). The descriptor is built when the type's fields
// are first asked for; TypeOf(descriptor()) gives this type.
const value::Type* DeclaredTypeOf(const google::protobuf::Descriptor* (*descriptor)(), std::string fullName,
                                  std::string goName);
const value::Type* EnumTypeOf(const google::protobuf::EnumDescriptor* enumType);

// A reference to the record of `message`; a message of descriptor.proto's
// generated classes builds no descriptor.
value::Value Wrap(const google::protobuf::Message& message);
// The same, keeping `message` alive as long as any value made from it.
value::Value Wrap(std::shared_ptr<const google::protobuf::Message> message);
// A null reference of the message's pointer type.
value::Value Null(const google::protobuf::Descriptor* message);
template <class M>
value::Value Null() {
  return value::Value::Nil(TypeOf<M>());
}
// A list []*pkg.Msg of references to `items` (null when empty, as Go's nil
// slice); every item must be of type `message` (or of the pointer type).
value::Value WrapList(const google::protobuf::Descriptor* message,
                      std::span<const google::protobuf::Message* const> items);
value::Value WrapList(const value::Type* pointerType, std::span<const google::protobuf::Message* const> items);
// The same for a list of generated messages of one type:
// WrapList(encoder.enums) gives []*descriptorpb.EnumDescriptorProto.
template <class M>
value::Value WrapList(const std::vector<const M*>& items) {
  std::vector<const google::protobuf::Message*> base(items.begin(), items.end());
  return WrapList(TypeOf<M>(), base);
}
// An enumeration value of the enum's named type.
value::Value WrapEnum(const google::protobuf::EnumDescriptor* enumType, int number);

// Back from values: the descriptor of a record type or of a reference to
// one (null for other types; built if need be), and the message a record or
// a non-null reference wraps (null otherwise; builds no descriptor).
const google::protobuf::Descriptor* DescriptorOf(const value::Type* type);
const google::protobuf::Message* MessageOf(const value::Value& v);
// The generated message M that `v` wraps, or null (another type, a null
// reference, or a dynamic message of M's type).
template <class M>
const M* MessageAs(const value::Value& v) {
  const google::protobuf::Message* m = MessageOf(v);
  return m == nullptr ? nullptr : google::protobuf::DynamicCastToGenerated<M>(m);
}

// ---- Text form ----

// The text format on one line, as Go's generated String() prints it:
// `name:"a.proto" options:{go_package:"x"}`. Fields in declaration order,
// extensions (as [full.name]) after them, unknown fields last.
std::string CompactText(const google::protobuf::Message& message);

}  // namespace quarn::protoval
