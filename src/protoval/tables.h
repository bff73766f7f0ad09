// Record types of generated messages from static tables, made at build time
// by tools/protoval-tables: the messages of descriptor.proto, which every
// rendering reads, get their record types without building their
// descriptors (protobuf builds the whole file's pool and reflection for the
// first one, the largest single piece of a small run). A table field reads
// the generated class through its own accessors; a message of another class
// (a dynamic message of the same type) is read through reflection.
#pragma once

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <typeinfo>

#include "protoval/shape.h"

namespace quarn::protoval::tables {

using google::protobuf::Message;

struct Field {
  std::string_view goName;     // made unique as GoFieldNames makes it
  std::string_view protoName;  // also the JSON key
  int index = 0;               // in the message's declaration order
  Shape shape = Shape::Plain;
  ValueKind kind = ValueKind::Int32;
  int elem = -1;  // the element message or enum, by its index in the tables
  // The default of a singular field: ints, enums and bools in defaultInt.
  int64_t defaultInt = 0;
  uint64_t defaultUint = 0;
  double defaultFloat = 0;
  std::string_view defaultString;
  // Over the generated class; `i` is the element of a repeated field and
  // ignored for a singular one.
  bool (*has)(const Message&) = nullptr;  // singular fields
  int (*size)(const Message&) = nullptr;  // repeated fields
  int64_t (*getInt)(const Message&, int i) = nullptr;
  uint64_t (*getUint)(const Message&, int i) = nullptr;
  double (*getFloat)(const Message&, int i) = nullptr;
  const std::string& (*getString)(const Message&, int i) = nullptr;
  const Message& (*getMessage)(const Message&, int i) = nullptr;
};

struct MessageTable {
  std::string_view fullName;
  std::string_view goName;  // GoTypeName of its descriptor
  const std::type_info* cls = nullptr;
  const google::protobuf::Descriptor* (*descriptor)() = nullptr;
  const Field* fields = nullptr;
  int fieldCount = 0;
};

struct EnumValue {
  int number = 0;
  std::string_view name;
};

struct EnumTable {
  std::string_view fullName;
  std::string_view goName;
  const EnumValue* values = nullptr;  // declaration order: the first of a number names it
  int valueCount = 0;
};

struct Tables {
  const MessageTable* messages = nullptr;
  int messageCount = 0;
  const EnumTable* enums = nullptr;
  int enumCount = 0;
};

// descriptor.proto's tables (generated: descriptor_tables.cpp).
extern const Tables kDescriptorTables;

}  // namespace quarn::protoval::tables
