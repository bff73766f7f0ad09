// Lexer: splits a template into text and the tokens of its actions.
#include "tmpl/lex.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>

#include "base/quote.h"
#include "base/unicode.h"
#include "base/utf8.h"
#include "value/value.h"

namespace quarn::tmpl {

namespace {

constexpr std::string_view kLeft = "{{";
constexpr std::string_view kRight = "}}";

// Line breaks are left out on purpose: LexInsideAction treats '\r' and '\n' as an unclosed action,
// so outside raw strings an action has to stay on one line.
bool IsSpaceInAction(uint32_t r) { return r == ' ' || r == '\t'; }
bool IsTrimSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

[[gnu::noinline]] bool IsLetterOrDigitSlow(uint32_t r) { return base::IsLetter(r) || base::IsDigit(r); }

// ASCII letters, digits and the underscore.
constexpr auto kWordByte = [] {
  // ScanWord indexes this table with bytes below 0x80. A larger index would read past the 128
  // entries, so non-ASCII input has to be decoded first.
  std::array<bool, 128> t{};
  for (int c = 0; c < 128; ++c)
    t[static_cast<size_t>(c)] = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  return t;
}();

inline bool IsLetterOrDigit(uint32_t r) {
  if (r < 0x80) {
    return (r >= 'a' && r <= 'z') || (r >= 'A' && r <= 'Z') || (r >= '0' && r <= '9') || r == '_';
  }
  return IsLetterOrDigitSlow(r);
}

// Lies above the last Unicode code point, 0x10FFFF, so it cannot be mistaken for a character of
// the template.
constexpr uint32_t kEOF = 0xFFFFFFFFu;
// Grow moves tokens with memcpy and TokenList frees its buffer without running destructors; both
// need a trivially copyable Token.
static_assert(std::is_trivially_copyable_v<Token>);

}  // namespace

// Named outside the unnamed namespace: TokenList lets it fill its buffer.
class Lexer {
 public:
  // Reserves one token per four bytes of input plus eight, so 400 bytes give room for 108 tokens.
  // The eight keeps cap_ above zero for empty input; Grow doubles cap_ and could not enlarge a
  // capacity of zero.
  explicit Lexer(std::string_view in) : in_(in), cap_(in.size() / 4 + 8) { out_.data_.reset(Allocate(cap_)); }

  // Meant to be called once, since it moves the tokens and the message out of the object. The
  // tokens hold views into the input, so the input has to outlive the returned list.
  TokenList Run(std::string* error) {
    LexText();
    *error = std::move(error_);
    return std::move(out_);
  }

 private:
  // Borrowed, not copied.
  std::string_view in_;
  // The next unread byte. The bytes from start_ up to pos_ form the pending token, which Emit
  // turns into a Token and Ignore drops.
  size_t pos_ = 0;
  size_t start_ = 0;
  // Parentheses still open in the current action. LexLeftDelim resets it, so a count cannot carry
  // over into the next action.
  int parenDepth_ = 0;
  // The tokens so far: out_.size_ of cap_ (Token is trivially copyable, so
  // the buffer is raw memory that pushes write into).
  static Token* Allocate(size_t n) { return static_cast<Token*>(::operator new(n * sizeof(Token))); }
  size_t cap_;
  TokenList out_;
  std::string error_;
  bool failed_ = false;

