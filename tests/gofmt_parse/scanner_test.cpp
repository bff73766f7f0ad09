// The scanner: token kinds, literal texts, positions and the semicolons it
// inserts at line ends.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gofmt/scanner.h"

namespace quarn::gofmt {
namespace {

// "kind(literal)@offset" for every token up to the end, space separated.
std::string Tokens(std::string_view src, std::vector<ScanError>* errors = nullptr) {
  Arena arena;
  std::vector<ScanError> local;
  Scanner s(src, &arena, errors != nullptr ? errors : &local);
  std::string out;
  TokenInfo t;
  for (int guard = 0; guard < 1000; ++guard) {
    s.Next(&t);
    if (t.tok == Token::Eof) break;
    if (!out.empty()) out += ' ';
    out += TokenString(t.tok);
    if (!t.lit.empty()) {
      std::string lit(t.lit);
      if (lit == "\n") lit = "\\n";
      out += "(" + lit + ")";
    }
    out += "@" + std::to_string(t.pos);
  }
  return out;
}

struct TokenCase {
  std::string src;
  std::string tokens;
};

TEST(Scanner, InsertsSemicolonsAtLineEnds) {
  const TokenCase cases[] = {
      // After identifiers, literals, some keywords and closing tokens.
      {"x\n", "IDENT(x)@0 ;(\\n)@1"},
      {"1\n'a'\n\"s\"\n", "INT(1)@0 ;(\\n)@1 CHAR('a')@2 ;(\\n)@5 STRING(\"s\")@6 ;(\\n)@9"},
      {"break\ncontinue\nfallthrough\nreturn\n",
       "break(break)@0 ;(\\n)@5 continue(continue)@6 ;(\\n)@14 fallthrough(fallthrough)@15 ;(\\n)@26 "
       "return(return)@27 ;(\\n)@33"},
      {"x++\ny--\n)\n]\n}\n",
       "IDENT(x)@0 ++@1 ;(\\n)@3 IDENT(y)@4 --@5 ;(\\n)@7 )@8 ;(\\n)@9 ]@10 ;(\\n)@11 }@12 ;(\\n)@13"},
      // Not after operators, opening tokens or other keywords.
      {"x +\ny\n", "IDENT(x)@0 +@2 IDENT(y)@4 ;(\\n)@5"},
      {"func (\n{\n[\nvar\n", "func(func)@0 (@5 {@7 [@9 var(var)@11"},
      // At the end of the text.
      {"x", "IDENT(x)@0 ;(\\n)@1"},
      // Before a comment that reaches the line end, at the comment.
      {"x // c\ny", "IDENT(x)@0 ;(\\n)@2 COMMENT(// c)@2 IDENT(y)@7 ;(\\n)@8"},
      {"x /* a\nb */ y", "IDENT(x)@0 ;(\\n)@2 COMMENT(/* a\nb */)@2 IDENT(y)@12 ;(\\n)@13"},
      {"x /* a */ /* b */\ny", "IDENT(x)@0 ;(\\n)@2 COMMENT(/* a */)@2 COMMENT(/* b */)@10 IDENT(y)@18 ;(\\n)@19"},
      // A comment within the line leaves the decision to the next token.
      {"x /* c */ + y", "IDENT(x)@0 COMMENT(/* c */)@2 +@10 IDENT(y)@12 ;(\\n)@13"},
      {"x /* c */ y", "IDENT(x)@0 COMMENT(/* c */)@2 IDENT(y)@10 ;(\\n)@11"},
      // A written semicolon.
      {"x; y", "IDENT(x)@0 ;(;)@1 IDENT(y)@3 ;(\\n)@4"},
  };
  for (const TokenCase& c : cases) EXPECT_EQ(Tokens(c.src), c.tokens) << c.src;
}

TEST(Scanner, ScansLiteralsAndOperators) {
  const TokenCase cases[] = {
      {"0x1p-2 1_000 0b101 0o17 017 1e10 .5 1.5i 0x_1 08.5 09i",
       "FLOAT(0x1p-2)@0 INT(1_000)@7 INT(0b101)@13 INT(0o17)@19 INT(017)@24 FLOAT(1e10)@28 FLOAT(.5)@33 "
       "IMAG(1.5i)@36 INT(0x_1)@41 FLOAT(08.5)@46 IMAG(09i)@51 ;(\\n)@54"},
      {"'\\n' '\\x41' '\\u00e9' '\\'' \"a\\\"b\" `r\\n`",
       "CHAR('\\n')@0 CHAR('\\x41')@5 CHAR('\\u00e9')@12 CHAR('\\'')@21 STRING(\"a\\\"b\")@26 STRING(`r\\n`)@33 "
       ";(\\n)@38"},
      // Carriage returns leave raw strings and comments.
      {"`a\r\nb` // c\r\n", "STRING(`a\nb`)@0 ;(\\n)@7 COMMENT(// c)@7"},
      {"/* a\r\n*\r/ */", "COMMENT(/* a\n*\r/ */)@0"},
      {"&^= <<= >>= &^ && || <- ++ -- == != <= >= := ... ~ %= ^= |= &=",
       "&^=@0 <<=@4 >>=@8 &^@12 &&@15 ||@18 <-@21 ++@24 --@27 ==@30 !=@33 <=@36 >=@39 :=@42 ...@45 ~@49 "
       "%=@51 ^=@54 |=@57 &=@60"},
      {"a..b", "IDENT(a)@0 .@1 .@2 IDENT(b)@3 ;(\\n)@4"},
      // Unicode letters and digits in identifiers; a byte order mark at the
      // start is skipped.
      {"\xEF\xBB\xBF\xC3\xA9t\xC3\xA9\xD9\xA3 x", "IDENT(\xC3\xA9t\xC3\xA9\xD9\xA3)@3 IDENT(x)@11 ;(\\n)@12"},
  };
  for (const TokenCase& c : cases) EXPECT_EQ(Tokens(c.src), c.tokens) << c.src;
}

TEST(Scanner, TellsKeywordsFromNames) {
  // Every keyword, spelled exactly.
  for (size_t t = static_cast<size_t>(Token::Break); t <= static_cast<size_t>(Token::Var); ++t) {
    std::string k(TokenString(static_cast<Token>(t)));
    std::string semi = t == static_cast<size_t>(Token::Break) || t == static_cast<size_t>(Token::Continue) ||
                               t == static_cast<size_t>(Token::Fallthrough) || t == static_cast<size_t>(Token::Return)
                           ? " ;(\\n)@" + std::to_string(k.size())
                           : "";
    EXPECT_EQ(Tokens(k), k + "(" + k + ")@0" + semi);
  }
  // Names next to them: case, prefixes, extensions, a keyword's first two
  // letters and length, letters beyond ASCII.
  const TokenCase cases[] = {
      {"Break brea breaks fund chat rangy ifx _if go_ typ interfaces fallthroughs",
       "IDENT(Break)@0 IDENT(brea)@6 IDENT(breaks)@11 IDENT(fund)@18 IDENT(chat)@23 IDENT(rangy)@28 IDENT(ifx)@34 IDENT(_if)@38 IDENT(go_)@42 IDENT(typ)@46 IDENT(interfaces)@50 IDENT(fallthroughs)@61 ;(\\n)@73"},
      {"g\xC3\xB3"
       " if\xC3\xA9"
       " ma \xC3\xA9"
       "if m\xC3\xA1"
       "p",
       "IDENT(g\xC3\xB3"
       ")@0 IDENT(if\xC3\xA9"
       ")@4 IDENT(ma)@9 IDENT(\xC3\xA9"
       "if)@12 IDENT(m\xC3\xA1"
       "p)@17 ;(\\n)@21"},
  };
  for (const TokenCase& c : cases) EXPECT_EQ(Tokens(c.src), c.tokens) << c.src;
}

TEST(Scanner, ReportsEveryLexicalError) {
  struct Case {
    std::string src;
    std::vector<std::string> errors;  // "offset: message"
  };
  const Case cases[] = {
      // NUL and invalid UTF-8 outside a literal: the byte, then the character.
      {std::string("x\0y", 3), {"1: illegal character NUL", "1: illegal character U+0000"}},
      {"x\xFFy", {"1: illegal UTF-8 encoding", "1: illegal character U+FFFD '\xEF\xBF\xBD'"}},
      // Inside literals and comments only the byte.
      {"\"\xFF\" // \xC0", {"1: illegal UTF-8 encoding", "7: illegal UTF-8 encoding"}},
      {"x\xEF\xBB\xBF", {"1: illegal byte order mark"}},
      {"'", {"0: rune literal not terminated"}},
      {"\"\\z\"", {"2: unknown escape sequence"}},
      {"0x1.8", {"5: hexadecimal mantissa requires a 'p' exponent"}},
      {"1e+", {"3: exponent has no digits"}},
      {"0_x", {"1: '_' must separate successive digits"}},
      {"0x1__2", {"4: '_' must separate successive digits"}},
      {"1.0p2", {"3: 'p' exponent requires hexadecimal mantissa"}},
      {"0b1e2", {"3: 'e' exponent requires decimal mantissa"}},
  };
  for (const Case& c : cases) {
    std::vector<ScanError> errors;
    Tokens(c.src, &errors);
    std::vector<std::string> got;
    for (const ScanError& e : errors) got.push_back(std::to_string(e.pos) + ": " + e.message);
    EXPECT_EQ(got, c.errors) << c.src;
  }
}

}  // namespace
}  // namespace quarn::gofmt
