// The dynamic value and type model that everything reaching a template uses:
// Go's kinds, named types with methods, references, stored (addressable)
// values, typed nulls, and the rules many callers share (truth, equality,
// comparison, printing, printf, JSON, the catalogue's conversions).
//
// Representation notes:
// - A `Type` is created once and never freed. Composite types without a name
//   are interned, so type identity is pointer identity.
// - A `Value` is four words: type (with three tag bits), owner (a refcounted
//   `Object` that keeps the payload alive, or null for long-lived storage),
//   and two payload words. Ints, floats, bools, borrowed strings and host
//   pointers need no allocation.
// - A dynamic value (interface) that holds something is represented by what
//   it holds; only an empty one is a Value of interface type (`IsNil()`).
//   A slot's static interface type is known from its container's type.
// - A value read from a list/array element or a struct field is "stored":
//   it refers to its cell, so its address can be taken (`CanAddr`, `Addr`).
// - Refcounts are atomic; objects built at start-up can be made immortal so
//   concurrent readers never write to them.
#pragma once

#include <atomic>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace quarn::value {

// Go's reflect kinds, in Go's order (KindName relies on it).
enum class Kind : uint8_t {
  Invalid,  // the absent value
  Bool,
  Int,
  Int8,
  Int16,
  Int32,
  Int64,
  Uint,
  Uint8,
  Uint16,
  Uint32,
  Uint64,
  Uintptr,
  Float32,
  Float64,
  Complex64,
  Complex128,
  Array,
  Chan,
  Func,
  Interface,
  Map,
  Pointer,
  Slice,
  String,
  Struct,
  UnsafePointer,
};

// "invalid", "bool", "int", ..., "ptr", "slice", "string", "struct",
// "unsafe.Pointer".
std::string_view KindName(Kind k);

bool IsSignedKind(Kind k);    // Int .. Int64
bool IsUnsignedKind(Kind k);  // Uint .. Uintptr
bool IsFloatKind(Kind k);     // Float32, Float64
bool IsComplexKind(Kind k);   // Complex64, Complex128

// The one abort type: a function that cannot complete throws it, and the
// template engine reports "error calling %s: %v" with its message. Nothing
// else crosses module boundaries as an exception.
class Abort : public std::runtime_error {
 public:
  explicit Abort(std::string message) : std::runtime_error(std::move(message)) {}
  std::string_view message() const { return what(); }
};

// The abort of a call that dereferences a null reference, in Go's words.
inline constexpr const char* kNilDereference = "runtime error: invalid memory address or nil pointer dereference";

class Type;
class Value;
class Object;
class Function;

// ---------------------------------------------------------------------------
// Refcounted storage.

// Base of every heap payload (strings, lists, maps, records, cells,
// functions, host boxes). Refcounts are atomic; an immortal object is never
// counted or freed.
class Object {
 public:
  Object() = default;
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;
  virtual ~Object() = default;

  [[gnu::always_inline]] void Retain() const {
    if (refs_.load(std::memory_order_relaxed) != kImmortal) refs_.fetch_add(1, std::memory_order_relaxed);
  }
  [[gnu::always_inline]] void Release() const {
    if (refs_.load(std::memory_order_relaxed) == kImmortal) return;
    if (refs_.fetch_sub(1, std::memory_order_acq_rel) == 1) Destroy();
  }
  // Never counted or freed from now on (kept reachable for leak checkers).
  // Call before sharing across threads.
  void SetImmortal() const;
  // The same for an object in memory that stays reachable as it is (the
  // blocks of ForeverFuncs): nothing to keep.
  void SetImmortalInPlace() const { refs_.store(kImmortal, std::memory_order_relaxed); }
  bool immortal() const { return refs_.load(std::memory_order_relaxed) == kImmortal; }

 private:
  [[gnu::noinline]] void Destroy() const;

