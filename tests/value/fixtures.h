// Small value constructors shared by the value tests, named like the Go
// expressions they stand for (see oracle/gen.py).
#pragma once

#include <cmath>
#include <functional>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "support/stack.h"
#include "value/func.h"
#include "value/value.h"

namespace quarn::value::fx {

inline Value I(int64_t n) { return Value::Int(n); }
inline Value I64(int64_t n) { return Value::Int64(n); }
inline Value F(double x) { return Value::Float64(x); }
inline Value F32(float x) { return Value::OfFloat(BasicType(Kind::Float32), x); }
inline Value B(bool b) { return Value::Bool(b); }
// Byte strings may contain NULs and invalid UTF-8.
template <size_t N>
Value S(const char (&s)[N]) {
  return Value::String(std::string(s, N - 1));
}
inline Value Str(std::string s) { return Value::String(std::move(s)); }

inline Value SL(std::initializer_list<const char*> xs) {
  std::vector<Value> vs;
  for (auto* x : xs) vs.push_back(Value::String(x));
  return MakeSlice(SliceOf(StringType()), std::move(vs));
}
inline Value IL(std::initializer_list<int64_t> xs) {
  std::vector<Value> vs;
  for (auto x : xs) vs.push_back(Value::Int(x));
  return MakeSlice(SliceOf(IntType()), std::move(vs));
}
template <size_t N>
Value BY(const char (&s)[N]) {
  std::vector<Value> vs;
  for (size_t i = 0; i + 1 < N; ++i) vs.push_back(Value::OfUint(Uint8Type(), static_cast<unsigned char>(s[i])));
  return MakeSlice(SliceOf(Uint8Type()), std::move(vs));
}
inline Value M(std::initializer_list<std::pair<const char*, int64_t>> kv) {
  Value m = MakeMap(MapOf(StringType(), IntType()));
  for (auto& [k, v] : kv) m.MapSet(Value::String(k), Value::Int(v));
  return m;
}
// Runs `fn` on a thread with a 256 MB stack, as rendering workers have
// (deep nesting tests; sanitizer builds use much larger frames).
inline void RunOnLargeStack(const std::function<void()>& fn) {
  if (!test::RunOnStack(test::kWorkerStack, fn)) fn();
}

inline StructField Fld(std::string name, const Type* t) {
  StructField f;
  f.name = std::move(name);
  f.type = t;
  return f;
}

inline Value IFL(std::initializer_list<Value> xs) {
  return MakeSlice(SliceOf(EmptyInterface()), std::vector<Value>(xs));
}

// type T struct { A int; B string }
inline const Type* TType() {
  static const Type* t = [] {
    Type* s = NewStructType("main.T", false);
    s->AddField(Fld("A", IntType()));
    s->AddField(Fld("B", StringType()));
    return s;
  }();
  return t;
}
inline Value Tv(int64_t a, const char* b) { return MakeStruct(TType(), {Value::Int(a), Value::String(b)}); }

// type St struct{ N int }; func (s St) String() string { return fmt.Sprintf("st%d", s.N) }
inline const Type* StType() {
  static const Type* t = [] {
    Type* s = NewStructType("main.St", false);
    s->AddField(Fld("N", IntType()));
    Method m;
    m.name = "String";
    m.result = StringType();
    m.impl = [](const Value& recv, std::span<const Value>) {
      return Value::String("st" + std::to_string(recv.Field(0).AsInt()));
    };
    s->AddMethod(std::move(m));
    return s;
  }();
  return t;
}
inline Value Stv(int64_t n) { return MakeStruct(StType(), {Value::Int(n)}); }

}  // namespace quarn::value::fx
