#include "driver/response.h"

#include <climits>

namespace quarn::driver {

void ResponseAssembly::concatOrAppend(ResponseFile file) {
  auto [it, inserted] = tmplMap_.try_emplace(file.name(), response_.file_size());
  if (inserted) {
    *response_.add_file() = std::move(file);
    return;
  }
  response_.mutable_file(it->second)->mutable_content()->append(file.content());
}

std::optional<Failure> ResponseAssembly::FormatAll(const Formatter& format) {
  if (!format) return std::nullopt;
  for (ResponseFile& f : *response_.mutable_file()) {
    FormatOutcome out = format(f.content());
    if (!out.ok) return Failure{"failed to format output: " + f.content(), out.error};
    *f.mutable_content() = std::move(out.text);
  }
  return std::nullopt;
}

std::optional<Failure> ResponseAssembly::Serialize(std::string& out) const {
  // protobuf's binary form cannot hold a message of 2 GiB or more.
  if (response_.ByteSizeLong() > static_cast<size_t>(INT_MAX)) {
    return Failure{"failed to marshal output proto", "proto: message too large"};
  }
  out.clear();
  if (!response_.SerializeToString(&out)) {
    return Failure{"failed to marshal output proto", "proto: cannot encode the response"};
  }
  return std::nullopt;
}

}  // namespace quarn::driver
