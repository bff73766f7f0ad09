// The typed adapter's function types: deferred, interned by what they are
// derived from.
#include "value/func.h"

#include <mutex>
#include <unordered_map>

namespace quarn::value {

namespace {

// Interns function types by deriving function and explicit types, and fills FuncSlots entries on
// first use. AdaptedFuncType stores a Key and passes its address to DeferredFuncType, whose
// callback Derive computes the signature from it. Each registry and each table has its own lock.
struct Key {
  Signature (*derive)(const FuncTypes&);
  FuncTypes over;
};

// A key to look up without copying its explicit types.
struct KeyRef {
  Signature (*derive)(const FuncTypes&);
  const FuncTypes& over;
};

struct KeyHash {
  using is_transparent = void;
  static size_t Of(Signature (*derive)(const FuncTypes&), const FuncTypes& over) {
    size_t h = std::hash<const void*>()(reinterpret_cast<const void*>(derive));
    // Multiplying after each xor makes the order of the parameters count.
    auto mix = [&h](size_t x) { h = (h ^ x) * 0x100000001b3u; };
    for (const TypeRef& p : over.params) mix(p.Hash());
    mix(over.variadic.Hash());
    mix(over.result.Hash());
    return h;
  }
  size_t operator()(const Key& k) const { return Of(k.derive, k.over); }
  size_t operator()(const KeyRef& k) const { return Of(k.derive, k.over); }
};

struct KeyEqual {
  using is_transparent = void;
  template <class A, class B>
  bool operator()(const A& a, const B& b) const {
    return a.derive == b.derive && a.over == b.over;
  }
};

// Grows under its lock, never changes an entry; a key's address is stable
// (the type's derivation reads it).
struct Adapted {
  std::mutex mu;
  std::unordered_map<Key, const Type*, KeyHash, KeyEqual, ForeverAllocator<std::pair<const Key, const Type*>>> types;
};

Adapted& Types() {
  // Never deleted, so the registry outlives static destruction.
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
  if (auto it = a.types.find(KeyRef{derive, over}); it != a.types.end()) return it->second;
  // The entry goes in first because the deferred type needs the address of its key, which
  // rehashing does not move. The lock hides the temporary null.
  auto it = a.types.emplace(Key{derive, over}, nullptr).first;
  it->second = DeferredFuncType(&Derive, &it->first);
  return it->second;
}

FuncSlots::FuncSlots(size_t count, Value (*make)(size_t i))
    : made_(new std::atomic<const Value*>[count]()), make_(make) {}

const Value& FuncSlots::Make(size_t i) {
  std::lock_guard lock(mu_);
  // Another thread may have filled the slot before the lock was taken; the mutex makes a relaxed
  // load enough.
  if (const Value* v = made_[i].load(std::memory_order_relaxed)) return *v;
  ForeverFuncs forever(cursor_);
  // Runs with mu_ held, so make_ must not ask this table for an unfilled slot.
  Value fn = make_(i);
  void* at = ForeverFuncs::Allocate(sizeof(Value), alignof(Value));
  const Value* v = at != nullptr ? new (at) Value(std::move(fn)) : new Value(std::move(fn));
  // Pairs with the acquire load in Get, so readers without the lock see a complete Value.
  made_[i].store(v, std::memory_order_release);
  return *v;
}

}  // namespace quarn::value
