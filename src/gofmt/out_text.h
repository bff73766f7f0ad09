// The printer's and the tab writer's output buffers: text appended through a
// cursor, so that a token costs a bounds check and a few moves rather than a
// library call. OutText's memory is never zero-filled; OutString's is a
// string's (zero-filled when reserved or grown, memory about to be written
// anyway), so that its text is handed on as a string without a copy.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

namespace quarn::gofmt {

namespace internal {

// Storage of a buffer: `Resize(n, len)` makes room for n bytes keeping the
// first len.
class RawStorage {
 public:
  char* data() const { return buf_.get(); }
  void Resize(size_t n, size_t len) {
    std::unique_ptr<char[]> b = std::make_unique_for_overwrite<char[]>(n);
    if (len > 0) std::memcpy(b.get(), buf_.get(), len);
    buf_ = std::move(b);
  }

 private:
  std::unique_ptr<char[]> buf_;
};

class StringStorage {
 public:
  char* data() { return buf_.data(); }
  const char* data() const { return buf_.data(); }
  void Resize(size_t n, size_t len) {
    if (len == 0) buf_.clear();  // nothing to move
    buf_.resize(n);
  }
  std::string Take(size_t len) {
    buf_.resize(len);
    return std::move(buf_);
  }

 private:
  std::string buf_;
};

}  // namespace internal

template <class Storage>
class BasicOutText {
 public:
  void Reserve(size_t n) {
    if (n > cap_) Resize(n);
  }
  size_t size() const { return len_; }
  char operator[](size_t i) const { return buf_.data()[i]; }
  const char* data() const { return buf_.data(); }
  char* data() { return buf_.data(); }
  void Shrink(size_t n) { len_ = n; }  // n <= size()
  bool empty() const { return len_ == 0; }
  void clear() { len_ = 0; }
  std::string_view view() const { return {buf_.data(), len_}; }

  void Append(std::string_view s) {
    size_t n = s.size();
    if (cap_ - len_ < n) Grow(n);
    char* d = buf_.data() + len_;
    const char* p = s.data();
    // Short texts by two overlapping moves of a fixed size.
    if (n >= 8 && n <= 16) {
      uint64_t a, b;
      std::memcpy(&a, p, 8);
      std::memcpy(&b, p + n - 8, 8);
      std::memcpy(d, &a, 8);
      std::memcpy(d + n - 8, &b, 8);
    } else if (n >= 4 && n < 8) {
      uint32_t a, b;
      std::memcpy(&a, p, 4);
      std::memcpy(&b, p + n - 4, 4);
      std::memcpy(d, &a, 4);
      std::memcpy(d + n - 4, &b, 4);
    } else if (n > 0 && n < 4) {
      d[0] = p[0];
      d[n / 2] = p[n / 2];
      d[n - 1] = p[n - 1];
    } else if (n > 16) {
      std::memcpy(d, p, n);
    }
    len_ += n;
  }
  void Append(size_t n, char c) {
    if (cap_ - len_ < n) Grow(n);
    char* d = buf_.data() + len_;
    for (size_t i = 0; i < n; ++i) d[i] = c;
    len_ += n;
  }
  void Push(char c) {
    if (cap_ == len_) Grow(1);
    buf_.data()[len_++] = c;
  }

  std::string str() const { return std::string(view()); }

  // The text as a string, leaving the buffer empty (OutString only).
  std::string Take() {
    std::string s = buf_.Take(len_);
    cap_ = len_ = 0;
    return s;
  }

 private:
  [[gnu::noinline]] void Grow(size_t n) { Resize(std::max(cap_ * 2, len_ + n + 64)); }
  void Resize(size_t n) {
    buf_.Resize(n, len_);
    cap_ = n;
  }

  Storage buf_;
  size_t cap_ = 0;
  size_t len_ = 0;
};

using OutText = BasicOutText<internal::RawStorage>;
using OutString = BasicOutText<internal::StringStorage>;

}  // namespace quarn::gofmt
