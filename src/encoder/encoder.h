// The template encoder: renders one template set for one proto file or one
// service of it, and hands back one response file per template.
#pragma once

#include <google/protobuf/compiler/plugin.pb.h>
#include <google/protobuf/descriptor.pb.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/run_context.h"
#include "helpers/comments.h"
#include "tmpl/template.h"

namespace quarn::encoder {

using ResponseFile = google::protobuf::compiler::CodeGeneratorResponse::File;

// Why Files stopped: the templates could not be listed (`text` is the whole
// fatal line, "cannot get templates from %q: %v"), or a template failed
// (`text` is the error; the run aborts).
struct Failure {
  // kOutputName: a rendered file name that would leave protoc's output
  // directory; `text` names the template and the name, `error` says why.
  enum class Kind { kListing, kTemplate, kOutputName };
  Kind kind;
  std::string text;
  std::string error;
};

// The files in template-list order, or the failure.
struct Rendered {
  std::vector<ResponseFile> files;
  std::optional<Failure> failure;
};

class GenericTemplateBasedEncoder {
 public:
  GenericTemplateBasedEncoder() = default;
  // scopedFuncs refers to comments: the encoder stays where it was made.
  GenericTemplateBasedEncoder(const GenericTemplateBasedEncoder&) = delete;
  GenericTemplateBasedEncoder& operator=(const GenericTemplateBasedEncoder&) = delete;

  // Renders every template. Changes nothing, so it may be called again.
  Rendered Files() const;

  // The fields are set by the constructors below and never change.
  std::string templateDir;
  const google::protobuf::ServiceDescriptorProto* service = nullptr;
  const google::protobuf::FileDescriptorProto* file = nullptr;
  std::vector<const google::protobuf::EnumDescriptorProto*> enums;
  bool debug = false;
  std::string destinationDir;
  // The run this encoder renders for (components, registry); outlives it.
  const base::RunContext* run = nullptr;
  // The comment index of `file`, and the helpers bound to it and to the
  // run's registry, laid over the shared function map in every execution.
  helpers::CommentIndex comments;
  tmpl::FuncMap scopedFuncs;
};

// File-scoped encoder (no service), with the settings of `run`.
std::unique_ptr<GenericTemplateBasedEncoder> NewGenericTemplateBasedEncoder(
    const base::RunContext& run, const google::protobuf::FileDescriptorProto* file);

// Service-scoped encoder.
std::unique_ptr<GenericTemplateBasedEncoder> NewGenericServiceTemplateBasedEncoder(
    const base::RunContext& run, const google::protobuf::ServiceDescriptorProto* service,
    const google::protobuf::FileDescriptorProto* file);

}  // namespace quarn::encoder
