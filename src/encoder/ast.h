// The context record every template and template file name is rendered
// against.
#pragma once

#include <google/protobuf/descriptor.pb.h>

#include <cstdint>
#include <string>
#include <vector>

#include "value/value.h"

namespace quarn::encoder {

// A local date and time with nanosecond precision, as templates see it
// (Go's time.Time): prints as "2006-01-02 15:04:05.999999999 -0700 MST",
// encodes to JSON as RFC 3339 with up to nine fractional digits.
struct Time {
  int64_t unixNanos = 0;
  int32_t offsetSeconds = 0;  // east of UTC
  std::string zone;           // abbreviation, e.g. "UTC", "CET"

  static Time Now();
  std::string String() const;
  std::string Rfc3339Nano() const;
};
const value::Type* TimeType();

struct Ast {
  Time BuildDate;
  std::string BuildHostname;
  std::string BuildUser;
  std::string GoPWD;
  std::string PWD;
  bool Debug = false;
  std::string DestinationDir;
  value::Value File;  // *descriptorpb.FileDescriptorProto
  std::string RawFilename;
  std::string Filename;
  std::string TemplateDir;
  value::Value Service;  // *descriptorpb.ServiceDescriptorProto, may be null
  value::Value Enum;     // []*descriptorpb.EnumDescriptorProto, null when empty
};

// The record type "main.Ast", with the JSON keys of the context record.
const value::Type* AstType();

// A record value holding a copy of `ast`.
value::Value AstValue(Ast ast);

}  // namespace quarn::encoder
