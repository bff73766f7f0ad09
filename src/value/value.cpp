// Types (interned composites, named types) and the Value handle.
#include "value/value.h"

#include <cstring>
#include <mutex>
#include <new>
#include <tuple>

#include "base/name_hash.h"
#include "value/access.h"

namespace quarn::value {

using detail::CellRep;
using detail::ListRep;
using detail::MapRep;
using detail::StrRep;
using detail::StructRep;

namespace {

// Indexed by the numeric value of Kind, so the entries must stay in the enumerator order;
// BasicTable also takes the basic types' names from here. A kind added in the middle of one list
// and not the other shifts the names after it.
constexpr std::string_view kKindNames[] = {
    "invalid", "bool",   "int",       "int8",    "int16",   "int32",   "int64",     "uint",       "uint8",
    "uint16",  "uint32", "uint64",    "uintptr", "float32", "float64", "complex64", "complex128", "array",
    "chan",    "func",   "interface", "map",     "ptr",     "slice",   "string",    "struct",     "unsafe.Pointer",
};

}  // namespace

// A value past the end of the table gives "invalid", the same text as entry 0, so a bad cast
// cannot read out of bounds.
std::string_view KindName(Kind k) {
  auto i = static_cast<size_t>(k);
  return i < std::size(kKindNames) ? kKindNames[i] : std::string_view("invalid");
}

// These tests are ranges over the enumerator order: Int to Int64 and Uint to Uintptr must stay
// contiguous, with no other kind in between.
bool IsSignedKind(Kind k) { return k >= Kind::Int && k <= Kind::Int64; }
bool IsUnsignedKind(Kind k) { return k >= Kind::Uint && k <= Kind::Uintptr; }
bool IsFloatKind(Kind k) { return k == Kind::Float32 || k == Kind::Float64; }
bool IsComplexKind(Kind k) { return k == Kind::Complex64 || k == Kind::Complex128; }

// ---------------------------------------------------------------------------
// Objects and types that live for the process stay reachable from here, so
// that leak checkers do not report them.

namespace {
struct Forever {
  std::mutex mu;
  std::vector<const void*> kept;
};
Forever& Kept() {
  // Allocated once and not deleted, so Keep still works while other static objects are being
  // destroyed at exit. The kept list only grows.
  static Forever* f = new Forever;
  return *f;
}
void Keep(const void* p) {
  auto& k = Kept();
  std::lock_guard lock(k.mu);
  k.kept.push_back(p);
}
}  // namespace

// Releasing a value releases what it holds, and so on down: a list nested
// 500,000 deep would recurse as deep on the machine stack. Objects whose
// last reference goes while another is being destroyed on this thread are
// queued and destroyed one after another instead.
void Object::Destroy() const {
  thread_local bool destroying = false;
  thread_local std::vector<const Object*> pending;
  // A nested release lands here: deleting the outer of three nested lists drops the middle one,
  // whose Destroy sees the flag, queues itself and returns. The stack depth stays constant
  // whatever the nesting. Both variables are per thread, so no lock is needed.
  if (destroying) {
    pending.push_back(this);
    return;
  }
  destroying = true;
  delete this;
  while (!pending.empty()) {
    // Taken off the queue before the delete, because the destructor may push further objects and
    // reallocate the vector.
    const Object* next = pending.back();
    pending.pop_back();
    delete next;
  }
  // One huge structure would otherwise leave its queue memory with the thread; above 65,536 slots
  // the buffer is given back by swapping with an empty vector.
  if (pending.capacity() > (size_t{1} << 16)) std::vector<const Object*>().swap(pending);
  destroying = false;
}

// Replaces the reference count with the kImmortal mark and records the object in the kept list.
// The early return keeps repeated calls from listing it again.
void Object::SetImmortal() const {
  if (immortal()) return;
  refs_.store(kImmortal, std::memory_order_relaxed);
  Keep(this);
}

// ---------------------------------------------------------------------------
// Types

namespace {
// The first types of a process are made in static storage (a small run's
// all fit): no allocation each, and untouched pages cost nothing.
constexpr size_t kStaticTypes = 128;
// Raw bytes rather than Type objects: a Type is constructed in a slot by placement new when it is
// handed out, and no destructor runs for it at exit.
alignas(Type) char staticTypes[kStaticTypes][sizeof(Type)];
std::atomic<size_t> staticTypeCount{0};
}  // namespace

// The one place that writes the private parts of a Type while it is being built. The setters take
// no lock, so call them before the type is published to other threads, or under the lock that
// guards its publication.
struct TypeFactory {
  static Type* New(Kind k, std::string name) {
    // This first look keeps the counter from climbing with each later type. Two threads may both
    // see 127 here; fetch_add then gives one of them slot 127 and the other 128, which fails the
    // second check and falls through to the heap.
    if (staticTypeCount.load(std::memory_order_relaxed) < kStaticTypes) {
      size_t i = staticTypeCount.fetch_add(1, std::memory_order_relaxed);
      if (i < kStaticTypes) return new (staticTypes[i]) Type(k, std::move(name));
    }
    Type* t = new Type(k, std::move(name));
    Keep(t);
    return t;
  }
  static void SetElem(Type* t, const Type* e) { t->elem_ = e; }
  static void SetKey(Type* t, const Type* k) { t->key_ = k; }
  static void SetLen(Type* t, size_t n) { t->len_ = n; }
  static void SetSig(Type* t, Signature s) { t->sig_ = std::move(s); }
  // Postpones the signature of a function type: derive(context) runs at the first completion
  // (CompleteSlow), so context must stay valid until then. The flag is cleared last, with release
  // order, after both pointers are in place.
  static void Defer(Type* t, Signature (*derive)(const void* context), const void* context) {
    t->derive_ = derive;
    t->derive_context_ = context;
    t->complete_.store(false, std::memory_order_release);
  }
  static void SetNamed(Type* t, const Type* underlying, bool host) {
    t->named_ = true;
    t->underlying_ = underlying;
    t->host_ = host;
  }
};

namespace {

// Composite types are interned for the process, so that equal types are one
// object (type identity is pointer identity); grows under its lock, never
// changes an entry.
struct Interned {
  std::mutex mu;
  // Slices and pointers are found from their element (Type::slice_of_,
  // pointer_to_), set under the lock.
  std::map<std::pair<const Type*, const Type*>, const Type*> maps;
  // The length is part of the key, so [2]int and [3]int are separate types.
  std::map<std::pair<size_t, const Type*>, const Type*> arrays;
  // Function types by signature, hashed: a process builds some hundred of
  // them (one per function of the function map), so lookups must be cheap
  // and must not copy the signature.
  struct SigHash {
    // Parameter types are hashed by address, which is enough because interned types are equal
    // exactly when their pointers are. The multiplication in mix makes the order of parameters
    // count. Collisions do no harm, as SigEqual compares all four parts.
    size_t operator()(const Signature& s) const {
      size_t h = std::hash<const void*>()(s.result) ^ (s.returns_error ? 0x9e3779b97f4a7c15u : 0);
      auto mix = [&h](const void* p) { h = (h ^ std::hash<const void*>()(p)) * 0x100000001b3u; };
      for (const Type* p : s.params) mix(p);
      mix(s.variadic);
      return h;
    }
  };
  struct SigEqual {
    bool operator()(const Signature& a, const Signature& b) const {
      return a.params == b.params && a.variadic == b.variadic && a.result == b.result &&
             a.returns_error == b.returns_error;
    }
  };
  std::unordered_map<Signature, const Type*, SigHash, SigEqual> funcs;
};

Interned& Interns() {
  static Interned* i = new Interned;
  return *i;
}

const Type* const* BasicTable() {
  static const Type* const* table = [] {
    // The trailing () sets all slots to null, so kinds not in the list below, such as Struct or
    // Slice, read as null from BasicType.
    auto* t = new const Type*[static_cast<size_t>(Kind::UnsafePointer) + 1]();
    for (Kind k : {Kind::Bool, Kind::Int, Kind::Int8, Kind::Int16, Kind::Int32, Kind::Int64, Kind::Uint, Kind::Uint8,
                   Kind::Uint16, Kind::Uint32, Kind::Uint64, Kind::Uintptr, Kind::Float32, Kind::Float64,
                   Kind::Complex64, Kind::Complex128, Kind::String, Kind::UnsafePointer}) {
      t[static_cast<size_t>(k)] = TypeFactory::New(k, std::string(KindName(k)));
    }
    return t;
  }();
  return table;
}

// Builds the Go spelling of a signature. Parameters int and variadic string with result bool and
// an error give "func(int, ...string) (bool, error)"; a lone result is written without
// parentheses, and is "error" when sig.result is null.
std::string FuncName(const Signature& sig) {
  std::string s = "func(";
  bool first = true;
  for (auto* p : sig.params) {
    if (!first) s += ", ";
    first = false;
    s += p->name();
  }
  if (sig.variadic) {
    if (!first) s += ", ";
    s += "...";
    s += sig.variadic->name();
  }
  s += ")";
  int n = sig.NumResults();
  if (n == 1) {
    s += " ";
    s += sig.result ? sig.result->name() : std::string("error");
  } else if (n == 2) {
    s += " (" + sig.result->name() + ", error)";
  }
  return s;
}

}  // namespace

// Gives the shared type of a basic kind, or null for composite kinds, interfaces and values out of
// range.
const Type* BasicType(Kind k) {
  auto i = static_cast<size_t>(k);
  if (i > static_cast<size_t>(Kind::UnsafePointer)) return nullptr;
  return BasicTable()[i];
}

// One object per process, which Implements recognises by its address. Function-local statics make
// the first call thread-safe.
const Type* EmptyInterface() {
  static const Type* t = TypeFactory::New(Kind::Interface, "interface {}");
  return t;
}

const Type* ErrorType() {
  static const Type* t = [] {
    Type* e = TypeFactory::New(Kind::Interface, "error");
    // Marked as named but with no underlying type.
    TypeFactory::SetNamed(e, nullptr, false);
    return e;
  }();
  return t;
}

// Interning with a double check: the common case is one atomic load from the element, without the
// lock. The acquire load pairs with the release store below, so a thread that sees the pointer
// also sees a finished Type.
const Type* SliceOf(const Type* elem) {
  if (const Type* t = elem->slice_of_.load(std::memory_order_acquire)) return t;
  auto& in = Interns();
  std::lock_guard lock(in.mu);
  // Another thread may have made the type between the first look and the lock. Relaxed order is
  // enough here, since the store happens under the same mutex.
  if (const Type* t = elem->slice_of_.load(std::memory_order_relaxed)) return t;
  Type* t = TypeFactory::New(Kind::Slice, "[]" + elem->name());
  TypeFactory::SetElem(t, elem);
  elem->slice_of_.store(t, std::memory_order_release);
  return t;
}

const Type* ArrayOf(size_t len, const Type* elem) {
  auto& in = Interns();
  std::lock_guard lock(in.mu);
  // Creates a null entry if there is none, and the reference stays valid while it is filled in.
  // Should making the type throw, the entry remains null and the next call tries again.
  // TypeFactory::New may take the kept-list lock inside this one; that order must not be reversed
  // elsewhere.
  auto& slot = in.arrays[{len, elem}];
  if (!slot) {
    Type* t = TypeFactory::New(Kind::Array, "[" + std::to_string(len) + "]" + elem->name());
    TypeFactory::SetElem(t, elem);
    TypeFactory::SetLen(t, len);
    slot = t;
  }
  return slot;
}

const Type* MapOf(const Type* key, const Type* elem) {
  auto& in = Interns();
  std::lock_guard lock(in.mu);
  auto& slot = in.maps[{key, elem}];
  if (!slot) {
    Type* t = TypeFactory::New(Kind::Map, "map[" + key->name() + "]" + elem->name());
    TypeFactory::SetElem(t, elem);
    TypeFactory::SetKey(t, key);
    slot = t;
  }
  return slot;
}

// Works like SliceOf, with the result cached in the element's pointer_to_.
const Type* PointerTo(const Type* elem) {
  if (const Type* t = elem->pointer_to_.load(std::memory_order_acquire)) return t;
  auto& in = Interns();
  std::lock_guard lock(in.mu);
  if (const Type* t = elem->pointer_to_.load(std::memory_order_relaxed)) return t;
  Type* t = TypeFactory::New(Kind::Pointer, "*" + elem->name());
  TypeFactory::SetElem(t, elem);
  elem->pointer_to_.store(t, std::memory_order_release);
  return t;
}

// Looks the signature up by reference and copies it only when a new type is made: once into the
// type and once as the table key.
const Type* FuncOf(const Signature& sig) {
  auto& in = Interns();
  std::lock_guard lock(in.mu);
  if (auto it = in.funcs.find(sig); it != in.funcs.end()) return it->second;
  Type* t = TypeFactory::New(Kind::Func, FuncName(sig));
  TypeFactory::SetSig(t, sig);
  in.funcs.emplace(sig, t);
  return t;
}

namespace {
const Type* Defer(Type* t, Signature (*derive)(const void* context), const void* context) {
  TypeFactory::Defer(t, derive, context);
  return t;
}
}  // namespace

// Makes a function type whose signature and name are worked out on demand. It does not enter the
// intern table, so its address differs from what FuncOf returns for an equal signature; compare
// signatures rather than pointers where such types can occur. When ForeverFuncs gives no memory,
// the ordinary factory is used.
const Type* DeferredFuncType(Signature (*derive)(const void* context), const void* context) {
  if (void* at = ForeverFuncs::Allocate(sizeof(Type), alignof(Type)))
    return Defer(new (at) Type(Kind::Func, std::string()), derive, context);
  return Defer(TypeFactory::New(Kind::Func, std::string()), derive, context);
}

// Not interned: two calls with the same name make two distinct types, so the caller must keep the
// pointer. A basic kind is expected, since BasicType supplies the underlying type.
Type* NewNamedType(std::string name, Kind basic) {
  Type* t = TypeFactory::New(basic, std::move(name));
  TypeFactory::SetNamed(t, BasicType(basic), false);
  return t;
}

// Gives an empty struct type to be filled with AddField and AddMethod, or later by a completer.
// With host set, Field reads through the getters of the fields instead of a StructRep.
Type* NewStructType(std::string name, bool host) {
  Type* t = TypeFactory::New(Kind::Struct, std::move(name));
  TypeFactory::SetNamed(t, nullptr, host);
  return t;
}

// Registers work to be done at first use, for example adding fields and methods. Call it before
// other threads can see the type: the assignment to completer_ is not locked.
void Type::SetCompleter(std::function<void(Type&)> complete) {
  completer_ = std::move(complete);
  complete_.store(false, std::memory_order_release);
}

void Type::CompleteSlow() const {
  // Threads that arrive together wait here until one has finished. The completer runs inside the
  // once block, so it must not call anything that completes this same type again, such as
  // MethodByName; AddField and AddMethod do not.
  std::call_once(complete_once_, [this] {
    Type* self = const_cast<Type*>(this);
    if (derive_ != nullptr) {
      self->sig_ = derive_(derive_context_);
    } else {
      // Moved into a local so that whatever the completer captured is released when it has run.
      std::function<void(Type&)> complete = std::move(self->completer_);
      complete(*self);
    }
    // Set last, with release order: a thread that reads true with acquire order then sees the
    // finished signature, fields and methods.
    complete_.store(true, std::memory_order_release);
  });
}

// Types from FuncOf got their name at construction and return it without the lock. A deferred type
// starts with an empty name, which is built from the derived signature; hence Complete comes
// first.
const std::string& Type::FuncTypeName() const {
  Complete();
  if (derive_ == nullptr) return name_;
  // Written once, under the lock, by whichever thread asks first; a
  // made name never changes.
  static std::mutex mu;
  std::lock_guard lock(mu);
  if (name_.empty()) const_cast<Type*>(this)->name_ = FuncName(sig_);
  return name_;
}

namespace {

// The name indexes of a type's fields and methods (Type::field_index_):
// linear probing from the name's hash. The slot that holds `name`, or the
// empty slot where it would go.
template <class Slots, class NameAt>
auto& SlotOf(Slots& slots, std::string_view name, const NameAt& nameAt) {
  // The mask stands in for a modulo, so the table size must be a power of two. The loop ends
  // because IndexAdd keeps at least half of the slots empty.
  size_t mask = slots.size() - 1;
  for (size_t h = base::NameHash::Of(name) & mask;; h = (h + 1) & mask) {
    // Slots hold the entry number plus one, leaving 0 to mean empty.
    uint32_t s = slots[h];
    if (s == 0 || nameAt(s - 1) == name) return slots[h];
  }
}

template <class NameAt>
int IndexFind(const std::vector<uint32_t>& slots, std::string_view name, const NameAt& nameAt) {
  // An empty slot gives 0 - 1 = -1, the not-found result; an entry in position 4 is stored as 5
  // and comes back as 4.
  return static_cast<int>(SlotOf(slots, name, nameAt)) - 1;
}

// Puts the entry count - 1 into the index (the whole of the first count
// entries when the table is made or grows); an entry whose name is already
// there stays out, so the first of equal names is found.
template <class NameAt>
void IndexAdd(std::vector<uint32_t>& slots, size_t count, const NameAt& nameAt) {
  auto put = [&slots, &nameAt](uint32_t i) {
    uint32_t& s = SlotOf(slots, nameAt(i), nameAt);
    if (s == 0) s = i + 1;
  };
  // Holds the load at one half or less: 16 entries fit the 32 slots, the 17th needs 34 and the
  // table is rebuilt with 64. An empty vector also takes this branch, which is how the entries
  // added before there was an index get in.
  if (slots.size() < 2 * count) {
    size_t size = 32;
    while (size < 2 * count) size *= 2;
    slots.assign(size, 0);
    for (size_t i = 0; i < count; ++i) put(static_cast<uint32_t>(i));
    return;
  }
  put(static_cast<uint32_t>(count - 1));
}

}  // namespace

// Searches the fields added so far without completing the type, and returns the position or -1.
// The same threshold, kIndexFrom, decides in AddField when the index exists; the two must agree,
// as SlotOf cannot work on an empty table.
int Type::AddedFieldIndex(std::string_view name) const {
  if (fields_.size() < kIndexFrom) {
    for (size_t i = 0; i < fields_.size(); ++i) {
      if (fields_[i].name == name) return static_cast<int>(i);
    }
    return -1;
  }
  return IndexFind(field_index_, name, [this](uint32_t i) -> std::string_view { return fields_[i].name; });
}

const std::vector<Method>& Type::methods() const {
  // A pointer type shares the method list of its element, so methods are stored once, on the
  // element type. Whether a method needs a pointer receiver is not filtered here; MethodInSet does
  // that.
  const Type* t = (kind_ == Kind::Pointer && elem_) ? elem_ : this;
  t->Complete();
  return t->methods_;
}

// The result points into the methods_ vector. Adding a method afterwards may move the vector and
// leave the pointer dangling.
const Method* Type::MethodByName(std::string_view name) const {
  const Type* t = (kind_ == Kind::Pointer && elem_) ? elem_ : this;
  t->Complete();
  return t->AddedMethod(name);
}

// The lookup without completion. AddMethod depends on this, since it may run from within a
// completer, where completing again would re-enter the same once block.
const Method* Type::AddedMethod(std::string_view name) const {
  if (methods_.size() < kIndexFrom) {
    for (auto& m : methods_) {
      if (m.name == name) return &m;
    }
    return nullptr;
  }
  int i = IndexFind(method_index_, name, [this](uint32_t k) -> std::string_view { return methods_[k].name; });
  return i < 0 ? nullptr : &methods_[static_cast<size_t>(i)];
}

// Applies Go's method set rule: a pointer type has the methods of both receiver kinds, a plain
// type lacks those declared on the pointer.
const Method* Type::MethodInSet(std::string_view name) const {
  const Method* m = MethodByName(name);
  if (!m) return nullptr;
  if (kind_ != Kind::Pointer && m->pointer_receiver) return nullptr;
  return m;
}

namespace {
// The shape func() string: no parameters, one string result and no error. A method named Error or
// String with another signature does not count. Named string types pass too, as the kind is
// compared and not the type.
bool IsTextMethod(const Method* m) {
  return m && m->params.empty() && !m->variadic && m->result && m->result->kind() == Kind::String && !m->returns_error;
}
}  // namespace

// What makes a type an error for Implements. For a type whose Error has a pointer receiver this is
// null, while its pointer type finds the method.
const Method* Type::ErrorMethod() const {
  const Method* m = MethodInSet("Error");
  return IsTextMethod(m) ? m : nullptr;
}

const Method* Type::StringMethod() const {
  const Method* m = MethodInSet("String");
  return IsTextMethod(m) ? m : nullptr;
}

bool Type::comparable() const {
  // A cached answer: -1 is not yet known, 0 is no, 1 is yes. Threads that race compute the same
  // result, so relaxed order is enough.
  int8_t c = comparable_.load(std::memory_order_relaxed);
  if (c >= 0) return c != 0;
  bool r = true;
  switch (kind_) {
    case Kind::Slice:
    case Kind::Map:
    case Kind::Func:
      r = false;
      break;
    // Arrays and structs follow their parts: [2][]int is not comparable because its element is a
    // slice, and one map field rules out a whole struct.
    case Kind::Array:
      r = elem_->comparable();
      break;
    case Kind::Struct:
      for (auto& f : fields()) {
        if (!f.type->comparable()) {
          r = false;
          break;
        }
      }
      break;
    // Interfaces count as comparable here, whatever a value in them may hold.
    default:
      break;
  }
  comparable_.store(r ? 1 : 0, std::memory_order_relaxed);
  return r;
}

void Type::AddField(StructField f) {
  // An empty JSON name is the field's name (JsonKey).
  fields_.push_back(std::move(f));
  // Small records are searched in order; the index covers larger ones
  // whole, made when the ninth field arrives. The first of equal names wins.
  if (fields_.size() >= kIndexFrom)
    IndexAdd(field_index_, fields_.size(), [this](uint32_t i) -> std::string_view { return fields_[i].name; });
  // A new field may change the answer for this struct, so the cached one is dropped.
  comparable_.store(-1, std::memory_order_relaxed);
}

// A method with a name already present replaces the old one in its place, so positions and the
// name index stay right. This differs from AddField, where equal names both stay and the first is
// found.
void Type::AddMethod(Method m) {
  if (Method* old = const_cast<Method*>(AddedMethod(m.name))) {
    *old = std::move(m);
    return;
  }
  methods_.push_back(std::move(m));
  if (methods_.size() >= kIndexFrom)
    IndexAdd(method_index_, methods_.size(), [this](uint32_t i) -> std::string_view { return methods_[i].name; });
}

// Only sets capacity aside, which spares moves while a type of known size is filled.
void Type::Reserve(size_t fields, size_t methods) {
  fields_.reserve(fields);
  methods_.reserve(methods);
}

// Decided by identity for the two known interfaces: the empty one accepts any type, even null, and
// error needs a fitting Error method. Another interface type is implemented only by itself.
bool Implements(const Type* t, const Type* iface) {
  if (!iface || iface->kind() != Kind::Interface) return false;
  if (iface == EmptyInterface()) return true;
  if (iface == ErrorType()) return t && t->ErrorMethod() != nullptr;
  return t == iface;
}

bool AssignableTo(const Type* from, const Type* to) {
  // Two null types count as equal and pass here; a single null is refused on the next line.
  if (from == to) return true;
  if (!from || !to) return false;
  if (to->kind() == Kind::Interface) return Implements(from, to);
  return false;
}

// ---------------------------------------------------------------------------
// Values

namespace {

// Wraps an integer to the width of its kind and widens it back to 64 bits, by sign for signed
// kinds. 200 as int8 becomes -56, stored as 0xFFFFFFFFFFFFFFC8; 300 as uint8 becomes 44. Kinds
// already 64 bits wide pass unchanged.
uint64_t Truncate(Kind k, uint64_t u) {
  switch (k) {
    case Kind::Int8:
      return static_cast<uint64_t>(static_cast<int64_t>(static_cast<int8_t>(u)));
    case Kind::Int16:
      return static_cast<uint64_t>(static_cast<int64_t>(static_cast<int16_t>(u)));
    case Kind::Int32:
      return static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(u)));
    case Kind::Uint8:
      return static_cast<uint8_t>(u);
    case Kind::Uint16:
      return static_cast<uint16_t>(u);
    case Kind::Uint32:
      return static_cast<uint32_t>(u);
    default:
      return u;
  }
}

