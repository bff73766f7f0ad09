// Lexer of the template language (internal to quarn_tmpl and its tests).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

namespace quarn::tmpl {

enum class Tok : uint8_t {
  Error,  // the message is returned beside the tokens
  EOF_,
  Text,
  LeftDelim,
  RightDelim,
  Space,
  Bool,
  CharConstant,
  Complex,
  Number,
  String,
  RawString,
  Char,      // any other printable ASCII character
  Field,     // ".Name"
  Variable,  // "$name" or "$"
  Identifier,
  Assign,   // "="
  Declare,  // ":="
  Pipe,     // "|"
  LeftParen,
  RightParen,
  // keywords
  Block,
  Define,
  Dot,
  Else,
  End,
  If,
  Nil,
  Range,
  Template,
  With,
};

struct Token {
  Tok kind;
  uint32_t pos;           // byte offset in the template text
  std::string_view text;  // view into the template text
};

// How a token is named in parse errors: EOF, "<kw>" for keywords, %q of
// the text (truncated to ten characters) otherwise.
std::string TokenString(const Token& t);

class Lexer;

// The tokens of one text, in one buffer.
class TokenList {
 public:
  TokenList() = default;
  const Token* begin() const { return data_.get(); }
  const Token* end() const { return data_.get() + size_; }
  size_t size() const { return size_; }
  const Token& operator[](size_t i) const { return data_.get()[i]; }

 private:
  friend class Lexer;
  struct Free {
    void operator()(Token* p) const { ::operator delete(p); }
  };
  std::unique_ptr<Token, Free> data_;  // raw memory: Token is trivially copyable
  size_t size_ = 0;
};

// Splits a whole template text into tokens, ending with EOF_ or Error (and
// then the message in *error).
TokenList Lex(std::string_view text, std::string* error);

// A letter or underscore, then letters, digits or underscores (Unicode).
bool IsIdentifierName(std::string_view s);

// The escapers of the html, js and urlquery built-ins.
std::string HTMLEscape(std::string_view s);
std::string JSEscape(std::string_view s);
std::string QueryEscape(std::string_view s);

}  // namespace quarn::tmpl
