// The typed adapter (functions from plain C++ callables, with the Go-style
// signature derived from the C++ types) and the host record builder.
//
// C++ type                      Go type
// bool                          bool
// value::Int (int64_t)          int (Go's 64-bit platform integer); plain
//                               int is accepted too, for small counts
// value::Int8/Int16/Int32/Int64 int8/int16/int32/int64 (int32_t and
//                               int64_t are C++'s int and long, so exact
//                               widths need these wrappers)
// uint8_t, uint32_t, uint64_t   uint8, uint32, uint64 (size_t is uint64)
// value::Uint                   uint
// float, double                 float32, float64
// std::string, std::string_view string (a view is valid during the call)
// std::vector<T>                []T
// std::map<std::string, T>      map[string]T (a copy)
// value::Dict                   map[string]interface {}, shared, not copied
// Value, const Value&           interface {} (or an explicit type, FuncTypes)
// const M&, const M* (a protobuf message M, with protoval/params.h)
//                               *M; a null reference aborts the call with
//                               kNilDereference for const M&, and arrives
//                               as nullptr for const M*
// Variadic<T> (last parameter)  ...T
// Result<T> (result)            (T, error)
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "value/value.h"

namespace quarn::value {

// Go's int, the one spelling for it in function signatures.
using Int = int64_t;

// A Go integer of an exact width, distinct from C++'s int (which is Go int).
template <Kind K, class Rep>
struct Num {
  Rep v{};
  Num() = default;
  Num(Rep x) : v(x) {}                // NOLINT: implicit on purpose
  operator Rep() const { return v; }  // NOLINT
};
using Int8 = Num<Kind::Int8, int8_t>;
using Int16 = Num<Kind::Int16, int16_t>;
using Int32 = Num<Kind::Int32, int32_t>;
using Int64 = Num<Kind::Int64, int64_t>;
using Uint = Num<Kind::Uint, uint64_t>;
using Uint16 = Num<Kind::Uint16, uint16_t>;

// The variadic tail of a function: the remaining arguments, each adapted to T.
template <class T>
struct Variadic {
  std::vector<T> items;
  size_t size() const { return items.size(); }
  bool empty() const { return items.empty(); }
  const T& operator[](size_t i) const { return items[i]; }
  auto begin() const { return items.begin(); }
  auto end() const { return items.end(); }
};

// An error result's text.
struct Error {
  std::string message;
};

// A result with an error: (T, error) in Go. An error makes the call fail
// with its message ("error calling %s: %v").
template <class T>
class Result {
 public:
  Result(T v) : value_(std::move(v)) {}              // NOLINT
  Result(Error e) : error_(std::move(e.message)) {}  // NOLINT
  bool ok() const { return !error_.has_value(); }
  T& value() { return *value_; }
  const std::string& error() const { return *error_; }

 private:
  std::optional<T> value_;
  std::optional<std::string> error_;
};

// An explicit type: the type itself, or a function that gives it, called
// only when the signature is derived (for types costly to build, such as
// those of protobuf messages). Null: none.
class TypeRef {
 public:
  TypeRef() = default;
  TypeRef(std::nullptr_t) {}                    // NOLINT: implicit on purpose
  TypeRef(const Type* t) : type_(t) {}          // NOLINT
  TypeRef(const Type* (*get)()) : get_(get) {}  // NOLINT
  bool empty() const { return type_ == nullptr && get_ == nullptr; }
  const Type* get() const { return get_ != nullptr ? get_() : type_; }
  bool operator==(const TypeRef&) const = default;
  size_t Hash() const {
    return std::hash<const void*>()(type_) ^ (std::hash<const void*>()(reinterpret_cast<const void*>(get_)) << 1);
  }

