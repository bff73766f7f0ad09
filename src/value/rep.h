// Internal storage of the values (not part of the public API).
#pragma once

#include <map>
#include <string>
#include <vector>

#include "value/value.h"

namespace quarn::value::detail {

struct StrRep final : Object {
  explicit StrRep(std::string&& v) : s(std::move(v)) {}
  std::string s;
};

struct ListRep final : Object {
  explicit ListRep(std::vector<Value> v) : elems(std::move(v)) {}
  std::vector<Value> elems;
};

struct KeyLess {
  bool operator()(const Value& a, const Value& b) const {
    // Most maps have string keys: compare their bytes directly.
    if (a.type() == b.type() && a.kind() == Kind::String) return a.AsString() < b.AsString();
    return CompareKeys(a, b) < 0;
  }
};

struct MapRep final : Object {
  std::map<Value, Value, KeyLess> m;
};

struct StructRep final : Object {
  explicit StructRep(std::vector<Value> v) : fields(std::move(v)) {}
  std::vector<Value> fields;
};

struct CellRep final : Object {
  explicit CellRep(Value x) : v(std::move(x)) {}
  Value v;
};

}  // namespace quarn::value::detail
