// The Go-text layer: UTF-8 decoding, quoting and unquoting, character
// classes, simple case mapping and folding.
#include <gtest/gtest.h>

#include <string>

#include "base/quote.h"
#include "base/unicode.h"
#include "base/utf8.h"

namespace quarn::base {
namespace {

TEST(DecodeRune, GoRules) {
  struct D {
    std::string in;
    char32_t r;
    std::size_t size;
  };
  // Malformed input always uses up one byte, whatever length its first byte announced, so decoding
  // can go on with the next byte. Size 0 occurs only for empty input. F4 90 would lie above
  // U+10FFFF, and F5 can't start a sequence. Literals such as "\xe4\xb8" "A" are split because A
  // is a hex digit and would otherwise be taken into the escape.
  const D cases[] = {
      {"", kRuneError, 0},
      {"a", 'a', 1},
      {"\xc3\xa9", 0xE9, 2},
      {"\xe2\x82\xac", 0x20AC, 3},
      {"\xf0\x9f\x98\x80", 0x1F600, 4},
      {"\xef\xbf\xbd", kRuneError, 3},  // an encoded U+FFFD is valid
      {"\xc0\xaf", kRuneError, 1},      // overlong
      {"\xe0\x80\xaf", kRuneError, 1},  // overlong
      {"\xed\xa0\x80", kRuneError, 1},  // surrogate
      {"\xe2\x82", kRuneError, 1},      // truncated
      {"\xe4\xb8"
       "A",
       kRuneError, 1},  // a continuation byte missing
      {"\xf4\x90\x80\x80", kRuneError, 1},
      {"\xf5\x80\x80\x80", kRuneError, 1},
      {"\x80", kRuneError, 1},
  };
  for (const auto& c : cases) {
    DecodedRune d = DecodeRune(c.in);
    EXPECT_EQ(d.r, c.r) << testing::PrintToString(c.in);
    EXPECT_EQ(d.size, c.size) << testing::PrintToString(c.in);
  }
  // Both calls give the rune kRuneError; only the size, 3 against 1, tells an encoded U+FFFD from
  // a bad byte.
  EXPECT_FALSE(IsInvalid(DecodeRune("\xef\xbf\xbd")));
  EXPECT_TRUE(IsInvalid(DecodeRune("\xff")));
}

TEST(Utf8, AppendCountValidate) {
  struct A {
    char32_t r;
    std::string want;
  };
  // Surrogates and values above U+10FFFF have no valid encoding, so U+FFFD is written in their
  // place and the output stays valid UTF-8.
  const A appends[] = {{'a', "a"},
                       {0xE9, "\xc3\xa9"},
                       {0x20AC, "\xe2\x82\xac"},
                       {0x1F600, "\xf0\x9f\x98\x80"},
                       {0xD800, "\xef\xbf\xbd"},
                       {0x110000, "\xef\xbf\xbd"}};
  for (const auto& c : appends) {
    std::string out;
    AppendRune(out, c.r);
    EXPECT_EQ(out, c.want) << unsigned(c.r);
  }
  // Counts a, é, the stray byte and the euro sign: an invalid byte is one rune of its own.
  EXPECT_EQ(RuneCount("a\xc3\xa9\xff\xe2\x82\xac"), 4u);
  EXPECT_TRUE(ValidUtf8("a\xc3\xa9\xef\xbf\xbd"));
  EXPECT_FALSE(
      ValidUtf8("a\xe4\xb8"
                "A"));
  // Mapping decodes and encodes again, so the one bad byte comes out as the three bytes of U+FFFD,
  // and the result can be longer than the input.
  EXPECT_EQ(MapRunes("a\xff", ToUpper), "A\xef\xbf\xbd");
}

TEST(Quote, GoStrconv) {
  struct Q {
    std::string in, quote, ascii;
  };
  const Q cases[] = {
      {"", R"("")", R"("")"},
      {"abc", R"("abc")", R"("abc")"},
      {"a\"b\\c", R"("a\"b\\c")", R"("a\"b\\c")"},
      {"\a\b\f\n\r\t\v", R"("\a\b\f\n\r\t\v")", R"("\a\b\f\n\r\t\v")"},
      {std::string("\x00\x1f\x7f", 3), R"("\x00\x1f\x7f")", R"("\x00\x1f\x7f")"},
      {"\xc3\xa9", "\"\xc3\xa9\"", R"("\u00e9")"},
      {"\xf0\x9f\x98\x80", "\"\xf0\x9f\x98\x80\"", R"("\U0001f600")"},
      {"\xe4\xb8"
       "A",
       R"("\xe4\xb8A")", R"("\xe4\xb8A")"},
      {"\xc2\xa0\xc2\xad", R"("\u00a0\u00ad")", R"("\u00a0\u00ad")"},  // no-break space, soft hyphen
      {"\xe2\x80\xa8", R"("\u2028")", R"("\u2028")"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Quote(c.in), c.quote) << c.quote;
    std::string ascii;
    AppendQuote(ascii, c.in, true);
    EXPECT_EQ(ascii, c.ascii) << c.ascii;
  }
  EXPECT_EQ(QuoteRune('a'), "'a'");
  // Only the enclosing quote is escaped: a single quote gets a backslash here, a double quote
  // doesn't.
  EXPECT_EQ(QuoteRune('\''), R"('\'')");
  EXPECT_EQ(QuoteRune('"'), R"('"')");
  EXPECT_EQ(QuoteRune(0xD800), "'\xef\xbf\xbd'");
  EXPECT_EQ(FormatRuneU('A'), "U+0041 'A'");
  // The quoted character is left out for an unprintable rune such as U+0000, and also when the
  // second argument is false.
  EXPECT_EQ(FormatRuneU(0), "U+0000");
  EXPECT_EQ(FormatRuneU(0x1F600, false), "U+1F600");
  // A backquoted literal can't contain a backquote. The function also refuses newlines and invalid
  // UTF-8, but accepts a tab.
  EXPECT_TRUE(CanBackquote("a\tb"));
  EXPECT_FALSE(CanBackquote("a`b"));
  EXPECT_FALSE(CanBackquote("a\nb"));
  EXPECT_FALSE(CanBackquote("\xff"));
}

TEST(Unquote, GoLiterals) {
  struct U {
    std::string in;
    bool ok;
    std::string want;
  };
  // \x41 and octal \101 both give A, since 0101 is 65. Octal \400 would be 256, more than a byte
  // holds, so it fails, as do surrogate and out-of-range code points. Either quote may be escaped
  // only inside its own kind of literal, and a single-quoted literal must hold exactly one
  // character.
  const U cases[] = {
      {R"("abc")", true, "abc"},
      {R"("a\tb\"c\\")", true, "a\tb\"c\\"},
      {R"("\x41\101\u00e9\U0001F600")", true, "AA\xc3\xa9\xf0\x9f\x98\x80"},
      {R"("\xe4\xb8A")", true,
       "\xe4\xb8"
       "A"},                               // \x gives raw bytes
      {"\"\xff\"", true, "\xef\xbf\xbd"},  // an invalid byte reads as U+FFFD
      {"`a\\n\r\nb`", true, "a\\n\nb"},    // raw: no escapes, carriage returns dropped
      {"'a'", true, "a"},
      {R"('\'')", true, "'"},
      {R"('\xff')", true, "\xff"},  // a byte escape stays a byte
      {"'\xc3\xa9'", true, "\xc3\xa9"},
      {R"("\'")", false, ""},  // the other quote escaped
      {R"('\"')", false, ""},
      {R"('ab')", false, ""},
      {"''", false, ""},
      {R"("a"b")", false, ""},
      {"\"a\nb\"", false, ""},
      {R"("\400")", false, ""},
      {R"("\uD800")", false, ""},
      {R"("\U00110000")", false, ""},
      {R"("\q")", false, ""},
      {R"("\x4")", false, ""},
      {R"("abc)", false, ""},
      {"`a`b`", false, ""},
      {"\"", false, ""},
  };
  for (const auto& c : cases) {
    std::string out;
    EXPECT_EQ(Unquote(c.in, out), c.ok) << c.in;
    if (c.ok) {
      EXPECT_EQ(out, c.want) << c.in;
    }
  }
  std::string_view rest = R"(\u00e9x)";
  char32_t v;
  bool multibyte;
  ASSERT_TRUE(UnquoteChar(rest, '"', v, multibyte));
  EXPECT_EQ(v, 0xE9u);
  EXPECT_TRUE(multibyte);
  EXPECT_EQ(rest, "x");
}

TEST(CharacterClasses, GoMeaning) {
  struct C {
    char32_t r;
    // The rows below fill these flags by position, so a reordered or inserted field silently
    // changes the meaning of the whole table.
    bool upper, lower, letter, digit, number, punct, space, print, graphic;
  };
  // Print and graphic differ only for spaces: U+00A0 and U+3000 are graphic but not printable, and
  // the ASCII space is both. Digit is narrower than number, as ½ shows. A title-case letter is a
  // letter but neither upper nor lower.
  const C cases[] = {
      {'A', true, false, true, false, false, false, false, true, true},
      {'z', false, true, true, false, false, false, false, true, true},
      {'5', false, false, false, true, true, false, false, true, true},
      {'_', false, false, false, false, false, true, false, true, true},
      {' ', false, false, false, false, false, false, true, true, true},
      {'\n', false, false, false, false, false, false, true, false, false},
      {0xA0, false, false, false, false, false, false, true, false, true},    // no-break space
      {0xAD, false, false, false, false, false, false, false, false, false},  // soft hyphen (Cf)
      {0x85, false, false, false, false, false, false, true, false, false},   // NEL
      {0xBD, false, false, false, false, true, false, false, true, true},     // ½
      {0x661, false, false, false, true, true, false, false, true, true},     // Arabic-Indic one
      {0x1C5, false, false, true, false, false, false, false, true, true},    // ǅ is title case
      {0x3000, false, false, false, false, false, false, true, false, true},
      {0xE000, false, false, false, false, false, false, false, false, false},  // private use
      {0x110000, false, false, false, false, false, false, false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(unsigned(c.r));
    EXPECT_EQ(IsUpper(c.r), c.upper);
    EXPECT_EQ(IsLower(c.r), c.lower);
    EXPECT_EQ(IsLetter(c.r), c.letter);
    EXPECT_EQ(IsDigit(c.r), c.digit);
    EXPECT_EQ(IsNumber(c.r), c.number);
    EXPECT_EQ(IsPunct(c.r), c.punct);
    EXPECT_EQ(IsSpace(c.r), c.space);
    EXPECT_EQ(IsPrint(c.r), c.print);
    EXPECT_EQ(IsGraphic(c.r), c.graphic);
  }
  EXPECT_TRUE(IsTitle(0x1C5));
}

// Simple one-to-one mappings only: ß keeps its form, the title forms of the
// digraphs differ from their upper forms, dotted capital I lowers to i.
TEST(CaseMapping, SimpleOneToOne) {
  struct M {
    char32_t r, up, lo, ti;
  };
  // The mappings don't always undo each other. U+1E9E lowers to ß, but ß has no single upper form
  // and stays as it is; dotless ı uppers to I, which lowers to a dotted i. Characters without a
  // mapping, and values outside Unicode, come back unchanged.
  const M cases[] = {
      {'a', 'A', 'a', 'A'},           {'A', 'A', 'a', 'A'},
      {'1', '1', '1', '1'},           {0xDF, 0xDF, 0xDF, 0xDF},
      {0x1E9E, 0x1E9E, 0xDF, 0x1E9E}, {0x1C6, 0x1C4, 0x1C6, 0x1C5},
      {0x130, 0x130, 'i', 0x130},     {0x131, 'I', 0x131, 'I'},
      {0x212A, 0x212A, 'k', 0x212A},  {0x17F, 'S', 0x17F, 'S'},
      {0x3C2, 0x3A3, 0x3C2, 0x3A3},   {0xFB01, 0xFB01, 0xFB01, 0xFB01},
      {0x149, 0x149, 0x149, 0x149},   {0x110000, 0x110000, 0x110000, 0x110000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(unsigned(c.r));
    EXPECT_EQ(ToUpper(c.r), c.up);
    EXPECT_EQ(ToLower(c.r), c.lo);
    EXPECT_EQ(ToTitle(c.r), c.ti);
  }
  EXPECT_EQ(UpperString("stra\xc3\x9f"
                        "e"),
            "STRA\xc3\x9f"
            "E");
  // The number of runes is kept but not the number of bytes: capital ẞ shrinks from three bytes to
  // two, while the bad byte grows to three, so nine bytes become ten.
  EXPECT_EQ(LowerString("STRA\xe1\xba\x9e"
                        "E\xff"),
            "stra\xc3\x9f"
            "e\xef\xbf\xbd");
}

TEST(CaseFolding, EqualFold) {
  struct F {
    std::string a, b;
    bool equal;
  };
  const F cases[] = {
      {"Kind", "kind", true},
      {"Kind", "\xe2\x84\xaaind", true},  // Kelvin sign
      {"sort", "\xc5\xbfort", true},      // long s
      {"STRASSE",
       "stra\xc3\x9f"
       "e",
       false},
      {"stra\xc3\x9f"
       "e",
       "STRA\xe1\xba\x9e"
       "E",
       true},
      {"K\xc4\xb1nd", "Kind", false},  // dotless ı
      {"K\xc4\xb0nd", "Kind", false},  // dotted İ
      {"\xcf\x83", "\xcf\x82", true},  // σ and final ς
      {"\xc7\x84", "\xc7\x85", true},  // Ǆ and ǅ
      {"ab", "abc", false},
      {"", "", true},
      {"\xff", "\xfe", true},  // both read as U+FFFD
  };
  for (const auto& c : cases) EXPECT_EQ(EqualFold(c.a, c.b), c.equal) << c.a << " / " << c.b;
}

}  // namespace
}  // namespace quarn::base
