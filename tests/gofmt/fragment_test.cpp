// gofmt::Source on fragments and complete files. Every expectation is what
// gofmt writes for the same text on standard input.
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

TEST(Source, Fragments) {
  const Case cases[] = {
      {"statement", "x:=1\n", "x := 1\n"},
      {"leading blank lines and indentation", "\n\n  \tx:=1\n\n\n", "\n\n\tx := 1\n\n\n"},
      {"spaces count as one tab", "  x:=1\n y:=2\n", "\tx := 1\n\ty := 2\n"},
      {"comment first", "// c\n\tx:=1\n", "// c\nx := 1\n"},
      {"indented declaration", "\t\tfunc f(){}\n\n", "\t\tfunc f() {}\n\n"},
      {"imports stay unsorted", "import (\n\"b\"\n\"a\"\n)\n", "import (\n\t\"b\"\n\t\"a\"\n)\n"},
      {"file", "package p\nimport (\n\"b\"\n\"a\"\n)\n", "package p\n\nimport (\n\t\"a\"\n\t\"b\"\n)\n"},
  };
  for (const Case& c : cases) {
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

}  // namespace
