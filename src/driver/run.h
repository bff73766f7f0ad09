// The generation run: standard input to standard output around the
// template encoders.
#pragma once

#include <google/protobuf/compiler/plugin.pb.h>
#include <google/protobuf/descriptor.pb.h>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/run_context.h"
#include "driver/input.h"
#include "driver/params.h"
#include "driver/response.h"

namespace quarn::driver {

using google::protobuf::FileDescriptorProto;
using google::protobuf::ServiceDescriptorProto;
using google::protobuf::compiler::CodeGeneratorRequest;

// How a run that cannot complete ends. Everything below the driver hands
// these back as values; only the driver writes the line and exits.
struct Stop {
  enum class Kind {
    kError,    // "protoc-gen-go: error:" + message + ":" + error, status 1
    kFailure,  // "protoc-gen-go: error:" + message, status 1
    kFatal,    // the log line `message` as it is, status 1
    kAbort,    // "panic: " + message and a stack note, status 2
  };
  Kind kind = Kind::kError;
  std::string message;
  std::string error;
};

// What one encoder hands back: its files in order, or why the run stops (a
// listing failure, kFatal; a template error, kAbort).
// `finished` is empty or has one entry per file: those its renderer has
// formatted already.
struct Rendered {
  std::vector<ResponseFile> files;
  std::optional<Stop> stop;
  std::vector<Preformatted> finished;
};

// The whole descriptor of a proto file, decoded when a rendering asks for it.
using FileSource = std::function<std::shared_ptr<const FileDescriptorProto>()>;

// One encoder of the run: the file, and the service of a service-scoped one
// (null: file-scoped) with its index in the file's services. With `source`,
// `file` is the outline the request holds (its name, packages and services
// by name) and the renderer takes the whole file from `source`; without,
// `file` is whole.
struct EncoderJob {
  const FileDescriptorProto* file = nullptr;
  const ServiceDescriptorProto* service = nullptr;
  int serviceIndex = -1;
  FileSource source;
};

// Creates the encoders of the run and renders them.
class Renderer {
 public:
  virtual ~Renderer() = default;
  // A file-scoped encoder (`all`, `file-mode`).
  virtual Rendered RenderFile(const base::RunContext& run, const FileDescriptorProto& file) = 0;
  // A service-scoped encoder.
  virtual Rendered RenderService(const base::RunContext& run, const ServiceDescriptorProto& service,
                                 const FileDescriptorProto& file) = 0;
  // Renders the encoders of `jobs` and hands each one's outcome to
  // take(i, outcome) in order, as if they ran one after another; stops when
  // take returns false. A renderer may render them side by side and format
  // with `format` (may be empty) the ".go" outputs whose name no other
  // output carries. By default: RenderFile/RenderService on each job's
  // whole file, one after another.
  virtual void RenderAll(const base::RunContext& run, const std::vector<EncoderJob>& jobs, const Formatter& format,
                         const std::function<bool(size_t, Rendered)>& take);
};

// The outcome of loading the descriptor registry: the registry, or the
// first problem that loading met.
struct RegistryLoad {
  RegistryLoad(std::shared_ptr<const registry::Registry> r) : registry(std::move(r)) {}  // NOLINT: implicit
  RegistryLoad(std::string e) : error(std::move(e)) {}                                   // NOLINT: implicit
  std::shared_ptr<const registry::Registry> registry;
  std::string error;  // empty on success
};

// What the run is wired to.
struct RunHooks {
  Renderer* renderer = nullptr;
  Formatter format;  // empty: contents are written unformatted
  // Reads a Go output's package clause; empty: outputs are joined unchecked.
  PackageClauseReader packageClause;
  // Fetches the repository `repo` into the existing directory `dir`; returns
  // the error text, empty on success. Empty function: fetching is not
  // available in this build.
  std::function<std::string(const std::string& repo, const std::string& dir)> clone;
  // Single-package mode: builds and loads the descriptor registry over the
  // request (which outlives it). Empty function: no registry.
  std::function<RegistryLoad(const CodeGeneratorRequest&)> loadRegistry;
  // Indexes the Go packages of the request's files (every run, before the
  // first encoder; outside single-package mode the files are there in
  // outline: packages, messages by name, and for the files to render their
  // enums by name and their services whole). Empty function: no index.
  std::function<std::shared_ptr<const helpers::GoPackages>(const CodeGeneratorRequest&)> indexGoPackages;
  // Run is called on a stack of base::kLargeStackBytes: the run's thread
  // works on rendering and formatting tasks too, and a single task needs no
  // thread.
  bool largeStack = false;
};

// Decodes a request; returns the decoder's error text on failure.
std::optional<std::string> DecodeRequest(std::string_view bytes, CodeGeneratorRequest& req);

// Whether the run needs the whole descriptor of `file`; `head` holds every
// request field except proto_file.
using FileNeed = std::function<bool(const CodeGeneratorRequest& head, const FileDescriptorProto& file)>;

// Decodes a request as DecodeRequest does, accepting and rejecting exactly
// the same inputs, but keeps of each proto_file entry that `need` declines
// only its name, or an outline where the run reads more of it: when the
// file has proto3 optional fields, or when a needed file imports it (or
// imports a file that publicly imports it), since a needed file can name its
// messages. The outline: the name, package, syntax and go_package option,
// the messages at any depth by name and, of their fields, those that are
// proto3 optional (by name). Declined entries are decoded into one reused
// scratch message to check them, which avoids building descriptors that
// nothing reads.
std::optional<std::string> DecodeRequest(std::string_view bytes, CodeGeneratorRequest& req, const FileNeed& need);

// The needed files that the run's decoder keeps in outline, each with a
// copy of its bytes in the input: a rendering gets the whole file from
// Source, decoded again as the decoder checked it. One decoding is shared
// by everyone holding it at the same time, so every rendering of the file
// in flight sees the same objects; the last holder releases it. After the
// Go package index is built, the run keeps of these files only what the
// dispatch reads: name, packages, services by name.
class WholeFiles {
 public:
  // The entries of proto_file at these indices are outlined; each comes
  // with its encoding.
  void Keep(const std::vector<std::pair<int, std::string_view>>& files);
  // Whether entry `index` is one of them.
  bool Outlined(int index) const;
  // The source of entry `index`'s whole file; empty when the request holds
  // it whole. Callable from any thread until Release(index).
  FileSource Source(int index) const;
  // Drops the bytes of entry `index`, once nothing renders it any more.
  void Release(int index);
  bool empty() const { return count_ == 0; }