  // Decodes the character at pos_ without moving. At the end of input the size is 0, which is why
  // Next can be called there again and again without running past the input.
  uint32_t Peek(size_t* size = nullptr) const {
    if (pos_ >= in_.size()) {
      if (size) *size = 0;
      return kEOF;
    }
    auto b = static_cast<unsigned char>(in_[pos_]);
    if (b < 0x80) {
      if (size) *size = 1;
      return b;
    }
    base::DecodedRune d = base::DecodeRuneSlow(in_.substr(pos_));
    if (size) *size = d.size;
    return d.r;
  }
  uint32_t Next() {
    size_t sz;
    uint32_t r = Peek(&sz);
    pos_ += sz;
    return r;
  }
  // Moves pos_ forward over raw bytes.
  void Skip(size_t n) { pos_ += n; }
  void Ignore() { start_ = pos_; }
  void Push(const Token& t) {
    // Checked before the write, so the slot at out_.size_ exists when the token is constructed in
    // it.
    if (out_.size_ == cap_) [[unlikely]]
      Grow();
    new (out_.data_.get() + out_.size_++) Token(t);
  }
  [[gnu::noinline]] void Grow() {
    Token* bigger = Allocate(cap_ * 2);
    // The copy has to come before reset, which frees the old buffer.
    std::memcpy(static_cast<void*>(bigger), out_.data_.get(), out_.size_ * sizeof(Token));
    out_.data_.reset(bigger);
    cap_ *= 2;
  }
  // Ends the pending token at pos_ and starts the next one there. With nothing pending it yields a
  // token with empty text, as LexText does for EOF_.
  [[gnu::always_inline]] void Emit(Tok k) {
    Push(Token{k, static_cast<uint32_t>(start_), std::string_view(in_.data() + start_, pos_ - start_)});
    Ignore();
  }
  // The token itself carries no text; the message leaves through Run. Callers return false right
  // after this, which makes the Error token the last one in the list.
  void Error(std::string msg) {
    Push(Token{Tok::Error, static_cast<uint32_t>(start_), {}});
    error_ = std::move(msg);
    failed_ = true;
  }
  // Compares single bytes, so the set must be ASCII.
  bool Accept(std::string_view set) {
    if (pos_ < in_.size() && set.find(in_[pos_]) != std::string_view::npos) {
      ++pos_;
      return true;
    }
    return false;
  }
  void AcceptRun(std::string_view set) {
    while (Accept(set)) {
    }
  }
  // The test of at against the size comes first because the unsigned subtraction would wrap if at
  // lay past the end.
  bool StartsWith(size_t at, std::string_view s) const {
    return at <= in_.size() && in_.size() - at >= s.size() && std::memcmp(in_.data() + at, s.data(), s.size()) == 0;
  }

  // " -}}" or "}}" at pos_: returns 0 if none, else the length of the marker
  // and sets *trim.
  size_t AtRightDelim(bool* trim) const {
    size_t left = in_.size() - pos_;
    const char* p = in_.data() + pos_;
    if (left >= 2 && p[0] == '}' && p[1] == '}') {
      *trim = false;
      return kRight.size();
    }
    // The trim form needs a blank directly before the dash. Its length of 4 covers the marker and
    // the delimiter together; LexComment skips all of it, while LexInsideAction skips the two
    // halves separately.
    if (left >= 4 && p[0] == ' ' && p[1] == '-' && p[2] == '}' && p[3] == '}') {
      *trim = true;
      return 2 + kRight.size();
    }
    return 0;
  }

  // Moves over letters and digits; returns the character that ends the
  // run (kEOF at the end).
  uint32_t ScanWord() {
    // The character that ends the run is returned but not consumed, so callers can test it with
    // AtTerminator and name it in an error. ASCII bytes go through the table and skip decoding.
    for (;;) {
      if (pos_ >= in_.size()) return kEOF;
      auto c = static_cast<unsigned char>(in_[pos_]);
      if (c < 0x80) {
        if (!kWordByte[c]) return c;
        ++pos_;
        continue;
      }
      base::DecodedRune d = base::DecodeRuneSlow(in_.substr(pos_));
      if (!IsLetterOrDigitSlow(d.r)) return d.r;
      pos_ += d.size;
    }
  }