uint64_t FloatBits(double f) {
  uint64_t u;
  // Copies the bit pattern; reading a double through an integer pointer would break the aliasing
  // rules.
  std::memcpy(&u, &f, sizeof u);
  return u;
}

}  // namespace

Value Value::Float64(double v) { return Scalar(Float64Type(), FloatBits(v)); }

Value Value::OfInt(const Type* t, int64_t v) { return Scalar(t, Truncate(t->kind(), static_cast<uint64_t>(v))); }

Value Value::OfUint(const Type* t, uint64_t v) { return Scalar(t, Truncate(t->kind(), v)); }

Value Value::OfFloat(const Type* t, double v) {
  // Rounds to single precision but still stores the bits of a double, so 0.1 becomes about
  // 0.10000000149. Readers can treat both float kinds as a double.
  if (t->kind() == Kind::Float32) v = static_cast<double>(static_cast<float>(v));
  return Scalar(t, FloatBits(v));
}

Value Value::OfBool(const Type* t, bool v) { return Scalar(t, v ? 1 : 0); }

Value Value::Complex(const Type* t, std::complex<double> c) {
  double re = c.real(), im = c.imag();
  if (t->kind() == Kind::Complex64) {
    re = static_cast<float>(re);
    im = static_cast<float>(im);
  }
  // The real part goes into the first word and the imaginary part into the second, both as double
  // bits even for complex64.
  return ValueAccess::Make(t, 0, nullptr, FloatBits(re), FloatBits(im));
}

