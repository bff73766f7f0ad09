#include "catalogue/textcase.h"

#include <gtest/gtest.h>

#include <string>

namespace quarn::catalogue {
namespace {

struct Case {
  std::string in;
  std::string want;
};

TEST(CamelConvert, Table) {
  const Case cases[] = {
      {"", ""},
      {"x", "X"},
      {"some_words", "SomeWords"},
      {"some words", "SomeWords"},
      {"someWords", "Somewords"},
      {"HTTPServer", "Httpserver"},
      {"_complex__case_", "_Complex_Case_"},
      {"a1_b", "A1B"},
      {"_", "__"},
      {"__", "___"},
      {"-a-b", "-AB"},
      {"a\tb", "AB"},
      {"\xff"
       "a",
       "\xEF\xBF\xBD"
       "a"},  // invalid byte: U+FFFD, then lowered
      {"\xc3\xa9t\xc3\xa9_x", "\xc3\x89t\xc3\xa9X"},
  };
  for (const auto& c : cases) EXPECT_EQ(CamelConvert(c.in), c.want) << c.in;
}

TEST(ConnectorConvert, Snake) {
  const Case cases[] = {
      {"", ""},
      {"FirstName", "first_name"},
      {"HTTPServer", "http_server"},
      {"NoHTTPS", "no_https"},
      {"GO_PATH", "go_path"},
      {"GO PATH", "go_path"},
      {"HTTP20xOK", "http_20x_ok"},
      {"http2xx", "http_2xx"},
      {"Bld4Floor3rd", "bld4_floor_3rd"},
      {"v1_beta", "v1_beta"},
      {"a_1_b", "a_1__b"},
      {"field_1_name", "field_1__name"},
      {"_foo", "_foo"},
      {"foo_", "foo_"},
      {"a  b", "a__b"},
      {"a.b", "a.b"},
      {"a+b", "a_+_b"},
      {"ABc", "a_bc"},
      {"A", "a"},
      {"v2", "v2"},
      {"Abc123", "abc123"},
      {"abc\xe4\xb8\xad", "abc_\xe4\xb8\xad"},  // CJK ideograph: an "other" word
  };
  for (const auto& c : cases) EXPECT_EQ(ConnectorConvert(c.in, U'_'), c.want) << c.in;
}

TEST(ConnectorConvert, Kebab) {
  const Case cases[] = {
      {"FirstName", "first-name"},
      {"some_words", "some-words"},
      {"HTTPServer", "http-server"},
  };
  for (const auto& c : cases) EXPECT_EQ(ConnectorConvert(c.in, U'-'), c.want) << c.in;
}

// The first character changes case by the simple mapping; the rest of the
// string, and an invalid first byte, stay as they are.
TEST(FirstCharacter, UpperAndLower) {
  struct FC {
    std::string in, upper, lower;
  };
  const FC cases[] = {
      {"", "", ""},
      {"abc", "Abc", "abc"},
      {"Abc", "Abc", "abc"},
      {"1a", "1a", "1a"},
      {"\xc3\xa9lan", "\xc3\x89lan", "\xc3\xa9lan"},  // élan
      {"\xc3\x89LAN", "\xc3\x89LAN", "\xc3\xa9LAN"},  // ÉLAN
      {"\xc3\x9f", "\xc3\x9f", "\xc3\x9f"},           // ß has no simple upper case
      {"\xc7\x86x", "\xc7\x84x", "\xc7\x86x"},        // ǆ: upper Ǆ (not the title form ǅ)
      {"\xe1\xba\x9e", "\xe1\xba\x9e", "\xc3\x9f"},   // ẞ lowers to ß
      {"\xff"
       "a",
       "\xff"
       "a",
       "\xff"
       "a"},  // invalid byte kept
  };
  for (const auto& c : cases) {
    EXPECT_EQ(UpperFirst(c.in), c.upper) << c.in;
    EXPECT_EQ(LowerFirst(c.in), c.lower) << c.in;
  }
}

TEST(LowerFirstLetter, Table) {
  const Case cases[] = {{"", ""},     {"Foo", "foo"}, {"foo", "foo"}, {"\xc3\x89t", "\xc3\xa9t"},
                        {"1A", "1A"}, {"ID", "iD"}};
  for (const auto& c : cases) EXPECT_EQ(LowerFirstLetter(c.in), c.want) << c.in;
}

}  // namespace
}  // namespace quarn::catalogue
