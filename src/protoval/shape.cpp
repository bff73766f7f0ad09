/*
 * Classifies a protobuf field from its descriptor: the form in which templates see it, the C++
 * type of one value, and its default. DefaultOf relies on KindOf to choose both the typed getter
 * and the FieldDefault member to fill, so whoever reads a default must pick the member by the same
 * kind.
 */
#include "protoval/shape.h"

namespace quarn::protoval {

using google::protobuf::FieldDescriptor;

// The order of the tests matters: a map field also counts as repeated and has a message cpp_type,
// so Map must be tested before List, and List before Message.
Shape ShapeOf(const FieldDescriptor* f) {
  if (f->is_map()) return Shape::Map;
  if (f->is_repeated()) return Shape::List;
  if (f->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE) return Shape::Message;
  // Leaves out the synthetic oneof that protobuf makes for a proto3 `optional`, so `optional int32
  // x` becomes ScalarRef and not Plain.
  bool inOneof = f->real_containing_oneof() != nullptr;
  // Bytes fields share CPPTYPE_STRING with strings, so they must leave before the presence test
  // would make them StringRef.
  if (f->type() == FieldDescriptor::TYPE_BYTES) return inOneof ? Shape::Plain : Shape::Bytes;
  if (f->has_presence() && !inOneof) {
    return f->cpp_type() == FieldDescriptor::CPPTYPE_STRING ? Shape::StringRef : Shape::ScalarRef;
  }
  return Shape::Plain;
}

ValueKind KindOf(const FieldDescriptor* f) {
  switch (f->cpp_type()) {
    case FieldDescriptor::CPPTYPE_INT32:
      return ValueKind::Int32;
    case FieldDescriptor::CPPTYPE_INT64:
      return ValueKind::Int64;
    case FieldDescriptor::CPPTYPE_UINT32:
      return ValueKind::Uint32;
    case FieldDescriptor::CPPTYPE_UINT64:
      return ValueKind::Uint64;
    case FieldDescriptor::CPPTYPE_FLOAT:
      return ValueKind::Float;
    case FieldDescriptor::CPPTYPE_DOUBLE:
      return ValueKind::Double;
    case FieldDescriptor::CPPTYPE_BOOL:
      return ValueKind::Bool;
    case FieldDescriptor::CPPTYPE_ENUM:
      return ValueKind::Enum;
    case FieldDescriptor::CPPTYPE_STRING:
      return f->type() == FieldDescriptor::TYPE_BYTES ? ValueKind::Bytes : ValueKind::String;
    case FieldDescriptor::CPPTYPE_MESSAGE:
      return ValueKind::Message;
  }
  return ValueKind::Message;
}

FieldDefault DefaultOf(const FieldDescriptor* f) {
  FieldDefault d;
  if (f->is_repeated()) return d;
  switch (KindOf(f)) {
    case ValueKind::Int32:
      d.integer = f->default_value_int32();
      break;
    case ValueKind::Int64:
      d.integer = f->default_value_int64();
      break;
    case ValueKind::Uint32:
      d.unsigned_ = f->default_value_uint32();
      break;
    case ValueKind::Uint64:
      d.unsigned_ = f->default_value_uint64();
      break;
    case ValueKind::Float:
      d.floating = f->default_value_float();
      break;
    case ValueKind::Double:
      d.floating = f->default_value_double();
      break;
    case ValueKind::Bool:
      d.integer = f->default_value_bool() ? 1 : 0;
      break;
    case ValueKind::Enum:
      // Without a declared default this is the enum's first value, which in proto2 need not be 0.
      d.integer = f->default_value_enum()->number();
      break;
    case ValueKind::String:
    case ValueKind::Bytes:
      d.text = f->default_value_string();
      break;
    case ValueKind::Message:
      break;
  }
  return d;
}

}  // namespace quarn::protoval