namespace {
// The bytes moved once more, into their payload (a short string's move is
// a copy of its bytes).
Value Owned(const Type* t, std::string&& s) {
  // The empty string needs no payload: null data and length 0.
  if (s.empty()) return ValueAccess::MakeP(t, 0, Ref(), nullptr, 0);
  auto* rep = new StrRep(std::move(s));
  // The data pointer is taken from the string inside the payload, after the move. A pointer taken
  // from s earlier could refer to its short-string buffer, which dies with s.
  return ValueAccess::MakeP(t, 0, Ref::Adopt(rep), rep->s.data(), rep->s.size());
}
}  // namespace

Value Value::String(std::string s) { return Owned(StringType(), std::move(s)); }

// Refers to the bytes without copying them. The owner must keep them alive; with an empty owner
// that falls to the caller, as in a lookup with a temporary view.
Value Value::StringOf(const Type* t, std::string_view s, Ref owner) {
  return ValueAccess::MakeP(t, 0, std::move(owner), s.data(), s.size());
}

Value Value::OwnedStringOf(const Type* t, std::string s) { return Owned(t, std::move(s)); }

Value Value::Nil(const Type* t) { return ValueAccess::Make(t, 0, nullptr, 0, 0); }

bool Value::IsNil() const {
  // D() resolves a handle tagged kCell, whose first word is the address of a stored Value and not
  // the payload itself. The accessors below start the same way.
  const Value& d = D();
  switch (d.kind()) {
    case Kind::Pointer:
    case Kind::Slice:
    case Kind::Map:
    case Kind::Func:
    case Kind::Interface:
    case Kind::Chan:
    case Kind::UnsafePointer:
      return d.a_.p == nullptr;
    // Strings, structs and numbers are not nil even when their first word is zero, as it is for
    // the empty string.
    default:
      return false;
  }
}