  // Alternates between plain text and actions. Each round emits the text before the next "{{" and
  // then lets LexLeftDelim consume the whole action or comment; a false result means an Error
  // token already ends the list.
  void LexText() {
    while (!failed_) {
      size_t at = in_.find(kLeft, pos_);
      if (at == std::string_view::npos) {
        Skip(in_.size() - pos_);
        if (pos_ > start_) Emit(Tok::Text);
        Emit(Tok::EOF_);
        return;
      }
      // The dash needs a blank after it: "{{- 3}}" trims, while "{{-3}}" is the number -3. For "a
      // {{- b}}" the delimiter is at 3, textEnd walks back from 3 to 1, and the text token is "a".
      bool trim = StartsWith(at + kLeft.size(), "- ");
      size_t textEnd = at;
      if (trim)
        while (textEnd > start_ && IsTrimSpace(in_[textEnd - 1])) --textEnd;
      Skip(textEnd - pos_);
      if (pos_ > start_) Emit(Tok::Text);
      // Passes over the trimmed blanks, so that the next token starts exactly at "{{".
      Skip(at - pos_);
      Ignore();
      if (!LexLeftDelim(trim)) return;
    }
  }

  // At "{{". Returns false when lexing has ended.
  bool LexLeftDelim(bool trim) {
    Skip(kLeft.size());
    size_t after = trim ? 2 : 0;
    if (StartsWith(pos_ + after, "/*")) {
      Skip(after);
      Ignore();
      return LexComment();
    }
    // Emitted before the marker is skipped, so the token text is "{{" with or without trimming.
    Emit(Tok::LeftDelim);
    Skip(after);
    Ignore();
    parenDepth_ = 0;
    return LexInsideAction();
  }

  bool LexComment() {
    size_t end = in_.find("*/", pos_ + 2);
    if (end == std::string_view::npos) {
      Error("unclosed comment");
      return false;
    }
    Skip(end + 2 - pos_);
    bool trim;
    size_t n = AtRightDelim(&trim);
    if (n == 0) {
      Error("comment ends before closing delimiter");
      return false;
    }
    Skip(n);
    Ignore();
    if (trim) SkipLeadingSpace();
    return true;
  }

  void SkipLeadingSpace() {
    size_t n = 0;
    while (pos_ + n < in_.size() && IsTrimSpace(in_[pos_ + n])) ++n;
    Skip(n);
    Ignore();
  }

  // Tells whether the character at pos_ may follow a word, without consuming it. '=' is not in the
  // set, so "$x:=1" is accepted but "$x=1" is a bad character and needs a blank before the sign.
  bool AtTerminator() const {
    uint32_t r = Peek();
    switch (r) {
      case ' ':
      case '\t':
      case '\r':
      case '\n':
      case kEOF:
      case '.':
      case ',':
      case '|':
      case ':':
      case ')':
      case '(':
        return true;
    }
    return r == static_cast<unsigned char>(kRight[0]);
  }