 private:
  const Type* type_ = nullptr;
  const Type* (*get_)() = nullptr;
};

// Explicit types for parameters or the result whose C++ type is Value
// (descriptor records, HttpOption). Null entries keep the derived type.
struct FuncTypes {
  std::vector<TypeRef> params{};  // by position of the fixed parameters
  TypeRef variadic{};             // element type of a Variadic<Value> tail
  TypeRef result{};
  bool empty() const { return params.empty() && variadic.empty() && result.empty(); }
  bool operator==(const FuncTypes&) const = default;
};

// ---------------------------------------------------------------------------
// Conversions between C++ types and Values.

template <class T, class = void>
struct Conv;  // static const Type* type(); static T From(const Value&); static Value To(T)

template <>
struct Conv<bool> {
  static const Type* type() { return BoolType(); }
  static bool From(const Value& v) { return v.AsBool(); }
  static Value To(bool b) { return Value::Bool(b); }
};

template <class T>
struct Conv<T, std::enable_if_t<std::is_same_v<T, int> || std::is_same_v<T, Int>>> {
  static const Type* type() { return IntType(); }
  static T From(const Value& v) { return static_cast<T>(v.AsInt()); }
  static Value To(T x) { return Value::Int(static_cast<int64_t>(x)); }
};

template <class T>
struct Conv<T, std::enable_if_t<std::is_same_v<T, uint8_t> || std::is_same_v<T, uint32_t> ||
                                std::is_same_v<T, unsigned long> || std::is_same_v<T, unsigned long long>>> {
  static const Type* type() {
    return BasicType(sizeof(T) == 1 ? Kind::Uint8 : sizeof(T) == 4 ? Kind::Uint32 : Kind::Uint64);
  }
  static T From(const Value& v) { return static_cast<T>(v.AsUint()); }
  static Value To(T x) { return Value::OfUint(type(), static_cast<uint64_t>(x)); }
};

template <Kind K, class Rep>
struct Conv<Num<K, Rep>> {
  static const Type* type() { return BasicType(K); }
  static Num<K, Rep> From(const Value& v) {
    if constexpr (std::is_signed_v<Rep>) return static_cast<Rep>(v.AsInt());
    else return static_cast<Rep>(v.AsUint());
  }
  static Value To(Num<K, Rep> x) {
    if constexpr (std::is_signed_v<Rep>) return Value::OfInt(type(), static_cast<int64_t>(x.v));
    else return Value::OfUint(type(), static_cast<uint64_t>(x.v));
  }
};

template <>
struct Conv<double> {
  static const Type* type() { return Float64Type(); }
  static double From(const Value& v) { return v.AsFloat(); }
  static Value To(double x) { return Value::Float64(x); }
};

template <>
struct Conv<float> {
  static const Type* type() { return BasicType(Kind::Float32); }
  static float From(const Value& v) { return static_cast<float>(v.AsFloat()); }
  static Value To(float x) { return Value::OfFloat(type(), x); }
};

template <>
struct Conv<std::string> {
  static const Type* type() { return StringType(); }
  static std::string From(const Value& v) { return std::string(v.AsString()); }
  static Value To(std::string&& s) { return Value::String(std::move(s)); }
  static Value To(const std::string& s) { return Value::String(s); }
};

template <>
struct Conv<std::string_view> {
  static const Type* type() { return StringType(); }
  static std::string_view From(const Value& v) { return v.AsString(); }
  // A returned view must refer to long-lived bytes.
  static Value To(std::string_view s) { return Value::StringView(s); }
};

template <>
struct Conv<Value> {
  static const Type* type() { return EmptyInterface(); }
  static const Value& From(const Value& v) { return v; }
  static Value To(Value v) { return v; }
};

template <class T>
struct Conv<std::vector<T>> {
  static const Type* type() {
    static const Type* const t = SliceOf(Conv<T>::type());
    return t;
  }
  static std::vector<T> From(const Value& v) {
    std::vector<T> out;
    if (v.kind() != Kind::Slice && v.kind() != Kind::Array) return out;
    size_t n = v.Len();
    out.reserve(n);
    for (size_t i = 0; i < n; ++i) out.push_back(Conv<T>::From(v.Index(i)));
    return out;
  }
  static Value To(std::vector<T> xs) {
    std::vector<Value> vs;
    vs.reserve(xs.size());
    for (auto& x : xs) vs.push_back(Conv<T>::To(std::move(x)));
    return MakeSlice(type(), std::move(vs));
  }
};

template <class T>
struct Conv<std::map<std::string, T>> {
  static const Type* type() {
    static const Type* const t = MapOf(StringType(), Conv<T>::type());
    return t;
  }
  static std::map<std::string, T> From(const Value& v) {
    std::map<std::string, T> out;
    if (v.kind() != Kind::Map) return out;
    v.MapRange([&](const Value& k, const Value& e) {
      out.emplace(std::string(k.AsString()), Conv<T>::From(e));
      return true;
    });
    return out;
  }
  static Value To(std::map<std::string, T> m) {
    Value out = MakeMap(type());
    for (auto& [k, e] : m) out.MapSet(Value::String(k), Conv<T>::To(std::move(e)));
    return out;
  }
};

// A map[string]interface {} argument or result (the catalogue's
// dictionaries): the map itself, shared as Go maps are, so that a function
// that sets an entry changes the caller's map.
struct Dict : Value {
  Dict() = default;
  Dict(Value v) : Value(std::move(v)) {}  // NOLINT: implicit on purpose
  static const value::Type* MapType() {
    static const value::Type* const t = MapOf(StringType(), EmptyInterface());
    return t;
  }
  // A new empty dictionary.
  static Dict Make() { return Dict(MakeMap(MapType())); }
};

template <>
struct Conv<Dict> {
  static const Type* type() { return Dict::MapType(); }
  static Dict From(const Value& v) { return Dict(v); }
  static Value To(Dict d) { return std::move(static_cast<Value&>(d)); }
};

namespace detail {

template <class T>
using Bare = std::remove_cvref_t<T>;

template <class T>
struct IsVariadic : std::false_type {};
template <class T>
struct IsVariadic<Variadic<T>> : std::true_type {
  using Elem = T;
};

template <class T>
struct IsResult : std::false_type {
  using Elem = T;
};
template <class T>
struct IsResult<Result<T>> : std::true_type {
  using Elem = T;
};

template <class F>
struct Callable : Callable<decltype(&F::operator())> {};
template <class R, class... A>
struct Callable<R (*)(A...)> {
  using Ret = R;
  using Args = std::tuple<Bare<A>...>;
};
template <class R, class... A>
struct Callable<R(A...)> : Callable<R (*)(A...)> {};
template <class C, class R, class... A>
struct Callable<R (C::*)(A...) const> : Callable<R (*)(A...)> {};
template <class C, class R, class... A>
struct Callable<R (C::*)(A...)> : Callable<R (*)(A...)> {};

// Builds the signature of a callable with argument types Args... (the last
// one possibly a Variadic<T>) and result R.
template <class R, class... Args>
Signature DeriveSignature(const FuncTypes& over) {
  Signature sig;
  constexpr size_t n = sizeof...(Args);
  if constexpr (n > 0) sig.params.reserve(n);
  size_t i = 0;
  [[maybe_unused]] auto add = [&](auto tag) {
    using A = typename decltype(tag)::type;
    if constexpr (IsVariadic<A>::value) {
      // The index is guarded so that no compiler forms it for an empty pack.
      static_assert(std::is_same_v<A, std::tuple_element_t<(n > 0 ? n - 1 : 0), std::tuple<Args..., void>>>,
                    "Variadic<T> must be the last parameter");
      sig.variadic = !over.variadic.empty() ? over.variadic.get() : Conv<typename IsVariadic<A>::Elem>::type();
    } else {
      const Type* t = (i < over.params.size() && !over.params[i].empty()) ? over.params[i].get() : Conv<A>::type();
      sig.params.push_back(t);
    }
    ++i;
  };
  (add(std::type_identity<Args>{}), ...);
  using E = Bare<typename IsResult<Bare<R>>::Elem>;
  sig.result = !over.result.empty() ? over.result.get() : Conv<E>::type();
  sig.returns_error = IsResult<Bare<R>>::value;
  return sig;
}

template <class A>
decltype(auto) ArgAt(std::span<const Value> args, size_t i) {
  if constexpr (IsVariadic<A>::value) {
    using E = typename IsVariadic<A>::Elem;
    Variadic<Bare<decltype(Conv<E>::From(std::declval<const Value&>()))>> tail;
    tail.items.reserve(args.size() > i ? args.size() - i : 0);
    for (size_t j = i; j < args.size(); ++j) tail.items.push_back(Conv<E>::From(args[j]));
    return tail;
  } else {
    return Conv<A>::From(args[i]);
  }
}

template <class R>
Value ToResult(R&& r) {
  if constexpr (IsResult<Bare<R>>::value) {
    if (!r.ok()) throw Abort(r.error());
    return Conv<typename IsResult<Bare<R>>::Elem>::To(std::move(r.value()));
  } else {
    return Conv<Bare<R>>::To(std::forward<R>(r));
  }
}

template <class F, class R, class... Args, size_t... I>
Value Invoke(const F& f, [[maybe_unused]] std::span<const Value> args, std::index_sequence<I...>) {
  return ToResult(f(ArgAt<Args>(args, I)...));
}

// The function type derived by `derive` with the explicit types `over`,
// deferred (DeferredFuncType) and interned by the two: equal C++ signatures
// with equal explicit types share one type.
const Type* AdaptedFuncType(Signature (*derive)(const FuncTypes&), const FuncTypes& over);

template <class R, class... Args>
Signature DeriveBare(const void*) {
  return DeriveSignature<R, Args...>(FuncTypes{});
}

// The same for the C++ signature R(Args...). Without explicit types (most
// functions) one type per C++ signature, made on first use (no lookup), in
// the blocks of the open ForeverFuncs scope beside the functions being made
// (the functions made one at a time touch few pages).
template <class R, class... Args>
const Type* AdaptedType(const FuncTypes& over) {
  if (over.empty()) {
    static const Type* const t = DeferredFuncType(&DeriveBare<R, Args...>, nullptr);
    return t;
  }
  return AdaptedFuncType(&DeriveSignature<R, Args...>, over);
}

template <class F, class R, class Tuple>
struct Adapter;
template <class F, class R, class... Args>
struct Adapter<F, R, std::tuple<Args...>> {
  static const Type* FuncType(const FuncTypes& over) { return AdaptedType<R, Args...>(over); }
  static Value Call(const F& f, std::span<const Value> args) {
    return Invoke<F, R, Args...>(f, args, std::index_sequence_for<Args...>{});
  }
};

// A function holding its C++ callable.
template <class F, class A>
class AdaptedFunction final : public Function {
 public:
  AdaptedFunction(std::string&& name, const Type* type, F&& f)
      : Function(std::move(name), type, &Run), f_(std::move(f)) {}