  static constexpr int32_t kImmortal = INT32_MIN / 2;
  mutable std::atomic<int32_t> refs_{1};
};

// An owning handle to an Object (adopts the initial reference).
class Ref {
 public:
  Ref() = default;
  static Ref Adopt(const Object* o) {
    Ref r;
    r.p_ = o;
    return r;
  }
  static Ref Share(const Object* o) {
    if (o) o->Retain();
    return Adopt(o);
  }
  Ref(const Ref& o) : p_(o.p_) {
    if (p_) p_->Retain();
  }
  Ref(Ref&& o) noexcept : p_(o.p_) { o.p_ = nullptr; }
  Ref& operator=(Ref o) noexcept {
    std::swap(p_, o.p_);
    return *this;
  }
  ~Ref() {
    if (p_) p_->Release();
  }
  const Object* get() const { return p_; }
  const Object* release() {
    auto p = p_;
    p_ = nullptr;
    return p;
  }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  const Object* p_ = nullptr;
};

// Keeps a C++ object alive as a value's owner (host records that own their
// data).
template <class T>
class HostBox final : public Object {
 public:
  template <class... A>
  explicit HostBox(A&&... a) : value(std::forward<A>(a)...) {}
  T value;
};

// ---------------------------------------------------------------------------
// Types.

// A struct field. Field values come from the record's storage (records made
// by MakeStruct) or from `get` (host records).
struct StructField {
  std::string name;
  const Type* type = nullptr;
  bool visible = true;      // exported: begins with an upper-case letter
  std::string json_name;    // key in JSON; empty means `name`
  bool omit_empty = false;  // JSON ",omitempty"
  bool json_skip = false;   // JSON "-": never encoded
  // Host records: computes the field's value from the record value (whose
  // HostPtr() is the C++ object). Null for records made by MakeStruct.
  std::function<Value(const Value& record)> get;

  std::string_view JsonKey() const { return json_name.empty() ? std::string_view(name) : std::string_view(json_name); }
};

// Calls a method: the receiver (the value itself, or a reference to it for
// a pointer method) and the already adapted arguments. May throw Abort; a
// method with an error result throws Abort with the error's text.
using MethodImpl = std::function<Value(const Value& receiver, std::span<const Value> args)>;

struct Method {
  std::string name;
  std::vector<const Type*> params;  // fixed parameters, receiver excluded
  const Type* variadic = nullptr;   // element type of a variadic tail, or null
  const Type* result = nullptr;     // the one result
  bool returns_error = false;       // a second result of type error
  bool pointer_receiver = false;    // belongs to the reference type only
  MethodImpl impl;
};

// The signature of a function type.
struct Signature {
  std::vector<const Type*> params;  // fixed parameters
  const Type* variadic = nullptr;   // element type of the variadic tail
  const Type* result = nullptr;     // null: no result (not callable from templates)
  bool returns_error = false;       // (result, error); with a null result: only error
  int NumResults() const { return (result ? 1 : 0) + (returns_error ? 1 : 0); }
  // Number of parameters as Go counts them (the tail counts as one).
  size_t NumIn() const { return params.size() + (variadic ? 1 : 0); }
};

// Encodes a value as JSON the way a MarshalJSON method would: appends the
// JSON text to `out`, or returns false with the error's message in `error`.
using JsonMarshaler = std::function<bool(const Value& v, std::string& out, std::string& error)>;

class Type {
 public:
  Kind kind() const { return kind_; }
  // The name as Go's %T prints it: "string", "[]string",
  // "map[string]interface {}", "*descriptorpb.MethodDescriptorProto".
  const std::string& name() const {
    if (kind_ == Kind::Func) [[unlikely]]
      return FuncTypeName();  // a deferred signature names the type
    return name_;
  }
  // True for declared (named) types, whatever their kind.
  bool named() const { return named_; }
  // The basic type of a named basic type (an enum's "int32"), else itself.
  const Type* underlying() const { return underlying_ ? underlying_ : this; }

