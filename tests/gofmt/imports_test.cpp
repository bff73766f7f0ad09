// Import sorting and de-duplication of complete files; expectations are
// gofmt's output for the same input.
#include <gtest/gtest.h>

#include "gofmt/gofmt.h"

namespace {

// One row gives a complete Go file and the text expected back; `name` takes no part in the
// comparison and only labels a failure. The strings are NUL-terminated, so a row cannot carry a
// NUL byte inside its text.
struct Case {
  const char* name;
  const char* in;
  const char* want;
};

// The expected texts are written into the table, so the test needs no gofmt at run time. Sorting
// stays within a run: "z", "y", blank line, "b", "a" must become "y", "z", blank line, "a", "b",
// not one list from a to z.
TEST(SortImports, MatchesGofmt) {
  const Case cases[] = {
      {"duplicate with comment kept once", "package p\n\nimport (\n\t\"a\" // x\n\t\"a\"\n)\n",
       "package p\n\nimport (\n\t\"a\" // x\n)\n"},
      {"names order equal paths", "package p\n\nimport (\n\tb \"x\"\n\ta \"x\"\n\t\"x\"\n)\n",
       "package p\n\nimport (\n\t\"x\"\n\ta \"x\"\n\tb \"x\"\n)\n"},
      {"runs separated by blank lines", "package p\n\nimport (\n\t\"z\"\n\t\"y\"\n\n\t\"b\"\n\t\"a\"\n)\n",
       "package p\n\nimport (\n\t\"y\"\n\t\"z\"\n\n\t\"a\"\n\t\"b\"\n)\n"},
      {"comment lines split runs", "package p\n\nimport (\n\t\"b\"\n\t// about a\n\t\"a\"\n)\n",
       "package p\n\nimport (\n\t\"b\"\n\t// about a\n\t\"a\"\n)\n"},
      {"line comments travel", "package p\n\nimport (\n\t\"b\" // bee\n\t\"a\" // ay\n)\n",
       "package p\n\nimport (\n\t\"a\" // ay\n\t\"b\" // bee\n)\n"},
      {"dedup before closing paren", "package p\n\nimport (\n\t\"a\"\n\t\"a\"\n\n)\n",
       "package p\n\nimport (\n\t\"a\"\n)\n"},
      {"single imports untouched", "package p\n\nimport \"b\"\nimport \"a\"\n",
       "package p\n\nimport \"b\"\nimport \"a\"\n"},
      {"cgo preamble", "package p\n\n// #include <stdio.h>\nimport \"C\"\n\nimport (\n\t\"os\"\n\t\"fmt\"\n)\n",
       "package p\n\n// #include <stdio.h>\nimport \"C\"\n\nimport (\n\t\"fmt\"\n\t\"os\"\n)\n"},
      {"comments before an import on its line travel with it",
       "package p\n\nimport (\n\t/* c */ \"b\"\n\t\"a\" // x\n\t\"c\" /* after */\n)\n",
       "package p\n\nimport (\n\t\"a\" // x\n\t/* c */ \"b\"\n\t\"c\" /* after */\n)\n"},
      {"escaped paths unquoted for sorting and written plainly",
       "package p\n\nimport (\n\t\"\\x66mt\"\n\t`os`\n\t\"\\u00e9t\\u00e9\"\n\t\"\\157s/exec\"\n)\n",
       "package p\n\nimport (\n\t\"fmt\"\n\t\"os\"\n\t\"os/exec\"\n\t\"\xc3\xa9t\xc3\xa9\"\n)\n"},
      {"raw string path", "package p\n\nimport `fmt`\n", "package p\n\nimport \"fmt\"\n"},
  };
  for (const Case& c : cases) {
    quarn::gofmt::Result r = quarn::gofmt::Source(c.in);
    // Without ok there is no output worth comparing, so the test ends at the first row that fails
    // to format; a mere difference in text lets the later rows run.
    ASSERT_TRUE(r.ok) << c.name << ": " << r.error;
    EXPECT_EQ(r.text, c.want) << c.name;
  }
}

}  // namespace
