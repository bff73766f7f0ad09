// List functions. Every function copies its input; none changes it.
#include <algorithm>
#include <string>
#include <vector>

#include "catalogue/families.h"

namespace quarn::catalogue {

using value::Kind;
using value::Result;
using value::Value;
using value::Variadic;

namespace {

// List operations check that the argument is a slice or array, read its elements and build a new
// list from them. A wrong kind becomes an error Result whose text names the kind. Operations with
// a "must" form are registered twice over the same helper: the plain name passes the Result
// through OrAbort, which throws, and the "must" name returns it. Results are lists of interface{},
// except that Slice keeps the element type and Chunk returns a list of lists.
const value::Type* AnyList() { return value::SliceOf(value::EmptyInterface()); }

// Len, Index and Elements are used only after this test has passed; a string or a map does not
// count as a list.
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
  // "list" and "concat" ask for null when there is nothing. The other callers pass false, so
  // filtering out every element leaves an empty list, not a null one.
  if (elems.empty() && null_if_empty) return Value::Nil(AnyList());
  return value::MakeSlice(AnyList(), std::move(elems));
}

// The failure text "<prefix> <kind>" of a list function given a non-list.
value::Error NotList(std::string_view what, const Value& v) {
  return value::Error{std::string(what) + " " + std::string(KindOf(v))};
}

// Takes the Result by value so that the content can be moved out.
template <class T>
T OrAbort(Result<T> r) {
  if (!r.ok()) throw value::Abort(r.error());
  return std::move(r.value());
}

// An empty list is no error and gives nil, so the result alone does not tell it from a list whose
// first element is nil.
Result<Value> First(const Value& list) {
  if (!IsList(list)) return NotList("Cannot find first on type", list);
  if (list.Len() == 0) return Value::Nil(value::EmptyInterface());
  return list.Index(0).Load();
}

Result<Value> Last(const Value& list) {
  if (!IsList(list)) return NotList("Cannot find last on type", list);
  std::size_t n = list.Len();
  // Must come before the index below, where n - 1 would wrap around for an unsigned zero.
  if (n == 0) return Value::Nil(value::EmptyInterface());
  return list.Index(n - 1).Load();
}

// The new element goes onto a copy, so other holders of the original list do not see it.
Result<Value> Push(const Value& list, const Value& v) {
  if (!IsList(list)) return NotList("Cannot push on type", list);
  std::vector<Value> elems = Elements(list);
  elems.push_back(v);
  return ListOf(std::move(elems), false);
}

// Keeps the first of equal elements and their order: 3, 1, 3, 2, 1 becomes 3, 1, 2. Each element
// is compared with those already kept, so the cost grows with the square of the length when few
// repeat.
Result<Value> Uniq(const Value& list) {
  if (!IsList(list)) return NotList("Cannot find uniq on type", list);
  std::vector<Value> kept;
  // The temporary vector lives until the loop ends and belongs to it alone, so its elements may be
  // moved from.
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

Result<Value> Prepend(const Value& list, const Value& v) {
  if (!IsList(list)) return NotList("Cannot prepend on type", list);
  std::vector<Value> elems{v};
  for (Value& e : Elements(list)) elems.push_back(std::move(e));
  return ListOf(std::move(elems), false);
}

// An empty list gives a null list, while a list of one gives an empty list that is not null.
Result<Value> Rest(const Value& list) {
  if (!IsList(list)) return NotList("Cannot find rest on type", list);
  std::vector<Value> elems = Elements(list);
  if (elems.empty()) return Value::Nil(AnyList());
  elems.erase(elems.begin());
  return ListOf(std::move(elems), false);
}

Result<Value> Initial(const Value& list) {
  if (!IsList(list)) return NotList("Cannot find initial on type", list);
  std::vector<Value> elems = Elements(list);
  // Must come first, since pop_back on an empty vector is undefined.
  if (elems.empty()) return Value::Nil(AnyList());
  elems.pop_back();
  return ListOf(std::move(elems), false);
}

Result<Value> Reverse(const Value& list) {
  if (!IsList(list)) return NotList("Cannot find reverse on type", list);
  std::vector<Value> elems = Elements(list);
  std::reverse(elems.begin(), elems.end());
  return ListOf(std::move(elems), false);
}

// value::IsEmpty decides what is dropped, and the rest keep their order.
Result<Value> Compact(const Value& list) {
  if (!IsList(list)) return NotList("Cannot compact on type", list);
  std::vector<Value> kept;
  for (Value& e : Elements(list))
    if (!value::IsEmpty(e)) kept.push_back(std::move(e));
  return ListOf(std::move(kept), false);
}

bool Contains(const std::vector<Value>& vs, const Value& x) {
  for (const Value& v : vs)
    if (value::DeepEqual(v, x)) return true;
  return false;
}

// Drops every occurrence, not just the first: 1, 2, 1, 3 without 1 gives 2, 3. With nothing to
// omit the result is a plain copy.
Result<Value> Without(const Value& list, const std::vector<Value>& omit) {
  if (!IsList(list)) return NotList("Cannot find without on type", list);
  std::vector<Value> kept;
  for (Value& e : Elements(list))
    if (!Contains(omit, e)) kept.push_back(std::move(e));
  return ListOf(std::move(kept), false);
}

// Takes the list second, unlike its neighbours.
Result<bool> Has(const Value& needle, const Value& list) {
  // An absent or nil list contains nothing, which is an answer and not an error. This must precede
  // the kind test, which would reject it.
  if (!list.IsValid() || list.kind() == Kind::Interface) return false;
  if (!IsList(list)) return NotList("Cannot find has on type", list);
  return Contains(Elements(list), needle);
}

// The range includes start and excludes end: on five elements, 1 and 3 select those at positions 1
// and 2. Indices after the second are ignored.
Result<Value> Slice(const Value& list, const Variadic<Value>& indices) {
  if (!IsList(list)) return value::Error{"list should be type of slice or array but " + std::string(KindOf(list))};
  std::vector<Value> elems = Elements(list);
  int64_t n = static_cast<int64_t>(elems.size());
  // Returns before the indices are looked at, so an empty list accepts any bounds.
  if (n == 0) return Value::Nil(value::EmptyInterface());
  int64_t start = indices.size() > 0 ? value::ToInt64(indices[0]) : 0;
  int64_t end = indices.size() > 1 ? value::ToInt64(indices[1]) : n;
  // Thrown, not returned, so "mustSlice" aborts here as well. A start equal to the length passes
  // and gives an empty list.
  if (start < 0 || end < start || end > n) throw value::Abort("reflect: slice index out of range");
  // A slice keeps its exact type, and an array becomes a slice of its element type.
  const value::Type* t = list.kind() == Kind::Slice ? list.type() : value::SliceOf(list.type()->elem());
  return value::MakeSlice(t, std::vector<Value>(elems.begin() + start, elems.begin() + end));
}

Result<Value> Chunk(int64_t size, const Value& list) {
  if (!IsList(list)) return value::Error{"Cannot chunk type " + std::string(KindOf(list))};
  // A size of zero would never advance the loop below.
  if (size <= 0) return value::Error{"Cannot chunk with size " + std::to_string(size)};
  std::vector<Value> elems = Elements(list);
  std::vector<Value> chunks;
  for (std::size_t i = 0; i < elems.size(); i += static_cast<std::size_t>(size)) {
    // The last chunk may be short: seven elements by 3 give the ranges 0 to 3, 3 to 6 and 6 to 7.
    // An empty list gives no chunks at all.
    std::size_t j = std::min(elems.size(), i + static_cast<std::size_t>(size));
    chunks.push_back(value::MakeSlice(AnyList(), std::vector<Value>(elems.begin() + i, elems.begin() + j)));
  }
  return value::MakeSlice(value::SliceOf(AnyList()), std::move(chunks));
}

}  // namespace

void AddLists(Table& m) {
  // The lambdas return a plain Value, which does not show the list type, so it is stated
  // separately.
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

  Def(
      m, "uniq", [](const Value& l) { return OrAbort(Uniq(l)); }, anyList);
  Def(
      m, "mustUniq", [](const Value& l) { return Uniq(l); }, anyList);

  Def(
      m, "prepend", [](const Value& l, const Value& v) { return OrAbort(Prepend(l, v)); }, anyList);
  Def(
      m, "mustPrepend", [](const Value& l, const Value& v) { return Prepend(l, v); }, anyList);
  Def(
      m, "rest", [](const Value& l) { return OrAbort(Rest(l)); }, anyList);
  Def(
      m, "mustRest", [](const Value& l) { return Rest(l); }, anyList);
  Def(
      m, "initial", [](const Value& l) { return OrAbort(Initial(l)); }, anyList);
  Def(
      m, "mustInitial", [](const Value& l) { return Initial(l); }, anyList);
  Def(
      m, "reverse", [](const Value& l) { return OrAbort(Reverse(l)); }, anyList);
  Def(
      m, "mustReverse", [](const Value& l) { return Reverse(l); }, anyList);
  Def(
      m, "compact", [](const Value& l) { return OrAbort(Compact(l)); }, anyList);
  Def(
      m, "mustCompact", [](const Value& l) { return Compact(l); }, anyList);
  Def(
      m, "without", [](const Value& l, Variadic<Value> omit) { return OrAbort(Without(l, omit.items)); }, anyList);
  Def(
      m, "mustWithout", [](const Value& l, Variadic<Value> omit) { return Without(l, omit.items); }, anyList);
  Def(m, "has", [](const Value& needle, const Value& l) { return OrAbort(Has(needle, l)); });
  Def(m, "mustHas", [](const Value& needle, const Value& l) { return Has(needle, l); });
  // No result type is stated, because it depends on the list passed in.
  Def(m, "slice", [](const Value& l, Variadic<Value> ix) { return OrAbort(Slice(l, ix)); });
  Def(m, "mustSlice", [](const Value& l, Variadic<Value> ix) { return Slice(l, ix); });
  // Must match the type Chunk builds: a list whose elements are lists.
  const value::FuncTypes chunks{.result = value::SliceOf(AnyList())};
  Def(
      m, "chunk", [](Int size, const Value& l) { return OrAbort(Chunk(size, l)); }, chunks);
  Def(
      m, "mustChunk", [](Int size, const Value& l) { return Chunk(size, l); }, chunks);

  // Has no "must" form, so an argument that is not a list always throws, even after earlier ones
  // were copied. Without arguments, or with only empty lists, the result is null.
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