  bool LexInsideAction() {
    for (;;) {
      if (failed_) return false;
      bool trim;
      // Tested before reading a character, because " -}}" would otherwise be taken as a blank
      // followed by a number.
      if (size_t n = AtRightDelim(&trim); n != 0) {
        if (parenDepth_ != 0) {
          Error("unclosed left paren");
          return false;
        }
        // Drops the " -" first, so the RightDelim token holds just "}}".
        if (trim) {
          Skip(2);
          Ignore();
        }
        Skip(kRight.size());
        Emit(Tok::RightDelim);
        if (trim) SkipLeadingSpace();
        return true;
      }
      uint32_t r = Next();
      if (r == kEOF || r == '\r' || r == '\n') {
        Error("unclosed action");
        return false;
      }
      if (IsSpaceInAction(r)) {
        // A run of blanks; the blank of a trim-marked right delimiter ends it.
        for (;;) {
          // In "x   -}}" the run takes two blanks and leaves the third, which belongs to " -}}"
          // and is matched at the top of the outer loop.
          if (StartsWith(pos_, " -") && StartsWith(pos_ + 2, kRight)) break;
          uint32_t c = Peek();
          if (!IsSpaceInAction(c)) break;
          Next();
        }
        Emit(Tok::Space);
        continue;
      }
      switch (r) {
        case '=':
          Emit(Tok::Assign);
          continue;
        case ':':
          if (Peek() != '=') {
            Error("expected :=");
            return false;
          }
          Next();
          Emit(Tok::Declare);
          continue;
        case '|':
          Emit(Tok::Pipe);
          continue;
        case '"':
          if (!LexQuote('"', "unterminated quoted string")) return false;
          Emit(Tok::String);
          continue;
        case '\'':
          if (!LexQuote('\'', "unterminated character constant")) return false;
          Emit(Tok::CharConstant);
          continue;
        case '`': {
          // pos_ is already behind the opening backquote. Raw strings have no escapes and may span
          // lines, so the next backquote ends them.
          size_t end = in_.find('`', pos_);
          if (end == std::string_view::npos) {
            Error("unterminated raw quoted string");
            return false;
          }
          Skip(end + 1 - pos_);
          Emit(Tok::RawString);
          continue;
        }
        case '$':
          if (!LexFieldOrVariable(Tok::Variable)) return false;
          continue;
        case '.':
          // A dot before a digit starts a number such as ".5"; the dot is given back so that
          // ScanNumber sees all of it.
          if (pos_ >= in_.size() || in_[pos_] < '0' || in_[pos_] > '9') {
            if (!LexFieldOrVariable(Tok::Field)) return false;
            continue;
          }
          --pos_;
          if (!LexNumber()) return false;
          continue;
        case '(':
          Emit(Tok::LeftParen);
          ++parenDepth_;
          continue;
        case ')':
          // Failing as soon as the count drops below zero catches ")(" too, which a check for
          // balance at the end of the action would miss.
          if (--parenDepth_ < 0) {
            Error("unexpected right paren " + base::FormatRuneU(r));
            return false;
          }
          Emit(Tok::RightParen);
          continue;
        default:
          break;
      }
      // A sign starts a number here, as there are no arithmetic operators. A lone "-" still
      // becomes a Number token, and ParseNumber rejects it. Stepping back one byte is right
      // because all these characters are ASCII.
      if (r == '+' || r == '-' || (r >= '0' && r <= '9')) {
        --pos_;
        if (!LexNumber()) return false;
        continue;
      }
      if (IsLetterOrDigit(r)) {
        if (!LexIdentifier()) return false;
        continue;
      }
      if (r < 0x80 && r >= 0x20 && r < 0x7f) {
        Emit(Tok::Char);
        continue;
      }
      Error("unrecognized character in action: " + base::FormatRuneU(r));
      return false;
    }
  }

  // Starts behind the opening quote. A backslash takes the next character with it, so an escaped
  // quote does not end the literal, but a line break or the end of input fails even after a
  // backslash. Whether the escape is valid is decided by the parser.
  bool LexQuote(char q, const char* unterminated) {
    for (;;) {
      uint32_t r = Next();
      if (r == '\\') {
        r = Next();
        if (r != kEOF && r != '\n') continue;
      }
      if (r == kEOF || r == '\n') {
        Error(unterminated);
        return false;
      }
      if (r == static_cast<uint32_t>(q)) return true;
    }
  }

  // The leading '.' or '$' has been consumed. Since a dot ends a word, ".A.B" becomes the two
  // Field tokens ".A" and ".B", which the parser's Operand joins again.
  bool LexFieldOrVariable(Tok kind) {
    if (AtTerminator()) {
      Emit(kind == Tok::Variable ? Tok::Variable : Tok::Dot);
      return true;
    }
    uint32_t r = ScanWord();
    if (!AtTerminator()) {
      Error("bad character " + base::FormatRuneU(r));
      return false;
    }
    Emit(kind);
    return true;
  }

  bool LexIdentifier() {
    uint32_t r = ScanWord();
    if (!AtTerminator()) {
      Error("bad character " + base::FormatRuneU(r));
      return false;
    }
    // start_ still marks the first letter, which LexInsideAction consumed, so the view covers the
    // whole word.
    std::string_view w = in_.substr(start_, pos_ - start_);
    static const struct {
      std::string_view word;
      Tok kind;
    } kKeywords[] = {{"block", Tok::Block}, {"define", Tok::Define}, {"else", Tok::Else},   {"end", Tok::End},
                     {"if", Tok::If},       {"nil", Tok::Nil},       {"range", Tok::Range}, {"template", Tok::Template},
                     {"with", Tok::With}};
    for (const auto& k : kKeywords) {
      if (k.word == w) {
        Emit(k.kind);
        return true;
      }
    }
    Emit(w == "true" || w == "false" ? Tok::Bool : Tok::Identifier);
    return true;
  }

