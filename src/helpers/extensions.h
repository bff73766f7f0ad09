// Custom options read by field number: the option extension readers.
#pragma once

#include <google/protobuf/message.h>

#include <cstdint>
#include <string>

namespace quarn::helpers {

enum class ExtKind { kString, kInt64, kBool };

struct ExtValue {
  bool found = false;  // false: the reader's zero value
  std::string text;
  int64_t integer = 0;
  bool boolean = false;
};

// Reads extension `number` of the options record `options` (FileOptions,
// MessageOptions, FieldOptions or MethodOptions; null: nothing) as a value
// of `kind`, decoding the raw fields with that kind on every read, whatever
// kind read the number before. Compiled-in extensions of another type,
// numbers outside the extension ranges, missing fields and wire-type
// mismatches give the zero value. The first read of an unknown number
// registers it (a warning for every registration after the first). Safe to
// call from several threads (one process-wide lock).
ExtValue ReadOptionExtension(const google::protobuf::Message* options, int32_t number, ExtKind kind);

}  // namespace quarn::helpers