  const Type* elem() const { return elem_; }  // slice, array, map, pointer
  const Type* key() const { return key_; }    // map
  size_t len() const { return len_; }         // array

  // Struct fields in declaration order.
  const std::vector<StructField>& fields() const {
    Complete();
    return fields_;
  }
  // Index of the field named `name`, or -1.
  int FieldIndex(std::string_view name) const {
    Complete();
    return AddedFieldIndex(name);
  }
  const StructField* FieldByName(std::string_view name) const {
    int i = FieldIndex(name);
    return i < 0 ? nullptr : &fields_[static_cast<size_t>(i)];
  }
  // Fields come from getters over a C++ object rather than from storage.
  bool host() const { return host_; }

  // Methods declared on this type (value and pointer receivers). For a
  // pointer type, the methods of its element type.
  const std::vector<Method>& methods() const;
  // The declared method named `name` (either receiver kind), or null.
  const Method* MethodByName(std::string_view name) const;
  // The method in the method set of this type: for a non-pointer type only
  // value-receiver methods; for a pointer type all methods of its element.
  const Method* MethodInSet(std::string_view name) const;
  // Whether this type has an Error() string or String() string method in
  // its method set.
  const Method* ErrorMethod() const;
  const Method* StringMethod() const;

  // Function types.
  const Signature& signature() const {
    Complete();
    return sig_;
  }

  // Interface types: the empty interface accepts everything; `error` the
  // types with an Error() string method.
  bool IsEmptyInterface() const { return kind_ == Kind::Interface && !named_; }

  // Go's comparability: false for slices, maps, funcs and structs/arrays
  // that contain one.
  bool comparable() const;
  // Types whose null is a value: pointer, slice, map, func, interface.
  bool nillable() const {
    return kind_ == Kind::Pointer || kind_ == Kind::Slice || kind_ == Kind::Map || kind_ == Kind::Func ||
           kind_ == Kind::Interface || kind_ == Kind::Chan || kind_ == Kind::UnsafePointer;
  }

  // Encoding/json's MarshalJSON for this type, if it has one.
  const JsonMarshaler& json_marshaler() const {
    Complete();
    return json_;
  }

  // --- Building (before the type is shared; not thread-safe) ---
  void AddField(StructField f);
  void AddMethod(Method m);
  // Room for that many fields and methods in all, for builders that know
  // their counts.
  void Reserve(size_t fields, size_t methods);
  // What has been added so far under `name` (a field's index or -1; the
  // method declared on this type or null), without running a deferred
  // completion: for builders and completers, which must not complete the
  // type they build.
  int AddedFieldIndex(std::string_view name) const;
  const Method* AddedMethod(std::string_view name) const;
  void SetJsonMarshaler(JsonMarshaler m) { json_ = std::move(m); }
  // Defers adding the fields and methods: `complete` adds them (with
  // AddField, AddMethod) the first time anything asks for them, once, also
  // when threads ask at the same time. For large graphs of host records of
  // which a run reads few. `complete` must not ask this type for its fields
  // or methods.
  void SetCompleter(std::function<void(Type&)> complete);

  // Internal: use the constructors below.
  Type(Kind k, std::string name) : kind_(k), name_(std::move(name)) {}
  Type(const Type&) = delete;
  Type& operator=(const Type&) = delete;

 private:
  friend struct TypeFactory;
  friend const Type* PointerTo(const Type* elem);
  friend const Type* SliceOf(const Type* elem);

  [[gnu::always_inline]] void Complete() const {
    if (!complete_.load(std::memory_order_acquire)) [[unlikely]]
      CompleteSlow();
  }
  [[gnu::noinline]] void CompleteSlow() const;
  // The name of a function type, made from a deferred signature when first
  // asked for (most are only ever called).
  [[gnu::noinline]] const std::string& FuncTypeName() const;