 private:
  static Value Run(const Function& self, std::span<const Value> args) {
    return A::Call(static_cast<const AdaptedFunction&>(self).f_, args);
  }
  F f_;
};

}  // namespace detail

// A function value named `name` (the name is used in error messages) from a
// C++ callable; the signature is derived from its parameter and result
// types, with explicit types from `over`, when it is first asked for (the
// first call, a check of the function map): registering a function builds
// none of its types. The engine checks argument counts and adapts every
// argument to its parameter type before the call. Made while a ForeverFuncs
// scope is open, the function lives for the process; otherwise it goes with
// its last value.
template <class F>
Value MakeFunc(std::string name, F f, const FuncTypes& over = {}) {
  using Fn = std::remove_cvref_t<F>;
  using C = detail::Callable<Fn>;
  using A = detail::Adapter<Fn, typename C::Ret, typename C::Args>;
  using AF = detail::AdaptedFunction<Fn, A>;
  const Type* type = A::FuncType(over);
  if (void* at = ForeverFuncs::Allocate(sizeof(AF), alignof(AF))) {
    auto* fn = new (at) AF(std::move(name), type, std::move(f));
    fn->SetImmortalInPlace();
    return FuncValue(fn);
  }
  auto* fn = new AF(std::move(name), type, std::move(f));
  Value v = FuncValue(fn);
  fn->Release();  // the value holds the one reference
  return v;
}

// Registers `f` under `name` in a function map (a map from name to Value)
// through the typed adapter. A map with a Wants(name) member is asked first,
// and no function is made for a name it does not want (the function tables
// made one function at a time).
namespace detail {
template <class Map, class F>
[[gnu::noinline]] void DefNow(Map& m, std::string_view name, F&& f, const FuncTypes& over) {
  Value fn = MakeFunc(std::string(name), std::move(f), over);
  const std::string& key = fn.AsFunc()->name();  // the function keeps it alive
  m.insert_or_assign(key, std::move(fn));
}
}  // namespace detail

// Inline, so that a registration that skips a name runs no code of the
// function's own.
template <class Map, class F>
[[gnu::always_inline]] inline void Def(Map& m, std::string_view name, F f, const FuncTypes& over = {}) {
  if constexpr (requires { m.Wants(name); }) {
    if (!m.Wants(name)) return;
  }
  detail::DefNow(m, name, std::move(f), over);
}

// The functions of a constant table of names, each made when first asked
// for and then the same value for the process (immortal, in blocks of
// ForeverFuncs that the table's functions share). Thread-safe.
class FuncSlots {
 public:
  // `make(i)` makes the function of entry i; called under the table's
  // lock, once per entry.
  FuncSlots(size_t count, Value (*make)(size_t i));
  FuncSlots(const FuncSlots&) = delete;
  FuncSlots& operator=(const FuncSlots&) = delete;

