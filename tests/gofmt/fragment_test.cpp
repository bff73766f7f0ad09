// gofmt::Source and quarn-gofmt's standard-input mode on fragments, files
// and syntax errors. Expectations are gofmt's output for the same text on
// standard input (errors without the "<standard input>:" prefix).
#include <gtest/gtest.h>

#include "gofmt/format.h"
#include "gofmt/gofmt.h"

namespace {

struct Case {
  const char* name;
  const char* in;
  const char* want;  // nullptr: a syntax error is expected
  const char* error = "";
};

const Case kCases[] = {
    {"statement", "x:=1\n", "x := 1\n"},
    {"leading blank lines and indentation", "\n\n  \tx:=1\n\n\n", "\n\n\tx := 1\n\n\n"},
    {"spaces alone count as one tab", "  x:=1\n y:=2\n", "\tx := 1\n\ty := 2\n"},
    {"comment before code", "// c\n\tx:=1\n", "// c\nx := 1\n"},
    {"indented declaration", "\t\tfunc f(){}\n\n", "\t\tfunc f() {}\n\n"},
    {"declarations", "var x=1\nconst y  = 2\n", "var x = 1\n\nconst y = 2\n"},
    {"struct alignment", "type T struct{a int\nbb string}\n", "type T struct {\n\ta  int\n\tbb string\n}\n"},
    {"indented block", "\tif x {\n\t\treturn   1\n\t}\n", "\tif x {\n\t\treturn 1\n\t}\n"},
    {"block comment before statement", "/* lead */ x++\n", "/* lead */\nx++\n"},
    {"comments after code", "x := 1 // trailing\n\n// alone\n", "x := 1 // trailing\n\n// alone\n"},
    {"white space only", "\n", "\n"},
    {"empty", "", ""},
    {"no final newline", "import \"fmt\"\nfunc f() { fmt.Println() }", "import \"fmt\"\n\nfunc f() { fmt.Println() }"},
    {"expression", "a\n", "a\n"},
    {"argument on next line", "f(a,\nb)\n", "f(a,\n\tb)\n"},
    {"label", "L:\nfor {\nbreak L\n}\n", "L:\nfor {\n\tbreak L\n}\n"},
    {"switch", "switch x {\ncase 1:\nf()\ndefault:\n}\n", "switch x {\ncase 1:\n\tf()\ndefault:\n}\n"},
    {"file imports sorted", "package p\nimport (\n\"b\"\n\"a\"\n\"a\"\n)\n",
     "package p\n\nimport (\n\t\"a\"\n\t\"b\"\n)\n"},
    {"file with trailing comment", "package p\nvar x = 1 // c\n", "package p\n\nvar x = 1 // c\n"},
    {"unclosed function", "func f() {\n", nullptr, "1:22: expected '}', found 'EOF'"},
    {"missing operand", "x := \n", nullptr, "4:1: expected operand, found '}'"},
    {"file cut short", "package p\nfunc", nullptr, "2:5: expected 'IDENT', found 'EOF'"},
    {"stray parenthesis", ")", nullptr, "1:22: expected statement, found ')' (and 1 more errors)"},
};

TEST(Source, MatchesGofmtOnStandardInput) {
  for (const Case& c : kCases) {
    quarn::gofmt::Result r = quarn::gofmt::Source(c.in);
    if (c.want == nullptr) {
      EXPECT_FALSE(r.ok) << c.name;
      EXPECT_EQ(r.error, c.error) << c.name;
    } else {
      EXPECT_TRUE(r.ok) << c.name << ": " << r.error;
      EXPECT_EQ(r.text, c.want) << c.name;
    }
  }
}

// The plug-in formats like go/format, which leaves a fragment's imports as
// they are; gofmt's command (and quarn-gofmt) sorts them.
TEST(Source, FragmentImports) {
  const char* in = "import (\n\"b\"\n\"a\"\n)\n";
  EXPECT_EQ(quarn::gofmt::Source(in).text, "import (\n\t\"b\"\n\t\"a\"\n)\n");
  quarn::gofmt::FormatOptions cli;
  cli.sort_fragment_imports = true;
  EXPECT_EQ(quarn::gofmt::Format(in, cli).text, "import (\n\t\"a\"\n\t\"b\"\n)\n");
}

// gofmt moves a fragment's //go:build line above the wrapper it parses the
// fragment in and writes "linux\n\npackage p\nvar x = 1\n" here; the line is
// kept where it stands instead.
TEST(Source, FragmentBuildLineKept) {
  quarn::gofmt::Result r = quarn::gofmt::Source("//go:build linux\n\nvar x=1\n");
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.text, "//go:build linux\n\nvar x = 1\n");
}

// A file named on the command line must be complete.
TEST(FormatFile, RejectsFragments) {
  quarn::gofmt::Formatted r = quarn::gofmt::FormatFile("x := 1\n");
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, "1:1: expected 'package', found x");
}

}  // namespace
