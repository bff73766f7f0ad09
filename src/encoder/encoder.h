// The template encoder: renders one template set for one proto file or one
// service of it, and hands back one response file per template.
#pragma once

#include <google/protobuf/compiler/plugin.pb.h>
#include <google/protobuf/descriptor.pb.h>

#include <memory>
#include <string>
#include <vector>

namespace quarn::encoder {

using ResponseFile = google::protobuf::compiler::CodeGeneratorResponse::File;

class GenericTemplateBasedEncoder {
 public:
  // Renders every template and returns the files in template-list order.
  // Ends the process on a listing failure (status 1) or a template error
  // (status 2, after the end-of-run action).
  std::vector<ResponseFile> Files();

  // The fields are set by the constructors below and never change.
  std::string templateDir;
  const google::protobuf::ServiceDescriptorProto* service = nullptr;
  const google::protobuf::FileDescriptorProto* file = nullptr;
  std::vector<const google::protobuf::EnumDescriptorProto*> enums;
  bool debug = false;
  std::string destinationDir;
};

// Indexes the request's proto files for the helpers that name other files'
// message types (helpers::GoPackages). Call once per run, before the first
// encoder; the index lives until the next call.
void BeginRun(const google::protobuf::compiler::CodeGeneratorRequest& req);

// File-scoped encoder (no service).
std::unique_ptr<GenericTemplateBasedEncoder> NewGenericTemplateBasedEncoder(
    const std::string& templateDir, const google::protobuf::FileDescriptorProto* file, bool debug,
    const std::string& destinationDir);

// Service-scoped encoder.
std::unique_ptr<GenericTemplateBasedEncoder> NewGenericServiceTemplateBasedEncoder(
    const std::string& templateDir, const google::protobuf::ServiceDescriptorProto* service,
    const google::protobuf::FileDescriptorProto* file, bool debug, const std::string& destinationDir);

}  // namespace quarn::encoder