  const Value& Get(size_t i) {
    if (const Value* v = made_[i].load(std::memory_order_acquire)) return *v;
    return Make(i);
  }

 private:
  const Value& Make(size_t i);
  std::unique_ptr<std::atomic<const Value*>[]> made_;
  Value (*make_)(size_t i);
  std::mutex mu_;
  ForeverFuncs::Cursor cursor_;
};

// ---------------------------------------------------------------------------
// Host records.

// JSON options of a record field (Go's `json:"name,omitempty"` tag).
struct FieldOptions {
  std::string json_name;
  bool omit_empty = false;
  bool json_skip = false;
};

// Declares a named host struct type over the C++ struct T:
//
//   const Type* ast = RecordBuilder<Ast>("main.Ast")
//       .Field("BuildDate", &Ast::buildDate, timeType, {"build-date"})
//       .Field("Filename", &Ast::filename, {"filename"})
//       .Method("Foo", [](const Ast& a, std::string x) { return a.x + x; })
//       .Build();
//   Value v = RecordBuilder<Ast>::Own(ast, Ast{...});   // a record value
//   Value p = RecordBuilder<Ast>::OwnPointer(ast, Ast{...});  // *main.Ast
//
// Member fields read from the object on demand: strings as views kept alive
// by the record's owner, host record members as stored records.
template <class T>
class RecordBuilder {
 public:
  explicit RecordBuilder(std::string name) : type_(NewStructType(std::move(name), true)) {}