  Kind kind_;
  bool named_ = false;
  bool host_ = false;
  mutable std::atomic<int8_t> comparable_{-1};
  std::string name_;
  const Type* underlying_ = nullptr;
  const Type* elem_ = nullptr;
  const Type* key_ = nullptr;
  size_t len_ = 0;
  std::vector<StructField> fields_;
  std::vector<Method> methods_;
  Signature sig_;
  JsonMarshaler json_;
  // Name -> index of fields_ and methods_, for types with at least
  // kIndexFrom of them (smaller ones are searched in order): open-addressed
  // tables of index + 1 (0: empty), a power of two at least twice the count,
  // whose names are those of the entries themselves.
  static constexpr size_t kIndexFrom = 9;
  std::vector<uint32_t> field_index_;
  std::vector<uint32_t> method_index_;
  // Lock-free caches of PointerTo(this) and SliceOf(this).
  mutable std::atomic<const Type*> pointer_to_{nullptr};
  mutable std::atomic<const Type*> slice_of_{nullptr};
  // A deferred completion (SetCompleter): false until it has run.
  mutable std::atomic<bool> complete_{true};
  mutable std::once_flag complete_once_;
  std::function<void(Type&)> completer_;
  // A deferred function signature (DeferredFuncType): derive_(context).
  Signature (*derive_)(const void* context) = nullptr;
  const void* derive_context_ = nullptr;
};

// The predeclared types.
const Type* BasicType(Kind k);  // bool, int.., uint.., float.., complex.., string
inline const Type* BoolType() { return BasicType(Kind::Bool); }
inline const Type* IntType() { return BasicType(Kind::Int); }
inline const Type* Int32Type() { return BasicType(Kind::Int32); }
inline const Type* Int64Type() { return BasicType(Kind::Int64); }
inline const Type* Uint8Type() { return BasicType(Kind::Uint8); }
inline const Type* Uint64Type() { return BasicType(Kind::Uint64); }
inline const Type* Float64Type() { return BasicType(Kind::Float64); }
inline const Type* StringType() { return BasicType(Kind::String); }
const Type* EmptyInterface();  // "interface {}"
const Type* ErrorType();       // "error"

// Interned composite types (equal arguments give the same pointer).
const Type* SliceOf(const Type* elem);
const Type* ArrayOf(size_t len, const Type* elem);
const Type* MapOf(const Type* key, const Type* elem);
const Type* PointerTo(const Type* elem);
const Type* FuncOf(const Signature& sig);
// A function type whose signature is computed when first asked for (its
// name or signature), once, also when threads ask at the same time:
// derive(context) gives it. Not interned (the typed adapter interns these by
// what it derives them from). For the many functions registered at start-up
// of which a run calls few, whose parameter types may be costly to build.
// Made in the blocks of the open ForeverFuncs scope, if any.
const Type* DeferredFuncType(Signature (*derive)(const void* context), const void* context);

// Declares a named type of a basic kind (an enum: NewNamedType("descriptorpb.FieldDescriptorProto_Type", Kind::Int32)).
// Add methods with AddMethod before sharing it.
Type* NewNamedType(std::string name, Kind basic);
// Declares a named struct type. `host`: fields are computed by getters over
// a C++ object (StructField::get) instead of being stored. Add fields and
// methods before sharing it; a field may refer to PointerTo(this type).
Type* NewStructType(std::string name, bool host);

// Go's assignability for argument adaptation: identical types, or `to` an
// interface that `from` implements.
bool AssignableTo(const Type* from, const Type* to);
// `t` implements the interface `iface` (empty interface: always; error: has
// an Error method in its method set).
bool Implements(const Type* t, const Type* iface);

// ---------------------------------------------------------------------------
// Values.

namespace detail {
struct StrRep;
struct ListRep;
struct MapRep;
struct StructRep;
struct CellRep;
}  // namespace detail

