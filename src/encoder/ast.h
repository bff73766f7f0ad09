// The context record every template and template file name is rendered
// against.
#pragma once

#include <google/protobuf/descriptor.pb.h>

#include <string>
#include <vector>

#include "catalogue/timeval.h"
#include "value/value.h"

namespace quarn::encoder {

struct Ast {
  catalogue::Time BuildDate;  // time.Time, shared with the date functions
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
