// fmt.Sprintf, Sprint and Sprintln against outputs recorded from Go 1.19.
#include <gtest/gtest.h>

#include "base/quote.h"
#include "fixtures.h"

namespace quarn::value {
namespace {

using namespace fx;
using base::FormatRuneU;
using base::Quote;
using base::QuoteRune;

struct PrintfCase {
  std::string format;
  std::vector<Value> args;
  std::string want;
};

TEST(Printf, MatchesGo) {
  const std::vector<PrintfCase> cases = {
#include "printf_cases.inc"
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Sprintf(c.format, c.args), c.want) << "format " << Quote(c.format);
  }
}

TEST(Printf, PointersPrintAddresses) {
  // Inside a list, and at the top level for non-aggregates, a reference
  // prints as an address; %p always does.
  Value p = NewPointer(Value::String("x"));
  // The address differs between runs, so the wanted text is built from Identity(); 32 bytes hold
  // "0x", up to 16 digits and the NUL.
  char want[32];
  std::snprintf(want, sizeof want, "0x%llx",
                static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(p.Identity())));
  struct Case {
    std::string format;
    Value arg;
    std::string want;
  } cases[] = {
      {"%v", p, want},
      {"%p", p, want},
      {"%v", MakeSlice(SliceOf(p.type()), {p}), std::string("[") + want + "]"},
      {"%t", p, std::string("%!t(*string=") + want + ")"},
      {"%p", I(1), "%!p(int=1)"},
      {"%p", Value::Nil(PointerTo(StringType())), "0x0"},
  };
  for (const auto& c : cases) EXPECT_EQ(Sprintf(c.format, std::span<const Value>(&c.arg, 1)), c.want) << c.format;
}

// Sprint puts a space between two operands only when neither is a string, so "a", 1, "b" run
// together as "a1b". Sprintln separates every pair and ends with a newline, even with no operands.
TEST(Print, SpacesBetweenNonStrings) {
  struct Case {
    std::vector<Value> args;
    std::string sprint, sprintln;
  } cases[] = {
      {{I(1), I(2)}, "1 2", "1 2\n"},
      {{S("a"), I(1), S("b")}, "a1b", "a 1 b\n"},
      {{S("a"), S("b")}, "ab", "a b\n"},
      {{I(1), Value(), F(2.5)}, "1 <nil> 2.5", "1 <nil> 2.5\n"},
      {{}, "", "\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Sprint(c.args), c.sprint);
    EXPECT_EQ(Sprintln(c.args), c.sprintln);
  }
}

TEST(Print, MethodsAndNesting) {
  // A String method that aborts on a null receiver prints "<nil>"; other
  // aborts print fmt's PANIC text.
  Type* t = NewStructType("main.P", true);
  Method m;
  m.name = "String";
  m.result = StringType();
  // The method belongs to the pointer type, so it can be called with a nil receiver, as the first
  // case does.
  m.pointer_receiver = true;
  m.impl = [](const Value& recv, std::span<const Value>) -> Value {
    if (recv.IsNil()) throw Abort("nil receiver");
    throw Abort("bad");
  };
  t->AddMethod(std::move(m));
  // Gives HostPointer a non-null address; the method throws before reading anything through it, so
  // an int will do.
  static int host = 0;
  struct Case {
    Value v;
    std::string want;
  } cases[] = {
      {Value::Nil(PointerTo(t)), "<nil>"},
      {HostPointer(PointerTo(t), &host), "%!v(PANIC=String method: bad)"},
      {MakeSlice(SliceOf(StType()), {Stv(1), Stv(2)}), "[st1 st2]"},
      {NewPointer(Stv(4)), "st4"},
      {MakeError("boom"), "boom"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatDefault(c.v), c.want);
}

// Printable characters such as U+00E9 and the emoji stay as they are, while U+2028, U+00AD and
// U+E0001 are escaped. Bytes that are not valid UTF-8 come out as \x escapes. The explicit length
// 2 keeps the NUL, which would otherwise end the string.
TEST(Quote, StrconvQuote) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"abc", "\"abc\""},
      {"\a\b\f\n\r\t\v\\\"", R"("\a\b\f\n\r\t\v\\\"")"},
      {std::string("\x00\x7f", 2), R"("\x00\x7f")"},
      {"\xff\xfe", R"("\xff\xfe")"},
      {"\u00e9\u2028\U0001F600", "\"\u00e9\\u2028\U0001F600\""},
      {"\u00ad", R"("\u00ad")"},
      {"\U000E0001", R"("\U000e0001")"},
  };
  for (const auto& c : cases) EXPECT_EQ(Quote(c.in), c.want);
  EXPECT_EQ(QuoteRune('\''), R"('\'')");
  EXPECT_EQ(FormatRuneU('A', true), "U+0041 'A'");
}

}  // namespace
}  // namespace quarn::value

