#include "driver/response.h"

#include <climits>
#include <vector>

#include "base/pool.h"

namespace quarn::driver {

namespace {
// Stack of each formatting thread; reserved, and committed only as used.
constexpr size_t kFormatStackBytes = size_t{256} << 20;

// Outputs whose names end in ".go" are Go source: formatted, and checked
// for one Go package.
bool IsGoOutput(const std::string& name) { return name.size() >= 3 && name.compare(name.size() - 3, 3, ".go") == 0; }
}  // namespace

void ResponseAssembly::concatOrAppend(ResponseFile file) {
  auto [it, inserted] = tmplMap_.try_emplace(file.name(), response_.file_size());
  if (inserted) {
    *response_.add_file() = std::move(file);
    return;
  }
  response_.mutable_file(it->second)->mutable_content()->append(file.content());
}

std::optional<Failure> ResponseAssembly::concatOrAppend(ResponseFile file, const Origin& origin,
                                                        const PackageClauseReader& clause) {
  const std::string& name = file.name();
  if (IsGoOutput(name) && clause && !clause(file.content()).empty()) {
    auto found = tmplMap_.find(name);
    int index = found == tmplMap_.end() ? response_.file_size() : found->second;
    auto [first, inserted] = goOrigin_.try_emplace(index, origin);
    if (!inserted && first->second.goPackage != origin.goPackage) {
      return Failure{name + " would hold the code of two Go packages, " + first->second.goPackage + " (" +
                         first->second.protoFile + ") and " + origin.goPackage + " (" + origin.protoFile +
                         "); generate each Go package in a run of its own",
                     ""};
    }
  }
  concatOrAppend(std::move(file));
  return std::nullopt;
}

std::optional<Failure> ResponseAssembly::FormatAll(const Formatter& format) {
  if (!format) return std::nullopt;
  // Files are formatted side by side on worker threads whose large stacks
  // hold the formatter's recursion over deeply nested Go; the first
  // failure in list order is the one reported, as if formatted in turn.
  auto& files = *response_.mutable_file();
  const size_t n = static_cast<size_t>(files.size());
  std::vector<size_t> goFiles;
  for (size_t i = 0; i < n; i++) {
    if (IsGoOutput(files[static_cast<int>(i)].name())) goFiles.push_back(i);
  }
  const size_t g = goFiles.size();
  std::vector<FormatOutcome> outcomes(g);
  base::RunTasks(g, base::WorkerCount(g), kFormatStackBytes,
                 [&](size_t k) { outcomes[k] = format(files[static_cast<int>(goFiles[k])].content()); });
  for (size_t k = 0; k < g; k++) {
    if (!outcomes[k].ok) {
      return Failure{"failed to format output: " + files[static_cast<int>(goFiles[k])].content(), outcomes[k].error};
    }
  }
  for (size_t k = 0; k < g; k++) *files[static_cast<int>(goFiles[k])].mutable_content() = std::move(outcomes[k].text);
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