// Strings count bytes, not characters. A nil slice or map has length 0, and so does a kind without
// a length.
size_t Value::Len() const {
  const Value& d = D();
  switch (d.kind()) {
    case Kind::String:
      return static_cast<size_t>(d.b_.n);
    case Kind::Slice:
    case Kind::Array:
      return d.a_.p ? ListOf(d)->elems.size() : 0;
    case Kind::Map:
      return d.a_.p ? MapRepOf(d)->m.size() : 0;
    default:
      return 0;
  }
}

namespace {
// A stored element: refers to its cell, except in interface-typed slots.
Value StoredAt(const Type* slot, const Value& cell, const Object* owner) {
  // An interface slot hands out a plain copy of the value it holds, which is therefore not
  // addressable. Other slots give a handle to the cell itself, so Addr can point into the
  // container.
  if (slot->kind() == Kind::Interface) return cell;
  // The new handle holds its own reference on the container, which keeps the cell's memory alive
  // even after the list or struct handle is gone.
  if (owner) owner->Retain();
  return ValueAccess::Make(cell.type(), ValueAccess::kCell, owner, reinterpret_cast<uint64_t>(&cell));
}
}  // namespace

Value Value::Index(size_t i) const {
  const Value& d = D();
  if (d.kind() != Kind::Slice && d.kind() != Kind::Array) return Value();
  auto* rep = ListOf(d);
  // An index out of range gives an empty Value instead of an exception.
  if (!rep || i >= rep->elems.size()) return Value();
  return StoredAt(d.type()->elem(), rep->elems[i], rep);
}

