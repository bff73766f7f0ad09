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
#include "value/value.h"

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

// The whole descriptor of a file, decoded when a rendering asks for it.
using FileSource = std::function<std::shared_ptr<const google::protobuf::FileDescriptorProto>()>;

// The whole file of an encoder as its renderings see it, and the helpers
// bound to it: the encoder's comment index (by object identity, so made
// again for each decoding, and emptied when its view goes) and the
// encoder's helpers over that index and the run's registry and index.
// Values made from a decoded file keep it alive (a template may store
// them).
struct FileView {
  FileView() = default;
  FileView(const FileView&) = delete;
  FileView& operator=(const FileView&) = delete;
  ~FileView();

  std::shared_ptr<const google::protobuf::FileDescriptorProto> owned;  // null: the encoder's whole file
  const google::protobuf::FileDescriptorProto* file = nullptr;
  const google::protobuf::ServiceDescriptorProto* service = nullptr;  // null: file-scoped
  const tmpl::FuncMap* scopedFuncs = nullptr;
  helpers::CommentIndex* comments = nullptr;  // indexes `file` while this view lives

  // A reference to `m`, a part of `file`.
  value::Value Wrap(const google::protobuf::Message& m) const;
};

class GenericTemplateBasedEncoder {
 public:
  GenericTemplateBasedEncoder() = default;
  GenericTemplateBasedEncoder(const GenericTemplateBasedEncoder&) = delete;
  GenericTemplateBasedEncoder& operator=(const GenericTemplateBasedEncoder&) = delete;

  // Renders every template. Changes nothing, so it may be called again.
  Rendered Files() const;

  // The fields are set by the constructors below and never change.
  std::string templateDir;
  // The file: whole, or, with `source`, an outline (its name and services)
  // whose whole file the renderings take from `source`.
  const google::protobuf::FileDescriptorProto* file = nullptr;
  FileSource source;
  // The service of a service-scoped encoder (null: file-scoped), in
  // `file`; its index there picks it in the whole file of `source`.
  const google::protobuf::ServiceDescriptorProto* service = nullptr;
  int serviceIndex = -1;
  bool debug = false;
  std::string destinationDir;
  // The run this encoder renders for (components, registry); outlives it.
  const base::RunContext* run = nullptr;

  // The comment index of the file as the current view sees it, and the
  // helpers bound to it, to the run's registry and to its index, laid over
  // the shared function map in every execution. Built once per encoder:
  // the helpers are never freed.
  mutable helpers::CommentIndex comments;
  tmpl::FuncMap scopedFuncs;

  // The view of the whole file, from any thread. With `source`, every call
  // makes a new one, which indexes the file's comments anew: one view at a
  // time, shared by the renderings of a phase (see RenderAll). Without, the
  // one view of `file`, made on the first call.
  std::shared_ptr<const FileView> View() const;

 private:
  std::shared_ptr<const FileView> MakeView(std::shared_ptr<const google::protobuf::FileDescriptorProto> whole) const;
  mutable std::once_flag viewed_;
  mutable std::shared_ptr<const FileView> view_;
};

// One encoder of a run: the file, and the service of a service-scoped one
// (null: file-scoped) with its index in the file. With `source`, `file` is
// an outline (its name and services) and the renderings take the whole file
// from `source`, each phase (names, then bodies) once per encoder, so that
// only the files of the encoders in flight are decoded at a time.
struct EncoderSpec {
  const google::protobuf::FileDescriptorProto* file = nullptr;
  const google::protobuf::ServiceDescriptorProto* service = nullptr;
  int serviceIndex = -1;
  FileSource source;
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
