// Go tokens, source positions and the line table shared by the scanner,
// the parser and the printer.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

namespace quarn::gofmt {

// A position is a byte offset into the source text, from 0. kNoPos marks a
// position that does not exist (an omitted token).
using Pos = int32_t;
inline constexpr Pos kNoPos = -1;
inline constexpr bool IsValid(Pos p) { return p >= 0; }

enum class Token : uint8_t {
  Illegal,
  Eof,
  Comment,

  // Literals and identifiers.
  Ident,   // main
  Int,     // 12345
  Float,   // 123.45
  Imag,    // 123.45i
  Char,    // 'a'
  String,  // "abc" or `abc`

  // Operators and delimiters.
  Add,  // +
  Sub,  // -
  Mul,  // *
  Quo,  // /
  Rem,  // %

  And,     // &
  Or,      // |
  Xor,     // ^
  Shl,     // <<
  Shr,     // >>
  AndNot,  // &^

  AddAssign,  // +=
  SubAssign,  // -=
  MulAssign,  // *=
  QuoAssign,  // /=
  RemAssign,  // %=

  AndAssign,     // &=
  OrAssign,      // |=
  XorAssign,     // ^=
  ShlAssign,     // <<=
  ShrAssign,     // >>=
  AndNotAssign,  // &^=

  LAnd,   // &&
  LOr,    // ||
  Arrow,  // <-
  Inc,    // ++
  Dec,    // --

  Eql,     // ==
  Lss,     // <
  Gtr,     // >
  Assign,  // =
  Not,     // !

  Neq,       // !=
  Leq,       // <=
  Geq,       // >=
  Define,    // :=
  Ellipsis,  // ...

  LParen,  // (
  LBrack,  // [
  LBrace,  // {
  Comma,   // ,
  Period,  // .

  RParen,     // )
  RBrack,     // ]
  RBrace,     // }
  Semicolon,  // ; (written or inserted at a line end)
  Colon,      // :

  // Keywords.
  Break,
  Case,
  Chan,
  Const,
  Continue,
  Default,
  Defer,
  Else,
  Fallthrough,
  For,
  Func,
  Go,
  Goto,
  If,
  Import,
  Interface,
  Map,
  Package,
  Range,
  Return,
  Select,
  Struct,
  Switch,
  Type,
  Var,

  Tilde,  // ~