namespace quarn::value {
namespace {

using namespace fx;

TEST(Print, SelfReferenceIsMarkedAsACycle) {
  // Go's fmt recurses without end on a map that holds itself; we mark the
  // map met again inside itself.
  RunOnLargeStack([] {
    Value m = MakeMap(MapOf(StringType(), EmptyInterface()));
    // The map stores a handle to itself, not a copy, so formatting meets the same map again one
    // level down.
    m.MapSet(S("self"), m);
    EXPECT_EQ(FormatDefault(m), "map[self:%!v(CYCLE)]");
    m.MapDelete(S("self"));  // break the cycle so the map is freed
  });
}

TEST(Print, LongPrecisionsAreExact) {
  std::vector<Value> one = {F(0.1)};
  std::string f = Sprintf("%.1500f", one);
  // Two characters for "0." and 1500 digits. The double nearest 0.1 has an exact decimal form of
  // 55 places, so everything from offset 1000 on, 502 characters, is zero.
  EXPECT_EQ(f.size(), 1502u);
  EXPECT_EQ(f.substr(0, 30), "0.1000000000000000055511151231");
  EXPECT_EQ(f.substr(1000), std::string(502, '0'));
  std::string e = Sprintf("%.900e", one);
  EXPECT_EQ(e.substr(e.size() - 4), "e-01");
  // 2 for "1.", 900 digits and 4 for "e-01" make 906.
  EXPECT_EQ(e.size(), 906u);
}

}  // namespace
}  // namespace quarn::value

namespace quarn::value {
namespace {

using namespace fx;

TEST(Printf, ArbitraryFormatsAreSafe) {
  // Any bytes as a format, with any arguments, give some text (run under
  // the sanitizer builds to catch out-of-range reads).
  const std::string alphabet = "%%%%[]*.0123456789-+# vdsqxXfgeEcUTtbop!\xff\xc3\xa9";
  const std::vector<Value> pool = {I(-7),
                                   Value::Uint64(~0ull),
                                   F(NAN),
                                   F(-1e300),
                                   S("h\xffi"),
                                   B(true),
                                   Value(),
                                   Value::Nil(EmptyInterface()),
                                   SL({"a"}),
                                   BY("\x01"),
                                   M({{"k", 1}}),
                                   Tv(1, "x"),
                                   NewPointer(Stv(2)),
                                   MakeError("e"),
                                   IFL({Value(), I(1)})};
  // A fixed seed makes every run try the same formats, so a failure can be repeated.
  uint32_t seed = 12345;
  auto next = [&] {
    // Unsigned arithmetic wraps modulo 2^32 by definition. The low bits of such a generator repeat
    // after short periods, so the lowest 8 are dropped.
    seed = seed * 1103515245u + 12345u;
    return seed >> 8;
  };
  size_t total = 0;
  for (int n = 0; n < 20000; ++n) {
    std::string format;
    // Lengths are 0 to 13. Bytes are picked one at a time, so 0xc3 and 0xa9 also turn up apart, as
    // invalid UTF-8.
    for (size_t len = next() % 14; len > 0; --len) format += alphabet[next() % alphabet.size()];
    std::vector<Value> args;
    // 0 to 3 arguments, chosen without regard to the verbs, so missing, extra and mistyped
    // operands can all occur.
    for (size_t k = next() % 4; k > 0; --k) args.push_back(pool[next() % pool.size()]);
    total += Sprintf(format, args).size();
  }
  EXPECT_GT(total, 0u);
}

}  // namespace
}  // namespace quarn::value
