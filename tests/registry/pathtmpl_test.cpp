/*
 * Runs ParsePathTemplate over one table of paths it accepts and one of paths it refuses. An
 * accepted path is checked through everything the parser fills in: the original text, the
 * canonical form, the verb, the variables' field paths and the kinds of the segments. A refused
 * path is checked by its whole error message. Every case parses into a fresh PathTemplate, so no
 * state passes from one to the next.
 */
#include "registry/pathtmpl.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quarn::registry {
namespace {

struct Parsed {
  const char* text;
  // The path as String() writes it back: a variable without a pattern gets the default one, so
  // {id} becomes {id=*}.
  std::string canonical;
  // What follows the last colon of the final segment. In /v1/a:b:c the verb is c and a:b stays a
  // literal.
  std::string verb;
  std::vector<std::string> fields;
  std::string kinds;  // segment kinds, first letter each (l, w, d, v)
};

TEST(PathTemplate, Parses) {
  const Parsed cases[] = {
      {"/", "/", "", {}, ""},
      {"/v1/ping", "/v1/ping", "", {}, "ll"},
      {"/v1/*/x/**", "/v1/*/x/**", "", {}, "lwld"},
      {"/v1/{id}", "/v1/{id=*}", "", {"id"}, "lv"},
      {"/v1/{book.id}/{shelf=shelves/*}", "/v1/{book.id=*}/{shelf=shelves/*}", "", {"book.id", "shelf"}, "lvv"},
      {"/v1/{name=shops/*/orders/**}:cancel", "/v1/{name=shops/*/orders/**}:cancel", "cancel", {"name"}, "lv"},
      {"/v1/items:batchGet", "/v1/items:batchGet", "batchGet", {}, "ll"},
      // A ":" before a later "/" belongs to a literal.
      {"/v1/a:b/c", "/v1/a:b/c", "", {}, "lll"},
      {"/v1/a:b:c", "/v1/a:b:c", "c", {}, "ll"},
      {"/v1/%2F~-._!$&'()+,;=@", "/v1/%2F~-._!$&'()+,;=@", "", {}, "ll"},
      // An empty field path parses; the registry rejects it.
      {"/v1/{}", "/v1/{=*}", "", {""}, "lv"},
      {"/{x=**}", "/{x=**}", "", {"x"}, "v"},
  };
  for (const Parsed& c : cases) {
    PathTemplate t;
    std::optional<std::string> err = ParsePathTemplate(c.text, t);
    // Dereferencing err in the message is fine, because the streamed part is evaluated only when
    // the check fails, and then err holds a value.
    ASSERT_FALSE(err) << c.text << ": " << *err;
    EXPECT_EQ(t.text, c.text);
    EXPECT_EQ(t.String(), c.canonical) << c.text;
    EXPECT_EQ(t.verb, c.verb) << c.text;
    EXPECT_EQ(t.fields, c.fields) << c.text;
    std::string kinds;
    for (const PathSegment& s : t.segments) kinds += s.KindName()[0];
    EXPECT_EQ(kinds, c.kinds) << c.text;
  }
}

// The rule that "**" comes last holds across the whole path: {a=**}/x is refused although "**"
// ends its own variable. A verb may still follow it, as the accepted cases show.
TEST(PathTemplate, Rejects) {
  const std::pair<const char*, std::string> cases[] = {
      {"", "it must begin with \"/\""},
      {"v1/x", "it must begin with \"/\""},
      {"/v1/{id", "unbalanced \"{\""},
      {"/v1/id}", "unbalanced \"}\""},
      {"/v1/{a={b}}", "nested variables are not allowed"},
      {"/v1/**/x", "\"**\" must be the last segment"},
      {"/v1/{a=**}/x", "\"**\" must be the last segment"},
      {"/v1/{a=x/**/y}", "\"**\" must be the last segment"},
      {"/v1//x", "empty segment"},
      {"/v1/", "empty segment"},
      {"/v1/{a=}", "empty segment"},
      {"/v1/{a=x//y}", "empty segment"},
      {"/v1/x:", "empty verb after \":\""},
      {"/v1/x:a*b", "invalid verb \"a*b\""},
      {"/v1/x:%zz", "\"%\" not followed by two hexadecimal digits in \"%zz\""},
      {"/v1/a%2", "\"%\" not followed by two hexadecimal digits in \"a%2\""},
      {"/v1/a*", "invalid character \"*\" in segment \"a*\""},
      {"/v1/a b", "invalid character \" \" in segment \"a b\""},
      {"/v1/x{id}", "a variable must be a whole segment: \"x{id}\""},
      {"/v1/{a..b}", "invalid field path \"a..b\""},
      {"/v1/{1a}", "invalid field path \"1a\""},
      {"/v1/{a.}", "invalid field path \"a.\""},
  };
  for (const auto& [text, why] : cases) {
    PathTemplate t;
    std::optional<std::string> err = ParsePathTemplate(text, t);
    ASSERT_TRUE(err) << text;
    // The table holds only the reason; the common prefix quoting the full input is added here.
    EXPECT_EQ(*err, "invalid path template \"" + std::string(text) + "\": " + why);
  }
}

}  // namespace
}  // namespace quarn::registry
