// The typed adapter's function types: deferred, interned by what they are
// derived from.
#include "value/func.h"

#include <mutex>
#include <unordered_map>

namespace quarn::value {

namespace {

struct Key {
  Signature (*derive)(const FuncTypes&);
  FuncTypes over;
  bool operator==(const Key&) const = default;
};

struct KeyHash {
  size_t operator()(const Key& k) const {
    size_t h = std::hash<const void*>()(reinterpret_cast<const void*>(k.derive));
    auto mix = [&h](size_t x) { h = (h ^ x) * 0x100000001b3u; };
    for (const TypeRef& p : k.over.params) mix(p.Hash());
    mix(k.over.variadic.Hash());
    mix(k.over.result.Hash());
    return h;
  }
};

// Grows under its lock, never changes an entry; a key's address is stable
// (the type's derivation reads it).
struct Adapted {
  std::mutex mu;
  std::unordered_map<Key, const Type*, KeyHash> types;
};

Adapted& Types() {
  static Adapted* a = new Adapted;
  return *a;
}

Signature Derive(const void* context) {
  const Key& k = *static_cast<const Key*>(context);
  return k.derive(k.over);
}

}  // namespace

const Type* detail::AdaptedFuncType(Signature (*derive)(const FuncTypes&), const FuncTypes& over) {
  Adapted& a = Types();
  std::lock_guard lock(a.mu);
  Key key{derive, over};
  auto [it, added] = a.types.try_emplace(std::move(key), nullptr);
  if (added) it->second = DeferredFuncType(&Derive, &it->first);
  return it->second;
}

}  // namespace quarn::value
