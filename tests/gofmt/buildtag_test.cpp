// Build constraint lines kept in step; expectations are gofmt's (Go 1.19)
// output for the same input.
#include <gtest/gtest.h>

#include "gofmt/gofmt.h"

namespace {

struct Case {
  const char* name;
  const char* in;
  const char* want;
};

TEST(BuildLines, MatchGofmt) {
  const Case cases[] = {
      {"+build lines get a //go:build line", "// +build linux darwin\n// +build !cgo\n\npackage p\n",
       "//go:build (linux || darwin) && !cgo\n// +build linux darwin\n// +build !cgo\n\npackage p\n"},
      {"//go:build alone stays", "// Copyright\n\n//go:build (linux && !cgo) || windows\n\npackage p\n",
       "// Copyright\n\n//go:build (linux && !cgo) || windows\n\npackage p\n"},
      {"+build lines follow //go:build", "//go:build a\n// +build b\n\n// Package doc.\npackage p\n",
       "//go:build a\n// +build a\n\n// Package doc.\npackage p\n"},
      {"separate +build blocks join", "// +build a,b c\n\n// +build d\n\npackage p\n",
       "//go:build ((a && b) || c) && d\n// +build a,b c\n// +build d\n\npackage p\n"},
      {"one +build line for ANDed terms", "//go:build !(bad || worse)\n// +build x\n\npackage p\n",
       "//go:build !(bad || worse)\n// +build !bad,!worse\n\npackage p\n"},
      {"terms that are no tags", "// +build a,,b !!c ! x-y\n\npackage p\n",
       "//go:build (a && ignore && b) || ignore || ignore || ignore\n// +build a,ignore,b ignore ignore ignore\n\npackage p\n"},
      {"text after the expression", "//go:build a b\n// +build x\n\npackage p\n",
       "//go:build a\n// +build a\n\npackage p\n"},
      {"unparsable line kept", "//go:build a,b\n// +build x\n\npackage p\n",
       "//go:build a,b\n// +build x\n\npackage p\n"},
      {"+build after the package clause joins the header", "// +build a\n\npackage p\n\n// +build b\n",
       "//go:build a && b\n// +build a,b\n\npackage p\n"},
      {"double negation leaves the lines alone", "//go:build !!a || b && c\n// +build x\n\npackage p\n",
       "//go:build !!a || b && c\n// +build x\n\npackage p\n"},
      {"not a build line", "// +builder\n\npackage p\n", "// +builder\n\npackage p\n"},
  };
  for (const Case& c : cases) {
    quarn::gofmt::Result r = quarn::gofmt::Source(c.in);
    ASSERT_TRUE(r.ok) << c.name << ": " << r.error;
    EXPECT_EQ(r.text, c.want) << c.name;
  }
}

}  // namespace
