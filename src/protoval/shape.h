// How a message field reaches templates, decided from its descriptor alone:
// the record types take their field types from it, and the build-time table
// generator (tools/protoval-tables) writes it into descriptor.proto's tables.
#pragma once

#include <google/protobuf/descriptor.h>

#include <cstdint>
#include <string_view>

namespace quarn::protoval {

enum class Shape : uint8_t {
  Plain,      // proto3 scalar without presence, or a oneof member: the value itself
  StringRef,  // string with presence: *string over the message's bytes, null when unset
  ScalarRef,  // other scalar with presence: *T, null when unset
  Bytes,      // []byte, null when empty and unset
  Message,    // *T, null when unset
  List,       // []T, null when empty
  Map,        // map[K]V, null when empty
};

// The C++ type of one value of a field, with bytes apart from strings.
enum class ValueKind : uint8_t { Int32, Int64, Uint32, Uint64, Float, Double, Bool, Enum, String, Bytes, Message };

Shape ShapeOf(const google::protobuf::FieldDescriptor* f);
ValueKind KindOf(const google::protobuf::FieldDescriptor* f);

// The default of a singular field, as its getter gives it on a null
// receiver: signed ints, enums (their number) and bools (0 or 1) in
// `integer`, unsigned ints in `unsigned_`, floating point in `floating`,
// strings and bytes in `text` (the descriptor's, for the process); zero for
// messages and repeated fields.
struct FieldDefault {
  int64_t integer = 0;
  uint64_t unsigned_ = 0;
  double floating = 0;
  std::string_view text;
};
FieldDefault DefaultOf(const google::protobuf::FieldDescriptor* f);

}  // namespace quarn::protoval