class Value {
 public:
  // The absent value: no type.
  Value() = default;
  Value(const Value& o) : bits_(o.bits_), owner_(o.owner_), a_(o.a_), b_(o.b_) {
    if (owner_) owner_->Retain();
  }
  Value(Value&& o) noexcept : bits_(o.bits_), owner_(o.owner_), a_(o.a_), b_(o.b_) {
    o.bits_ = 0;
    o.owner_ = nullptr;
  }
  Value& operator=(const Value& o) {
    if (o.owner_) o.owner_->Retain();
    if (owner_) owner_->Release();
    bits_ = o.bits_;
    owner_ = o.owner_;
    a_ = o.a_;
    b_ = o.b_;
    return *this;
  }
  Value& operator=(Value&& o) noexcept {
    if (this != &o) {
      if (owner_) owner_->Release();
      bits_ = o.bits_;
      owner_ = o.owner_;
      a_ = o.a_;
      b_ = o.b_;
      o.bits_ = 0;
      o.owner_ = nullptr;
    }
    return *this;
  }
  ~Value() {
    if (owner_) owner_->Release();
  }

  // --- Scalars ---
  static Value Bool(bool v) { return Scalar(BoolType(), static_cast<uint64_t>(v)); }
  static Value Int(int64_t v) { return Scalar(IntType(), static_cast<uint64_t>(v)); }  // Go int
  static Value Int64(int64_t v) { return Scalar(Int64Type(), static_cast<uint64_t>(v)); }
  static Value Uint64(uint64_t v) { return Scalar(Uint64Type(), v); }
  static Value Float64(double v);
  // Any signed/unsigned kind, or a named type built on one (enums). The
  // value is truncated to the type's width.
  static Value OfInt(const Type* t, int64_t v);
  static Value OfUint(const Type* t, uint64_t v);
  static Value OfFloat(const Type* t, double v);  // float32 rounds
  static Value OfBool(const Type* t, bool v);
  static Value Complex(const Type* t, std::complex<double> v);
  // A string that owns its bytes.
  static Value String(std::string s);
  // A string over bytes that outlive every use of the value (template
  // constants, descriptor fields of the request). No allocation.
  static Value StringView(std::string_view s) { return StringOf(StringType(), s, Ref()); }
  // A string of type `t` (string or a named string type) over `s`, kept
  // alive by `owner` (may be empty for long-lived bytes).
  static Value StringOf(const Type* t, std::string_view s, Ref owner);
  static Value OwnedStringOf(const Type* t, std::string s);

  // The null of a nillable type (pointer, slice, map, func, interface).
  static Value Nil(const Type* t);

  // --- Inspection ---
  const Type* type() const { return reinterpret_cast<const Type*>(bits_ & ~kTagMask); }
  Kind kind() const {
    auto t = type();
    return t ? t->kind() : Kind::Invalid;
  }
  bool IsAbsent() const { return bits_ == 0; }
  bool IsValid() const { return bits_ != 0; }
  // Null pointer, slice, map, func, or an empty interface value.
  bool IsNil() const;

  bool AsBool() const { return D().a_.u != 0; }
  int64_t AsInt() const { return static_cast<int64_t>(D().a_.u); }  // signed kinds
  uint64_t AsUint() const { return D().a_.u; }                      // unsigned kinds
  double AsFloat() const { return D().a_.f; }                       // float kinds
  std::complex<double> AsComplex() const {
    const Value& d = D();
    return {d.a_.f, d.b_.f};
  }
  // The bytes of a string (empty for any other kind).
  std::string_view AsString() const {
    const Value& d = D();
    if (d.kind() != Kind::String) return {};
    return {d.a_.s, static_cast<size_t>(d.b_.n)};
  }
  // The function of a function value (null for any other kind, or a nil func).
  const Function* AsFunc() const {
    const Value& d = D();
    return d.kind() == Kind::Func ? static_cast<const Function*>(d.a_.p) : nullptr;
  }