Value Value::MapIndex(const Value& key) const {
  const Value& d = D();
  if (d.kind() != Kind::Map || !d.a_.p) return Value();
  auto* rep = MapRepOf(d);
  const Type* kt = d.type()->key();
  const Value& k = key.D();
  auto it = rep->m.end();
  if (k.type() != kt && kt->kind() == k.kind() && kt->kind() != Kind::Interface) {
    // A key of another type of the same kind (a named string type against a
    // plain string) looks up by its value.
    Value retyped = ValueAccess::Make(kt, 0, nullptr, k.a_.u, k.b_.n);
    it = rep->m.find(retyped);
  } else {
    // With interface keys the type of the key is part of the comparison, so the key is used as it
    // is.
    it = rep->m.find(k);
  }
  if (it == rep->m.end()) return Value();
  // A copy, not a cell handle: map elements cannot be addressed.
  return it->second;
}

Value Value::MapIndexString(std::string_view key) const { return MapIndex(StringView(key)); }

std::vector<std::pair<Value, Value>> Value::MapEntries() const {
  std::vector<std::pair<Value, Value>> out;
  const Value& d = D();
  if (d.kind() != Kind::Map || !d.a_.p) return out;
  auto* rep = MapRepOf(d);
  out.reserve(rep->m.size());
  for (auto& [k, v] : rep->m) out.emplace_back(k, v);
  return out;
}

