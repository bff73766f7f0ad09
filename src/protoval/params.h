// Protobuf messages as parameters and results of functions declared with the
// typed adapter (value/func.h): a parameter `const M&` or `const M*` of a
// generated message M has the Go type *M, so a helper over descriptors is a
// plain typed callable.
//
//   Def(m, "goPkg", [](const FileDescriptorProto& f) { return GoPkg(f); });
//   Def(m, "jsType", [](const FieldDescriptorProto* f) { return JsType(f); });
//
// `const M&` aborts the call with value::kNilDereference on a null
// reference, as Go code that reads through it would; `const M*` receives
// nullptr. As results, `const M&` gives a reference to the message (which
// must outlive the value) and `const M*` the same, or a null reference.
#pragma once

#include <google/protobuf/message.h>

#include <type_traits>

#include "protoval/protoval.h"
#include "value/func.h"

namespace quarn::protoval {

template <class M>
inline constexpr bool kIsMessage = std::is_base_of_v<google::protobuf::Message, M>;

// The message of type M behind a non-null reference of type *M, else nullptr.
template <class M>
const M* MessageArg(const value::Value& v) {
  if (v.kind() != value::Kind::Pointer || v.IsNil()) return nullptr;
  return MessageAs<M>(v);
}

}  // namespace quarn::protoval

namespace quarn::value {

template <class M>
struct Conv<M, std::enable_if_t<protoval::kIsMessage<M>>> {
  static const Type* type() { return protoval::TypeOf<M>(); }
  static const M& From(const Value& v) {
    const M* m = protoval::MessageArg<M>(v);
    if (m == nullptr) throw Abort(kNilDereference);
    return *m;
  }
  static Value To(const M& m) { return protoval::Wrap(m); }
};

template <class M>
struct Conv<const M*, std::enable_if_t<protoval::kIsMessage<M>>> {
  static const Type* type() { return protoval::TypeOf<M>(); }
  static const M* From(const Value& v) { return protoval::MessageArg<M>(v); }
  static Value To(const M* m) { return m ? protoval::Wrap(*m) : protoval::Null<M>(); }
};

}  // namespace quarn::value
