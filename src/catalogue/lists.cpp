// List functions. Every function copies its input; none changes it.
#include <string>
#include <vector>

#include "catalogue/families.h"

namespace quarn::catalogue {

using value::Kind;
using value::Result;
using value::Value;
using value::Variadic;

namespace {

const value::Type* AnyList() { return value::SliceOf(value::EmptyInterface()); }

bool IsList(const Value& v) { return v.kind() == Kind::Slice || v.kind() == Kind::Array; }

// The elements of a list as values of their own type (not stored cells).
std::vector<Value> Elements(const Value& list) {
  std::vector<Value> out;
  std::size_t n = list.Len();
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i) out.push_back(list.Index(i).Load());
  return out;
}

// A []interface{}; a null one when `null_if_empty` and there is nothing.
Value ListOf(std::vector<Value> elems, bool null_if_empty) {
  if (elems.empty() && null_if_empty) return Value::Nil(AnyList());
  return value::MakeSlice(AnyList(), std::move(elems));
}

// The failure text "<prefix> <kind>" of a list function given a non-list.
value::Error NotList(std::string_view what, const Value& v) {
  return value::Error{std::string(what) + " " + std::string(KindOf(v))};
}

template <class T>
T OrAbort(Result<T> r) {
  if (!r.ok()) throw value::Abort(r.error());
  return std::move(r.value());
}

Result<Value> First(const Value& list) {
  if (!IsList(list)) return NotList("Cannot find first on type", list);
  if (list.Len() == 0) return Value::Nil(value::EmptyInterface());
  return list.Index(0).Load();
}

Result<Value> Last(const Value& list) {
  if (!IsList(list)) return NotList("Cannot find last on type", list);
  std::size_t n = list.Len();
  if (n == 0) return Value::Nil(value::EmptyInterface());
  return list.Index(n - 1).Load();
}

Result<Value> Push(const Value& list, const Value& v) {
  if (!IsList(list)) return NotList("Cannot push on type", list);
  std::vector<Value> elems = Elements(list);
  elems.push_back(v);
  return ListOf(std::move(elems), false);
}

Result<Value> Uniq(const Value& list) {
  if (!IsList(list)) return NotList("Cannot find uniq on type", list);
  std::vector<Value> kept;
  for (Value& e : Elements(list)) {
    bool seen = false;
    for (const Value& k : kept) {
      if (value::DeepEqual(k, e)) {
        seen = true;
        break;
      }
    }
    if (!seen) kept.push_back(std::move(e));
  }
  return ListOf(std::move(kept), false);
}

}  // namespace

void AddLists(tmpl::FuncMap& m) {
  const value::FuncTypes anyList{.result = AnyList()};
  auto list = [](Variadic<Value> items) { return ListOf(items.items, true); };
  Def(m, "list", list, anyList);
  Def(m, "tuple", list, anyList);

  Def(m, "first", [](const Value& l) { return OrAbort(First(l)); });
  Def(m, "mustFirst", [](const Value& l) { return First(l); });
  Def(m, "last", [](const Value& l) { return OrAbort(Last(l)); });
  Def(m, "mustLast", [](const Value& l) { return Last(l); });

  auto push = [](const Value& l, const Value& v) { return OrAbort(Push(l, v)); };
  auto mustPush = [](const Value& l, const Value& v) { return Push(l, v); };
  Def(m, "append", push, anyList);
  Def(m, "push", push, anyList);
  Def(m, "mustAppend", mustPush, anyList);
  Def(m, "mustPush", mustPush, anyList);

  Def(m, "uniq", [](const Value& l) { return OrAbort(Uniq(l)); }, anyList);
  Def(m, "mustUniq", [](const Value& l) { return Uniq(l); }, anyList);

  Def(
      m, "concat",
      [](Variadic<Value> lists) {
        std::vector<Value> out;
        for (const Value& l : lists) {
          if (!IsList(l)) throw value::Abort("Cannot concat type " + std::string(KindOf(l)) + " as list");
          for (Value& e : Elements(l)) out.push_back(std::move(e));
        }
        return ListOf(std::move(out), true);
      },
      anyList);
}

}  // namespace quarn::catalogue