// Stops as soon as f returns false. f receives references to the live entries during the
// iteration; for a loop that changes the map, the copies from MapEntries are the better choice.
void Value::MapRange(const std::function<bool(const Value& k, const Value& v)>& f) const {
  const Value& d = D();
  if (d.kind() != Kind::Map || !d.a_.p) return;
  for (auto& [k, v] : MapRepOf(d)->m) {
    if (!f(k, v)) return;
  }
}

// Unlike reading or deleting, writing to a nil map throws. The method is const because the handle
// stays the same; the shared map changes, and other handles to it see the new entry.
void Value::MapSet(const Value& key, Value v) const {
  const Value& d = D();
  if (d.kind() != Kind::Map || !d.a_.p) throw Abort("assignment to entry in nil map");
  auto* rep = const_cast<MapRep*>(MapRepOf(d));
  const Type* et = d.type()->elem();
  // An absent key or value is stored as the zero of its declared type, so the map holds no empty
  // Values. Others go through Load before they are stored.
  Value k = key.IsAbsent() ? Zero(d.type()->key()) : key.Load();
  if (v.IsAbsent()) v = Zero(et);
  else v = v.Load();
  rep->m.insert_or_assign(std::move(k), std::move(v));
}

void Value::MapDelete(const Value& key) const {
  const Value& d = D();
  if (d.kind() != Kind::Map || !d.a_.p) return;
  const_cast<MapRep*>(MapRepOf(d))->m.erase(key.D());
}

Value Value::Field(size_t i) const {
  const Value& d = D();
  const Type* t = d.type();
  if (!t || t->kind() != Kind::Struct || i >= t->fields().size()) return Value();
  const StructField& f = t->fields()[i];
  if (t->host()) {
    // Without a getter, or for a record with no object behind it, the field reads as the zero of
    // its type, so the getter can count on a non-null object.
    if (!f.get || !d.a_.p) return Zero(f.type);
    return f.get(d);
  }
  auto* rep = StructOf(d);
  // A struct handle without a payload, as Nil makes for a struct type, reads as all zero fields.
  if (!rep) return Zero(f.type);
  return StoredAt(f.type, rep->fields[i], rep);
}

Value Value::Elem() const {
  const Value& d = D();
  if (d.kind() != Kind::Pointer || !d.a_.p) return Value();
  const Type* et = d.type()->elem();
  // Such a pointer holds the address of a C++ object, so the kind of the element type decides how
  // the memory is read. The C++ type must match exactly: int and int64 need an int64_t, a string a
  // std::string. Scalars are copied out, while structs and strings still refer to the object and
  // take a share in its owner.
  if (d.bits_ & kHostPtr) {
    const void* p = d.a_.p;
    Ref owner = Ref::Share(d.owner_);
    switch (et->kind()) {
      case Kind::Struct:
        return HostRecord(et, p, std::move(owner));
      case Kind::String:
        return StringOf(et, *static_cast<const std::string*>(p), std::move(owner));
      case Kind::Bool:
        return OfBool(et, *static_cast<const bool*>(p));
      case Kind::Int8:
        return OfInt(et, *static_cast<const int8_t*>(p));
      case Kind::Int16:
        return OfInt(et, *static_cast<const int16_t*>(p));
      case Kind::Int32:
        return OfInt(et, *static_cast<const int32_t*>(p));
      case Kind::Int:
      case Kind::Int64:
        return OfInt(et, *static_cast<const int64_t*>(p));
      case Kind::Uint8:
        return OfUint(et, *static_cast<const uint8_t*>(p));
      case Kind::Uint16:
        return OfUint(et, *static_cast<const uint16_t*>(p));
      case Kind::Uint32:
        return OfUint(et, *static_cast<const uint32_t*>(p));
      case Kind::Uint:
      case Kind::Uint64:
      case Kind::Uintptr:
        return OfUint(et, *static_cast<const uint64_t*>(p));
      case Kind::Float32:
        return OfFloat(et, *static_cast<const float*>(p));
      case Kind::Float64:
        return OfFloat(et, *static_cast<const double*>(p));
      default:
        return Value();
    }
  }
  // A pointer to a cell: the result refers to that cell, so taking Addr again gives the same
  // address, unless the element type is an interface.
  return StoredAt(et, *static_cast<const Value*>(d.a_.p), d.owner_);
}

bool Value::CanAddr() const { return (bits_ & (kCell | kAddr)) != 0; }

Value Value::Addr() const {
  // A host record is referred to by the address of its C++ object, as its
  // pointer methods expect, also when it is stored in a list or field cell.
  if ((bits_ & (kCell | kAddr)) && type()->host()) return HostPointer(PointerTo(type()), HostPtr(), Owner());
  // The pointer shares the container's owner, so a pointer to a list element keeps the whole list
  // alive.
  if (bits_ & kCell) {
    if (owner_) owner_->Retain();
    return ValueAccess::Make(PointerTo(type()), 0, owner_, reinterpret_cast<uint64_t>(a_.cell));
  }
  if (bits_ & kAddr) return HostPointer(PointerTo(type()), a_.p, Ref::Share(owner_));
  // A temporary has no address; the empty Value tells the caller so.
  return Value();
}

