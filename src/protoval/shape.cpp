#include "protoval/shape.h"

namespace quarn::protoval {

using google::protobuf::FieldDescriptor;

Shape ShapeOf(const FieldDescriptor* f) {
  if (f->is_map()) return Shape::Map;
  if (f->is_repeated()) return Shape::List;
  if (f->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE) return Shape::Message;
  bool inOneof = f->real_containing_oneof() != nullptr;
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

}  // namespace quarn::protoval
