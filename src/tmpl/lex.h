// Lexer of the template language (internal to quarn_tmpl and its tests).
#pragma once

#include <cstdint>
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

// Splits a whole template text into tokens, ending with EOF_ or Error (and
// then the message in *error).
std::vector<Token> Lex(std::string_view text, std::string* error);

// A letter or underscore, then letters, digits or underscores (Unicode).
bool IsIdentifierName(std::string_view s);

// The escapers of the html, js and urlquery built-ins.
std::string HTMLEscape(std::string_view s);
std::string JSEscape(std::string_view s);
std::string QueryEscape(std::string_view s);

}  // namespace quarn::tmpl
