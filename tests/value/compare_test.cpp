// Truth, deep equality, eq/ne/lt/le/gt/ge and map-key order.
#include <gtest/gtest.h>

#include "fixtures.h"

namespace quarn::value {
namespace {

using namespace fx;

// Runs one comparison and folds its outcome into true, false or ERR: with the message. A name not
// tested for falls through to Ge, so ops in the tables must be spelled exactly.
std::string RunOp(const std::string& op, const Value& a, const Value& b) {
  Compare c;
  // Eq takes a list of right-hand operands; the address of b with a length of 1 passes it as a
  // one-element list.
  if (op == "eq") c = Eq(a, std::span<const Value>(&b, 1));
  else if (op == "ne") c = Ne(a, b);
  else if (op == "lt") c = Lt(a, b);
  else if (op == "le") c = Le(a, b);
  else if (op == "gt") c = Gt(a, b);
  else c = Ge(a, b);
  // The error is tested first because value is meaningful only when the comparison succeeded.
  if (!c.ok()) return "ERR:" + c.error;
  return c.value ? "true" : "false";
}

struct CmpCase {
  std::string op;
  Value a, b;
  std::string want;
};

TEST(Compare, BasicKindsMatchGo) {
  // The include expands inside this initializer list, so the .inc file has to hold nothing but
  // CmpCase entries.
  const std::vector<CmpCase> cases = {
#include "compare_cases.inc"
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RunOp(c.op, c.a, c.b), c.want) << c.op << " " << FormatDefault(c.a) << " " << FormatDefault(c.b);
  }
}

TEST(Compare, ReferencesRecordsAndAbsent) {
  Value p = NewPointer(S("x"));
  Value p_other = NewPointer(S("x"));
  Value np = Value::Nil(PointerTo(StringType()));
  Value pt = NewPointer(Tv(1, ""));
  Value sl = IL({1});
  Value nil_iface = Value::Nil(EmptyInterface());
  // Operand order matters for eq. A reference against an absent value is false, but an absent
  // value against a reference is an error. A list on the right is reported as uncomparable after a
  // reference, yet as incompatible after an int. Uncomparable types fail even against themselves,
  // so sl with sl is an error and not true.
  const std::vector<CmpCase> cases = {
      {"eq", p, p, "true"},
      {"eq", p, p_other, "false"},  // references are equal only when they refer to the same value
      {"eq", p, np, "false"},
      {"eq", np, np, "true"},
      {"eq", pt, pt, "true"},
      {"eq", Tv(1, "a"), Tv(1, "a"), "true"},  // records compare field by field
      {"eq", Tv(1, "a"), Tv(1, "b"), "false"},
      {"eq", p, pt, "false"},  // different types: not equal
      {"eq", Tv(1, ""), p, "false"},
      {"eq", Value(), Value(), "true"},
      {"eq", nil_iface, Value(), "true"},  // an empty dynamic value is absent
      {"eq", p, Value(), "false"},
      {"eq", np, Value(), "false"},
      {"eq", Value(), p, "ERR:incompatible types for comparison"},
      {"eq", Value(), S("x"), "ERR:incompatible types for comparison"},
      {"eq", S("x"), Value(), "ERR:incompatible types for comparison"},
      {"eq", p, S("x"), "ERR:incompatible types for comparison"},  // a descriptor string field against a string
      {"eq", sl, sl, "ERR:uncomparable type []int: [1]"},
      {"eq", M({{"a", 1}}), I(1), "ERR:uncomparable type map[string]int: map[a:1]"},
      {"eq", p, sl, "ERR:uncomparable type []int: [1]"},
      {"eq", I(1), sl, "ERR:incompatible types for comparison"},
      {"ne", p, p, "false"},
      {"ne", sl, sl, "ERR:uncomparable type []int: [1]"},
      {"lt", p, p, "ERR:invalid type for comparison"},
      {"lt", Value(), I(1), "ERR:invalid type for comparison"},
      {"le", I(1), p, "ERR:invalid type for comparison"},
      {"gt", Value(), Value(), "ERR:invalid type for comparison"},
      {"ge", S("b"), S("a"), "true"},
      {"lt", S("\xff"), S("a"), "false"},  // bytes compare unsigned
      {"gt", I(-1), Value::Uint64(0), "false"},
      {"lt", I(-1), Value::Uint64(0), "true"},
      {"ge", Value::Uint64(~0ull), I(-1), "true"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RunOp(c.op, c.a, c.b), c.want) << c.op << " " << FormatDefault(c.a) << " " << FormatDefault(c.b);
  }
}

TEST(Compare, EqWithSeveralArguments) {
  struct Case {
    Value a;
    std::vector<Value> others;
    std::string want;
  } cases[] = {
      {I(1), {}, "ERR:missing argument for comparison"},
      {I(1), {I(2), I(3), I(1)}, "true"},
      {S("x"), {S("y"), S("x"), I(1)}, "true"},  // stops at the first equal one
      {S("x"), {S("y"), I(1)}, "ERR:incompatible types for comparison"},
      {I(0), {I64(0)}, "true"},  // widths do not matter
      {IL({}), {}, "ERR:uncomparable type []int: []"},
  };
  for (const auto& c : cases) {
    // Operands are taken left to right and the first equal one ends the search, so x against y, x,
    // 1 does not reach the int that would be an error. The left operand's own type is checked
    // before the argument count: an empty list with no others reports the type and not the missing
    // argument.
    Compare r = Eq(c.a, c.others);
    EXPECT_EQ(r.ok() ? (r.value ? "true" : "false") : "ERR:" + r.error, c.want);
  }
}

TEST(Truth, GoRules) {
  // Only the address matters: the record type below has no fields, so this int just serves as a
  // non-null host object.
  int host = 0;
  Type* rec = NewStructType("main.R", true);
  struct Case {
    Value v;
    bool want;
  } cases[] = {
      {Value(), false},
      {Value::Nil(EmptyInterface()), false},
      {B(false), false},
      {B(true), true},
      {I(0), false},
      {I(-3), true},
      {Value::Uint64(0), false},
      {F(0.0), false},
      {F(0.1), true},
      {Value::Complex(BasicType(Kind::Complex128), {0, 1}), true},
      {S(""), false},
      {S("x"), true},
      {IL({}), false},
      {Value::Nil(SliceOf(IntType())), false},
      {IL({0}), true},
      {M({}), false},
      {M({{"a", 0}}), true},
      {NewPointer(B(false)), true},  // a reference to false is set
      {NewPointer(S("")), true},
      {Value::Nil(PointerTo(BoolType())), false},
      {Tv(0, ""), true},  // records are always true
      {HostRecord(rec, &host), true},
      {NewFunc("f", Signature{}, [](std::span<const Value>) { return Value(); }), true},
      {Value::Nil(FuncOf(Signature{})), false},
  };
  for (const auto& c : cases) {
    Truth t = IsTrue(c.v);
    // ok must hold for each row, including absent and nil values: those have a truth value, false,
    // and are not errors.
    EXPECT_TRUE(t.ok);
    EXPECT_EQ(t.value, c.want) << FormatDefault(c.v);
  }
}

// Stricter than Eq on types, as int 1 and int64 1 differ here, and looser on references, which are
// followed to their targets. An empty list differs from a nil one, and NaN differs from itself.
TEST(DeepEqual, ReflectRules) {
  Value shared = IL({1, 2});
  struct Case {
    Value a, b;
    bool want;
  } cases[] = {
      {Value(), Value(), true},
      {I(1), I(1), true},
      {I(1), I64(1), false},  // different types
      {IL({1, 2}), IL({1, 2}), true},
      {IL({1, 2}), IL({2, 1}), false},
      {shared, shared, true},
      {IL({}), Value::Nil(SliceOf(IntType())), false},  // empty is not nil
      {M({{"a", 1}, {"b", 2}}), M({{"b", 2}, {"a", 1}}), true},
      {M({{"a", 1}}), M({{"a", 2}}), false},
      {NewPointer(S("x")), NewPointer(S("x")), true},  // pointed-to values compared deeply
      {NewPointer(S("x")), Value::Nil(PointerTo(StringType())), false},
      {Tv(1, "a"), Tv(1, "a"), true},
      {IFL({I(1), Value()}), IFL({I(1), Value()}), true},
      {IFL({I(1)}), IFL({I64(1)}), false},
      {F(NAN), F(NAN), false},
  };
  for (const auto& c : cases) EXPECT_EQ(DeepEqual(c.a, c.b), c.want) << FormatDefault(c.a) << " " << FormatDefault(c.b);
}

// Formatting makes the key order visible, and keys go in unsorted so insertion order cannot pass
// by chance. Strings sort by byte, so B (66) comes before a (97); NaN comes before the numbers,
// false before true, and in an interface-keyed map ints before strings.
TEST(MapOrder, SortedKeys) {
  struct Case {
    const Type* key;
    std::vector<Value> keys;  // inserted in this order
    std::string want;
  } cases[] = {
      {StringType(), {S("b"), S("a"), S("B"), S("")}, "map[:1 B:1 a:1 b:1]"},
      {IntType(), {I(10), I(-1), I(9)}, "map[-1:1 9:1 10:1]"},
      {Float64Type(), {F(2.5), F(NAN), F(-1)}, "map[NaN:1 -1:1 2.5:1]"},
      {BoolType(), {B(true), B(false)}, "map[false:1 true:1]"},
      {EmptyInterface(), {S("a"), I(2), I(1)}, "map[1:1 2:1 a:1]"},
  };
  for (const auto& c : cases) {
    Value m = MakeMap(MapOf(c.key, IntType()));
    for (const auto& k : c.keys) m.MapSet(k, I(1));
    EXPECT_EQ(FormatDefault(m), c.want);
  }
}

}  // namespace
}  // namespace quarn::value
