// A map from syntax nodes to small values, for the printer's memos: open
// addressing in one array, so that an entry costs no allocation of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "gofmt/ast.h"

namespace quarn::gofmt {

template <class V>
class NodeMap {
 public:
  // The value stored for `n`, or nullptr.
  V* Find(const Node* n) {
    if (slots_.empty()) return nullptr;
    for (size_t i = Home(n);; i = (i + 1) & mask_) {
      Slot& s = slots_[i];
      if (s.key == n) return &s.value;
      if (s.key == nullptr) return nullptr;
    }
  }

  // Sets the value for `n` (never nullptr) and returns it.
  V& Put(const Node* n, V v) {
    if ((used_ + 1) * 2 > slots_.size()) Grow();
    for (size_t i = Home(n);; i = (i + 1) & mask_) {
      Slot& s = slots_[i];
      if (s.key == nullptr) {
        s.key = n;
        ++used_;
      }
      if (s.key == n) return s.value = v;
    }
  }

 private:
  struct Slot {
    const Node* key = nullptr;
    V value{};
  };

  size_t Home(const Node* n) const {
    uint64_t h = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(n)) * 0x9e3779b97f4a7c15ull;
    return static_cast<size_t>(h >> 32) & mask_;
  }

  void Grow() {
    std::vector<Slot> old;
    old.swap(slots_);
    slots_.resize(old.empty() ? 32 : old.size() * 2);
    mask_ = slots_.size() - 1;
    used_ = 0;
    for (const Slot& s : old)
      if (s.key != nullptr) Put(s.key, s.value);
  }

  std::vector<Slot> slots_;
  size_t mask_ = 0;
  size_t used_ = 0;
};

}  // namespace quarn::gofmt
