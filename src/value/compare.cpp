// Truth, deep equality, the comparison built-ins and map-key order.
#include <cmath>
#include <cstring>

#include "value/access.h"

namespace quarn::value {

// Decides truth, equality and order of Values by switching on their kind. Eq and Less carry the
// comparison built-ins: Ne negates Eq, Lt wraps Less, Le tries Lt and then Eq, Gt negates Le and
// Ge negates Lt, with errors passed through unchanged. These group kinds through BasicOf and so
// accept mixed integer widths, whereas GoEqual and DeepEqualAt treat different types as unequal
// and CompareKeys orders them. No state is kept between calls.
Truth IsTrue(const Value& v) {
  switch (v.kind()) {
    case Kind::Invalid:
      return {false, true};
    case Kind::Bool:
      return {v.AsBool(), true};
    case Kind::Int:
    case Kind::Int8:
    case Kind::Int16:
    case Kind::Int32:
    case Kind::Int64:
      return {v.AsInt() != 0, true};
    case Kind::Uint:
    case Kind::Uint8:
    case Kind::Uint16:
    case Kind::Uint32:
    case Kind::Uint64:
    case Kind::Uintptr:
      return {v.AsUint() != 0, true};
    case Kind::Float32:
    case Kind::Float64:
      // NaN differs from 0 and so counts as true, while -0.0 counts as false.
      return {v.AsFloat() != 0, true};
    case Kind::Complex64:
    case Kind::Complex128:
      return {v.AsComplex() != std::complex<double>(0, 0), true};
    case Kind::String:
    case Kind::Slice:
    case Kind::Array:
    case Kind::Map:
      return {v.Len() > 0, true};
    case Kind::Struct:
      return {true, true};
    case Kind::Pointer:
    case Kind::Func:
    case Kind::Chan:
    case Kind::UnsafePointer:
    case Kind::Interface:
      return {!v.IsNil(), true};
  }
  // Reached only for a kind outside the list above; the second field, false, says that no truth
  // value could be given.
  return {false, false};
}

namespace {

enum class Basic { None, Bool, Int, Uint, Float, Complex, String };

// Merges widths, so that an int8 and an int64 both give Int and can be compared by value. None
// stands for every remaining kind, the invalid one included.
Basic BasicOf(const Value& v) {
  Kind k = v.kind();
  if (k == Kind::Bool) return Basic::Bool;
  if (IsSignedKind(k)) return Basic::Int;
  if (IsUnsignedKind(k)) return Basic::Uint;
  if (IsFloatKind(k)) return Basic::Float;
  if (IsComplexKind(k)) return Basic::Complex;
  if (k == Kind::String) return Basic::String;
  return Basic::None;
}

// Pointer identity: host address or cell address, and the representation.
bool SamePointer(const Value& a, const Value& b) {
  // Two nils are equal without a look at their identity, and a nil never equals a non-nil, so
  // Identity is compared only when both are set.
  if (a.IsNil() || b.IsNil()) return a.IsNil() && b.IsNil();
  return a.Identity() == b.Identity();
}

// Go's == on two values of the same comparable type.
bool GoEqual(const Value& a, const Value& b) {
  if (a.type() != b.type()) return false;
  switch (a.kind()) {
    case Kind::Invalid:
      return true;
    case Kind::Bool:
      return a.AsBool() == b.AsBool();
    case Kind::Int:
    case Kind::Int8:
    case Kind::Int16:
    case Kind::Int32:
    case Kind::Int64:
    case Kind::Uint:
    case Kind::Uint8:
    case Kind::Uint16:
    case Kind::Uint32:
    case Kind::Uint64:
    case Kind::Uintptr:
      return a.AsUint() == b.AsUint();
    case Kind::Float32:
    case Kind::Float64:
      return a.AsFloat() == b.AsFloat();
    case Kind::Complex64:
    case Kind::Complex128:
      return a.AsComplex() == b.AsComplex();
    case Kind::String:
      return a.AsString() == b.AsString();
    case Kind::Pointer:
    case Kind::Chan:
    case Kind::UnsafePointer:
    case Kind::Func:
      return SamePointer(a, b);
    case Kind::Interface:
      return a.IsNil() && b.IsNil();
    case Kind::Array:
      for (size_t i = 0, n = a.Len(); i < n; ++i) {
        Value x = a.Index(i), y = b.Index(i);
        if (x.type() != y.type() || !GoEqual(x, y)) return false;
      }
      return true;
    case Kind::Struct:
      for (size_t i = 0, n = a.type()->fields().size(); i < n; ++i) {
        Value x = a.Field(i), y = b.Field(i);
        if (x.type() != y.type() || !GoEqual(x, y)) return false;
      }
      return true;
    case Kind::Slice:
    case Kind::Map:
      // A slice or map is unequal even to itself here; comparing contents is left to DeepEqualAt.
      return false;
  }
  return false;
}

Compare Err(std::string s) {
  Compare c;
  c.error = std::move(s);
  return c;
}

Compare Ok(bool b) {
  Compare c;
  c.value = b;
  return c;
}

Compare Less(const Value& a, const Value& b) {
  Basic k1 = BasicOf(a), k2 = BasicOf(b);
  if (k1 == Basic::None || k2 == Basic::None) return Err("invalid type for comparison");
  if (k1 != k2) {
    // The sign test must come before the cast, which would wrap: int -1 would turn into
    // 18446744073709551615 and no longer be less than uint 0.
    if (k1 == Basic::Int && k2 == Basic::Uint)
      return Ok(a.AsInt() < 0 || static_cast<uint64_t>(a.AsInt()) < b.AsUint());
    // The mirror case: no unsigned value is below a negative one, so uint 5 against int -1 gives
    // false before the cast is made.
    if (k1 == Basic::Uint && k2 == Basic::Int)
      return Ok(b.AsInt() >= 0 && a.AsUint() < static_cast<uint64_t>(b.AsInt()));
    return Err("incompatible types for comparison");
  }
  switch (k1) {
    // Eq accepts these two, but they have no order here, so Lt, Le, Gt and Ge all return this
    // error.
    case Basic::Bool:
    case Basic::Complex:
      return Err("invalid type for comparison");
    case Basic::Int:
      return Ok(a.AsInt() < b.AsInt());
    case Basic::Uint:
      return Ok(a.AsUint() < b.AsUint());
    case Basic::Float:
      return Ok(a.AsFloat() < b.AsFloat());
    case Basic::String:
      return Ok(a.AsString() < b.AsString());
    default:
      return Err("invalid type for comparison");
  }
}

// Dynamic values arrive as their content; an empty one is the absent value.
Value Inspect(const Value& v) { return v.kind() == Kind::Interface ? Value() : v; }

}  // namespace

// True if a equals at least one of the others. They are tried in order and the first match ends
// the search, so 1 against (1, "x") is true without reaching the string, while 2 against (1, "x")
// fails as incompatible.
Compare Eq(const Value& a0, std::span<const Value> others) {
  Value a = Inspect(a0);
  // Runs before the count check, so an uncomparable value given without arguments is reported for
  // its type.
  if (a.IsValid() && !a.type()->comparable())
    return Err("uncomparable type " + a.type()->name() + ": " + FormatDefault(a));
  if (others.empty()) return Err("missing argument for comparison");
  Basic k1 = BasicOf(a);
  for (const Value& b0 : others) {
    Value b = Inspect(b0);
    Basic k2 = BasicOf(b);
    bool truth = false;
    if (k1 != k2) {
      if (k1 == Basic::Int && k2 == Basic::Uint) {
        // Without the sign test int -1 would equal uint 18446744073709551615 after the cast.
        truth = a.AsInt() >= 0 && static_cast<uint64_t>(a.AsInt()) == b.AsUint();
      } else if (k1 == Basic::Uint && k2 == Basic::Int) {
        truth = b.AsInt() >= 0 && a.AsUint() == static_cast<uint64_t>(b.AsInt());
      } else {
        return Err("incompatible types for comparison");
      }
    } else {
      switch (k1) {
        case Basic::Bool:
          truth = a.AsBool() == b.AsBool();
          break;
        case Basic::Int:
          truth = a.AsInt() == b.AsInt();
          break;
        case Basic::Uint:
          truth = a.AsUint() == b.AsUint();
          break;
        case Basic::Float:
          truth = a.AsFloat() == b.AsFloat();
          break;
        case Basic::Complex:
          truth = a.AsComplex() == b.AsComplex();
          break;
        case Basic::String:
          truth = a.AsString() == b.AsString();
          break;
        case Basic::None:
          // None holds absent values as well as pointers, structs and the like. The order of the
          // operands matters: a present a against an absent b is simply false, but an absent a
          // against a present b is an error.
          if (b.IsAbsent()) {
            truth = a.IsAbsent();
          } else if (a.IsAbsent()) {
            return Err("incompatible types for comparison");
          } else {
            // Only a was checked at the top. Without this test an uncomparable b would just give
            // false instead of an error. Two comparable values of different types are unequal, not
            // an error.
            if (!b.type()->comparable()) return Err("uncomparable type " + b.type()->name() + ": " + FormatDefault(b));
            truth = a.type() == b.type() && GoEqual(a, b);
          }
          break;
      }
    }
    if (truth) return Ok(true);
  }
  return Ok(false);
}

Compare Ne(const Value& a, const Value& b) {
  Compare c = Eq(a, std::span<const Value>(&b, 1));
  // On an error value carries no answer, so it is left alone; Gt and Ge do the same.
  if (c.ok()) c.value = !c.value;
  return c;
}

Compare Lt(const Value& a, const Value& b) { return Less(Inspect(a), Inspect(b)); }

Compare Le(const Value& a, const Value& b) {
  Compare c = Lt(a, b);
  // Eq runs only when Lt succeeded with false. A bool therefore stops at the error from Lt,
  // although Eq could compare it.
  if (!c.ok() || c.value) return c;
  return Eq(a, std::span<const Value>(&b, 1));
}

Compare Gt(const Value& a, const Value& b) {
  Compare c = Le(a, b);
  if (c.ok()) c.value = !c.value;
  return c;
}

Compare Ge(const Value& a, const Value& b) {
  Compare c = Lt(a, b);
  if (c.ok()) c.value = !c.value;
  return c;
}

// ---------------------------------------------------------------------------

namespace {

bool DeepEqualAt(const Value& a, const Value& b, int depth) {
  // Bounds the recursion, so cyclic data ends here too; values nested deeper than this are
  // reported as unequal.
  if (depth > 10000) return false;
  if (a.IsAbsent() || b.IsAbsent()) return a.IsAbsent() && b.IsAbsent();
  if (a.type() != b.type()) return false;
  switch (a.kind()) {
    case Kind::Slice:
      // A nil slice and an empty one differ, although both have length 0.
      if (a.IsNil() != b.IsNil()) return false;
      if (a.Len() != b.Len()) return false;
      // A shortcut that skips the elements, so a slice holding NaN is still equal to itself.
      // Lengths are compared before it, because shared identity alone does not make two slices
      // equal.
      if (a.Identity() == b.Identity()) return true;
      [[fallthrough]];
    case Kind::Array:
      for (size_t i = 0, n = a.Len(); i < n; ++i) {
        if (!DeepEqualAt(a.Index(i), b.Index(i), depth + 1)) return false;
      }
      return true;
    case Kind::Map: {
      if (a.IsNil() != b.IsNil()) return false;
      if (a.Len() != b.Len()) return false;
      if (a.Identity() == b.Identity()) return true;
      bool eq = true;
      // One direction is enough: the lengths are equal, so if each key of a is found in b, then b
      // has no further keys. The result leaves the callback through eq.
      a.MapRange([&](const Value& k, const Value& v) {
        Value w = b.MapIndex(k);
        if (w.IsAbsent() || !DeepEqualAt(v, w, depth + 1)) {
          eq = false;
          return false;
        }
        return true;
      });
      return eq;
    }
    case Kind::Pointer:
      if (SamePointer(a, b)) return true;
      // SamePointer has already accepted two nils, so this catches exactly one nil before Elem is
      // asked for.
      if (a.IsNil() || b.IsNil()) return false;
      return DeepEqualAt(a.Elem(), b.Elem(), depth + 1);
    case Kind::Struct:
      // Two views of the same host object are equal without reading any field.
      if (a.type()->host() && a.HostPtr() == b.HostPtr()) return true;
      for (size_t i = 0, n = a.type()->fields().size(); i < n; ++i) {
        if (!DeepEqualAt(a.Field(i), b.Field(i), depth + 1)) return false;
      }
      return true;
    case Kind::Func:
      // As with Go's reflect.DeepEqual, a function that is not nil is unequal even to itself.
      return a.IsNil() && b.IsNil();
    default:
      return GoEqual(a, b);
  }
}

// Needs only operator<, and gives exactly -1, 0 or 1. Operands that are unordered come out as 0,
// which is why floats go through FloatCmp.
int Cmp3(auto x, auto y) { return x < y ? -1 : (y < x ? 1 : 0); }

// Places NaN before every number and level with other NaNs. Plain Cmp3 would tie NaN with both 1
// and 2 although 1 < 2, which is no consistent order for sorting.
int FloatCmp(double a, double b) {
  if (std::isnan(a)) return std::isnan(b) ? 0 : -1;
  if (std::isnan(b)) return 1;
  return Cmp3(a, b);
}

}  // namespace

bool DeepEqual(const Value& a, const Value& b) { return DeepEqualAt(a, b, 0); }

// Returns -1, 0 or 1. Values of one type are ordered by content, and values of different types by
// the rules in the first branch.
int CompareKeys(const Value& a, const Value& b) {
  if (a.type() != b.type()) {
    // Mixed dynamic types (interface-keyed maps): absent first, then by kind
    // and type name.
    if (a.IsAbsent() || b.IsAbsent()) return a.IsAbsent() ? (b.IsAbsent() ? 0 : -1) : 1;
    if (a.kind() != b.kind()) return Cmp3(static_cast<int>(a.kind()), static_cast<int>(b.kind()));
    // Distinct types can share a name; the address of the type then breaks the tie, an order that
    // may change from one run to the next.
    return Cmp3(a.type()->name(), b.type()->name()) != 0
               ? Cmp3(a.type()->name(), b.type()->name())
               : Cmp3(static_cast<const void*>(a.type()), static_cast<const void*>(b.type()));
  }
  switch (a.kind()) {
    case Kind::Invalid:
      return 0;
    case Kind::Bool:
      return Cmp3(a.AsBool(), b.AsBool());
    case Kind::Int:
    case Kind::Int8:
    case Kind::Int16:
    case Kind::Int32:
    case Kind::Int64:
      return Cmp3(a.AsInt(), b.AsInt());
    case Kind::Uint:
    case Kind::Uint8:
    case Kind::Uint16:
    case Kind::Uint32:
    case Kind::Uint64:
    case Kind::Uintptr:
      return Cmp3(a.AsUint(), b.AsUint());
    case Kind::Float32:
    case Kind::Float64:
      return FloatCmp(a.AsFloat(), b.AsFloat());
    case Kind::Complex64:
    case Kind::Complex128: {
      int c = FloatCmp(a.AsComplex().real(), b.AsComplex().real());
      return c != 0 ? c : FloatCmp(a.AsComplex().imag(), b.AsComplex().imag());
    }
    case Kind::String: {
      int c = a.AsString().compare(b.AsString());
      return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    case Kind::Pointer:
    case Kind::Chan:
    case Kind::UnsafePointer:
    case Kind::Func:
      // Nil is mapped to address 0 and so sorts first. The rest follow their addresses, so their
      // order is not repeatable between runs.
      return Cmp3(reinterpret_cast<uintptr_t>(a.IsNil() ? nullptr : a.Identity()),
                  reinterpret_cast<uintptr_t>(b.IsNil() ? nullptr : b.Identity()));
    case Kind::Array:
      for (size_t i = 0, n = a.Len(); i < n; ++i) {
        // The first differing element decides, so [1, 9] comes before [2, 0]. Both sides have the
        // same length because their types are equal. Structs below work the same way, in field
        // order.
        int c = CompareKeys(a.Index(i).Load(), b.Index(i).Load());
        if (c != 0) return c;
      }
      return 0;
    case Kind::Struct:
      for (size_t i = 0, n = a.type()->fields().size(); i < n; ++i) {
        int c = CompareKeys(a.Field(i).Load(), b.Field(i).Load());
        if (c != 0) return c;
      }
      return 0;
    case Kind::Interface:
      return 0;
    default:
      return 0;
  }
}

}  // namespace quarn::value