  // One number, without a following part of a complex constant.
  bool ScanNumber() {
    Accept("+-");
    // Accepts more than is valid: "0x" and "1__2" pass here and are refused by ParseNumber.
    std::string_view digits = "0123456789_";
    bool hex = false, dec = true;
    if (Accept("0")) {
      if (Accept("xX")) {
        digits = "0123456789abcdefABCDEF_";
        hex = true;
        dec = false;
      } else if (Accept("oO")) {
        digits = "01234567_";
        dec = false;
      } else if (Accept("bB")) {
        digits = "01_";
        dec = false;
      }
    }
    AcceptRun(digits);
    if (Accept(".")) AcceptRun(digits);
    // Guarded by dec because 'e' is a digit in hexadecimal; there the exponent letter is 'p'.
    if (dec && Accept("eE")) {
      Accept("+-");
      AcceptRun("0123456789_");
    }
    if (hex && Accept("pP")) {
      Accept("+-");
      AcceptRun("0123456789_");
    }
    Accept("i");
    size_t sz;
    uint32_t r = Peek(&sz);
    if (r != kEOF && IsLetterOrDigit(r)) {
      // Consumes the offending character so that the message shows it: "3k" is reported as a
      // whole.
      pos_ += sz;
      return false;
    }
    return true;
  }

  bool LexNumber() {
    if (!ScanNumber()) {
      Error("bad number syntax: " + base::Quote(in_.substr(start_, pos_ - start_)));
      return false;
    }
    // A sign directly after a number makes it a complex constant. In "1+2i" the first scan stops
    // at '+', the second reads "+2i", and the final 'i' is required, so "1+2" is an error.
    if (pos_ < in_.size() && (in_[pos_] == '+' || in_[pos_] == '-')) {
      if (!ScanNumber() || in_[pos_ - 1] != 'i') {
        Error("bad number syntax: " + base::Quote(in_.substr(start_, pos_ - start_)));
        return false;
      }
      Emit(Tok::Complex);
      return true;
    }
    Emit(Tok::Number);
    return true;
  }
};

std::string TokenString(const Token& t) {
  switch (t.kind) {
    case Tok::EOF_:
      return "EOF";
    case Tok::Error:
      return "error";
    case Tok::Block:
    case Tok::Define:
    case Tok::Dot:
    case Tok::Else:
    case Tok::End:
    case Tok::If:
    case Tok::Nil:
    case Tok::Range:
    case Tok::Template:
    case Tok::With:
      return "<" + std::string(t.text) + ">";
    default:
      break;
  }
  // At most ten characters, then "...".
  size_t n = 0, i = 0;
  // Counts characters, not bytes, so the cut cannot split a multibyte sequence. "identifier12" is
  // shown as its first ten letters, quoted, followed by the dots.
  while (i < t.text.size() && n < 10) {
    i += base::DecodeRune(t.text.substr(i)).size;
    ++n;
  }
  if (i < t.text.size()) return base::Quote(t.text.substr(0, i)) + "...";
  return base::Quote(t.text);
}

bool IsIdentifierName(std::string_view s) {
  if (s.empty()) return false;
  for (size_t i = 0; i < s.size();) {
    base::DecodedRune d = base::DecodeRune(s.substr(i));
    if (base::IsInvalid(d)) return false;
    if (!IsLetterOrDigit(d.r)) return false;
    // Digits are refused in first place only; IsLetterOrDigit has let them through because they
    // are valid later on.
    if (i == 0 && base::IsDigit(d.r)) return false;
    i += d.size;
  }
  return true;
}

TokenList Lex(std::string_view text, std::string* error) { return Lexer(text).Run(error); }

}  // namespace quarn::tmpl
