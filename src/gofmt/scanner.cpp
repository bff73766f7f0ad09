// The Go scanner.
#include "gofmt/scanner.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>

#include "base/quote.h"
#include "base/unicode.h"
#include "base/utf8.h"

namespace quarn::gofmt {
namespace {

constexpr int kBOM = 0xFEFF;

// Byte classes for the scanner's loops: ASCII letters, digits and '_' (an
// identifier's bytes), and blanks that never end a statement.
constexpr uint8_t kIdentByte = 1, kIdentStart = 2, kBlankByte = 4;
constexpr std::array<uint8_t, 256> kByteClass = [] {
  std::array<uint8_t, 256> a{};
  for (int c = 0; c < 256; ++c) {
    bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
    if (letter || (c >= '0' && c <= '9')) a[c] |= kIdentByte;
    if (letter) a[c] |= kIdentStart;
  }
  a[' '] = a['\t'] = a['\r'] = kBlankByte;
  return a;
}();

bool IsDecimal(int c) { return c >= '0' && c <= '9'; }
bool IsHex(int c) { return IsDecimal(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
int Lower(int c) { return c | 0x20; }

int DigitVal(int c) {
  if (IsDecimal(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 16;
}

const char* LitName(int prefix) {
  switch (prefix) {
    case 'x':
      return "hexadecimal literal";
    case 'o':
    case '0':
      return "octal literal";
    case 'b':
      return "binary literal";
  }
  return "decimal literal";
}

// Index of the first '_' in a number literal that does not stand between
// two digits (a base prefix counts as a digit), or -1.
long InvalidSeparator(std::string_view x) {
  int prefix = ' ';
  int prev_class = '.';  // '0' digit, '_' separator, '.' anything else
  size_t i = 0;
  if (x.size() >= 2 && x[0] == '0') {
    prefix = Lower(x[1]);
    if (prefix == 'x' || prefix == 'o' || prefix == 'b') {
      prev_class = '0';
      i = 2;
    }
  }
  for (; i < x.size(); ++i) {
    int p = prev_class;
    int d = static_cast<unsigned char>(x[i]);
    if (d == '_') {
      if (p != '0') return static_cast<long>(i);
      prev_class = '_';
    } else if (IsDecimal(d) || (prefix == 'x' && IsHex(d))) {
      prev_class = '0';
    } else {
      if (p == '_') return static_cast<long>(i) - 1;
      prev_class = '.';
    }
  }
  if (prev_class == '_') return static_cast<long>(x.size()) - 1;
  return -1;
}

// A copy of `s` without carriage returns; in a block comment a '\r' right
// before a '/' stays, so that no "*/" is formed.
std::string_view StripCR(std::string_view s, bool block_comment, Arena* arena) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\r' || (block_comment && i + 1 < s.size() && s[i + 1] == '/')) out.push_back(s[i]);
  }
  return arena->Copy(out);
}

}  // namespace

bool IsGoLetter(int c) {
  if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
  return base::IsLetter(static_cast<char32_t>(c));
}

bool IsGoDigit(int c) { return c >= 0 && base::IsDigit(static_cast<char32_t>(c)); }

Scanner::Scanner(std::string_view src, Arena* arena, std::vector<ScanError>* errors)
    : src_(src), arena_(arena), errors_(errors) {
  Read();
  if (ch_ == kBOM) Advance();  // a byte order mark at the very start is ignored
}

void Scanner::Error(size_t pos, std::string msg) { errors_->push_back({static_cast<Pos>(pos), std::move(msg)}); }

void Scanner::ReadSlow() {
  if (pos_ >= src_.size()) {
    ch_ = -1;
    width_ = 0;
    return;
  }
  unsigned char c = static_cast<unsigned char>(src_[pos_]);
  if (c == 0) {
    Error(pos_, "illegal character NUL");
    ch_ = 0;
    width_ = 1;
    return;
  }
  base::DecodedRune d = base::DecodeRune(src_.substr(pos_));
  ch_ = static_cast<int>(d.r);
  width_ = static_cast<int>(d.size);
  if (base::IsInvalid(d)) {
    Error(pos_, "illegal UTF-8 encoding");
  } else if (ch_ == kBOM && pos_ > 0) {
    Error(pos_, "illegal byte order mark");
  }
}

void Scanner::SkipWhitespace() {
  // Blanks are single bytes: step over the run, then read what follows.
  size_t i = pos_, n = src_.size();
  if (insert_semi_) {
    while (i < n && kByteClass[static_cast<unsigned char>(src_[i])] == kBlankByte) ++i;
  } else {
    while (i < n && (kByteClass[static_cast<unsigned char>(src_[i])] == kBlankByte || src_[i] == '\n')) ++i;
  }
  if (i == pos_) return;
  pos_ = i;
  Read();
}

void Scanner::ScanIdentifier() {
  auto ascii_alnum = [](unsigned char c) { return (kByteClass[c] & kIdentByte) != 0; };
  while (true) {
    if (ch_ >= 0 && ch_ < 0x80 && ascii_alnum(static_cast<unsigned char>(ch_))) {
      // Fast path over a run of ASCII letters and digits.
      size_t i = pos_ + 1;
      while (i < src_.size() && ascii_alnum(static_cast<unsigned char>(src_[i]))) ++i;
      pos_ = i;
      Read();
    } else if (ch_ >= 0x80 && (IsGoLetter(ch_) || IsGoDigit(ch_))) {
      Advance();
    } else {
      return;
    }
  }
}

void Scanner::ScanDigits(int base, long* invalid, int* digsep) {
  if (base <= 10) {
    int max = '0' + base;
    while (IsDecimal(ch_) || ch_ == '_') {
      int ds = 1;
      if (ch_ == '_') {
        ds = 2;
      } else if (ch_ >= max && *invalid < 0) {
        *invalid = static_cast<long>(pos_);
      }
      *digsep |= ds;
      Advance();
    }
  } else {
    while (IsHex(ch_) || ch_ == '_') {
      *digsep |= ch_ == '_' ? 2 : 1;
      Advance();
    }
  }
}

Token Scanner::ScanNumber(size_t start) {
  Token tok = Token::Int;
  int base = 10;
  int prefix = 0;
  int digsep = 0;
  long invalid = -1;

  if (ch_ != '.') {
    if (ch_ == '0') {
      Advance();
      switch (Lower(ch_)) {
        case 'x':
          Advance();
          base = 16, prefix = 'x';
          break;
        case 'o':
          Advance();
          base = 8, prefix = 'o';
          break;
        case 'b':
          Advance();
          base = 2, prefix = 'b';
          break;
        default:
          base = 8, prefix = '0';
          digsep = 1;  // the leading 0 is a digit
      }
    }
    ScanDigits(base, &invalid, &digsep);
  }
  if (ch_ == '.') {
    tok = Token::Float;
    if (prefix == 'o' || prefix == 'b') Error(pos_, std::string("invalid radix point in ") + LitName(prefix));
    Advance();
    ScanDigits(base, &invalid, &digsep);
  }
  if ((digsep & 1) == 0) Error(pos_, std::string(LitName(prefix)) + " has no digits");

  int e = Lower(ch_);
  if (e == 'e' || e == 'p') {
    if (e == 'e' && prefix != 0 && prefix != '0') {
      Error(pos_, std::string("'") + static_cast<char>(ch_) + "' exponent requires decimal mantissa");
    } else if (e == 'p' && prefix != 'x') {
      Error(pos_, std::string("'") + static_cast<char>(ch_) + "' exponent requires hexadecimal mantissa");
    }
    Advance();
    tok = Token::Float;
    if (ch_ == '+' || ch_ == '-') Advance();
    int ds = 0;
    long unused = -1;
    ScanDigits(10, &unused, &ds);
    digsep |= ds;
    if ((ds & 1) == 0) Error(pos_, "exponent has no digits");
  } else if (prefix == 'x' && tok == Token::Float) {
    Error(pos_, "hexadecimal mantissa requires a 'p' exponent");
  }

  if (ch_ == 'i') {
    tok = Token::Imag;
    Advance();
  }

  std::string_view lit = src_.substr(start, pos_ - start);
  if (tok == Token::Int && invalid >= 0) {
    Error(static_cast<size_t>(invalid), std::string("invalid digit '") + src_[invalid] + "' in " + LitName(prefix));
  }
  if (digsep & 2) {
    long i = InvalidSeparator(lit);
    if (i >= 0) Error(start + i, "'_' must separate successive digits");
  }
  return tok;
}

// At the character after a backslash; reports a malformed escape.
bool Scanner::ScanEscape(char quote) {
  size_t start = pos_;
  int n = 0;
  uint32_t base = 0, max = 0;
  switch (ch_) {
    case 'a':
    case 'b':
    case 'f':
    case 'n':
    case 'r':
    case 't':
    case 'v':
    case '\\':
      Advance();
      return true;
    case '0':
    case '1':
    case '2':
    case '3':
    case '4':
    case '5':
    case '6':
    case '7':
      n = 3, base = 8, max = 255;
      break;
    case 'x':
      Advance();
      n = 2, base = 16, max = 255;
      break;
    case 'u':
      Advance();
      n = 4, base = 16, max = 0x10FFFF;
      break;
    case 'U':
      Advance();
      n = 8, base = 16, max = 0x10FFFF;
      break;
    default:
      if (ch_ == quote) {
        Advance();
        return true;
      }
      Error(start, ch_ < 0 ? "escape sequence not terminated" : "unknown escape sequence");
      return false;
  }
  uint32_t x = 0;
  for (; n > 0; --n) {
    uint32_t d = ch_ < 0 ? 16 : static_cast<uint32_t>(DigitVal(ch_));
    if (d >= base) {
      Error(pos_, ch_ < 0
                      ? std::string("escape sequence not terminated")
                      : "illegal character " + base::FormatRuneU(static_cast<char32_t>(ch_)) + " in escape sequence");
      return false;
    }
    x = x * base + d;
    Advance();
  }
  if (x > max || (x >= 0xD800 && x < 0xE000)) {
    Error(start, "escape sequence is invalid Unicode code point");
    return false;
  }
  return true;
}

void Scanner::ScanRune(size_t start) {
  bool valid = true;
  int n = 0;
  while (true) {
    int c = ch_;
    if (c == '\n' || c < 0) {
      if (valid) {
        Error(start, "rune literal not terminated");
        valid = false;
      }
      break;
    }
    Advance();
    if (c == '\'') break;
    ++n;
    if (c == '\\' && !ScanEscape('\'')) valid = false;
  }
  if (valid && n != 1) Error(start, "illegal rune literal");
}

void Scanner::ScanString(size_t start) {
  while (true) {
    SkipPlain([](unsigned char c) { return c != '"' && c != '\\' && c != '\n'; });
    int c = ch_;
    if (c == '\n' || c < 0) {
      Error(start, "string literal not terminated");
      return;
    }
    Advance();
    if (c == '"') return;
    if (c == '\\') ScanEscape('"');
  }
}

bool Scanner::ScanRawString(size_t start) {
  bool has_cr = false;
  while (true) {
    SkipPlain([](unsigned char c) { return c != '`' && c != '\r'; });
    int c = ch_;
    if (c < 0) {
      Error(start, "raw string literal not terminated");
      return has_cr;
    }
    Advance();
    if (c == '`') return has_cr;
    if (c == '\r') has_cr = true;
  }
}

// At the second character of "//" or "/*" (the first is at start).
bool Scanner::ScanComment(size_t start) {
  bool has_cr = false;
  if (ch_ == '/') {
    // Line comment: up to the line end, the '\n' excluded.
    Advance();
    while (true) {
      SkipPlain([](unsigned char c) { return c != '\n' && c != '\r'; });
      if (ch_ == '\n' || ch_ < 0) break;
      if (ch_ == '\r') has_cr = true;
      Advance();
    }
    return has_cr;
  }
  // Block comment.
  Advance();
  while (true) {
    SkipPlain([](unsigned char c) { return c != '*' && c != '\r'; });
    if (ch_ < 0) {
      Error(start, "comment not terminated");
      comment_closed_ = false;
      return has_cr;
    }
    int c = ch_;
    Advance();
    if (c == '\r') has_cr = true;
    if (c == '*' && ch_ == '/') {
      Advance();
      comment_closed_ = true;
      return has_cr;
    }
  }
}

namespace {

// The number after the last ':' of `text`: its index (after the colon, or
// 0 when there is no colon) and whether it is a decimal number that fits.
struct TrailingNumber {
  size_t index = 0;
  uint64_t value = 0;
  bool ok = false;
};

TrailingNumber TrailingDigits(std::string_view text) {
  TrailingNumber t;
  size_t colon = text.rfind(':');
  if (colon == std::string_view::npos) return t;
  t.index = colon + 1;
  std::string_view digits = text.substr(t.index);
  if (digits.empty()) return t;
  for (char c : digits) {
    if (c < '0' || c > '9') return t;
    uint64_t d = static_cast<uint64_t>(c - '0');
    if (t.value > (UINT64_MAX - d) / 10) return t;  // does not fit
    t.value = t.value * 10 + d;
  }
  t.ok = true;
  return t;
}

// A slash-separated path in its shortest lexical form.
std::string CleanPath(std::string_view path) {
  bool rooted = !path.empty() && path[0] == '/';
  std::vector<std::string_view> parts;
  size_t i = 0;
  while (i <= path.size()) {
    size_t j = path.find('/', i);
    if (j == std::string_view::npos) j = path.size();
    std::string_view part = path.substr(i, j - i);
    if (part.empty() || part == ".") {
      // skip
    } else if (part == "..") {
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (!rooted) {
        parts.push_back(part);
      }
    } else {
      parts.push_back(part);
    }
    i = j + 1;
  }
  std::string out = rooted ? "/" : "";
  for (size_t k = 0; k < parts.size(); ++k) {
    if (k > 0) out += '/';
    out += parts[k];
  }
  return out.empty() ? "." : out;
}

constexpr uint64_t kMaxLineCol = uint64_t{1} << 30;

}  // namespace

void Scanner::CheckLineDirective(size_t start, std::string_view text, long next) {
  if (text[1] == '/') {
    // The line form counts only at the start of a line.
    if (start > 0 && src_[start - 1] != '\n') return;
  } else {
    if (next < 0) return;
    text.remove_suffix(2);  // "*/"
  }
  text.remove_prefix(7);  // "//line " or "/*line "
  size_t offs = start + 7;

  TrailingNumber last = TrailingDigits(text);
  if (last.index == 0) return;  // no colon: not a directive
  if (!last.ok) {
    Error(offs + last.index, "invalid line number: " + std::string(text.substr(last.index)));
    return;
  }
  size_t line_index = last.index;
  uint64_t line = last.value, column = 0;
  bool has_column = false;
  TrailingNumber before = TrailingDigits(text.substr(0, last.index - 1));
  if (before.ok) {
    // file:line:col
    has_column = true;
    line_index = before.index;
    line = before.value;
    column = last.value;
    if (column == 0 || column >= kMaxLineCol) {
      Error(offs + last.index, "invalid column number: " + std::string(text.substr(last.index)));
      return;
    }
    text = text.substr(0, last.index - 1);
  }
  if (line == 0 || line >= kMaxLineCol) {
    Error(offs + line_index, "invalid line number: " + std::string(text.substr(line_index)));
    return;
  }
  std::string_view filename = text.substr(0, line_index - 1);
  std::string_view name;
  if (filename.empty() && has_column) {
    // An empty name with a column keeps the name in effect.
    for (auto it = directives_.rbegin(); it != directives_.rend(); ++it) {
      if (it->offset <= static_cast<Pos>(start)) {
        name = it->filename;
        break;
      }
    }
  } else if (!filename.empty()) {
    name = arena_->Copy(CleanPath(filename));
  }
  // Directives apply from increasing offsets inside the text.
  if (next >= static_cast<long>(src_.size())) return;
  if (!directives_.empty() && directives_.back().offset >= next) return;
  directives_.push_back({static_cast<Pos>(next), name, static_cast<int>(line), static_cast<int>(column)});
}

// At a '/' that starts a comment: whether only comments and blanks stand
// between here and the next line end (or the end of the text). Does not
// move the scanner.
bool Scanner::FindLineEnd() {
  size_t i = pos_;
  const size_t n = src_.size();
  while (i + 1 < n && src_[i] == '/' && (src_[i + 1] == '/' || src_[i + 1] == '*')) {
    if (src_[i + 1] == '/') return true;
    // Block comment: a line end inside it ends the line.
    size_t j = i + 2;
    bool closed = false;
    for (; j + 1 < n; ++j) {
      if (src_[j] == '\n') return true;
      if (src_[j] == '*' && src_[j + 1] == '/') {
        closed = true;
        break;
      }
    }
    if (!closed) return true;
    i = j + 2;
    while (i < n && (src_[i] == ' ' || src_[i] == '\t' || src_[i] == '\r')) ++i;
    if (i >= n || src_[i] == '\n') return true;
  }
  // Every comment up to i ends the same way: remember it, so that a long
  // run of comments within a line is not rescanned for each of them.
  no_line_end_before_ = i;
  return false;
}

namespace {

// Tokens of one byte whatever follows them, with whether a line end after
// them ends the statement; Illegal for every other byte.
struct SimpleToken {
  Token tok = Token::Illegal;
  bool insert = false;
};
// The token a name scans as (a keyword or Ident), and whether a line end
// after it ends the statement.
[[gnu::always_inline]] inline Token WordToken(std::string_view lit, bool& insert) {
  if (lit.size() <= 1) {
    insert = true;
    return Token::Ident;
  }
  Token tok = LookupKeyword(lit);
  insert = tok == Token::Ident || tok == Token::Break || tok == Token::Continue || tok == Token::Fallthrough ||
           tok == Token::Return;
  return tok;
}

constexpr std::array<SimpleToken, 128> kSimpleToken = [] {
  std::array<SimpleToken, 128> a{};
  a['('] = {Token::LParen, false};
  a[')'] = {Token::RParen, true};
  a['['] = {Token::LBrack, false};
  a[']'] = {Token::RBrack, true};
  a['{'] = {Token::LBrace, false};
  a['}'] = {Token::RBrace, true};
  a[','] = {Token::Comma, false};
  a['~'] = {Token::Tilde, false};
  return a;
}();

}  // namespace

void Scanner::Next(TokenInfo* t) {
  // The common tokens (ASCII names and keywords, brackets, commas, line
  // ends that end a statement) are scanned here; NextSlow does the rest,
  // and anything out of the ordinary, from the same place.
  const char* s = src_.data();
  const size_t n = src_.size();
  size_t i = pos_;
  if (static_cast<unsigned>(ch_ - 1) >= 0x7f) [[unlikely]] {  // the end, NUL or not ASCII
    NextSlow(t);
    return;
  }
  unsigned c = static_cast<unsigned>(ch_);  // the byte at i
  if (kByteClass[c] == kBlankByte || (c == '\n' && !insert_semi_)) {
    // A run of blanks (and line ends, where they end nothing).
    ++i;
    if (insert_semi_) {
      while (i < n && kByteClass[static_cast<unsigned char>(s[i])] == kBlankByte) ++i;
    } else {
      while (i < n && (kByteClass[static_cast<unsigned char>(s[i])] == kBlankByte || s[i] == '\n')) ++i;
    }
    if (i >= n) [[unlikely]] {
      pos_ = i;
      Read();
      NextSlow(t);
      return;
    }
    c = static_cast<unsigned char>(s[i]);
    if (c == 0 || c >= 0x80) [[unlikely]] {
      pos_ = i;
      Read();
      NextSlow(t);
      return;
    }
  }
  // c is the ASCII, non-NUL byte at i.
  if (kByteClass[c] & kIdentStart) {
    size_t j = i + 1;
    while (j < n && (kByteClass[static_cast<unsigned char>(s[j])] & kIdentByte)) ++j;
    if (j < n && static_cast<unsigned char>(s[j]) >= 0x80) [[unlikely]] {
      pos_ = i;
      Read();
      NextSlow(t);
      return;
    }
    t->pos = static_cast<Pos>(i);
    t->lit = std::string_view(s + i, j - i);
    t->tok = WordToken(t->lit, insert_semi_);
    pos_ = j;
    Read();
    return;
  }
  SimpleToken st = kSimpleToken[c];
  if (st.tok != Token::Illegal) {
    t->pos = static_cast<Pos>(i);
    t->lit = {};
    t->tok = st.tok;
    insert_semi_ = st.insert;
    pos_ = i + 1;
    Read();
    return;
  }
  if (c == '\n') {
    // Only reached with insert_semi_ set.
    t->pos = static_cast<Pos>(i);
    t->tok = Token::Semicolon;
    t->lit = "\n";
    insert_semi_ = false;
    pos_ = i + 1;
    Read();
    return;
  }
  if (i != pos_) {
    pos_ = i;
    ch_ = static_cast<int>(c);
  }
  NextSlow(t);
}

void Scanner::NextSlow(TokenInfo* t) {
  if (ch_ <= ' ' && (ch_ == ' ' || ch_ == '\t' || ch_ == '\r' || (ch_ == '\n' && !insert_semi_))) SkipWhitespace();
  size_t start = pos_;
  t->pos = static_cast<Pos>(start);
  t->lit = {};
  bool insert = false;
  int c = ch_;

  bool ascii_start = static_cast<unsigned>(c) < 0x80 && (kByteClass[static_cast<unsigned>(c)] & kIdentStart);
  if (ascii_start || (c >= 0x80 && IsGoLetter(c))) {
    if (ascii_start) {
      // The ASCII letters and digits here, then whatever follows them.
      size_t i = start + 1, n = src_.size();
      while (i < n && (kByteClass[static_cast<unsigned char>(src_[i])] & kIdentByte)) ++i;
      pos_ = i;
      Read();
      if (ch_ >= 0x80) ScanIdentifier();
    } else {
      ScanIdentifier();
    }
    t->lit = src_.substr(start, pos_ - start);
    t->tok = WordToken(t->lit, insert_semi_);
    return;
  }
  if (IsDecimal(c) || (c == '.' && start + 1 < src_.size() && IsDecimal(src_[start + 1]))) {
    t->tok = ScanNumber(start);
    t->lit = src_.substr(start, pos_ - start);
    insert_semi_ = true;
    return;
  }

  if (c < 0) {
    if (insert_semi_) {
      insert_semi_ = false;
      t->tok = Token::Semicolon;
      t->lit = "\n";
      return;
    }
    t->tok = Token::Eof;
    return;
  }

  Advance();
  auto two = [&](int next, Token yes, Token no) {
    if (ch_ == next) {
      Advance();
      return yes;
    }
    return no;
  };
  switch (c) {
    case '\n':
      // Only reached with insert_semi_ set.
      insert_semi_ = false;
      t->tok = Token::Semicolon;
      t->lit = "\n";
      return;
    case '"':
      ScanString(start);
      t->tok = Token::String;
      t->lit = src_.substr(start, pos_ - start);
      insert = true;
      break;
    case '\'':
      ScanRune(start);
      t->tok = Token::Char;
      t->lit = src_.substr(start, pos_ - start);
      insert = true;
      break;
    case '`': {
      bool cr = ScanRawString(start);
      t->tok = Token::String;
      t->lit = src_.substr(start, pos_ - start);
      if (cr) t->lit = StripCR(t->lit, false, arena_);
      insert = true;
      break;
    }
    case ':':
      t->tok = two('=', Token::Define, Token::Colon);
      break;
    case '.':
      t->tok = Token::Period;
      if (ch_ == '.' && pos_ + 1 < src_.size() && src_[pos_ + 1] == '.') {
        Advance();
        Advance();
        t->tok = Token::Ellipsis;
      }
      break;
    case ',':
      t->tok = Token::Comma;
      break;
    case ';':
      t->tok = Token::Semicolon;
      t->lit = ";";
      break;
    case '(':
      t->tok = Token::LParen;
      break;
    case ')':
      t->tok = Token::RParen;
      insert = true;
      break;
    case '[':
      t->tok = Token::LBrack;
      break;
    case ']':
      t->tok = Token::RBrack;
      insert = true;
      break;
    case '{':
      t->tok = Token::LBrace;
      break;
    case '}':
      t->tok = Token::RBrace;
      insert = true;
      break;
    case '+':
      if (ch_ == '+') {
        Advance();
        t->tok = Token::Inc;
        insert = true;
      } else {
        t->tok = two('=', Token::AddAssign, Token::Add);
      }
      break;
    case '-':
      if (ch_ == '-') {
        Advance();
        t->tok = Token::Dec;
        insert = true;
      } else {
        t->tok = two('=', Token::SubAssign, Token::Sub);
      }
      break;
    case '*':
      t->tok = two('=', Token::MulAssign, Token::Mul);
      break;
    case '/':
      if (ch_ == '/' || ch_ == '*') {
        if (insert_semi_) {
          // A comment that reaches the line end ends the statement: the
          // semicolon goes before it, and the comment is scanned next time.
          pos_ = start;
          if (start >= no_line_end_before_ && FindLineEnd()) {
            Read();
            insert_semi_ = false;
            t->tok = Token::Semicolon;
            t->lit = "\n";
            return;
          }
          Read();
          Advance();
        }
        bool cr = ScanComment(start);
        t->tok = Token::Comment;
        t->lit = src_.substr(start, pos_ - start);
        if (cr) t->lit = StripCR(t->lit, t->lit[1] == '*', arena_);
        if (t->lit.size() > 7 && t->lit.compare(2, 5, "line ") == 0) {
          long next;
          if (t->lit[1] == '/') {
            next = static_cast<long>(pos_) + (ch_ == '\n' ? 1 : 0);
          } else {
            next = comment_closed_ ? static_cast<long>(pos_) : -1;
          }
          CheckLineDirective(start, t->lit, next);
        }
        return;  // insert_semi_ unchanged
      }
      t->tok = two('=', Token::QuoAssign, Token::Quo);
      break;
    case '%':
      t->tok = two('=', Token::RemAssign, Token::Rem);
      break;
    case '^':
      t->tok = two('=', Token::XorAssign, Token::Xor);
      break;
    case '<':
      if (ch_ == '-') {
        Advance();
        t->tok = Token::Arrow;
      } else if (ch_ == '<') {
        Advance();
        t->tok = two('=', Token::ShlAssign, Token::Shl);
      } else {
        t->tok = two('=', Token::Leq, Token::Lss);
      }
      break;
    case '>':
      if (ch_ == '>') {
        Advance();
        t->tok = two('=', Token::ShrAssign, Token::Shr);
      } else {
        t->tok = two('=', Token::Geq, Token::Gtr);
      }
      break;
    case '=':
      t->tok = two('=', Token::Eql, Token::Assign);
      break;
    case '!':
      t->tok = two('=', Token::Neq, Token::Not);
      break;
    case '&':
      if (ch_ == '^') {
        Advance();
        t->tok = two('=', Token::AndNotAssign, Token::AndNot);
      } else if (ch_ == '&') {
        Advance();
        t->tok = Token::LAnd;
      } else {
        t->tok = two('=', Token::AndAssign, Token::And);
      }
      break;
    case '|':
      if (ch_ == '|') {
        Advance();
        t->tok = Token::LOr;
      } else {
        t->tok = two('=', Token::OrAssign, Token::Or);
      }
      break;
    case '~':
      t->tok = Token::Tilde;
      break;
    default:
      // A byte order mark here was reported when read.
      if (c != kBOM) Error(start, "illegal character " + base::FormatRuneU(static_cast<char32_t>(c)));
      t->tok = Token::Illegal;
      t->lit = src_.substr(start, pos_ - start);
      return;  // insert_semi_ unchanged
  }
  insert_semi_ = insert;
}

}  // namespace quarn::gofmt
