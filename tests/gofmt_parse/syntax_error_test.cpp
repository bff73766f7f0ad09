// Syntax errors: the first error of a text, as "line:column: message",
// must be the one gofmt prints first. The expectations were taken from
// gofmt (Go 1.19) and are kept here as literals.
#include <gtest/gtest.h>

#include <string>

#include "gofmt/parser.h"

namespace quarn::gofmt {
namespace {

// One row of the tables in this test program: a Go text and what the parser must say about it. The
// rows are filled by position, so the order of the two fields matters to each table below. The
// same shape serves complete files, fragments and line directives, and the test that loops over a
// table decides which parser entry point is used.
struct ErrorCase {
  // Many rows give the length explicitly because a text may hold a NUL byte, where a plain C
  // string would end. The row with \x00 after var x passes 21: 15 bytes before the NUL, the NUL
  // itself and 5 after it. The length has to equal the byte count of the literal, so editing a
  // text means recounting it.
  std::string src;
  // Lines and columns both start at 1. For "package p\nvar x = @\n" the second line starts at
  // offset 10 and the @ is at offset 18, so the column is 18 - 10 + 1 = 9 and the row expects 2:9.
  std::string error;  // empty: the text parses
};

// Complete files, scanner and parser errors alike.
const ErrorCase kFileCases[] = {
    {"package p\ntype S struct { a [N,]int }\n", "2:22: expected operand, found ']'"},
    {std::string("package p\nvar x = @\n", 20), "2:9: illegal character U+0040 '@'"},
    {std::string("package p\nvar x = \"abc\n", 23), "2:9: string literal not terminated"},
    {std::string("package p\nvar x = `abc", 22), "2:9: raw string literal not terminated"},
    {std::string("package p\nvar x = 'ab'\n", 23), "2:9: illegal rune literal"},
    {std::string("package p\nvar x = ''\n", 21), "2:9: illegal rune literal"},
    {std::string("package p\nvar x = '\\q'\n", 23), "2:11: unknown escape sequence"},
    {std::string("package p\nvar x = \"\\x1\"\n", 24), "2:13: illegal character U+0022 '\"' in escape sequence"},
    {std::string("package p\nvar x = \"\\uD800\"\n", 27), "2:11: escape sequence is invalid Unicode code point"},
    {std::string("package p\nvar x = '\\400'\n", 25), "2:11: escape sequence is invalid Unicode code point"},
    {std::string("package p\nvar x = \"\\\n", 21), "2:9: string literal not terminated"},
    {std::string("package p\nvar x = 0x\n", 21), "2:11: hexadecimal literal has no digits"},
    {std::string("package p\nvar x = 0b12\n", 23), "2:12: invalid digit '2' in binary literal"},
    {std::string("package p\nvar x = 09\n", 21), "2:10: invalid digit '9' in octal literal"},
    {std::string("package p\nvar x = 1__2\n", 23), "2:11: '_' must separate successive digits"},
    {std::string("package p\nvar x = 1_\n", 21), "2:10: '_' must separate successive digits"},
    {std::string("package p\nvar x = 1e\n", 21), "2:11: exponent has no digits"},
    {std::string("package p\nvar x = 0x1.2\n", 24), "2:14: hexadecimal mantissa requires a 'p' exponent"},
    {std::string("package p\nvar x = 0b1.2\n", 24), "2:12: invalid radix point in binary literal"},
    {std::string("package p\nvar x = 0x1e3p\n", 25), "2:15: exponent has no digits"},
    {std::string("package p\nvar x = 0o8\n", 22), "2:11: invalid digit '8' in octal literal"},
    {std::string("package p\n/* abc", 16), "2:1: comment not terminated"},
    {std::string("package p\nvar x\x00"
                 " = 1\n",
                 21),
     "2:6: illegal character NUL"},
    {std::string("package p\nvar x\xff"
                 " = 1\n",
                 21),
     "2:6: illegal UTF-8 encoding"},
    {std::string("package p\nvar x = \"\xff"
                 "\"\n",
                 22),
     "2:10: illegal UTF-8 encoding"},
    {std::string("package p\n// \xff"
                 "\x00"
                 "\nvar x = 1\n",
                 26),
     "2:4: illegal UTF-8 encoding"},
    {std::string("\xef"
                 "\xbb"
                 "\xbf"
                 "package p\nvar x\xef"
                 "\xbb"
                 "\xbf"
                 " = 1\n",
                 26),
     "2:6: illegal byte order mark"},
    {std::string("package p\nfunc f( {", 19), "2:9: expected ')', found '{'"},
    {std::string("package p\nfunc f() {\n", 21), "2:12: expected '}', found 'EOF'"},
    {std::string("package p\nfunc f() {\nx := )\n}\n", 30), "3:6: expected operand, found ')'"},
    {std::string("package p\nimport \"a b\"\n", 23), "2:8: invalid import path: \"a b\""},
    {std::string("package p\nimport \"\"\n", 20), "2:8: invalid import path: \"\""},
    {"package p\n\nimport \"\\xe4\\xb8A\"\n", "3:8: invalid import path: \"\\xe4\\xb8A\""},
    {std::string("package p\nimport x\n", 19), "2:9: expected 'STRING', found newline"},
    {std::string("package p\nvar x\n", 16), "2:5: missing variable type or initialization"},
    {std::string("package p\nconst x int\n", 22), "2:7: missing constant value"},
    {std::string("package p\nconst (\n\tx = iota\n\ty\n\tz int\n)\n", 40), "5:2: missing constant value"},
    {std::string("package p\ntype T[P any, Q] struct{}\n", 36), "2:15: all type parameters must be named"},
    {std::string("package p\ntype T[int] struct{}\nfunc f[T, U any]() {}\nfunc g[]() {}\n", 67),
     "4:8: empty type parameter list"},
    {std::string("package p\nfunc (r T) m[P any]() {}\n", 35), "2:13: method must have no type parameters"},
    {std::string("package p\ntype I interface{ m[P any]() }\n", 41),
     "2:20: interface method must have no type parameters"},
    {std::string("package p\nfunc f(a int, b) {}\n", 30), "2:8: mixed named and unnamed parameters"},
    {std::string("package p\nvar _ = [...]byte(\"foo\")\n", 35), "2:10: expected array length, found '...'"},
    {std::string("package p\nvar _ = []int\n", 24), "2:9: expected expression"},
    {std::string("package p\nvar _ = a + []int\n", 28), "2:13: expected expression"},
    {std::string("package p\nvar _ = x[1:2:]\n", 26), "2:14: 3rd index required in 3-index slice"},
    {std::string("package p\nvar _ = x[]\n", 22), "2:11: expected operand, found ']'"},
    {std::string("package p\nfunc _() {\n\tif {}\n}\n", 30), "3:5: missing condition in if statement"},
    {std::string("package p\nfunc _() {\n\tif x := 1 {}\n}\n", 37),
     "3:5: expected boolean expression, found assignment (missing parentheses around composite literal?)"},
    {std::string("package p\nfunc _() {\n\tfor a, b, c := range x {}\n}\n", 50),
     "3:12: expected at most 2 expressions"},
    {std::string("package p\nfunc _() {\n\tgo f\n}\n", 29), "3:6: function must be invoked in go statement"},
    {std::string("package p\nfunc _() {\n\ta.b := 1\n}\n", 33), "3:2: expected identifier on left side of :="},
    {std::string("package p\nfunc _() {\n\ta, b\n}\n", 29), "3:2: expected 1 expression"},
    {std::string("package p\nfunc _() {\n\tswitch x = y.(type) {}\n}\n", 47), "3:11: expected ':=', found '='"},
    {std::string("package p\nfunc _() {\n\t~x\n}\n", 27), "3:2: expected statement, found '~'"},
    {std::string("package p\nfunc _() {\n\tf(a,\n\tb\n\t)\n}\n", 35),
     "4:3: missing ',' before newline in argument list"},
    {std::string("package p\nfunc _() {\n\tx := (a = b)\n}\n", 37), "3:10: expected '==', found '='"},
    {std::string("package p\nfunc f()\n{\n}\n", 23), "3:1: unexpected semicolon or newline before {"},
    {std::string("package p\nvar _ = x.\n", 21), "2:12: expected selector or type assertion, found 'EOF'"},
    {std::string("package p\nfunc _() {\n\tfunc f() {}\n}\n", 36), "3:2: expected expression"},
    {std::string("package p\nfunc _() {\n\tgo func() {\n\t\tx()\n", 40), "4:7: expected '}', found 'EOF'"},
    {std::string("package p\nvar _ = T{\n\ta: 1\n}\n", 29), "3:6: missing ',' before newline in composite literal"},
    {std::string("package p\ntype T [n,]int\n", 25), "2:9: all type parameters must be named"},
    {std::string("x = 1\n", 6), "1:1: expected 'package', found x"},
    {std::string("", 0), "1:1: expected 'package', found 'EOF'"},
    {std::string("// only a comment\n", 18), "1:19: expected 'package', found 'EOF'"},
    {std::string("package 1\n", 10), "1:9: expected 'IDENT', found 1"},
    {std::string("package p; import \"fmt\"; var x = 1; func f() { fmt.Println(x) }; var y,\n", 72),
     "1:73: expected 'IDENT', found 'EOF'"},
    {std::string("package p\nfunc _() {\n\tL: x := 1\n\t1: y := 2\n}\n", 45), "4:3: illegal label declaration"},
    {std::string("package p\ntype T struct {\n\ta, b int `tag`\n\t*U\n\t[]int\n}\n", 55),
     "5:2: expected '}', found '['"},
    {std::string("package p\nvar a, b, c, d, e, f, g, h, i, j, k, l = ) + ) + )\n", 61),
     "2:42: expected operand, found ')'"},
    {std::string("package p\nvar x = 0x1p-2i + 0_7 + 1_000.5e+3 + 0b1_0 + .5 + 07i + 08.5\n", 71), ""},
    {std::string("package p\nvar _ = <-chan<- <-chan int(nil)\n", 43), ""},
};

// Runs each row of kFileCases through ParseFile. The checks are EXPECT rather than ASSERT, so one
// wrong row does not hide the ones after it, and each failure prints the Go text because the rows
// have no names.
TEST(SyntaxError, FirstErrorOfFileMatchesGofmt) {
  for (const ErrorCase& c : kFileCases) {
    // ParseFile takes the text as a whole file, so a missing package clause is itself an error
    // here: "x = 1\n" must fail at 1:1 instead of being treated as a fragment.
    ParseResult r = ParseFile(c.src);
    // The accepted rows hold unusual but valid Go that sits close to rejected forms. For instance
    // 09 is an invalid octal literal, while 08.5 is a valid float, and a parser that is too strict
    // would fail here.
    if (c.error.empty()) {
      EXPECT_TRUE(r.ok) << c.src << "\n" << r.error.Text();
    } else {
      EXPECT_FALSE(r.ok) << c.src;
      EXPECT_EQ(r.error.Text(), c.error) << c.src;
    }
  }
}

// Text on gofmt's standard input: fragments are wrapped, and positions
// refer to the wrapped text, as gofmt reports them.
const ErrorCase kSourceCases[] = {
    {std::string("var x = )", 9), "1:19: expected operand, found ')'"},
    {std::string("x := )", 6), "1:27: expected operand, found ')'"},
    {std::string("x := 1\ny := )", 13), "2:6: expected operand, found ')'"},
    {std::string("\n\nfunc f() {\n", 13), "3:12: expected '}', found 'EOF'"},
    {std::string("x = 1; }", 8), "3:1: expected declaration, found '}'"},
    {std::string("import \"a\"\nx := 1", 17), "1:22: expected statement, found 'import'"},
    {std::string("func f() {}\nx := 1", 18), "1:22: expected expression"},
    {std::string("@", 1), "1:1: illegal character U+0040 '@'"},
    {std::string("case 1:", 7), "1:22: expected '}', found 'case'"},
    {std::string("}", 1), "3:1: expected declaration, found '}'"},
    {std::string("package p\nfunc f( {", 19), "2:9: expected ')', found '{'"},
};

// Only the first line of a fragment is shifted by the wrapping. In "var x = )" the parenthesis is
// at column 9 and is expected at 1:19, ten columns on, the length of "package p;". In "x := )" it
// moves from 6 to 27, because statements are also put inside a function, a prefix of 21
// characters. An error on a later line keeps its column, as 2:6 shows. A fragment with a stray }
// closes the wrapping function early, so the error falls on the added closing brace at 3:1.
TEST(SyntaxError, FirstErrorOfFragmentMatchesGofmt) {
  for (const ErrorCase& c : kSourceCases) {
    // ParseSource also takes complete files. The last row has its own package clause and is
    // expected at 2:9, the same place that ParseFile gives for it in the table above.
    ParseResult r = ParseSource(c.src);
    // There is no branch for accepted texts because each row of kSourceCases expects an error. A
    // row with an empty error would fail on this line.
    EXPECT_FALSE(r.ok) << c.src;
    EXPECT_EQ(r.error.Text(), c.error) << c.src;
  }
}

// Line directives: malformed ones are errors; valid ones change where
// later errors are reported (the text as go/format and gofmt on standard
// input print it).
TEST(SyntaxError, LineDirectivesAsGofmt) {
  // A directive with a column sets the position of the character right after it, and later columns
  // count on from there: after foo.go:10:5 the parenthesis at column 9 is reported at 5 + 9 - 1 =
  // 13. A directive without a column makes the report drop the column too, hence "foo.go:10:".
  // With an empty file name, :20:3 keeps the earlier foo.go, while :10 alone leaves just the line.
  // A // directive counts only when it starts at column 1, so the indented one changes nothing and
  // the error stays at 3:9.
  const ErrorCase cases[] = {
      {"package p\n//line foo.go:10\nvar x = )\n", "foo.go:10: expected operand, found ')'"},
      {"package p\n//line foo.go:10:5\nvar x = )\n", "foo.go:10:13: expected operand, found ')'"},
      {"package p\nvar /*line foo.go:10:5*/ x = )\n", "foo.go:10:10: expected operand, found ')'"},
      {"package p\n//line :10\nvar x = )\n", "10: expected operand, found ')'"},
      {"package p\n //line foo.go:10\nvar x = )\n", "3:9: expected operand, found ')'"},
      {"package p\n//line a//b/../c/./d.go:10\nvar x = )\n", "a/c/d.go:10: expected operand, found ')'"},
      {"package p\n//line foo.go:10\n//line :20:3\nvar x = )\n", "foo.go:20:11: expected operand, found ')'"},
      {"package p\n//line zzz.go:1\nvar x = )\n//line aaa.go:1\nvar y = )\n", "zzz.go:1: expected operand, found ')'"},
      {"package p\n//line foo.go:0\nvar x = 1\n", "2:15: invalid line number: 0"},
      {"package p\n//line foo.go:1:abc\nvar x = 1\n", "2:17: invalid line number: abc"},
      {"package p\n//line foo:0:0\nvar x = 1\n", "2:14: invalid column number: 0"},
      {"package p\n//line foo.go:1073741824\nvar x = 1\n", "2:15: invalid line number: 1073741824"},
      {"package p\n//line foo:5:99999999999999999999999\nvar x = 1\n",
       "2:14: invalid line number: 99999999999999999999999"},
      {"package p\n/*line foo.go:0\n*/ var x = 1\n", "2:15: invalid line number: 0\n"},
      {"package p\nvar x = 1 //line foo.go:0\n", ""},
      {"package p\n//line 0\nvar x = 1\n", ""},
  };
  for (const ErrorCase& c : cases) {
    ParseResult r = ParseFile(c.src);
    // The accepted rows look like bad directives but are plain comments: one follows code on its
    // line, the other has no colon before its number. Treating either as a directive would report
    // an invalid line number.
    if (c.error.empty()) {
      EXPECT_TRUE(r.ok) << c.src << "\n" << r.error.Text();
    } else {
      // The comparison is exact, with no trimming. In the block comment row the number runs on to
      // the end of the comment text, so the expected message itself ends in a newline.
      EXPECT_EQ(r.error.Text(), c.error) << c.src;
    }
  }
}

// The number of errors gofmt reports (one per line, at most eleven), which
// go/format folds into " (and N more errors)".
TEST(SyntaxError, CountsErrorsAsGofmt) {
  // Pairs of a text and its number of errors. These depend on how the parser recovers after the
  // first error, not just on finding it: a single function declared inside another gives 4. The
  // last text has thirteen bad declarations, a to m, and is expected to stop at 11. A change to
  // recovery can break these counts while the first-error tests still pass.
  const std::pair<std::string, int> cases[] = {
      {"package p\nvar x = @\n", 1},
      {"package p\nfunc _() {\nx = ) + )\n}\n", 2},
      {"package p\nfunc _() {\n\tfunc f() {}\n}\n", 4},
      {"package p\nfunc f(a b c, d) {\n\tx := [\n}\n", 4},
      {"package p\nvar a = (\nvar b = )\nvar c = ]\nvar d = }\nvar e = )\nvar f = )\nvar g = )\nvar h = )\n"
       "var i = )\nvar j = )\nvar k = )\nvar l = )\nvar m = )\n",
       11},
  };
  for (const auto& [src, count] : cases) {
    ParseResult r = ParseFile(src);
    EXPECT_FALSE(r.ok) << src;
    // The count includes the first error, so a text with a single mistake gives 1 and not 0.
    EXPECT_EQ(r.error_count, count) << src;
  }
}

}  // namespace
}  // namespace quarn::gofmt