  kCount
};

namespace detail {
inline constexpr std::array<std::string_view, static_cast<size_t>(Token::kCount)> kTokenNames = {
    "ILLEGAL",  "EOF",       "COMMENT", "IDENT",   "INT",         "FLOAT",  "IMAG",   "CHAR",   "STRING", "+",
    "-",        "*",         "/",       "%",       "&",           "|",      "^",      "<<",     ">>",     "&^",
    "+=",       "-=",        "*=",      "/=",      "%=",          "&=",     "|=",     "^=",     "<<=",    ">>=",
    "&^=",      "&&",        "||",      "<-",      "++",          "--",     "==",     "<",      ">",      "=",
    "!",        "!=",        "<=",      ">=",      ":=",          "...",    "(",      "[",      "{",      ",",
    ".",        ")",         "]",       "}",       ";",           ":",      "break",  "case",   "chan",   "const",
    "continue", "default",   "defer",   "else",    "fallthrough", "for",    "func",   "go",     "goto",   "if",
    "import",   "interface", "map",     "package", "range",       "return", "select", "struct", "switch", "type",
    "var",      "~",
};
}  // namespace detail

// The token's source form ("+", "break") or its class name ("IDENT", "EOF").
inline std::string_view TokenString(Token t) {
  size_t i = static_cast<size_t>(t);
  return i < detail::kTokenNames.size() ? detail::kTokenNames[i] : "ILLEGAL";
}

inline constexpr bool IsLiteral(Token t) { return t >= Token::Ident && t <= Token::String; }
inline constexpr bool IsOperator(Token t) { return (t >= Token::Add && t <= Token::Colon) || t == Token::Tilde; }
inline constexpr bool IsKeyword(Token t) { return t >= Token::Break && t <= Token::Var; }

// Binary operator precedence: 5 (* / % << >> & &^), 4 (+ - | ^),
// 3 (== != < <= > >=), 2 (&&), 1 (||); 0 for every other token.
int Precedence(Token t);
inline constexpr int kLowestPrec = 0;
inline constexpr int kUnaryPrec = 6;
inline constexpr int kHighestPrec = 7;

namespace detail {
// Keywords by a hash of their length and first two letters, which no two
// keywords share: a name is a keyword only if it is the one in its slot.
struct KeywordSlot {
  std::string_view text;
  Token tok = Token::Ident;
};
constexpr size_t KeywordHash(size_t len, char c0, char c1) {
  return (len * 6 + static_cast<unsigned char>(c0) + static_cast<unsigned char>(c1) * 4) & 63;
}
inline constexpr std::array<KeywordSlot, 64> kKeywordSlots = [] {
  std::array<KeywordSlot, 64> a{};
  for (size_t t = static_cast<size_t>(Token::Break); t <= static_cast<size_t>(Token::Var); ++t) {
    std::string_view k = kTokenNames[t];
    KeywordSlot& slot = a[KeywordHash(k.size(), k[0], k[1])];
    if (!slot.text.empty()) throw "two keywords share a slot";  // not a constant: the build fails
    slot = {k, static_cast<Token>(t)};
  }
  return a;
}();
}  // namespace detail

// The keyword spelled `ident`, or Token::Ident.
inline Token LookupKeyword(std::string_view s) {
  if (s.size() < 2 || s.size() > 11) return Token::Ident;
  const detail::KeywordSlot& k = detail::kKeywordSlots[detail::KeywordHash(s.size(), s[0], s[1])];
  if (k.text.size() != s.size()) return Token::Ident;
  for (size_t i = 2; i < s.size(); ++i)
    if (k.text[i] != s[i]) return Token::Ident;
  if (k.text[0] != s[0] || k.text[1] != s[1]) return Token::Ident;
  return k.tok;
}

// Line and column of a position, both from 1; the column counts bytes.
struct Position {
  int line = 0;
  int column = 0;
};

// Maps byte offsets to lines and columns. Line n (from 1) starts at
// starts()[n-1]; every '\n' in the source starts a new line, except one
// that ends the text.
class LineTable {
 public:
  LineTable() = default;
  explicit LineTable(std::string_view src) { Build(src); }

  void Build(std::string_view src) {
    starts_.clear();
    starts_.push_back(0);
    // A final line break opens no line: the end of the text stays on the
    // last line, as gofmt reports positions at the end of a file.
    if (src.size() > 1) {
      const char* b = src.data();
      const char* e = b + src.size() - 1;
      for (const char* p = b; (p = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(e - p))));)
        starts_.push_back(static_cast<Pos>(++p - b));
    }
    size_ = static_cast<Pos>(src.size());
  }

  // Line of `p` from 1; 0 for kNoPos.
  int Line(Pos p) const {
    if (!IsValid(p)) return 0;
    return static_cast<int>(std::upper_bound(starts_.begin(), starts_.end(), p) - starts_.begin());
  }

  Position At(Pos p) const {
    if (!IsValid(p)) return {};
    int line = Line(p);
    return {line, static_cast<int>(p - starts_[line - 1]) + 1};
  }

  // Offset of the first byte of `line` (from 1).
  Pos LineStart(int line) const { return starts_[line - 1]; }
  int LineCount() const { return static_cast<int>(starts_.size()); }
  Pos Size() const { return size_; }
  const std::vector<Pos>& starts() const { return starts_; }

  // Joins `line` with the line after it, as if the newline between them
  // were gone (used when import sorting removes a line). Does nothing for
  // the last line or an invalid one.
  void MergeLine(int line) {
    if (line < 1 || line >= LineCount()) return;
    starts_.erase(starts_.begin() + line);
  }

 private:
  std::vector<Pos> starts_{0};
  Pos size_ = 0;
};

}  // namespace quarn::gofmt
