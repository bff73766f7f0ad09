// The catalogue's conversions: text form, string-list form, integer and
// float conversion, emptiness.
#include <gtest/gtest.h>

#include <cmath>

#include "fixtures.h"

namespace quarn::value {
namespace {

using namespace fx;

// The address wanted for p is formatted at run time from Identity(), because it changes from run
// to run. The last case shows that ToText does not follow a reference to a string, and Stv(3)
// shows that it does call a String method.
TEST(Convert, TextForm) {
  Value p = NewPointer(S("x"));
  char addr[32];
  std::snprintf(addr, sizeof addr, "0x%llx",
                static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(p.Identity())));
  struct Case {
    Value v;
    std::string want;
  } cases[] = {
      {S("abc"), "abc"}, {BY("raw"), "raw"},        {MakeError("boom"), "boom"}, {Stv(3), "st3"}, {I(42), "42"},
      {F(1e6), "1e+06"}, {SL({"a", "b"}), "[a b]"}, {Value(), "<nil>"},          {p, addr},  // a reference to a string
                                                                                             // gives its address
  };
  for (const auto& c : cases) EXPECT_EQ(ToText(c.v), c.want);
  // A text method that cannot complete fails the conversion (the calling
  // function's error), unlike printing, which writes fmt's PANIC text.
  Type* t = NewStructType("main.Bad", false);
  Method m;
  m.name = "String";
  m.result = StringType();
  m.impl = [](const Value&, std::span<const Value>) -> Value { throw Abort("no text"); };
  t->AddMethod(std::move(m));
  // No fields are needed, as the String method throws before reading its receiver. The same Abort
  // leaves ToText but is caught within FormatDefault, which puts the message into its text.
  Value bad = MakeStruct(t, {});
  EXPECT_THROW(ToText(bad), Abort);
  EXPECT_EQ(FormatDefault(bad), "%!v(PANIC=String method: no text)");
}

// A value that is not a list becomes a list of one, so I(5) gives {"5"}, while a nil value gives
// an empty list and not one "<nil>".
TEST(Convert, StringListForm) {
  struct Case {
    Value v;
    std::vector<std::string> want;
  } cases[] = {
      {SL({"a", "b"}), {"a", "b"}},
      {IFL({S("a"), Value(), I(1)}), {"a", "1"}},  // elements holding nothing are skipped
      {IL({1, 2}), {"1", "2"}},
      {MakeSlice(ArrayOf(2, IntType()), {I(3), I(4)}), {"3", "4"}},
      {Value(), {}},
      {Value::Nil(EmptyInterface()), {}},
      {S("x"), {"x"}},
      {I(5), {"5"}},
  };
  for (const auto& c : cases) EXPECT_EQ(ToStringList(c.v), c.want) << FormatDefault(c.v);
}

// Text must parse as a whole or it gives 0, as for " 1" and "1e3". The prefix picks the base:
// "017" is octal, 1 * 8 + 7 = 15, and "08" fails as 8 is no octal digit. Text one past INT64_MAX
// gives 0, but the largest uint64 wraps to -1.
TEST(Convert, Integers) {
  // The kind is Int32, yet 11 of this type must give 0, while -3 of the plain Int8 type gives -3:
  // the type counts, not just its kind.
  Type* e = NewNamedType("descriptorpb.FieldDescriptorProto_Type", Kind::Int32);
  struct Case {
    Value v;
    int64_t want;
  } cases[] = {
      {I(7), 7},
      {Value::OfInt(BasicType(Kind::Int8), -3), -3},
      {Value::Uint64(18446744073709551615ull), -1},
      {F(3.9), 3},
      {F(-3.9), -3},
      {F32(2.5f), 2},
      {B(true), 1},
      {B(false), 0},
      {Value(), 0},
      {NewPointer(I(9)), 9},  // references are followed
      {Value::Nil(PointerTo(IntType())), 0},
      {Value::OfInt(e, 11), 0},  // named number types do not convert
      {S("42"), 42},
      {S("-0x10"), -16},
      {S("0o17"), 15},
      {S("017"), 15},
      {S("0b101"), 5},
      {S("1_000"), 1000},
      {S("0x_1F"), 31},
      {S("0x__1"), 0},
      {S("0x1_"), 0},
      {S("08"), 0},
      {S("0"), 0},
      {S("+5"), 5},
      {S(" 1"), 0},
      {S("1e3"), 0},
      {S("9223372036854775808"), 0},
      {S("-9223372036854775808"), INT64_MIN},
      {IL({1}), 0},
  };
  for (const auto& c : cases) EXPECT_EQ(ToInt64(c.v), c.want) << FormatDefault(c.v);
}

// "0x1p-2" is 1 * 2^-2 = 0.25. Overflowing text gives 0 and not infinity, though infinity spelled
// out is accepted.
TEST(Convert, Floats) {
  struct Case {
    Value v;
    double want;
  } cases[] = {
      {I(-2), -2},        {F(2.5), 2.5},
      {B(true), 1},       {S("1.5"), 1.5},
      {S("+1.5"), 1.5},   {S("1_000.5"), 1000.5},
      {S(".5"), 0.5},     {S("5."), 5},
      {S("1e3"), 1000},   {S("0x1p-2"), 0.25},
      {S("0x1_0p0"), 16}, {S("0x10"), 0},  // hexadecimal needs an exponent
      {S("1e400"), 0},                     // out of range
      {S(" 1"), 0},       {S("-infinity"), -INFINITY},
      {S("abc"), 0},      {NewPointer(F(4)), 4},
  };
  for (const auto& c : cases) EXPECT_EQ(ToFloat64(c.v), c.want) << FormatDefault(c.v);
  // NaN is unequal to itself, so EXPECT_EQ in the table above could not check it.
  EXPECT_TRUE(std::isnan(ToFloat64(S("nan"))));
}

// A nil reference is empty but a reference to 0 is not, and neither is a struct whose fields are
// all zero.
TEST(Convert, Emptiness) {
  struct Case {
    Value v;
    bool want;
  } cases[] = {
      {Value(), true},
      {S(""), true},
      {S("a"), false},
      {IL({}), true},
      {IL({0}), false},
      {M({}), true},
      {B(false), true},
      {I(0), true},
      {F(0.5), false},
      {Value::Nil(PointerTo(IntType())), true},
      {NewPointer(I(0)), false},
      {Tv(0, ""), false},
      {Value::Nil(EmptyInterface()), true},
  };
  for (const auto& c : cases) EXPECT_EQ(IsEmpty(c.v), c.want) << FormatDefault(c.v);
}

}  // namespace
}  // namespace quarn::value
