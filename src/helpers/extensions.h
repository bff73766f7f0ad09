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
// of `kind`. The first read of an unknown number describes it for the rest
// of the run with that kind; reads of the same number with another kind then
// give the zero value, as do compiled-in extensions of another type, numbers
// outside the extension ranges, missing fields and wire-type mismatches.
// Safe to call from several threads (one process-wide lock).
ExtValue ReadOptionExtension(const google::protobuf::Message* options, int32_t number, ExtKind kind);

}  // namespace quarn::helpers
