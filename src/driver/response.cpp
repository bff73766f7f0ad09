#include "driver/response.h"

#include <google/protobuf/io/coded_stream.h>

#include <climits>
#include <memory>
#include <vector>

#include "base/pool.h"

namespace quarn::driver {

namespace {

bool IsGoName(const std::string& name) { return name.size() >= 3 && name.compare(name.size() - 3, 3, ".go") == 0; }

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
    if (IsGoName(files[static_cast<int>(i)].name()) && !pre_[i].done) todo.push_back(i);
  }
  std::vector<FormatOutcome> outcomes(n);
  auto task = [&](size_t k) { outcomes[todo[k]] = format(files[static_cast<int>(todo[k])].content()); };
  if (pool != nullptr) {
    pool->Run(todo.size(), task);
  } else {
    base::RunTasks(todo.size(), base::WorkerCount(todo.size()), base::kLargeStackBytes, task);
  }
  for (size_t i = 0; i < n; i++) {
    if (!IsGoName(files[static_cast<int>(i)].name())) continue;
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

std::optional<Failure> ResponseAssembly::SerializeAndRelease(std::string& out) {
  const size_t total = response_.ByteSizeLong();
  if (total > static_cast<size_t>(INT_MAX)) {
    return Failure{"failed to marshal output proto", "proto: message too large"};
  }
  // The same bytes as the message's own encoding (the file list is its last
  // field), written file by file so that the contents and their encoding
  // are not all held at once.
  google::protobuf::RepeatedPtrField<ResponseFile> files;
  files.Swap(response_.mutable_file());
  out.clear();
  out.reserve(total);
  if (!response_.AppendToString(&out)) {
    return Failure{"failed to marshal output proto", "proto: cannot encode the response"};
  }
  constexpr uint32_t kFileTag = (15u << 3) | 2u;
  for (ResponseFile& f : files) {
    uint8_t head[10];
    uint8_t* end = google::protobuf::io::CodedOutputStream::WriteVarint32ToArray(kFileTag, head);
    end = google::protobuf::io::CodedOutputStream::WriteVarint32ToArray(static_cast<uint32_t>(f.ByteSizeLong()), end);
    out.append(reinterpret_cast<const char*>(head), static_cast<size_t>(end - head));
    if (!f.AppendToString(&out)) return Failure{"failed to marshal output proto", "proto: cannot encode the response"};
    ResponseFile().Swap(&f);  // frees the content now
  }
  tmplMap_.clear();
  pre_.clear();
  return std::nullopt;
}

}  // namespace quarn::driver
