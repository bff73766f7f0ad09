// Defaults and flow, dictionaries, copies and types.
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "catalogue/families.h"

namespace quarn::catalogue {

using value::Kind;
using value::Result;
using value::Value;
using value::Variadic;

namespace {

// True for an invalid value and for one whose kind is still Interface. Callers test this before
// asking for a type name or starting a deep copy.
bool IsNothing(const Value& v) { return !v.IsValid() || v.kind() == Kind::Interface; }

// The text of a cycle, as the JSON encoder words it.
std::string CycleVia(const Value& v) { return "encountered a cycle via " + v.type()->name(); }

// Pairs of storages on the current path of a merge.
struct PairHash {
  // The multiplier makes the order of the two storages count, so (a, b) and (b, a) normally hash
  // apart.
  size_t operator()(const std::pair<const void*, const void*>& p) const {
    return std::hash<const void*>()(p.first) * 31 + std::hash<const void*>()(p.second);
  }
};

// mergo-style merge of `src` into `dst`: missing keys are filled (every key
// when `overwrite`), nested dictionaries merged in turn. The nesting is
// walked on a heap stack, not the machine stack; meeting again a pair of
// dictionaries being merged is a cycle (the merge would never end).
std::optional<std::string> MergeInto(const Value& dst0, const Value& src0, bool overwrite) {
  // One dictionary pair being merged. The entries of src are listed when the frame is made, so
  // writes to dst do not change the list being walked, even if both are the same dictionary.
  struct Frame {
    Value dst;
    std::pair<const void*, const void*> ids;
    std::vector<std::pair<Value, Value>> entries;
    size_t next = 0;
  };
  std::vector<Frame> stack;
  std::unordered_set<std::pair<const void*, const void*>, PairHash> path;  // the frames' dst and src storages
  auto push = [&](const Value& dst, const Value& src) -> std::optional<std::string> {
    std::pair<const void*, const void*> ids{dst.Identity(), src.Identity()};
    // Only pairs still on the stack are in the path, so a failed insert means this pair is nested
    // inside itself. Writes already made to dst stay in place when the error is returned.
    if (!path.insert(ids).second) return CycleVia(dst);
    stack.push_back(Frame{dst, ids, src.MapEntries(), 0});
    return std::nullopt;
  };
  // A nil source, or one that is not a map, adds nothing and is no error.
  if (src0.kind() != Kind::Map || src0.IsNil()) return std::nullopt;
  if (auto err = push(dst0, src0)) return err;
  while (!stack.empty()) {
    Frame& f = stack.back();
    if (f.next == f.entries.size()) {
      // Leaving the path here lets the same pair turn up again beside this one, which is sharing
      // and not a cycle.
      path.erase(f.ids);
      stack.pop_back();
      continue;
    }
    const auto& [k, v] = f.entries[f.next++];
    Value cur = f.dst.MapIndex(k);
    // With dst {a:1, b:{x:1}} and src {a:2, b:{x:5, y:6}}, b is merged in turn, giving {a:1,
    // b:{x:1, y:6}}, or {a:2, b:{x:5, y:6}} with overwrite. A nil dictionary in dst fails this
    // test, so it counts as a plain present value and is replaced only with overwrite.
    if (cur.IsValid() && cur.type() == value::Dict::MapType() && v.type() == value::Dict::MapType() && !cur.IsNil()) {
      // A nil nested source leaves the existing dictionary as it is, even with overwrite.
      if (!v.IsNil()) {
        Value d = cur, s = v;  // `f` may move when the stack grows
        if (auto err = push(d, s)) return err;
      }
    } else if (!cur.IsValid() || overwrite) {
      f.dst.MapSet(k, v);
    }
  }
  return std::nullopt;
}

// Sources are applied left to right into dst itself, which is also the result. For plain values
// the first source holding a key wins, or the last one with overwrite. Only presence is tested, so
// a key holding an empty value is not filled. An error stops at the failing source and keeps what
// was merged before it.
Result<Value> Merge(const Value& dst, const Variadic<value::Dict>& srcs, bool overwrite) {
  if (dst.IsNil()) return value::Error{"cannot merge into a nil map"};
  for (const Value& s : srcs) {
    if (auto err = MergeInto(dst, s, overwrite)) return value::Error{*err};
  }
  return dst;
}

// Copy of lists and maps, all the way down; other values are shared. The
// nesting is walked on a heap stack, not the machine stack; a list or map
// that holds itself is a cycle, and an error.
Result<Value> DeepCopy(const Value& root) {
  // An out that is valid marks a map frame; otherwise the frame is a list and collects in elems.
  // The field next moves only when a finished child is filed, so it still points at the waiting
  // slot while that child is being copied.
  struct Frame {
    Value src;
    Value out;                                     // the map being filled
    std::vector<Value> elems;                      // the list being built
    std::vector<std::pair<Value, Value>> entries;  // the map's entries
    size_t next = 0;
    size_t size = 0;
    const void* id = nullptr;
  };
  std::vector<Frame> stack;
  std::unordered_set<const void*> path;  // the frames' storages
  // A leaf is copied at once; a list or map gets a frame.
  auto open = [&](const Value& v0, Value& leaf) -> std::optional<std::string> {
    Value v = v0.Load();
    bool list = v.kind() == Kind::Slice || v.kind() == Kind::Array;
    // A nil list or map is handed back as a leaf, so it stays nil and does not become an empty
    // one.
    if ((!list && v.kind() != Kind::Map) || v.IsNil()) {
      leaf = v;
      return std::nullopt;
    }
    // Arrays get a null id, which is kept out of the path; the erase at the end tests for it in
    // turn.
    const void* id = v.kind() == Kind::Array ? nullptr : v.Identity();
    if (id != nullptr && !path.insert(id).second) return CycleVia(v);
    Frame f;
    f.src = v;
    f.id = id;
    if (list) {
      f.size = v.Len();
      f.elems.reserve(f.size);
    } else {
      f.out = value::MakeMap(v.type());
      f.entries = v.MapEntries();
      f.size = f.entries.size();
    }
    stack.push_back(std::move(f));
    return std::nullopt;
  };
  // Files a finished copy into the frame that asked for it.
  auto give = [&](Value copy) {
    Frame& f = stack.back();
    if (f.out.IsValid()) {
      f.out.MapSet(f.entries[f.next].first, std::move(copy));
    } else {
      f.elems.push_back(std::move(copy));
    }
    ++f.next;
  };
  Value result;
  if (auto err = open(root, result)) return value::Error{"deepCopy error: " + *err};
  while (!stack.empty()) {
    Frame& f = stack.back();
    if (f.next < f.size) {
      // The child is held in its own Value because opening it may grow the stack and leave f
      // dangling; f must not be used after that call.
      Value child = f.out.IsValid() ? f.entries[f.next].second : f.src.Index(f.next);
      Value leaf;
      size_t depth = stack.size();
      if (auto err = open(child, leaf)) return value::Error{"deepCopy error: " + *err};
      // An unchanged depth means the child was a leaf and can be filed now. For [1, [2]], 1 is
      // filed at once, while [2] gets a frame and is filed in the outer list when that frame ends.
      if (stack.size() == depth) give(std::move(leaf));
      continue;
    }
    // The result is taken out of the frame before the pop destroys it, and give then sees the
    // parent on top.
    Value copy = f.out.IsValid() ? f.out : value::MakeSlice(f.src.type(), std::move(f.elems));
    if (f.id != nullptr) path.erase(f.id);
    stack.pop_back();
    if (stack.empty()) return copy;
    give(std::move(copy));
  }
  // Reached only when the root itself was a leaf, since no frame was ever pushed.
  return result;
}

std::string TypeName(const Value& v) { return IsNothing(v) ? std::string("<nil>") : v.type()->name(); }

}  // namespace

void AddDefaults(Table& m) {
  // The fallback comes first and the tested value second: default 5 0 gives 5, as does default 5
  // alone.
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
  // With no arguments this is true, while "any" is false.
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

void AddDicts(Table& m) {
  using value::Dict;
  // Arguments pair up as key and value, with keys turned into text. A last key without a value
  // gets the empty string: dict "a" 1 "b" gives {a:1, b:""}.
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
  // Changes the given dictionary in place and returns it so that calls can be chained; unset does
  // the same.
  Def(m, "set", [](const Dict& d, std::string key, const Value& v) {
    d.MapSet(Value::String(std::move(key)), v);
    return d;
  });
  Def(m, "unset", [](const Dict& d, std::string key) {
    if (!d.IsNil()) d.MapDelete(Value::String(std::move(key)));
    return d;
  });
  Def(m, "hasKey", [](const Dict& d, std::string_view key) { return d.MapIndexString(key).IsValid(); });
  Def(m, "pluck",
      [](std::string_view key, Variadic<Dict> dicts) {
        std::vector<Value> out;
        // Dictionaries without the key are skipped, so the list can be shorter than the arguments
        // and positions need not match.
        for (const Dict& d : dicts) {
          Value v = d.MapIndexString(key);
          if (v.IsValid()) out.push_back(v);
        }
        return value::MakeSlice(value::SliceOf(value::EmptyInterface()), std::move(out));
      },
      {.result = value::SliceOf(value::EmptyInterface())});
  // Keys are joined dictionary by dictionary, so one found in two of them is listed twice.
  Def(m, "keys", [](Variadic<Dict> dicts) {
    std::vector<std::string> out;
    for (const Dict& d : dicts)
      for (const auto& [k, v] : d.MapEntries()) out.emplace_back(k.AsString());
    return out;
  });
  Def(m, "values",
      [](const Dict& d) {
        std::vector<Value> out;
        for (const auto& [k, v] : d.MapEntries()) out.push_back(v);
        return value::MakeSlice(value::SliceOf(value::EmptyInterface()), std::move(out));
      },
      {.result = value::SliceOf(value::EmptyInterface())});
  // Builds a new dictionary and leaves d alone; names that d lacks are passed over.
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
    // The flag is captured by value because the returned lambda outlives the call that made it.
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
  // The arguments are the keys, then the fallback, then the dictionary. For dig "a" "b" 0 d there
  // are four, so i takes 0 and 1, and the result is d.a.b, or 0 if either key is missing. A key
  // that is present with an empty value gives that value, not the fallback.
  Def(m, "dig", [](Variadic<Value> ps) -> Result<Value> {
    if (ps.size() < 3) return value::Error{"dig needs at least three arguments"};
    Value d = ps[ps.size() - 1];
    const Value& fallback = ps[ps.size() - 2];
    for (std::size_t i = 0; i + 2 < ps.size(); ++i) {
      // Checked before each lookup, so a plain value met halfway aborts instead of giving the
      // fallback.
      if (d.type() != value::Dict::MapType())
        throw value::Abort("interface conversion: interface {} is " + TypeName(d) + ", not map[string]interface {}");
      std::string key = ps[i].kind() == Kind::String ? std::string(ps[i].AsString()) : value::ToText(ps[i]);
      Value next = d.MapIndexString(key);
      if (!next.IsValid()) return fallback;
      d = next;
    }
    return d;
  });
}

void AddTypes(Table& m) {
  Def(m, "typeOf", [](const Value& v) { return TypeName(v); });
  Def(m, "typeIs", [](std::string_view t, const Value& v) { return TypeName(v) == t; });
  // The type asked for also matches a pointer to it: "int" accepts int and *int, but "*int" does
  // not accept int.
  Def(m, "typeIsLike", [](std::string_view t, const Value& v) {
    std::string n = TypeName(v);
    return n == t || n == "*" + std::string(t);
  });
  Def(m, "kindOf", [](const Value& v) { return std::string(KindOf(v)); });
  Def(m, "kindIs", [](std::string_view k, const Value& v) { return KindOf(v) == k; });
  Def(m, "deepEqual", [](const Value& a, const Value& b) { return value::DeepEqual(a, b); });
  // Failures are thrown as an Abort here, while mustDeepCopy returns the same messages as an
  // Error.
  Def(m, "deepCopy", [](const Value& v) {
    if (IsNothing(v)) throw value::Abort("deepCopy error: cannot copy a nil value");
    Result<Value> r = DeepCopy(v);
    if (!r.ok()) throw value::Abort(r.error());
    return r.value();
  });
  Def(m, "mustDeepCopy", [](const Value& v) -> Result<Value> {
    if (IsNothing(v)) return value::Error{"deepCopy error: cannot copy a nil value"};
    return DeepCopy(v);
  });
}

}  // namespace quarn::catalogue
