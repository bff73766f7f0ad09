// Defaults and flow, dictionaries, copies and types.
#include <string>
#include <vector>

#include "catalogue/families.h"

namespace quarn::catalogue {

using value::Kind;
using value::Result;
using value::Value;
using value::Variadic;

namespace {

bool IsNothing(const Value& v) { return !v.IsValid() || v.kind() == Kind::Interface; }

// mergo-style merge of `src` into `dst`: missing keys are filled (every key
// when `overwrite`), nested dictionaries merged recursively.
void MergeInto(const Value& dst, const Value& src, bool overwrite) {
  if (src.kind() != Kind::Map || src.IsNil()) return;
  for (const auto& [k, v] : src.MapEntries()) {
    Value cur = dst.MapIndex(k);
    if (cur.IsValid() && cur.type() == value::Dict::MapType() && v.type() == value::Dict::MapType() && !cur.IsNil()) {
      MergeInto(cur, v, overwrite);
    } else if (!cur.IsValid() || overwrite) {
      dst.MapSet(k, v);
    }
  }
}

Result<Value> Merge(const Value& dst, const Variadic<value::Dict>& srcs, bool overwrite) {
  if (dst.IsNil()) return value::Error{"cannot merge into a nil map"};
  for (const Value& s : srcs) MergeInto(dst, s, overwrite);
  return dst;
}

// Recursive copy of lists and maps; other values are shared.
Value DeepCopy(const Value& v0) {
  Value v = v0.Load();
  switch (v.kind()) {
    case Kind::Slice:
    case Kind::Array: {
      if (v.IsNil()) return v;
      std::vector<Value> elems;
      for (std::size_t i = 0; i < v.Len(); ++i) elems.push_back(DeepCopy(v.Index(i)));
      return value::MakeSlice(v.type(), std::move(elems));
    }
    case Kind::Map: {
      if (v.IsNil()) return v;
      Value out = value::MakeMap(v.type());
      for (const auto& [k, e] : v.MapEntries()) out.MapSet(k, DeepCopy(e));
      return out;
    }
    default:
      return v;
  }
}

std::string TypeName(const Value& v) { return IsNothing(v) ? std::string("<nil>") : v.type()->name(); }

}  // namespace

void AddDefaults(tmpl::FuncMap& m) {
  Def(m, "default", [](const Value& d, Variadic<Value> given) {
    if (given.empty() || value::IsEmpty(given[0])) return d;
    return given[0];
  });
  Def(m, "empty", [](const Value& v) { return value::IsEmpty(v); });
  Def(m, "coalesce", [](Variadic<Value> vs) {
    for (const Value& v : vs)
      if (!value::IsEmpty(v)) return v;
    return Value::Nil(value::EmptyInterface());
  });
  Def(m, "all", [](Variadic<Value> vs) {
    for (const Value& v : vs)
      if (value::IsEmpty(v)) return false;
    return true;
  });
  Def(m, "any", [](Variadic<Value> vs) {
    for (const Value& v : vs)
      if (!value::IsEmpty(v)) return true;
    return false;
  });
  Def(m, "ternary", [](const Value& a, const Value& b, bool c) { return c ? a : b; });
  Def(m, "fail", [](std::string msg) -> Result<std::string> { return value::Error{std::move(msg)}; });
}

void AddDicts(tmpl::FuncMap& m) {
  using value::Dict;
  Def(m, "dict", [](Variadic<Value> kv) {
    Dict d = Dict::Make();
    for (std::size_t i = 0; i < kv.size(); i += 2) {
      Value key = Value::String(value::ToText(kv[i]));
      d.MapSet(key, i + 1 < kv.size() ? kv[i + 1] : Value::String(""));
    }
    return d;
  });
  Def(m, "get", [](const Dict& d, std::string_view key) {
    Value v = d.MapIndexString(key);
    return v.IsValid() ? v : Value::String("");
  });
  Def(m, "set", [](const Dict& d, std::string key, const Value& v) {
    d.MapSet(Value::String(std::move(key)), v);
    return d;
  });
  Def(m, "unset", [](const Dict& d, std::string key) {
    if (!d.IsNil()) d.MapDelete(Value::String(std::move(key)));
    return d;
  });
  Def(m, "hasKey", [](const Dict& d, std::string_view key) { return d.MapIndexString(key).IsValid(); });
  Def(
      m, "pluck",
      [](std::string_view key, Variadic<Dict> dicts) {
        std::vector<Value> out;
        for (const Dict& d : dicts) {
          Value v = d.MapIndexString(key);
          if (v.IsValid()) out.push_back(v);
        }
        return value::MakeSlice(value::SliceOf(value::EmptyInterface()), std::move(out));
      },
      {.result = value::SliceOf(value::EmptyInterface())});
  Def(m, "keys", [](Variadic<Dict> dicts) {
    std::vector<std::string> out;
    for (const Dict& d : dicts)
      for (const auto& [k, v] : d.MapEntries()) out.emplace_back(k.AsString());
    return out;
  });
  Def(
      m, "values",
      [](const Dict& d) {
        std::vector<Value> out;
        for (const auto& [k, v] : d.MapEntries()) out.push_back(v);
        return value::MakeSlice(value::SliceOf(value::EmptyInterface()), std::move(out));
      },
      {.result = value::SliceOf(value::EmptyInterface())});
  Def(m, "pick", [](const Dict& d, Variadic<std::string> keys) {
    Dict out = Dict::Make();
    for (const auto& k : keys) {
      Value v = d.MapIndexString(k);
      if (v.IsValid()) out.MapSet(Value::String(k), v);
    }
    return out;
  });
  Def(m, "omit", [](const Dict& d, Variadic<std::string> keys) {
    Dict out = Dict::Make();
    for (const auto& [k, v] : d.MapEntries()) {
      bool drop = false;
      for (const auto& o : keys) drop = drop || k.AsString() == o;
      if (!drop) out.MapSet(k, v);
    }
    return out;
  });
  // A failed merge gives the empty string; the must forms fail the call.
  auto merge = [](bool overwrite) {
    return [overwrite](const Dict& dst, Variadic<Dict> srcs) {
      Result<Value> r = Merge(dst, srcs, overwrite);
      return r.ok() ? r.value() : Value::String("");
    };
  };
  auto mustMerge = [](bool overwrite) {
    return [overwrite](const Dict& dst, Variadic<Dict> srcs) { return Merge(dst, srcs, overwrite); };
  };
  Def(m, "merge", merge(false));
  Def(m, "mustMerge", mustMerge(false));
  Def(m, "mergeOverwrite", merge(true));
  Def(m, "mustMergeOverwrite", mustMerge(true));
  Def(m, "dig", [](Variadic<Value> ps) -> Result<Value> {
    if (ps.size() < 3) return value::Error{"dig needs at least three arguments"};
    Value d = ps[ps.size() - 1];
    const Value& fallback = ps[ps.size() - 2];
    for (std::size_t i = 0; i + 2 < ps.size(); ++i) {
      if (d.type() != value::Dict::MapType()) throw value::Abort("interface conversion: interface {} is " + TypeName(d) +
                                                 ", not map[string]interface {}");
      std::string key = ps[i].kind() == Kind::String ? std::string(ps[i].AsString()) : value::ToText(ps[i]);
      Value next = d.MapIndexString(key);
      if (!next.IsValid()) return fallback;
      d = next;
    }
    return d;
  });
}

void AddTypes(tmpl::FuncMap& m) {
  Def(m, "typeOf", [](const Value& v) { return TypeName(v); });
  Def(m, "typeIs", [](std::string_view t, const Value& v) { return TypeName(v) == t; });
  Def(m, "typeIsLike", [](std::string_view t, const Value& v) {
    std::string n = TypeName(v);
    return n == t || n == "*" + std::string(t);
  });
  Def(m, "kindOf", [](const Value& v) { return std::string(KindOf(v)); });
  Def(m, "kindIs", [](std::string_view k, const Value& v) { return KindOf(v) == k; });
  Def(m, "deepEqual", [](const Value& a, const Value& b) { return value::DeepEqual(a, b); });
  Def(m, "deepCopy", [](const Value& v) {
    if (IsNothing(v)) throw value::Abort("deepCopy error: cannot copy a nil value");
    return DeepCopy(v);
  });
  Def(m, "mustDeepCopy", [](const Value& v) -> Result<Value> {
    if (IsNothing(v)) return value::Error{"deepCopy error: cannot copy a nil value"};
    return DeepCopy(v);
  });
}

}  // namespace quarn::catalogue