  // Length of a string (bytes), slice, array or map.
  size_t Len() const;
  // Element `i` of a slice or array (i < Len()): a stored value, except in
  // lists of interface type, whose elements are their content.
  Value Index(size_t i) const;

  // Map entry for `key`, or the absent value.
  Value MapIndex(const Value& key) const;
  Value MapIndexString(std::string_view key) const;
  // Entries in ascending key order (Go's sorted order).
  std::vector<std::pair<Value, Value>> MapEntries() const;
  // Visits the entries in ascending key order; stops when `f` returns false.
  void MapRange(const std::function<bool(const Value& k, const Value& v)>& f) const;
  // Sets an entry (maps are shared by reference, as Go's are). A null map
  // aborts ("assignment to entry in nil map").
  void MapSet(const Value& key, Value v) const;
  void MapDelete(const Value& key) const;

  // Field `i` of a struct: a stored value (or, for an interface-typed field,
  // its content).
  Value Field(size_t i) const;

  // Pointer: the value it refers to (a stored value); a null pointer gives
  // the absent value.
  Value Elem() const;
  // A stored value: a reference to it.
  bool CanAddr() const;
  Value Addr() const;
  // A host pointer or host record: the C++ object.
  const void* HostPtr() const { return D().a_.p; }
  // Identity of a reference (pointer equality), of a map or slice storage.
  const void* Identity() const;
  // The object keeping the payload alive (may be null).
  Ref Owner() const { return Ref::Share(D().owner_); }

  // The value without its "stored" indirection (same content).
  Value Load() const { return D(); }

  // Makes every Object reachable from this value immortal, so that values
  // built at start-up can be shared by threads without refcount traffic.
  void SetImmortal() const;

 private:
  friend struct ValueAccess;
  static constexpr uintptr_t kTagMask = 7;
  static constexpr uintptr_t kCell = 1;     // a_.cell refers to the stored content
  static constexpr uintptr_t kHostPtr = 2;  // pointer: a_.p is a host address
  static constexpr uintptr_t kAddr = 4;     // host record stored at a_.p (addressable)

  static Value Scalar(const Type* t, uint64_t u) {
    Value v;
    v.bits_ = reinterpret_cast<uintptr_t>(t);
    v.a_.u = u;
    return v;
  }
  const Value& D() const { return (bits_ & kCell) ? *a_.cell : *this; }

  uintptr_t bits_ = 0;  // const Type* | tags
  const Object* owner_ = nullptr;
  union A {
    uint64_t u;
    double f;
    const char* s;
    const void* p;
    const Value* cell;
  } a_{0};
  union B {
    uint64_t n;
    double f;
  } b_{0};
};

// --- Aggregates ---

// A slice of type `t` ([]T) with the given elements, or an array of type
// `t` ([N]T, exactly N elements).
Value MakeSlice(const Type* t, std::vector<Value> elems);
// A new empty (non-null) map of type `t`.
Value MakeMap(const Type* t);
// A record of struct type `t` (not host) with the field values in order.
Value MakeStruct(const Type* t, std::vector<Value> fields);
// A reference to a fresh cell holding `v` (Go's new(T) then *p = v). The
// reference's type is PointerTo(v.type()); for an absent v, null.
Value NewPointer(Value v);
// A reference of pointer type `ptr` to a C++ object at `addr` (null: a
// typed null). Elem() loads by the element's kind: a host record (StructField
// getters over addr), a std::string, bool, int32_t, int64_t, uint32_t,
// uint64_t, float, double (named types by their basic kind).
Value HostPointer(const Type* ptr, const void* addr, Ref owner = {});
// A host record of struct type `t` over the C++ object at `addr`, kept alive
// by `owner`. Stored: its address can be taken.
Value HostRecord(const Type* t, const void* addr, Ref owner = {});
// A function value.
Value FuncValue(const Function* f);
// An error value: of type "*errors.errorString", printing as `message`.
Value MakeError(std::string message);
// The zero value of `t`: false, 0, "", a null for nillable types (an empty
// interface value for interface types), a record of zero fields (a host
// record without an object, whose fields read as zero), an array of zeros.
Value Zero(const Type* t);