// The payload address: two handles to one list or map give the same result. For a number this is
// just its bits.
const void* Value::Identity() const { return D().a_.p; }

namespace {
void Immortalize(const Value& v, int depth) {
  // Bounds the recursion on the machine stack.
  if (depth > 10000) return;
  const Value& d = ValueAccess::D(v);
  const Object* o = ValueAccess::OwnerOf(d);
  if (o) {
    // Owners are marked before their contents are visited, so a cyclic structure ends here on the
    // second visit, and shared parts are walked once.
    if (o->immortal()) return;
    o->SetImmortal();
  }
  switch (d.kind()) {
    case Kind::Slice:
    case Kind::Array:
      if (auto* rep = ListOf(d)) {
        for (auto& e : rep->elems) Immortalize(e, depth + 1);
      }
      break;
    case Kind::Map:
      if (auto* rep = MapRepOf(d)) {
        for (auto& [k, e] : rep->m) {
          Immortalize(k, depth + 1);
          Immortalize(e, depth + 1);
        }
      }
      break;
    case Kind::Struct:
      if (!d.type()->host()) {
        if (auto* rep = StructOf(d)) {
          for (auto& e : rep->fields) Immortalize(e, depth + 1);
        }
      }
      break;
    case Kind::Pointer:
      // Only pointers to cells are followed. A host pointer leads to a C++ object, which cannot be
      // read as a Value.
      if (!ValueAccess::HostPtr(d) && d.Identity()) Immortalize(*static_cast<const Value*>(d.Identity()), depth + 1);
      break;
    default:
      break;
  }
}
}  // namespace

void Value::SetImmortal() const { Immortalize(*this, 0); }

Value MakeSlice(const Type* t, std::vector<Value> elems) {
  const Type* et = t->elem();
  // Extra elements are cut and missing ones become zeros in the loop below: {1} for [3]int gives
  // {1, 0, 0}.
  if (t->kind() == Kind::Array) elems.resize(t->len());  // an array has exactly its length
  // Stored elements must be real values: an empty one becomes the zero of the element type, and a
  // handle to another container's cell is loaded, so the new list does not refer to that cell.
  for (auto& e : elems) {
    if (e.IsAbsent()) e = Zero(et);
    else if (ValueAccess::Tags(e) & ValueAccess::kCell) e = e.Load();
  }
  auto* rep = new ListRep(std::move(elems));
  return ValueAccess::MakeP(t, 0, Ref::Adopt(rep), rep);
}

Value MakeMap(const Type* t) {
  auto* rep = new MapRep;
  return ValueAccess::MakeP(t, 0, Ref::Adopt(rep), rep);
}

Value MakeStruct(const Type* t, std::vector<Value> fields) {
  auto& fs = t->fields();
  // Fields are matched by position. Missing ones are filled with zeros, which lets Zero pass an
  // empty vector; surplus ones are dropped.
  fields.resize(fs.size());
  for (size_t i = 0; i < fields.size(); ++i) {
    if (fields[i].IsAbsent()) fields[i] = Zero(fs[i].type);
    else if (ValueAccess::Tags(fields[i]) & ValueAccess::kCell) fields[i] = fields[i].Load();
  }
  auto* rep = new StructRep(std::move(fields));
  return ValueAccess::MakeP(t, 0, Ref::Adopt(rep), rep);
}

// Puts the value into a new cell of its own, so the pointer does not alias the place it came from.
// An absent value has no type to point to and gives an empty Value.
Value NewPointer(Value v) {
  if (v.IsAbsent()) return Value();
  const Type* pt = PointerTo(v.type());
  auto* cell = new CellRep(v.Load());
  return ValueAccess::MakeP(pt, 0, Ref::Adopt(cell), &cell->v);
}

// A null address becomes an ordinary nil pointer without the kHostPtr tag, so IsNil and Elem need
// no extra case.
Value HostPointer(const Type* ptr, const void* addr, Ref owner) {
  if (!addr) return Value::Nil(ptr);
  return ValueAccess::MakeP(ptr, ValueAccess::kHostPtr, std::move(owner), addr);
}

Value HostRecord(const Type* t, const void* addr, Ref owner) {
  return ValueAccess::MakeP(t, ValueAccess::kAddr, std::move(owner), addr);
}

Value FuncValue(const Function* f) {
  if (!f) return Value();
  // The handle gets a reference of its own; the caller keeps the one it had.
  f->Retain();
  return ValueAccess::Make(f->type(), 0, f, reinterpret_cast<uint64_t>(f));
}

namespace {
struct ErrorString {
  std::string s;
};
const Type* ErrorStringType() {
  static const Type* t = [] {
    Type* s = NewStructType("errors.errorString", true);
    StructField f;
    f.name = "s";
    f.type = StringType();
    f.visible = false;
    f.get = [](const Value& self) {
      // A view into the record rather than a copy, so the handle passes on the owner of the record
      // to keep the bytes alive.
      return Value::StringOf(StringType(), static_cast<const ErrorString*>(self.HostPtr())->s, self.Owner());
    };
    s->AddField(std::move(f));
    Method m;
    m.name = "Error";
    m.result = StringType();
    // With a pointer receiver, only *errors.errorString counts as an error, not the plain record;
    // MakeError therefore returns a pointer.
    m.pointer_receiver = true;
    m.impl = [](const Value& recv, std::span<const Value>) {
      auto* e = static_cast<const ErrorString*>(recv.HostPtr());
      return Value::StringOf(StringType(), e ? std::string_view(e->s) : std::string_view(), recv.Owner());
    };
    s->AddMethod(std::move(m));
    return s;
  }();
  return t;
}
}  // namespace

