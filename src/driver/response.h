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

// An error exit waiting to happen: the messages and the error text.
struct Failure {
  std::string message;
  std::string error;
};

class ResponseAssembly {
 public:
  // Appends a file under a new name; for a name seen before, appends its
  // content to the file that first carried the name and drops it.
  void concatOrAppend(ResponseFile file);

  // Sets the response's supported_features.
  void DeclareFeatures(uint64_t features) { response_.set_supported_features(features); }

  // Replaces the content of every file whose name ends in ".go" by its
  // formatted form, in list order; the first failure is returned with the
  // whole unformatted content. Other files are left as rendered.
  std::optional<Failure> FormatAll(const Formatter& format);

  // Standard protobuf encoding of the response into `out`.
  std::optional<Failure> Serialize(std::string& out) const;

  const CodeGeneratorResponse& response() const { return response_; }

 private:
  CodeGeneratorResponse response_;
  // Output file name to its index in the response's file list.
  std::unordered_map<std::string, int> tmplMap_;
};

}  // namespace quarn::driver