// Follows references (and nothing else) down to the first value that is not
// a reference, or to a null reference.
Value Indirect(const Value& v);

// ---------------------------------------------------------------------------
// Functions.

// A callable with a Go-style signature. Arguments arrive adapted to the
// parameter types (the variadic tail as individual values). Throws Abort
// when it cannot complete (also for a returned error).
class Function : public Object {
 public:
  using Impl = std::function<Value(std::span<const Value> args)>;
  const std::string& name() const { return name_; }
  const Type* type() const { return type_; }
  const Signature& signature() const { return type_->signature(); }
  Value Call(std::span<const Value> args) const { return call_(*this, args); }

 protected:
  // The body of a subclass that holds what it calls (the typed adapter's
  // callable, a hand-written Impl), so that a function is one allocation.
  using Caller = Value (*)(const Function& self, std::span<const Value> args);
  Function(std::string&& name, const Type* type, Caller call) : name_(std::move(name)), type_(type), call_(call) {}

 private:
  std::string name_;
  const Type* type_;
  Caller call_;
};

// While one is open on a thread, the functions the typed adapter makes on
// that thread (MakeFunc, Def) live for the process: immortal, and allocated
// together from large blocks instead of one by one. For the function maps
// built once at start-up. An inner scope is used until it closes.
class ForeverFuncs {
 public:
  // Where a scope allocates next. A scope opened over a cursor that
  // outlives it continues where the previous scope over it stopped (the
  // tables whose functions are made one at a time share their blocks).
  struct Cursor {
    char* next = nullptr;
    char* end = nullptr;
  };
  ForeverFuncs() : ForeverFuncs(own_) {}
  explicit ForeverFuncs(Cursor& cursor);
  ~ForeverFuncs();
  ForeverFuncs(const ForeverFuncs&) = delete;
  ForeverFuncs& operator=(const ForeverFuncs&) = delete;
  // Memory for an object of the open scope of this thread, or null when
  // none is open (or the object is too large for its blocks).
  static void* Allocate(size_t size, size_t align) {
    ForeverFuncs* f = open_;
    if (f == nullptr) return nullptr;
    Cursor& c = *f->cursor_;
    auto at = (reinterpret_cast<uintptr_t>(c.next) + align - 1) & ~(align - 1);
    if (c.next != nullptr && at + size <= reinterpret_cast<uintptr_t>(c.end)) {
      c.next = reinterpret_cast<char*>(at + size);
      return reinterpret_cast<void*>(at);
    }
    return f->AllocateInNewBlock(size, align);
  }
  // Whether `p` is memory of a scope (of any thread, open or closed).
  static bool Owns(const void* p);

 private:
  void* AllocateInNewBlock(size_t size, size_t align);
  // constinit: other files read it directly, with no call of its
  // (nonexistent) dynamic initializer first.
  static constinit thread_local ForeverFuncs* open_;
  ForeverFuncs* outer_;
  Cursor own_;
  Cursor* cursor_;
};

// An allocator for the containers of the function maps (tmpl::FuncMap):
// from the open ForeverFuncs scope of this thread when there is one (a map
// built at start-up gets its nodes together with its functions), else from
// the heap. Memory of a scope is never given back.
template <class T>
struct ForeverAllocator {
  using value_type = T;
  ForeverAllocator() = default;
  template <class U>
  ForeverAllocator(const ForeverAllocator<U>&) {}  // NOLINT: rebinding
  T* allocate(size_t n) {
    if (void* p = ForeverFuncs::Allocate(n * sizeof(T), alignof(T))) return static_cast<T*>(p);
    return std::allocator<T>().allocate(n);
  }
  void deallocate(T* p, size_t n) {
    if (!ForeverFuncs::Owns(p)) std::allocator<T>().deallocate(p, n);
  }
  friend bool operator==(const ForeverAllocator&, const ForeverAllocator&) { return true; }
};

