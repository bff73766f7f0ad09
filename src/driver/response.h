// Response assembly: joins the files that the encoders hand back, formats
// them as Go source and serializes the response.
#pragma once

#include <google/protobuf/compiler/plugin.pb.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace quarn::base {
class Pool;
}

namespace quarn::driver {

using google::protobuf::compiler::CodeGeneratorResponse;
using ResponseFile = CodeGeneratorResponse::File;

struct FormatOutcome {
  bool ok = false;
  std::string text;   // formatted source when ok
  std::string error;  // the formatter's error otherwise
};

// Formats one output as Go source. An empty function leaves contents as
// they are.
using Formatter = std::function<FormatOutcome(std::string_view)>;

// An error exit waiting to happen: the messages and the error text (none
// for the refusal of concatOrAppend, a failure exit).
struct Failure {
  std::string message;
  std::string error;
};

// A file that its renderer formatted already, because no other file of the
// run carries its name: `ok`, the content is the formatted text; otherwise
// it is the rendered text and `error` the formatter's error.
struct Preformatted {
  bool done = false;
  bool ok = true;
  std::string error;
};

// The package name of a Go source file that begins with a package clause
// (after comments); empty for a fragment or a text that does not parse as
// far as the clause.
using PackageClauseReader = std::function<std::string(std::string_view)>;

// The proto file an output was rendered for and its Go package: the
// go_package option as written, else the proto package. Two origins are of
// one Go package when their import paths (up to a ";" that names the
// package) are equal.
struct Origin {
  std::string protoFile;
  std::string goPackage;
};

class ResponseAssembly {
 public:
  // Appends a file under a new name; for a name seen before, appends its
  // content to the file that first carried the name and drops it (a file
  // that joins another is never preformatted, and neither is the other).
  void concatOrAppend(ResponseFile file, Preformatted pre = {});

  // The same for a file rendered for `origin`. A Go output (name ending in
  // ".go") can join complete Go files of one Go package only: a second
  // one with a package clause, rendered for a proto file of another Go
  // package, is refused with a failure that names both packages and a
  // proto file of each (and the file is dropped).
  std::optional<Failure> concatOrAppend(ResponseFile file, const Origin& origin, const PackageClauseReader& clause,
                                        Preformatted pre = {});

  // Sets the response's supported_features.
  void DeclareFeatures(uint64_t features) { response_.set_supported_features(features); }

  // Replaces the content of every file whose name ends in ".go" by its
  // formatted form (on `pool`'s workers; null: a pool of its own), as if in
  // list order: the first failure is returned with the whole unformatted
  // content. Other files are left as rendered.
  std::optional<Failure> FormatAll(const Formatter& format, base::Pool* pool = nullptr);

  // Standard protobuf encoding of the response into `out`.
  std::optional<Failure> Serialize(std::string& out) const;

  // The same bytes as Serialize, as a sequence of pieces: short headers
  // held in `heads` and the files' contents where they are, so that the
  // response is not held twice. The pieces are valid while `heads` and the
  // response are unchanged.
  struct Encoding {
    std::vector<std::string> heads;
    std::vector<std::string_view> pieces;
  };
  std::optional<Failure> Encode(Encoding& out) const;

  const CodeGeneratorResponse& response() const { return response_; }

 private:
  CodeGeneratorResponse response_;
  // Output file name to its index in the response's file list.
  std::unordered_map<std::string, int> tmplMap_;
  // Per file in the list: formatted by its renderer already.
  std::vector<Preformatted> pre_;
  // Output index to the origin of its first complete Go file.
  std::unordered_map<int, Origin> goOrigin_;
};

}  // namespace quarn::driver
