// Internal construction of Values from their parts (not part of the API).
#pragma once

#include "value/rep.h"
#include "value/value.h"

namespace quarn::value {

// Gives internal code direct reach into the parts of a Value, for building one and for reading it
// back. Make packs the type pointer and the tag bits into one word and stores owner and payload
// unchecked, so the caller must pass parts that agree. Tags and Stored look at the bits of v
// itself, whereas P, OwnerOf and HostPtr go through D() first.
struct ValueAccess {
  static Value Make(const Type* t, uintptr_t tags, const Object* owner_adopted, uint64_t a, uint64_t b = 0) {
    Value v;
    v.bits_ = reinterpret_cast<uintptr_t>(t) | tags;
    v.owner_ = owner_adopted;
    v.a_.u = a;
    v.b_.n = b;
    return v;
  }
  static Value MakeP(const Type* t, uintptr_t tags, Ref owner, const void* p, uint64_t b = 0) {
    return Make(t, tags, owner.release(), reinterpret_cast<uint64_t>(p), b);
  }
  static const Value& D(const Value& v) { return v.D(); }
  static const void* P(const Value& v) { return v.D().a_.p; }
  static const Object* OwnerOf(const Value& v) { return v.D().owner_; }
  static uintptr_t Tags(const Value& v) { return v.bits_ & Value::kTagMask; }
  static bool HostPtr(const Value& v) { return v.D().bits_ & Value::kHostPtr; }
  static bool Stored(const Value& v) { return v.bits_ & (Value::kCell | Value::kAddr); }
  static constexpr uintptr_t kCell = Value::kCell;
  static constexpr uintptr_t kHostPtr = Value::kHostPtr;
  static constexpr uintptr_t kAddr = Value::kAddr;
};

// The cast is unchecked, here and in the two helpers below, so test the kind before calling.
inline const detail::ListRep* ListOf(const Value& v) { return static_cast<const detail::ListRep*>(ValueAccess::P(v)); }
inline const detail::MapRep* MapRepOf(const Value& v) { return static_cast<const detail::MapRep*>(ValueAccess::P(v)); }
inline const detail::StructRep* StructOf(const Value& v) {
  return static_cast<const detail::StructRep*>(ValueAccess::P(v));
}

}  // namespace quarn::value
