// The registry's records as templates see them. Each record wraps one
// descriptor: the descriptor's fields and Get operations are reachable
// directly on the record, and the descriptor itself under its record name
// (FileDescriptorProto, DescriptorProto, ...).
//
// Values refer to the registry without owning it: the registry must outlive
// every value made from it (it lives for the run).
#pragma once

#include <google/protobuf/descriptor.pb.h>

#include "registry/registry.h"
#include "value/value.h"

namespace quarn::registry {

// The record types (descriptor.File, descriptor.Message, ...).
const value::Type* FileRecordType();
const value::Type* MessageRecordType();
const value::Type* EnumRecordType();

// A reference to a record, or a typed null for nullptr.
value::Value FileValue(const File* f);
value::Value MessageValue(const Message* m);

// A reference to a new message record built without a registry: it wraps
// `m`, File is null, Outers and Fields are empty, Index is 0; FQMN and
// GoType fail as a nil dereference does. `m` must outlive the value.
value::Value NewFallbackMessage(const google::protobuf::DescriptorProto& m);

// The message record behind a non-null reference to one, else nullptr.
const Message* MessageRecordOf(const value::Value& v);

}  // namespace quarn::registry