 private:
  struct Entry {
    std::string bytes;
    std::mutex mu;
    std::weak_ptr<const FileDescriptorProto> live;
  };
  std::vector<std::unique_ptr<Entry>> entries_;  // by proto_file index; null: whole
  size_t count_ = 0;
};

// Decodes as DecodeRequest(bytes, req, need) does, but when
// `outline(head)` holds (asked at the first needed file; `head` as for
// `need`), keeps the needed files in outline too, and their bytes in
// `whole`. The outline of a needed file: the outline above, its top-level
// enums by name and its services whole (with their methods and options):
// everything the run reads of it outside its renderings.
std::optional<std::string> DecodeRequest(std::string_view bytes, CodeGeneratorRequest& req, const FileNeed& need,
                                         const std::function<bool(const CodeGeneratorRequest& head)>& outline,
                                         WholeFiles& whole);

// The FileNeed of a run: single-package mode needs every file; otherwise a
// file is needed when it is to be generated and `all` is on or it declares
// a service (the files the dispatch hands to encoders). The parameters are
// parsed on the first call, into `parsed`, which must outlive the decoding;
// the run then uses that parse instead of parsing again.
FileNeed RunFileNeed(std::optional<ParsedParameters>& parsed);
// The same, keeping the parse to itself.
FileNeed RunFileNeed();

// Whether a file to generate has a proto3 optional field, at any depth.
bool UsesProto3Optional(const CodeGeneratorRequest& req);

// Writes all of `bytes` to `fd`; returns the error text on failure.
std::optional<std::string> WriteAll(int fd, const std::string& bytes);
// Writes the pieces one after another, as few system calls as it takes.
std::optional<std::string> WriteAll(int fd, const std::vector<std::string_view>& pieces);

// Walks proto_file in request order and hands every file that the encoders
// return to `response`, by the mode of the run's settings, each with the
// proto file it was rendered for. Stops at the first encoder that stops the
// run and returns its Stop, or at the first file that response assembly
// refuses (ResponseAssembly::concatOrAppend; never without `clause`).
// `format` is handed to the renderer (outputs it may format as soon as they
// are rendered). `done(i)`, when set, is called once the last encoder of
// proto_file entry i has been merged: nothing of the run reads that entry
// afterwards, unless a registry holds the request. The files that `whole`
// (when set) keeps are in outline in `req`; their encoders get their source.
std::optional<Stop> Dispatch(const CodeGeneratorRequest& req, const base::RunContext& run, Renderer& renderer,
                             ResponseAssembly& response, const PackageClauseReader& clause = {},
                             const Formatter& format = nullptr, const std::function<void(int)>& done = nullptr,
                             const WholeFiles* whole = nullptr);

// Formats (on `pool`, may be null), serializes and writes the response; the
// Stop of the first step that fails.
std::optional<Stop> Finish(ResponseAssembly& response, const Formatter& format, int outFd, base::Pool* pool = nullptr);

// The whole run on `inFd`/`outFd`, ending the process: status 0 after the
// response is written, 1 on every reported failure, 2 on a template abort.
// The temporary directory is gone before the last line is written.
[[noreturn]] void Run(int inFd, int outFd, const RunHooks& hooks);

// Writes the line of `stop` and ends the process with its status.
[[noreturn]] void End(const Stop& stop);

}  // namespace quarn::driver
