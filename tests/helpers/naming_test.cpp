/*
 * Checks the helpers that turn protobuf and Go package names into other spellings, along with some
 * string splitting, quoting and trimming. The tests mostly walk tables of input and expected
 * result, and the package test first builds a small file descriptor for each row. Many inputs are
 * empty or have separators at their ends, since those decide where a split falls.
 */
#include "helpers/naming.h"

#include "catalogue/textcase.h"

#include <gtest/gtest.h>

namespace quarn::helpers {
namespace {

google::protobuf::FileDescriptorProto File(const char* pkg, const char* go_package) {
  google::protobuf::FileDescriptorProto f;
  // Null leaves the field unset while "" sets it to empty, so the table can tell absent from
  // empty.
  if (pkg) f.set_package(pkg);
  if (go_package) f.mutable_options()->set_go_package(go_package);
  return f;
}

TEST(GoPkg, OptionThenPackage) {
  struct Case {
    const char* pkg;
    const char* go_package;
    std::string pkg_want, last_want;
  };
  // The last element is what follows the last slash: a path ending in /v1;shopv1 gives v1;shopv1
  // with the semicolon kept, and a trailing slash leaves nothing.
  const Case cases[] = {
      {"shop", "example.org/shop/v1;shopv1", "example.org/shop/v1;shopv1", "v1;shopv1"},
      {"shop", "example.org/shop;shop", "example.org/shop;shop", "shop;shop"},
      {"shop.api.v1", nullptr, "shop.api.v1", "shop.api.v1"},
      {"shop", "", "shop", "shop"},  // an empty go_package counts as absent
      {"", nullptr, "", ""},
      {nullptr, nullptr, "", ""},
      {nullptr, "example.org/x/", "example.org/x/", ""},
      {nullptr, "api", "api", "api"},
  };
  for (const auto& c : cases) {
    auto f = File(c.pkg, c.go_package);
    EXPECT_EQ(GoPkg(f), c.pkg_want);
    EXPECT_EQ(GoPkgLastElement(f), c.last_want);
  }
  // Options present but without go_package.
  google::protobuf::FileDescriptorProto f;
  f.set_package("p");
  f.mutable_options()->set_java_package("j");
  EXPECT_EQ(GoPkg(f), "p");
}

TEST(ShortType, LastDottedPart) {
  const std::pair<std::string, std::string> cases[] = {
      {".shop.Order", "Order"}, {"Order", "Order"}, {"shop.", ""}, {"", ""}};
  for (const auto& [in, want] : cases) EXPECT_EQ(ShortType(in), want) << in;
}

TEST(GetPackageTypeName, SecondPart) {
  // The name is split at its dots and a leading dot makes an empty first part, so .shop.api.Order
  // yields shop but shop.Order yields Order.
  const std::pair<std::string, std::string> cases[] = {
      {".shop.api.Order", "shop"}, {"shop.Order", "Order"}, {"Order", ""}, {".x", "x"}};
  for (const auto& [in, want] : cases) EXPECT_EQ(GetPackageTypeName(in), want) << in;
}

TEST(GoNormalize, IdRules) {
  struct Case {
    std::string in, upper, lower;
  };
  // Letters after the first of a part are lowered, so FooBar becomes Foobar. A leading id turns
  // into ID even in the lower form, and in id_x_id the closing part becomes only Id.
  const Case cases[] = {
      {"id", "ID", "ID"},
      {"user_id", "UserID", "userID"},
      {"user_ids", "UserIDs", "userIDs"},
      {"id_user", "IDUser", "IDUser"},
      {"foo_bar", "FooBar", "fooBar"},
      {"FooBar", "Foobar", "foobar"},
      {"ID", "Id", "id"},
      {"x", "X", "x"},
      {"", "", ""},
      {"_id", "_ID", "_ID"},
      {"id_x_id", "IDXId", "IDXId"},
      {"some_ids_id", "SomeIdsID", "someIdsID"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(GoNormalize(c.in), c.upper) << c.in;
    EXPECT_EQ(LowerGoNormalize(c.in), c.lower) << c.in;
  }
}

TEST(SplitArray, DropsEmptyParts) {
  struct Case {
    std::string sep, s;
    std::vector<std::string> want;
  };
  // An empty separator splits by UTF-8 character, which keeps the two bytes c3 a9 together.
  const Case cases[] = {
      {".", "a..b", {"a", "b"}},
      {".", "", {}},
      {".", "...", {}},
      {".", ".shop.Order", {"shop", "Order"}},
      {";", "v1;shopv1", {"v1", "shopv1"}},
      {"", "a\xc3\xa9", {"a", "\xc3\xa9"}},
      {"ab", "xabyabab", {"x", "y"}},
  };
  for (const auto& c : cases) EXPECT_EQ(SplitArray(c.sep, c.s), c.want) << c.s;
}

TEST(JoinQuotes, Table) {
  EXPECT_EQ(JoinQuotes({}), "\"\"");
  EXPECT_EQ(JoinQuotes({"a"}), "\"a\"");
  EXPECT_EQ(JoinQuotes({"a", "b"}), "\"a\", \"b\"");
}

TEST(TrimCutset, BothEnds) {
  struct Case {
    std::string cutset, s, want;
  };
  // The cutset is a set of characters, not a prefix, and the x inside axb survives. One literal is
  // split before its a because \xa9a would be read as a single hex escape.
  const Case cases[] = {
      {"xy", "xyaxbyx", "axb"},
      {"", "  a ", "  a "},
      {" ", "   ", ""},
      {"\xc3\xa9",
       "\xc3\xa9"
       "a\xc3\xa9",
       "a"},
      {"a", "b", "b"},
  };
  for (const auto& c : cases) EXPECT_EQ(catalogue::TrimCutset(c.cutset, c.s), c.want) << c.s;
}

}  // namespace
}  // namespace quarn::helpers