// A function value from a hand-written implementation; the Function is
// immortal (function map entries live for the process).
Value NewFunc(std::string name, Signature sig, Function::Impl impl);

// ---------------------------------------------------------------------------
// Rules shared by many callers.

// Truth for if/with/and/or/not. `ok` is false for a value that has no truth.
struct Truth {
  bool value = false;
  bool ok = true;
};
Truth IsTrue(const Value& v);

// reflect.DeepEqual.
bool DeepEqual(const Value& a, const Value& b);

// Outcome of a comparison built-in: the boolean or the error's text.
struct Compare {
  bool value = false;
  std::string error;  // empty on success
  bool ok() const { return error.empty(); }
};
// eq: `a` against each of `others` (true at the first equal one).
Compare Eq(const Value& a, std::span<const Value> others);
Compare Ne(const Value& a, const Value& b);
Compare Lt(const Value& a, const Value& b);
Compare Le(const Value& a, const Value& b);
Compare Gt(const Value& a, const Value& b);
Compare Ge(const Value& a, const Value& b);

// Go's map-key order (fmt and range): ints, uints, floats (NaN first),
// strings bytewise, false before true, pointers by address, ...; -1, 0, 1.
int CompareKeys(const Value& a, const Value& b);

// --- Printing (Go's fmt) ---

// %v of one value, appended to `out`, as fmt prints an interface{}
// argument: the absent value (like a nil interface) prints "<nil>";
// "<no value>" is the engine's own text.
void AppendDefault(std::string& out, const Value& v);
std::string FormatDefault(const Value& v);
// fmt.Sprint: a space between neighbours of which neither is a string.
std::string Sprint(std::span<const Value> args);
// fmt.Sprintln: always spaces, then a newline.
std::string Sprintln(std::span<const Value> args);
// fmt.Sprintf with every verb, flag, width, precision, '*' and [n].
std::string Sprintf(std::string_view format, std::span<const Value> args);
void AppendSprintf(std::string& out, std::string_view format, std::span<const Value> args);

// strconv.FormatFloat(f, fmt, prec, bitSize): fmt one of 'e','E','f','g','G','b','x','X';
// prec -1 for the shortest form that reads back.
std::string FormatFloat(double f, char fmt, int prec, int bit_size);

// --- JSON (encoding/json with HTML escaping) ---

// Encodes `v`; on failure returns false with encoding/json's message (e.g.
// "json: unsupported type: func()"). `indent`: two spaces per level, as
// json.MarshalIndent(v, "", "  ").
bool EncodeJson(const Value& v, bool indent, std::string& out, std::string& error);

// --- The catalogue's conversions ---

// Text form: bytes as text, strings, Error(), String(), else %v.
std::string ToText(const Value& v);
// String-list form.
std::vector<std::string> ToStringList(const Value& v);
// Integer / float conversion (errors give 0).
int64_t ToInt64(const Value& v);
double ToFloat64(const Value& v);
// Emptiness (the catalogue's `empty`).
bool IsEmpty(const Value& v);

// Calls method `m` with receiver `recv`, adapting the receiver: a value
// method reached through a reference gets the value it refers to (a null
// reference aborts with "value method %s.%s called using nil *%s pointer"),
// a pointer method on a stored value gets its address. Throws what the
// method throws.
Value CallMethod(const Method& m, const Value& recv, std::span<const Value> args);

// Calls the Error() or String() method of `v`'s method set (or, when `v` is
// stored, of its reference's). Returns false if there is none. Throws what
// the method throws.
bool CallTextMethod(const Value& v, bool include_addr, std::string& out);

}  // namespace quarn::value