  // The type under construction (for fields that refer to it).
  Type* type() const { return type_; }
  const Type* Build() const { return type_; }

  // A member whose Go type is derived from its C++ type (Conv).
  template <class M>
  RecordBuilder& Field(std::string name, M T::*member, FieldOptions opts = {}) {
    StructField f = Base(std::move(name), Conv<M>::type(), std::move(opts));
    f.get = [member](const Value& self) -> Value {
      const M& m = static_cast<const T*>(self.HostPtr())->*member;
      if constexpr (std::is_same_v<M, std::string>) {
        return Value::StringOf(StringType(), m, self.Owner());
      } else {
        return Conv<M>::To(m);
      }
    };
    type_->AddField(std::move(f));
    return *this;
  }

  // A member that is itself a host record of type `t` (stored, addressable),
  // a pointer member to a host object with the pointer type `t` (a null
  // pointer is a typed null), or a Value member declared with the type `t`.
  template <class M>
  RecordBuilder& Field(std::string name, M T::*member, const Type* t, FieldOptions opts = {}) {
    StructField f = Base(std::move(name), t, std::move(opts));
    f.get = [member, t](const Value& self) -> Value {
      const M& m = static_cast<const T*>(self.HostPtr())->*member;
      if constexpr (std::is_same_v<M, Value>) {
        return m;
      } else if constexpr (std::is_pointer_v<M>) {
        return HostPointer(t, m, self.Owner());
      } else {
        return HostRecord(t, &m, self.Owner());
      }
    };
    type_->AddField(std::move(f));
    return *this;
  }

