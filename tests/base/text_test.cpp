#include "base/text.h"

#include <gtest/gtest.h>

namespace quarn::base {
namespace {

TEST(Base64, RoundTripAndRejects) {
  struct Case {
    std::string plain, encoded;
  } cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"{{trimSuffix \".proto\" .File.Name}}_quarn.pb.go.tmpl",
       "e3t0cmltU3VmZml4ICIucHJvdG8iIC5GaWxlLk5hbWV9fV9xdWFybi5wYi5nby50bXBs"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Base64Encode(c.plain), c.encoded);
    auto back = Base64Decode(c.encoded);
    ASSERT_TRUE(back.has_value()) << c.encoded;
    EXPECT_EQ(*back, c.plain);
  }
  for (const char* bad : {"quarn_chi.pb.go.tmpl", "Zg=", "Zg=a", "Z===", "a_b-"}) {
    EXPECT_FALSE(Base64Decode(bad).has_value()) << bad;
  }
  // Go's standard decoding: line breaks are skipped, trailing bits unchecked.
  EXPECT_EQ(Base64Decode("Zm9v\nYmFy").value_or("?"), "foobar");
  EXPECT_EQ(Base64Decode("Zh==").value_or("?"), "f");
  std::string error;
  Base64DecodeGo("Zm9v!", error);
  EXPECT_EQ(error, "illegal base64 data at input byte 4");
}

TEST(CleanPath, Lexical) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"", "."},
      {"/", "/"},
      {"//", "/"},
      {"/a/..", "/"},
      {"a/..", "."},
      {"/../x", "/x"},
      {"../x", "../x"},
      {"a//b/./c/", "a/b/c"},
      {"/a/b/../../..", "/"},
      {"a/../../b", "../b"},
      {"x/y.tmpl", "x/y.tmpl"},
  };
  for (const Case& c : cases) EXPECT_EQ(CleanPath(c.in), c.out) << c.in;
}

TEST(PathExtension, LastElementOnly) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {{"a.tmpl", ".tmpl"}, {"sub.d/x", ""}, {"x.tmpl.bak", ".bak"},
               {".tmpl", ".tmpl"},  {"a/b.", "."},   {"", ""}};
  for (const Case& c : cases) EXPECT_EQ(PathExtension(c.in), c.out) << c.in;
}

TEST(RelPath, WorkspaceRule) {
  struct Case {
    const char* base;
    const char* target;
    bool ok;
    const char* out;
  } cases[] = {
      {"/home/u/go/src", "/home/u/go/src/a/b", true, "a/b"},
      {"/home/u/go/src", "/home/u/go/src", true, "."},
      {"/home/u/go/src", "/tmp/x", true, "../../../../tmp/x"},
      {"/home/u/go/src", "/home/u/go", true, ".."},
      {"go/src", "/home/u", false, ""},
      {"../a", "b", false, ""},
  };
  for (const Case& c : cases) {
    RelResult r = RelPath(c.base, c.target);
    EXPECT_EQ(r.ok, c.ok) << c.base << " " << c.target;
    if (c.ok) {
      EXPECT_EQ(r.path, c.out);
    } else {
      EXPECT_EQ(r.error, std::string("Rel: can't make ") + c.target + " relative to " + c.base);
    }
  }
}

TEST(QueryUnescape, Cases) {
  struct Case {
    const char* in;
    bool ok;
    const char* out;
  } cases[] = {
      {"{{.File.Name}}+x.go.tmpl", true, "{{.File.Name}} x.go.tmpl"},
      {"a%2Fb%41", true, "a/bA"},
      {"100%.tmpl", false, "invalid URL escape \"%.t\""},
      {"x%4", false, "invalid URL escape \"%4\""},
      {"x%", false, "invalid URL escape \"%\""},
  };
  for (const Case& c : cases) {
    UnescapeResult r = QueryUnescape(c.in);
    EXPECT_EQ(r.ok, c.ok) << c.in;
    EXPECT_EQ(c.ok ? r.text : r.error, c.out) << c.in;
  }
}

}  // namespace
}  // namespace quarn::base
