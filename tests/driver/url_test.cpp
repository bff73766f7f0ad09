// URL parsing with Go's rules, and Go-style quoting.
#include <gtest/gtest.h>

#include <utility>

#include "base/quote.h"
#include "base/url.h"

namespace {

using quarn::base::ParseUrl;
using quarn::base::Quote;

struct Accepted {
  const char* raw;
  const char* scheme;
  const char* host;
  const char* path;
  const char* opaque;
};

TEST(ParseUrl, Accepts) {
  const Accepted cases[] = {
      {"", "", "", "", ""},
      {"quarn", "", "", "quarn", ""},
      {"quarn|grpc", "", "", "quarn|grpc", ""},
      {"chi|http", "", "", "chi|http", ""},
      {"https://github.com/org/repo.git", "https", "github.com", "/org/repo.git", ""},
      {"HTTPS://Example.com:8443/a%20b", "https", "Example.com:8443", "/a b", ""},
      {"https://user:pa%20ss@host/x", "https", "host", "/x", ""},
      {"https://[::1]:80/x", "https", "[::1]:80", "/x", ""},
      {"https://[fe80::1%25en0]/", "https", "[fe80::1%en0]", "/", ""},
      {"https://host:/x", "https", "host:", "/x", ""},
      {"mailto:someone@example.com", "mailto", "", "", "someone@example.com"},
      {"a/b:c", "", "", "a/b:c", ""},
      {"./a:b", "", "", "./a:b", ""},
      {"//host/p", "", "host", "/p", ""},
      {"///p", "", "", "///p", ""},
      {"/x?q=%zz", "", "", "/x", ""},
      {"/x#frag%41", "", "", "/x", ""},
      {"*", "", "", "*", ""},
      {"https://h\xc3\xa9st/", "https", "h\xc3\xa9st", "/", ""},
  };
  for (const Accepted& c : cases) {
    auto r = ParseUrl(c.raw);
    ASSERT_TRUE(r.ok) << c.raw << ": " << r.error;
    EXPECT_EQ(r.url.scheme, c.scheme) << c.raw;
    EXPECT_EQ(r.url.host, c.host) << c.raw;
    EXPECT_EQ(r.url.path, c.path) << c.raw;
    EXPECT_EQ(r.url.opaque, c.opaque) << c.raw;
  }
}

TEST(ParseUrl, Parts) {
  auto r = ParseUrl("https://user:pa%20ss@Host.example:8443/a?x=1&y#top%21");
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_TRUE(r.url.hasUser);
  EXPECT_EQ(r.url.username, "user");
  EXPECT_TRUE(r.url.hasPassword);
  EXPECT_EQ(r.url.password, "pa ss");
  EXPECT_EQ(r.url.Hostname(), "Host.example");
  EXPECT_EQ(r.url.Port(), "8443");
  EXPECT_EQ(r.url.rawQuery, "x=1&y");
  EXPECT_EQ(r.url.fragment, "top!");
  auto v6 = ParseUrl("https://[::1]:9/");
  ASSERT_TRUE(v6.ok);
  EXPECT_EQ(v6.url.Hostname(), "::1");
  EXPECT_EQ(v6.url.Port(), "9");
  auto fq = ParseUrl("https://h/p?");
  ASSERT_TRUE(fq.ok);
  EXPECT_TRUE(fq.url.forceQuery);
}

struct Rejected {
  const char* raw;
  const char* error;
};

TEST(ParseUrl, Rejects) {
  const Rejected cases[] = {
      {":", "parse \":\": missing protocol scheme"},
      {"::x", "parse \"::x\": missing protocol scheme"},
      {"a\x01", "parse \"a\\x01\": net/url: invalid control character in URL"},
      {"https://h/\x7f", "parse \"https://h/\\x7f\": net/url: invalid control character in URL"},
      {"/x#a\nb", "parse \"/x#a\\nb\": net/url: invalid control character in URL"},
      {"a%zz", "parse \"a%zz\": invalid URL escape \"%zz\""},
      {"a%4", "parse \"a%4\": invalid URL escape \"%4\""},
      {"a%", "parse \"a%\": invalid URL escape \"%\""},
      {"/x#%g1", "parse \"/x#%g1\": invalid URL escape \"%g1\""},
      {"git@github.com:org/repo.git",
       "parse \"git@github.com:org/repo.git\": first path segment in URL cannot contain colon"},
      {"1a:b/c", "parse \"1a:b/c\": first path segment in URL cannot contain colon"},
      {"https://host:port/x", "parse \"https://host:port/x\": invalid port \":port\" after host"},
      {"https://[::1/x", "parse \"https://[::1/x\": missing ']' in host"},
      {"https://[::1]x/", "parse \"https://[::1]x/\": invalid port \"x\" after host"},
      {"https://ho st/", "parse \"https://ho st/\": invalid character \" \" in host name"},
      {"https://h{/", "parse \"https://h{/\": invalid character \"{\" in host name"},
      {"https://h%41/", "parse \"https://h%41/\": invalid URL escape \"%41\""},
      {"https://u^@h/", "parse \"https://u^@h/\": net/url: invalid userinfo"},
      {"https://u%zz@h/", "parse \"https://u%zz@h/\": invalid URL escape \"%zz\""},
  };
  for (const Rejected& c : cases) {
    auto r = ParseUrl(c.raw);
    EXPECT_FALSE(r.ok) << c.raw;
    EXPECT_EQ(r.error, c.error) << c.raw;
  }
}

TEST(Quote, GoEscapes) {
  const std::pair<const char*, const char*> cases[] = {
      {"", "\"\""},
      {"foo=bar", "\"foo=bar\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {"\a\b\f\n\r\t\v", "\"\\a\\b\\f\\n\\r\\t\\v\""},
      {"\x01\x1f\x7f", "\"\\x01\\x1f\\x7f\""},
      {"h\xc3\xa9llo \xe4\xb8\x96", "\"h\xc3\xa9llo \xe4\xb8\x96\""},
      {"\xff\xc3", "\"\\xff\\xc3\""},
      {"\xed\xa0\x80", "\"\\xed\\xa0\\x80\""},       // an encoded surrogate is not UTF-8
      {"\xc2\xa0", "\"\\u00a0\""},                   // no-break space is not printable
      {"\xc2\xad", "\"\\u00ad\""},                   // soft hyphen, a format character
      {"\xf3\xa0\x80\x81", "\"\\U000e0001\""},       // language tag
      {"\xf0\x9f\x98\x80", "\"\xf0\x9f\x98\x80\""},  // emoji, a symbol
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(Quote(in), want) << in;
}

}  // namespace

TEST(RedactPassword, MasksThePasswordWhereverALocationCarriesOne) {
  const std::pair<const char*, const char*> cases[] = {
      {"https://alice:s3cret@host/t.git", "https://alice:xxxxx@host/t.git"},
      {"https://alice@host/t.git", "https://alice@host/t.git"},
      {"https://alice:@host/t.git", "https://alice:xxxxx@host/t.git"},
      {"https://alice:a:b@c@host/t@stable", "https://alice:xxxxx@host/t@stable"},
      {"https://host/t@stable", "https://host/t@stable"},
      {"HTTP://u:p@host/x%zz", "HTTP://u:xxxxx@host/x%zz"},
      {"//u:p@host/x", "//u:xxxxx@host/x"},
      // Read as a repository location, with "https://" put in front.
      {"u:p@host/x", "u:xxxxx@host/x"},
      {"u:p@host?q#f", "u:xxxxx@host?q#f"},
      {"host/a:b@c", "host/a:b@c"},
      {"", ""},
      {"plain", "plain"},
  };
  for (const auto& [raw, want] : cases) EXPECT_EQ(quarn::base::RedactPassword(raw), want) << raw;
}
