// The request's bytes as the run reads them from standard input.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace quarn::driver {

// Reads `fd` to its end into `out`. Returns the error text on failure.
std::optional<std::string> ReadAll(int fd, std::string& out);

// Standard input read to its end. When it is a regular file (a request
// saved to disk and redirected), the file is mapped from its current offset
// instead of copied: no fresh memory for a request of megabytes, which a
// copy has to fault in page by page. A pipe, as protoc writes, is read.
// A mapped file that shrinks while it is mapped (another process truncates
// it) ends the run with an error line: reading a page past its new end
// raises SIGBUS, which the mapping's owner handles while it maps a file.
// One mapped Input at a time.
class Input {
 public:
  Input() = default;
  ~Input() { Release(); }
  Input(const Input&) = delete;
  Input& operator=(const Input&) = delete;

  // Reads `fd` to its end; the error text on failure (nothing is kept then).
  std::optional<std::string> Read(int fd);
  std::string_view bytes() const { return mapped_ != nullptr ? std::string_view(mapped_ + skip_, size_) : read_; }
  // Lets the bytes go; bytes() is empty afterwards.
  void Release();

 private:
  std::string read_;
  const char* mapped_ = nullptr;  // the mapping's start, page-aligned
  size_t skip_ = 0;               // from the mapping's start to the input's
  size_t size_ = 0;
};

}  // namespace quarn::driver