Value MakeError(std::string message) {
  auto* box = new HostBox<ErrorString>(ErrorString{std::move(message)});
  // The pointer goes to the value inside the box, while the reference is on the box, which is
  // freed when the last handle goes.
  return HostPointer(PointerTo(ErrorStringType()), &box->value, Ref::Adopt(box));
}

// Structs and arrays are built recursively from the zeros of their parts. For other kinds two zero
// words do: 0, false, the empty string or nil, with the type kept. A null type gives an empty
// Value.
Value Zero(const Type* t) {
  if (!t) return Value();
  switch (t->kind()) {
    case Kind::Struct: {
      if (t->host()) return Value::Nil(t);  // a host record without an object reads zero fields
      std::vector<Value> fs;
      return MakeStruct(t, std::move(fs));
    }
    case Kind::Array: {
      std::vector<Value> es(t->len());
      for (auto& e : es) e = Zero(t->elem());
      return MakeSlice(t, std::move(es));
    }
    default:
      return ValueAccess::Make(t, 0, nullptr, 0, 0);
  }
}

// Follows pointers through several levels and stops at the first non-pointer. A nil pointer on the
// way is returned as it is, so the result may still be a pointer.
Value Indirect(const Value& v) {
  Value cur = v;
  while (cur.kind() == Kind::Pointer && !cur.IsNil()) cur = cur.Elem();
  return cur;
}

// Adapts the receiver to what the method expects, as a Go call does. A value method called on a
// pointer gets the value behind it, and a nil pointer throws because there is nothing to read.
Value CallMethod(const Method& m, const Value& recv, std::span<const Value> args) {
  if (!m.pointer_receiver && recv.kind() == Kind::Pointer) {
    if (recv.IsNil()) {
      const Type* et = recv.type()->elem();
      throw Abort("value method " + et->name() + "." + m.name + " called using nil *" + et->name() + " pointer");
    }
    return m.impl(recv.Elem(), args);
  }
  // The reverse case: a pointer method on an addressable value gets its address. A value that
  // cannot be addressed is passed on unchanged, so impl must be prepared for a receiver that is
  // not a pointer.
  if (m.pointer_receiver && recv.kind() != Kind::Pointer && recv.CanAddr()) return m.impl(recv.Addr(), args);
  return m.impl(recv, args);
}

namespace {
constexpr size_t kForeverBlock = 64 << 10;
// The first two blocks are static storage (a process's start-up maps fit
// in them): no allocation, and untouched pages cost nothing.
alignas(64) char foreverStatic[2][kForeverBlock];
// Every block of every scope, read without a lock (Owns); a process makes a
// few. Past the last slot scopes stop handing out memory.
constexpr int kMaxForeverBlocks = 256;
// Guards the creation of blocks. Readers go without it: they load foreverCount and then look only
// at slots below that number.
std::mutex foreverMu;
std::atomic<int> foreverCount{0};
std::atomic<const char*> foreverBlocks[kMaxForeverBlocks];
}  // namespace

constinit thread_local ForeverFuncs* ForeverFuncs::open_ = nullptr;

// Open scopes form a stack per thread through outer_, so they must be closed on the same thread in
// the reverse order of opening. The cursor is the caller's and has to outlive the scope.
ForeverFuncs::ForeverFuncs(Cursor& cursor) : outer_(open_), cursor_(&cursor) { open_ = this; }
ForeverFuncs::~ForeverFuncs() { open_ = outer_; }

bool ForeverFuncs::Owns(const void* p) {
  auto* c = static_cast<const char*>(p);
  // Pairs with the release store in AllocateInNewBlock: a count of n guarantees that the first n
  // block pointers are visible, which is why they can be read with relaxed order.
  int n = foreverCount.load(std::memory_order_acquire);
  for (int i = 0; i < n; ++i) {
    const char* b = foreverBlocks[i].load(std::memory_order_relaxed);
    if (c >= b && c < b + kForeverBlock) return true;
  }
  return false;
}

// Starts a fresh block and takes the first piece from it; what was left of the cursor's previous
// block is given up. Null means the request is too large or the slots are used up, and the caller
// must then allocate elsewhere.
void* ForeverFuncs::AllocateInNewBlock(size_t size, size_t align) {
  if (size + align > kForeverBlock) return nullptr;
  std::lock_guard lock(foreverMu);
  int n = foreverCount.load(std::memory_order_relaxed);
  if (n == kMaxForeverBlocks) return nullptr;
  char* block;
  if (n < 2) {
    block = foreverStatic[n];
  } else {
    block = static_cast<char*>(::operator new(kForeverBlock));
    Keep(block);
  }
  foreverBlocks[n].store(block, std::memory_order_relaxed);
  // Published only after the slot is filled, or Owns could read a null block.
  foreverCount.store(n + 1, std::memory_order_release);
  Cursor& c = *cursor_;
  c.end = block + kForeverBlock;
  // Rounds up to the next multiple of align, which must be a power of two: address 0x1008 with
  // align 16 gives 0x1010. Adding align in the size check above leaves room for this step.
  auto at = (reinterpret_cast<uintptr_t>(block) + align - 1) & ~(align - 1);
  c.next = reinterpret_cast<char*>(at + size);
  return reinterpret_cast<void*>(at);
}

namespace {
// A function with a hand-written body.
class ImplFunction final : public Function {
 public:
  ImplFunction(std::string&& name, const Type* type, Impl impl)
      : Function(std::move(name), type, &Run), impl_(std::move(impl)) {}

 private:
  static Value Run(const Function& self, std::span<const Value> args) {
    // The cast holds because Run is private and is passed on by this class's constructor alone.
    return static_cast<const ImplFunction&>(self).impl_(args);
  }
  Impl impl_;
};
}  // namespace

Value NewFunc(std::string name, Signature sig, Function::Impl impl) {
  auto* f = new ImplFunction(std::move(name), FuncOf(sig), std::move(impl));
  // Functions made here live for the process, so the handle below is made without a Retain, unlike
  // in FuncValue.
  f->SetImmortal();
  return ValueAccess::Make(f->type(), 0, f, reinterpret_cast<uint64_t>(f));
}

}  // namespace quarn::value
