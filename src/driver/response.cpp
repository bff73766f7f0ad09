#include "driver/response.h"

#include <google/protobuf/io/coded_stream.h>

#include <climits>
#include <memory>
#include <vector>

#include "base/pool.h"

namespace quarn::driver {

namespace {
// Outputs whose names end in ".go" are Go source: formatted, and checked
// for one Go package.
bool IsGoOutput(const std::string& name) { return name.size() >= 3 && name.compare(name.size() - 3, 3, ".go") == 0; }
// "example.com/a;a" and "example.com/a" name one Go package.
std::string_view ImportPath(std::string_view goPackage) { return goPackage.substr(0, goPackage.find(';')); }

}  // namespace

void ResponseAssembly::concatOrAppend(ResponseFile file, Preformatted pre) {
  auto [it, inserted] = tmplMap_.try_emplace(file.name(), response_.file_size());
  if (inserted) {
    *response_.add_file() = std::move(file);
    pre_.push_back(std::move(pre));
    return;
  }
  response_.mutable_file(it->second)->mutable_content()->append(file.content());
  pre_[static_cast<size_t>(it->second)] = Preformatted{};
}

std::optional<Failure> ResponseAssembly::concatOrAppend(ResponseFile file, const Origin& origin,
                                                        const PackageClauseReader& clause, Preformatted pre) {
  const std::string& name = file.name();
  if (IsGoOutput(name) && clause && !clause(file.content()).empty()) {
    auto found = tmplMap_.find(name);
    int index = found == tmplMap_.end() ? response_.file_size() : found->second;
    auto [first, inserted] = goOrigin_.try_emplace(index, origin);
    if (!inserted && ImportPath(first->second.goPackage) != ImportPath(origin.goPackage)) {
      return Failure{name + " would hold the code of two Go packages, " + first->second.goPackage + " (" +
                         first->second.protoFile + ") and " + origin.goPackage + " (" + origin.protoFile +
                         "); generate each Go package in a run of its own",
                     ""};
    }
  }
  concatOrAppend(std::move(file), std::move(pre));
  return std::nullopt;
}

std::optional<Failure> ResponseAssembly::FormatAll(const Formatter& format, base::Pool* pool) {
  if (!format) return std::nullopt;
  // Files are formatted side by side on worker threads whose large stacks
  // hold the formatter's recursion over deeply nested Go; the first
  // failure in list order is the one reported, as if formatted in turn.
  auto& files = *response_.mutable_file();
  const size_t n = static_cast<size_t>(files.size());
  pre_.resize(n);
  std::vector<size_t> todo;
  for (size_t i = 0; i < n; i++) {
    if (IsGoOutput(files[static_cast<int>(i)].name()) && !pre_[i].done) todo.push_back(i);
  }
  std::vector<FormatOutcome> outcomes(n);
  auto task = [&](size_t k) { outcomes[todo[k]] = format(files[static_cast<int>(todo[k])].content()); };
  if (pool != nullptr) {
    pool->Run(todo.size(), task);
  } else {
    base::RunTasks(todo.size(), base::WorkerCount(todo.size()), base::kLargeStackBytes, task);
  }
  for (size_t i = 0; i < n; i++) {
    if (!IsGoOutput(files[static_cast<int>(i)].name())) continue;
    bool ok = pre_[i].done ? pre_[i].ok : outcomes[i].ok;
    if (!ok) {
      return Failure{"failed to format output: " + files[static_cast<int>(i)].content(),
                     pre_[i].done ? pre_[i].error : outcomes[i].error};
    }
  }
  for (size_t i : todo) *files[static_cast<int>(i)].mutable_content() = std::move(outcomes[i].text);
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

namespace {

void AppendVarint(std::string& out, uint64_t v) {
  uint8_t buf[10];
  uint8_t* end = google::protobuf::io::CodedOutputStream::WriteVarint64ToArray(v, buf);
  out.append(reinterpret_cast<const char*>(buf), static_cast<size_t>(end - buf));
}

}  // namespace

std::optional<Failure> ResponseAssembly::Encode(Encoding& out) const {
  const size_t total = response_.ByteSizeLong();
  if (total > static_cast<size_t>(INT_MAX)) {
    return Failure{"failed to marshal output proto", "proto: message too large"};
  }
  auto fail = [] { return Failure{"failed to marshal output proto", "proto: cannot encode the response"}; };
  out.heads.clear();
  out.pieces.clear();
  // Fixed room: the views into the heads must not move.
  out.heads.reserve(static_cast<size_t>(response_.file_size()) + 1);
  // The fields before the file list (field 15, the last), then each file:
  // its fields before the content (field 15 of the file; only field 16
  // comes after it, and a file that has one is encoded whole).
  CodeGeneratorResponse head;
  if (response_.has_error()) head.set_error(response_.error());
  if (response_.has_supported_features()) head.set_supported_features(response_.supported_features());
  out.heads.emplace_back();
  if (!head.AppendToString(&out.heads.back())) return fail();
  out.pieces.push_back(out.heads.back());
  constexpr uint32_t kFileTag = (15u << 3) | 2u, kContentTag = (15u << 3) | 2u;
  for (const ResponseFile& f : response_.file()) {
    std::string& h = out.heads.emplace_back();
    AppendVarint(h, kFileTag);
    AppendVarint(h, f.ByteSizeLong());
    if (f.has_generated_code_info() || !f.has_content()) {
      if (!f.AppendToString(&h)) return fail();
      out.pieces.push_back(h);
      continue;
    }
    ResponseFile rest;
    rest.set_name(f.name());
    if (f.has_insertion_point()) rest.set_insertion_point(f.insertion_point());
    if (!f.has_name()) rest.clear_name();
    if (!rest.AppendToString(&h)) return fail();
    AppendVarint(h, kContentTag);
    AppendVarint(h, f.content().size());
    out.pieces.push_back(h);
    out.pieces.push_back(f.content());
  }
  return std::nullopt;
}

}  // namespace quarn::driver
