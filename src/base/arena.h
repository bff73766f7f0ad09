// Bump allocator for the nodes of a parse and the texts they refer to.
// Objects placed here must be trivially destructible: the arena frees its
// blocks, nothing else. Blocks grow from a first size (a hint from the
// caller, say from the input's length) up to 64 KB, so a small parse takes
// one small block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <span>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace quarn::base {

class Arena {
 public:
  explicit Arena(size_t firstBlock = 1024) : next_(firstBlock < 256 ? 256 : firstBlock) {}
  Arena(const Arena&) = delete;
  Arena& operator=(const Arena&) = delete;

  [[gnu::always_inline]] void* Allocate(size_t size, size_t align) {
    uintptr_t p = (reinterpret_cast<uintptr_t>(cur_) + align - 1) & ~(uintptr_t{align} - 1);
    if (cur_ == nullptr || p + size > reinterpret_cast<uintptr_t>(end_)) [[unlikely]]
      return AllocateSlow(size, align);
    cur_ = reinterpret_cast<char*>(p + size);
    return reinterpret_cast<void*>(p);
  }

  template <class T, class... Args>
  T* New(Args&&... args) {
    static_assert(std::is_trivially_destructible_v<T>, "arena objects are never destroyed");
    return new (Allocate(sizeof(T), alignof(T))) T(std::forward<Args>(args)...);
  }

  // A copy of `s` that lives as long as the arena.
  std::string_view Copy(std::string_view s) {
    if (s.empty()) return {};
    char* p = static_cast<char*>(Allocate(s.size(), 1));
    std::memcpy(p, s.data(), s.size());
    return {p, s.size()};
  }

  // A copy of the elements of `s` that lives as long as the arena.
  template <class T>
  std::span<const T> CopyOf(std::span<const T> s) {
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);
    if (s.empty()) return {};
    T* p = static_cast<T*>(Allocate(s.size() * sizeof(T), alignof(T)));
    std::memcpy(static_cast<void*>(p), s.data(), s.size() * sizeof(T));
    return {p, s.size()};
  }

 private:
  static constexpr size_t kMaxBlock = 64 * 1024;

  [[gnu::noinline]] void* AllocateSlow(size_t size, size_t align) {
    size_t block = next_;
    if (next_ < kMaxBlock) next_ = next_ * 2 < kMaxBlock ? next_ * 2 : kMaxBlock;
    if (size + align > block) block = size + align;
    blocks_.push_back(std::make_unique_for_overwrite<char[]>(block));  // every use writes first
    cur_ = blocks_.back().get();
    end_ = cur_ + block;
    uintptr_t p = (reinterpret_cast<uintptr_t>(cur_) + align - 1) & ~(uintptr_t{align} - 1);
    cur_ = reinterpret_cast<char*>(p + size);
    return reinterpret_cast<void*>(p);
  }

  std::vector<std::unique_ptr<char[]>> blocks_;
  char* cur_ = nullptr;
  char* end_ = nullptr;
  size_t next_;
};

}  // namespace quarn::base
