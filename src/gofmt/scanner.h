// The Go scanner: splits source text into tokens, inserts semicolons at line
// ends as the language requires, and reports lexical errors.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "gofmt/ast.h"
#include "gofmt/token.h"

namespace quarn::gofmt {

struct ScanError {
  Pos pos = kNoPos;
  std::string message;
};

struct TokenInfo {
  Token tok = Token::Eof;
  Pos pos = 0;
  // Identifiers, literals and comments: their text (raw strings and comments
  // without carriage returns). Semicolons: ";" when written, "\n" when
  // inserted at a line end or at the end of the text. Illegal: the
  // offending character. Empty otherwise.
  std::string_view lit;
};

// A line directive ("//line file:line[:col]" at the start of a line, or
// "/*line file:line[:col]*/" anywhere): from `offset` on, positions are
// reported as `filename`, `line` and `column` (0: unknown), counting on
// from there.
struct LineDirective {
  Pos offset = 0;
  std::string_view filename;
  int line = 0;
  int column = 0;
};

class Scanner {
 public:
  // `arena` holds literal texts that differ from the source (carriage
  // returns removed); errors are appended to `errors`.
  Scanner(std::string_view src, Arena* arena, std::vector<ScanError>* errors);

  // Scans the next token. Comments are returned as Token::Comment.
  void Next(TokenInfo* t);

  // Byte offset of the next unread character.
  Pos offset() const { return static_cast<Pos>(pos_); }

  // The line directives met so far, by offset.
  const std::vector<LineDirective>& line_directives() const { return directives_; }

 private:
  // Reads the character at pos_ (decoding UTF-8, reporting NUL, invalid
  // encodings and misplaced byte order marks) into ch_/width_. ch_ is -1 at
  // the end of the text.
  void Read() {
    if (pos_ < src_.size()) {
      unsigned char c = static_cast<unsigned char>(src_[pos_]);
      if (c != 0 && c < 0x80) {
        ch_ = c;
        width_ = 1;
        return;
      }
    }
    ReadSlow();
  }
  void ReadSlow();  // the end, NUL and non-ASCII characters
  void Advance() {
    pos_ += width_;
    Read();
  }
  void Error(size_t pos, std::string msg);

  // When ch_ is a non-NUL ASCII character accepted by `plain`, skips it and
  // every such character after it, then reads the next character.
  template <class Pred>
  void SkipPlain(Pred plain) {
    if (ch_ <= 0 || ch_ >= 0x80 || !plain(static_cast<unsigned char>(ch_))) return;
    size_t i = pos_ + 1;
    while (i < src_.size()) {
      unsigned char c = static_cast<unsigned char>(src_[i]);
      if (c == 0 || c >= 0x80 || !plain(c)) break;
      ++i;
    }
    pos_ = i;
    Read();
  }

  void ScanIdentifier();
  Token ScanNumber(size_t start);
  void ScanDigits(int base, long* invalid, int* digsep);
  bool ScanEscape(char quote);
  void ScanRune(size_t start);
  void ScanString(size_t start);
  bool ScanRawString(size_t start);  // returns whether a '\r' was seen
  bool ScanComment(size_t start);    // returns whether a '\r' needs removal
  bool FindLineEnd();                // at "/": does a line end before the next token?
  // Checks a comment just scanned for a line directive; `next` is where
  // the directive takes effect, or -1 when the comment is unterminated.
  void CheckLineDirective(size_t start, std::string_view text, long next);
  void SkipWhitespace();
  [[gnu::noinline]] void NextSlow(TokenInfo* t);  // any token, from ch_

  std::string_view src_;
  Arena* arena_;
  std::vector<ScanError>* errors_;
  size_t pos_ = 0;  // offset of ch_
  int ch_ = -1;
  int width_ = 0;
  bool insert_semi_ = false;
  bool comment_closed_ = false;    // the last block comment had its "*/"
  size_t no_line_end_before_ = 0;  // FindLineEnd is false for comments before this
  std::vector<LineDirective> directives_;
};

// Unicode helpers shared with the parser.
bool IsGoLetter(int c);  // letters and '_'
bool IsGoDigit(int c);   // decimal digits (category Nd)

}  // namespace quarn::gofmt
