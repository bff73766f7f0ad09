// Host record types that helpers return: HttpOption and the message record
// of the descriptor lookups (here the fallback built without a registry).
#pragma once

#include <google/protobuf/descriptor.pb.h>

#include <string>
#include <vector>

#include "helpers/gonames.h"
#include "helpers/http.h"
#include "value/value.h"

namespace quarn::helpers {

// helpers.HttpOption: Path, Method, Body, Additional ([]*HttpOption, null
// without additional bindings).
const value::Type* HttpOptionType();
// A reference to a new record holding `o`.
value::Value NewHttpOption(HttpOption o);

// The message record of the descriptor lookups: the wrapped DescriptorProto
// (its fields and Get operations reachable directly), File, Outers, Fields,
// Index.
struct MessageRecord {
  const google::protobuf::DescriptorProto* descriptor = nullptr;
  int index = 0;
};
const value::Type* MessageRecordType();  // descriptor.Message
const value::Type* FileRecordType();     // descriptor.File
// helpers.GoFile: ImportPath, Imports and ErrorImports ([]*helpers.GoImport:
// Name, Path), ErrorTypes ([]string) and the operations Type(full name), Service(name)
// and Local(used names, base) of the plan; Type fails on a name it does not
// know.
const value::Type* GoFileType();
value::Value NewGoFile(GoFilePlan plan);

// A reference to a fallback record for `m`: File null, Outers and Fields
// empty, Index 0.
value::Value NewFallbackMessage(const google::protobuf::DescriptorProto& m);
// The record behind a reference to a message record, or nullptr.
const MessageRecord* MessageRecordOf(const value::Value& v);

}  // namespace quarn::helpers
