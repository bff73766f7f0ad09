// Printer constructs the Go tree itself rarely shows unformatted (number
// literals, operator spacing, generics, alignment sections, doc comments);
// expectations are gofmt's output for the same input.
#include <gtest/gtest.h>

#include <string>

#include "gofmt/gofmt.h"

namespace {

struct Case {
  const char* name;
  const char* in;
  const char* want;
};

TEST(Printer, MatchesGofmt) {
  const Case cases[] = {
      {"number literals",
       "package p\n\nvar _ = []any{0X1F, 0XaP-2, 0x1P3, 1E5, 1.5E-3i, 0B101, 0O17, 0o17, 012i, 00i, 0_1i, 0x_1i, 1_000}\n",
       "package p\n\nvar _ = []any{0x1F, 0xap-2, 0x1p3, 1e5, 1.5e-3i, 0b101, 0o17, 0o17, 12i, 0i, 1i, 0x_1i, 1_000}\n"},
      {"operator spacing by depth",
       "package p\n\nvar _ = a*b+c\nvar _ = f(a+b, c)\nvar _ = x[i+1]\nvar _ = s[a+1:b]\nvar _ = a - -b\nvar _ = a / *p\nvar _ = -x + y*z\n",
       "package p\n\nvar _ = a*b + c\nvar _ = f(a+b, c)\nvar _ = x[i+1]\nvar _ = s[a+1 : b]\nvar _ = a - -b\nvar _ = a / *p\nvar _ = -x + y*z\n"},
      {"generics",
       "package p\n\ntype L[T any, U comparable] struct{ v T }\n\nfunc M[T interface{ ~int | ~string }](x T) T { return x }\n\nvar _ = M[int](1)\nvar _ L[int,string]\n",
       "package p\n\ntype L[T any, U comparable] struct{ v T }\n\nfunc M[T interface{ ~int | ~string }](x T) T { return x }\n\nvar _ = M[int](1)\nvar _ L[int, string]\n"},
      {"alignment sections",
       "package p\n\nconst (\n\tA = 1 // a\n\tBBBB = 2 // b\n\n\tC int = 3\n)\n\nvar m = map[string]int{\n\t\"a\": 1,\n\t\"bbbbbb\": 2,\n}\n",
       "package p\n\nconst (\n\tA    = 1 // a\n\tBBBB = 2 // b\n\n\tC int = 3\n)\n\nvar m = map[string]int{\n\t\"a\":      1,\n\t\"bbbbbb\": 2,\n}\n"},
      {"one-line functions align",
       "package p\n\nfunc (s S) Len() int { return len(s) }\nfunc (s S) Swap(i, j int) { s[i], s[j] = s[j], s[i] }\n",
       "package p\n\nfunc (s S) Len() int      { return len(s) }\nfunc (s S) Swap(i, j int) { s[i], s[j] = s[j], s[i] }\n"},
      {"labels, select and switches",
       "package p\n\nfunc f() {\nL:\n\tfor {\n\t\tselect {\n\t\tcase <-c:\n\t\t\tbreak L\n\t\tdefault:\n\t\t}\n\t}\n\tswitch x := y.(type) {\n\tcase int:\n\t}\n}\n",
       "package p\n\nfunc f() {\nL:\n\tfor {\n\t\tselect {\n\t\tcase <-c:\n\t\t\tbreak L\n\t\tdefault:\n\t\t}\n\t}\n\tswitch x := y.(type) {\n\tcase int:\n\t}\n}\n"},
      {"doc comment", "package p\n\n//go:generate x\n// F does.\n//   code\n// - a\n//   b\nfunc F() {}\n",
       "package p\n\n// F does.\n//\n//\tcode\n//   - a\n//     b\n//\n//go:generate x\nfunc F() {}\n"},
      {"control clause parentheses kept around literals, also in function literals",
       "package p\n\nfunc f() {\n\tif (func() bool { return T{} == x }()) {\n\t}\n\tif (func() bool { return (T{}) == x }()) {\n\t}\n\tfor (g(func() { _ = T{} })) {\n\t}\n\tswitch (T{}).x {\n\t}\n}\n",
       "package p\n\nfunc f() {\n\tif (func() bool { return T{} == x }()) {\n\t}\n\tif func() bool { return (T{}) == x }() {\n\t}\n\tfor (g(func() { _ = T{} })) {\n\t}\n\tswitch (T{}).x {\n\t}\n}\n"},
      {"nothing aligns after a literal spanning lines",
       "package p\n\nconst (\n\ta int = 1\n\tb = `x\nyy` // c\n)\n\nvar m = map[string]string{\n\t\"a\": `x\ny`, // c\n\t\"bb\": \"z\",\n}\n\ntype T struct {\n\tA int `x\ny` // c\n\tB int\n}\n\nvar (\n\tq = `x\ny` + \"a\" // c\n\tr = 1\n)\n",
       "package p\n\nconst (\n\ta int = 1\n\tb     = `x\nyy` // c\n)\n\nvar m = map[string]string{\n\t\"a\": `x\ny`, // c\n\t\"bb\": \"z\",\n}\n\ntype T struct {\n\tA int `x\ny` // c\n\tB int\n}\n\nvar (\n\tq = `x\ny` + \"a\"  // c\n\tr = 1\n)\n"},
      {"parentheses",
       "package p\n\nvar _ = ((a))\nvar _ = (a + b) * c\n\nfunc f() {\n\tif (x) {\n\t}\n\tfor (i < 3) {\n\t}\n}\n",
       "package p\n\nvar _ = (a)\nvar _ = (a + b) * c\n\nfunc f() {\n\tif x {\n\t}\n\tfor i < 3 {\n\t}\n}\n"},
  };
  for (const Case& c : cases) {
    quarn::gofmt::Result r = quarn::gofmt::Source(c.in);
    ASSERT_TRUE(r.ok) << c.name << ": " << r.error;
    EXPECT_EQ(r.text, c.want) << c.name;
  }
}

// Line breaks and blank lines are kept by source line, also in files of
// more lines than the printer's line table holds (65,535): the blank line
// falls on the table's last lines, then past them.
// Where a keyed list breaks its alignment depends on the sizes of its keys
// (names and string literals): at 40 both sides of a line stay small, and
// a key 2.5 times the running mean or smaller than its 2.5th part starts a
// new section. These sizes sit at those limits.
TEST(Printer, KeySizesAtTheAlignmentLimits) {
  const std::string a(40, 'a'), b(15, 'b'), c(13, 'c'), k(41, 'k'), q(103, 'q'), s(38, 's');
  const std::string in = "package p\n\nvar m = map[string]int{\n\t" + a + ": 1,\n\t" + b +
                         ": 2,\n}\n\nvar n = map[string]int{\n\t" + k + ": 1,\n\t" + q +
                         ": 2,\n}\n\nvar o = map[string]int{\n\t\"" + s + "\": 1,\n\t\"" + c + "\": 2,\n}\n";
  const std::string want = "package p\n\nvar m = map[string]int{\n\t" + a + ": 1,\n\t" + b + ":" +
                           std::string(26, ' ') + "2,\n}\n\nvar n = map[string]int{\n\t" + k + ": 1,\n\t" + q +
                           ": 2,\n}\n\nvar o = map[string]int{\n\t\"" + s + "\": 1,\n\t\"" + c +
                           "\":" + std::string(26, ' ') + "2,\n}\n";
  quarn::gofmt::Result r = quarn::gofmt::Source(in);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.text, want);
}

TEST(Printer, KeepsLineBreaksInLongFiles) {
  for (int statements : {100, 65532, 70000}) {
    std::string body;
    for (int i = 0; i < statements; ++i) body += "\tx()\n";
    std::string tail = "\tx()\n\ty := []int{\n\t\t1,\n\t\t2,\n\t}\n\t_ = y\n}\n";
    std::string in = "package p\n\nfunc f() {\n" + body + "\n\n\n" + tail;
    std::string want = "package p\n\nfunc f() {\n" + body + "\n" + tail;
    quarn::gofmt::Result r = quarn::gofmt::Source(in);
    ASSERT_TRUE(r.ok) << statements << ": " << r.error;
    EXPECT_TRUE(r.text == want) << statements;
  }
}

}  // namespace
