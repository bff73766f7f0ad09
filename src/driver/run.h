// The generation run: standard input to standard output around the
// template encoders.
#pragma once

#include <google/protobuf/compiler/plugin.pb.h>
#include <google/protobuf/descriptor.pb.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/settings.h"
#include "driver/response.h"

namespace quarn::driver {

using google::protobuf::FileDescriptorProto;
using google::protobuf::ServiceDescriptorProto;
using google::protobuf::compiler::CodeGeneratorRequest;

// Creates one encoder and renders it; the run calls these strictly one after
// another, in request order.
class Renderer {
 public:
  virtual ~Renderer() = default;
  // A file-scoped encoder (`all`, `file-mode`).
  virtual std::vector<ResponseFile> RenderFile(const std::string& templateDir, const FileDescriptorProto& file,
                                               bool debug, const std::string& destinationDir) = 0;
  // A service-scoped encoder.
  virtual std::vector<ResponseFile> RenderService(const std::string& templateDir,
                                                  const ServiceDescriptorProto& service,
                                                  const FileDescriptorProto& file, bool debug,
                                                  const std::string& destinationDir) = 0;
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
  // Single-package mode: builds and loads the descriptor registry; returns
  // the first load problem, empty on success. Empty function: no registry.
  std::function<std::string(const CodeGeneratorRequest&)> loadRegistry;
};

// Reads `fd` to its end. Returns the error text on failure.
std::optional<std::string> ReadAll(int fd, std::string& out);

// Decodes a request; returns the decoder's error text on failure.
std::optional<std::string> DecodeRequest(const std::string& bytes, CodeGeneratorRequest& req);

// Whether the run needs the whole descriptor of `file`; `head` holds every
// request field except proto_file.
using FileNeed = std::function<bool(const CodeGeneratorRequest& head, const FileDescriptorProto& file)>;

// Decodes a request as DecodeRequest does, accepting and rejecting exactly
// the same inputs, but keeps of each proto_file entry that `need` declines
// only its name: such entries are decoded into one reused scratch message
// to check them, which avoids building descriptors that nothing reads.
std::optional<std::string> DecodeRequest(const std::string& bytes, CodeGeneratorRequest& req, const FileNeed& need);

// The FileNeed of a run: single-package mode needs every file; otherwise a
// file is needed when it is to be generated and `all` is on or it declares
// a service (the files the dispatch hands to encoders).
FileNeed RunFileNeed();

// Writes all of `bytes` to `fd`; returns the error text on failure.
std::optional<std::string> WriteAll(int fd, const std::string& bytes);

// Creates "gen-<random decimal>" with mode 0700 in $TMPDIR (else /tmp).
// Returns the error text on failure.
std::optional<std::string> MakeTempDir(std::string& path);

// Walks proto_file in request order and hands every file that the encoders
// return to `response`, by the mode of `settings`, each with the proto file
// it was rendered for. Stops at the first file that response assembly
// refuses (see ResponseAssembly::concatOrAppend) and returns that failure;
// without `clause` no file is refused.
std::optional<Failure> Dispatch(const CodeGeneratorRequest& req, const base::RunSettings& settings,
                                Renderer& renderer, ResponseAssembly& response,
                                const PackageClauseReader& clause = {});

// The whole run on `inFd`/`outFd`, ending the process: status 0 after the
// response is written, 1 on every reported failure.
[[noreturn]] void Run(int inFd, int outFd, const RunHooks& hooks);

// Formats, serializes and writes the response, removes the temporary
// directory, then exits with status 0 (or by an error exit).
[[noreturn]] void Finish(ResponseAssembly& response, const Formatter& format, int outFd);

}  // namespace quarn::driver