  // A computed field of type `t`.
  RecordBuilder& Computed(std::string name, const Type* t, std::function<Value(const T&, const Value& self)> get,
                          FieldOptions opts = {}) {
    StructField f = Base(std::move(name), t, std::move(opts));
    f.get = [get = std::move(get)](const Value& self) { return get(*static_cast<const T*>(self.HostPtr()), self); };
    type_->AddField(std::move(f));
    return *this;
  }

  // A value-receiver method: f(const T&, args...) with the adapter's types.
  template <class F>
  RecordBuilder& Method(std::string name, F f, const FuncTypes& over = {}) {
    return AddMethod(std::move(name), std::move(f), over, false);
  }
  // A pointer-receiver method (in the method set of *T only).
  template <class F>
  RecordBuilder& PointerMethod(std::string name, F f, const FuncTypes& over = {}) {
    return AddMethod(std::move(name), std::move(f), over, true);
  }

  RecordBuilder& Json(JsonMarshaler m) {
    type_->SetJsonMarshaler(std::move(m));
    return *this;
  }

  // Values of a host record type.
  static Value Own(const Type* t, T obj) {
    auto* box = new HostBox<T>(std::move(obj));
    return HostRecord(t, &box->value, Ref::Adopt(box));
  }
  static Value OwnPointer(const Type* t, T obj) {
    auto* box = new HostBox<T>(std::move(obj));
    return HostPointer(PointerTo(t), &box->value, Ref::Adopt(box));
  }
  // Borrows an object that outlives every use of the value.
  static Value Borrow(const Type* t, const T* obj) { return HostRecord(t, obj); }
  static Value BorrowPointer(const Type* t, const T* obj) { return HostPointer(PointerTo(t), obj); }

 private:
  StructField Base(std::string name, const Type* t, FieldOptions opts) {
    StructField f;
    f.name = std::move(name);
    f.visible = !f.name.empty() && f.name.front() >= 'A' && f.name.front() <= 'Z';
    f.type = t;
    f.json_name = std::move(opts.json_name);
    f.omit_empty = opts.omit_empty;
    f.json_skip = opts.json_skip;
    return f;
  }

  template <class F>
  RecordBuilder& AddMethod(std::string name, F f, const FuncTypes& over, bool ptr) {
    using C = detail::Callable<std::remove_cvref_t<F>>;
    using Args = typename C::Args;
    static_assert(std::tuple_size_v<Args> >= 1, "a method takes the receiver first");
    static_assert(std::is_same_v<std::tuple_element_t<0, Args>, T>, "the receiver must be const T&");
    AddMethodImpl<F, typename C::Ret>(std::move(name), std::move(f), over, ptr, static_cast<Args*>(nullptr));
    return *this;
  }

  template <class F, class R, class Recv, class... A>
  void AddMethodImpl(std::string name, F f, const FuncTypes& over, bool ptr, std::tuple<Recv, A...>*) {
    Signature sig = detail::DeriveSignature<R, A...>(over);
    value::Method m;
    m.name = std::move(name);
    m.params = std::move(sig.params);
    m.variadic = sig.variadic;
    m.result = sig.result;
    m.returns_error = sig.returns_error;
    m.pointer_receiver = ptr;
    m.impl = [f = std::move(f)](const Value& recv, std::span<const Value> args) -> Value {
      const T* self = static_cast<const T*>(recv.HostPtr());
      if (!self) throw Abort(kNilDereference);
      auto bound = [&](auto&&... a) -> decltype(auto) { return f(*self, std::forward<decltype(a)>(a)...); };
      return detail::Invoke<decltype(bound), R, A...>(bound, args, std::index_sequence_for<A...>{});
    };
    type_->AddMethod(std::move(m));
  }

  Type* type_;
};

}  // namespace quarn::value
