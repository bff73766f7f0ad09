// The wire checker held against protobuf on one proto_file entry: what the
// fuzz target and the driver's tests assert.
#pragma once

#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/stubs/logging.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "driver/wire_check.h"

namespace quarn::fuzz {

using google::protobuf::DescriptorProto;
using google::protobuf::FileDescriptorProto;

// protobuf's verdict on one entry, as the run's decoder asks it: the depth
// an entry has inside a request, the whole input consumed, required fields
// set.
inline bool ProtobufAccepts(std::string_view bytes, FileDescriptorProto& into) {
  namespace io = google::protobuf::io;
  google::protobuf::LogSilencer quiet;
  io::CodedInputStream in(reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<int>(bytes.size()));
  in.SetRecursionLimit(io::CodedInputStream::GetDefaultRecursionLimit() - 1);
  return into.MergePartialFromCodedStream(&in) && in.ConsumedEntireMessage() && into.IsInitialized();
}

inline bool UsesProto3Optional(const DescriptorProto& m) {
  for (const auto& f : m.field())
    if (f.proto3_optional()) return true;
  for (const auto& n : m.nested_type())
    if (UsesProto3Optional(n)) return true;
  return false;
}

// What the run keeps of a file it does not render, from the decoded file.
inline FileDescriptorProto ExpectedOutline(const FileDescriptorProto& from) {
  std::function<void(const DescriptorProto&, DescriptorProto&)> message = [&](const auto& m, auto& to) {
    if (m.has_name()) to.set_name(m.name());
    for (const auto& f : m.field()) {
      if (!f.proto3_optional()) continue;
      auto* kept = to.add_field();
      if (f.has_name()) kept->set_name(f.name());
      kept->set_proto3_optional(true);
    }
    for (const auto& n : m.nested_type()) message(n, *to.add_nested_type());
  };
  FileDescriptorProto to;
  if (from.has_name()) to.set_name(from.name());
  if (from.has_package()) to.set_package(from.package());
  if (from.has_syntax()) to.set_syntax(from.syntax());
  if (from.has_options() && from.options().has_go_package()) {
    to.mutable_options()->set_go_package(from.options().go_package());
  }
  for (const auto& m : from.message_type()) message(m, *to.add_message_type());
  for (const auto& e : from.enum_type()) {
    auto* kept = to.add_enum_type();
    if (e.has_name()) kept->set_name(e.name());
  }
  return to;
}

struct WireVerdict {
  bool checked = false;   // the checker accepted the entry
  bool protobuf = false;  // protobuf accepted it
  std::string fault;      // empty, or what the checker got wrong
};

// The checker on `bytes` (with the depth an entry has in a request): when it
// accepts, protobuf must accept too and read the same facts and outline.
inline WireVerdict CheckAgainstProtobuf(std::string_view bytes) {
  google::protobuf::LogSilencer quiet;  // outlines with strings that are not UTF-8
  WireVerdict v;
  driver::EntryFacts facts;
  v.checked = driver::CheckFileEntry(bytes, google::protobuf::io::CodedInputStream::GetDefaultRecursionLimit() - 1,
                                     facts);
  FileDescriptorProto full;
  v.protobuf = ProtobufAccepts(bytes, full);
  if (!v.checked) return v;
  if (!v.protobuf) {
    v.fault = "accepted what protobuf rejects";
    return v;
  }
  bool optional = false;
  for (const auto& m : full.message_type()) optional = optional || UsesProto3Optional(m);
  if (facts.hasName != full.has_name() || facts.name != full.name()) v.fault += "name; ";
  if (facts.services != full.service_size()) v.fault += "services; ";
  if (facts.proto3Optional != optional) v.fault += "proto3 optional; ";
  if (std::vector<std::string>(facts.dependencies.begin(), facts.dependencies.end()) !=
      std::vector<std::string>(full.dependency().begin(), full.dependency().end())) {
    v.fault += "dependencies; ";
  }
  if (facts.publicDependencies !=
      std::vector<int32_t>(full.public_dependency().begin(), full.public_dependency().end())) {
    v.fault += "public dependencies; ";
  }
  FileDescriptorProto outline;
  driver::OutlineFileEntry(bytes, outline);
  if (outline.SerializeAsString() != ExpectedOutline(full).SerializeAsString()) v.fault += "outline; ";
  return v;
}

}  // namespace quarn::fuzz
