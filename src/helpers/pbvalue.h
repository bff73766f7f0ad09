// Descriptor records as template values: the few calls the helpers make on
// the protobuf bridge, in one place.
#pragma once

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>

#include "protoval/protoval.h"
#include "value/value.h"

namespace quarn::helpers {

// The reference type of a message's record (*descriptorpb.FileDescriptorProto).
inline const value::Type* MessagePointerType(const google::protobuf::Descriptor* d) { return protoval::TypeOf(d); }

template <class M>
const value::Type* PointerTypeOf() {
  return protoval::TypeOf<M>();
}

// A reference to the record of `m`, which must outlive the value.
inline value::Value WrapMessage(const google::protobuf::Message& m) { return protoval::Wrap(m); }

// The message behind a non-null reference to a message record, else nullptr.
inline const google::protobuf::Message* MessageRef(const value::Value& v) {
  if (v.kind() != value::Kind::Pointer || v.IsNil()) return nullptr;
  return protoval::MessageOf(v);
}

}  // namespace quarn::helpers
