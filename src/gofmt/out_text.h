// The printer's output buffer: text appended through a cursor into memory
// that is never zero-filled, so that a token costs a bounds check and a few
// moves rather than a library call.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

namespace quarn::gofmt {

class OutText {
 public:
  void Reserve(size_t n) {
    if (n > cap_) Resize(n);
  }
  size_t size() const { return len_; }
  char operator[](size_t i) const { return buf_[i]; }
  const char* data() const { return buf_.get(); }
  char* data() { return buf_.get(); }
  void Shrink(size_t n) { len_ = n; }  // n <= size()
  bool empty() const { return len_ == 0; }
  void clear() { len_ = 0; }
  std::string_view view() const { return {buf_.get(), len_}; }

  void Append(std::string_view s) {
    size_t n = s.size();
    if (cap_ - len_ < n) Grow(n);
    char* d = buf_.get() + len_;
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
    // Room for eight bytes: a short run (indentation, padding) is one
    // move of eight copies of c.
    if (cap_ - len_ < n + 8) Grow(n + 8);
    char* d = buf_.get() + len_;
    if (n <= 8) {
      uint64_t x = uint64_t{0x0101010101010101} * static_cast<unsigned char>(c);
      std::memcpy(d, &x, 8);
    } else {
      std::memset(d, c, n);
    }
    len_ += n;
  }
  void Push(char c) {
    if (cap_ == len_) Grow(1);
    buf_[len_++] = c;
  }

  std::string str() const { return std::string(view()); }

 private:
  [[gnu::noinline]] void Grow(size_t n) { Resize(std::max(cap_ * 2, len_ + n + 64)); }
  void Resize(size_t n) {
    std::unique_ptr<char[]> b = std::make_unique_for_overwrite<char[]>(n);
    if (len_ > 0) std::memcpy(b.get(), buf_.get(), len_);
    buf_ = std::move(b);
    cap_ = n;
  }

  std::unique_ptr<char[]> buf_;
  size_t cap_ = 0;
  size_t len_ = 0;
};

}  // namespace quarn::gofmt
