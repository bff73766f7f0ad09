// The template encoder: renders one template set for one proto file or one
// service of it, and hands back one response file per template.
#pragma once

#include <google/protobuf/compiler/plugin.pb.h>
#include <google/protobuf/descriptor.pb.h>

#include <functional>
#include <memory>
#include <mutex>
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

// An output finished (formatted) by the task that rendered it. `ok` false:
// the content is still the rendered text and `error` says why.
struct Finished {
  bool done = false;
  bool ok = true;
  std::string error;
};

// The files in template-list order, or the failure. `finished` is empty or
// has one entry per file.
struct Rendered {
  std::vector<ResponseFile> files;
  std::optional<Failure> failure;
  std::vector<Finished> finished;
};

// Finishes one output in its rendering task: replaces `content` and returns
// true, or returns false with the error and leaves `content` as it is.
using Finisher = std::function<bool(std::string& content, std::string& error)>;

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

  // Builds `comments` on first call, from any thread (an encoder made for
  // RenderAll indexes its file in its first rendering task).
  void IndexComments() const;
  mutable std::once_flag indexed;
};

// One encoder of a run: the file, and the service of a service-scoped one
// (null: file-scoped).
struct EncoderSpec {
  const google::protobuf::FileDescriptorProto* file = nullptr;
  const google::protobuf::ServiceDescriptorProto* service = nullptr;
};

// Renders the encoders of `specs` as if one after another, in order, but
// side by side on the run's pool: the template directory is listed and each
// template read and parsed once for all of them. take(i, outcome) is called
// on the calling thread for every encoder in order, after the log lines
// that encoder would have written (its own and its templates'); a failure
// of encoder i is its outcome, and nothing follows it. Stops when take
// returns false. Outputs with the name ".go" at the end that no other
// output of these encoders carries are finished by `finish` (when set) in
// the task that rendered them.
void RenderAll(const base::RunContext& run, const std::vector<EncoderSpec>& specs, const Finisher& finish,
               const std::function<bool(size_t, Rendered)>& take);

// File-scoped encoder (no service), with the settings of `run`.
std::unique_ptr<GenericTemplateBasedEncoder> NewGenericTemplateBasedEncoder(
    const base::RunContext& run, const google::protobuf::FileDescriptorProto* file);

// Service-scoped encoder.
std::unique_ptr<GenericTemplateBasedEncoder> NewGenericServiceTemplateBasedEncoder(
    const base::RunContext& run, const google::protobuf::ServiceDescriptorProto* service,
    const google::protobuf::FileDescriptorProto* file);

}  // namespace quarn::encoder
