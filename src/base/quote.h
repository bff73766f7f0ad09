// Go's string and character literals: quoting as strconv.Quote does,
// unquoting of interpreted, raw and character literals, and the "%#U" form
// of a character.
#pragma once

#include <string>
#include <string_view>

namespace quarn::base {

// A double-quoted Go literal of `s`: printable characters as they are
// (only ASCII ones when `ascii_only`), the usual backslash escapes, \xNN for
// an invalid byte, \uNNNN or \UNNNNNNNN for other characters.
void AppendQuote(std::string& out, std::string_view s, bool ascii_only = false);
std::string Quote(std::string_view s);
// A single-quoted Go literal of `r`; a surrogate or a value beyond U+10FFFF
// as U+FFFD.
void AppendQuoteRune(std::string& out, char32_t r, bool ascii_only = false);
std::string QuoteRune(char32_t r);
// Whether `s` can be written as a raw literal on one line: valid UTF-8, no
// back quote, no byte order mark and no control character but tab.
bool CanBackquote(std::string_view s);

// Decodes the first character or escape of `s` (a literal's body, quotes
// removed) for a literal delimited by `quote` ('"' or '\''); advances `s`.
// `multibyte` tells that `value` is a character to encode as UTF-8 rather
// than one byte (\x and octal escapes give bytes). False on bad syntax,
// including an unescaped `quote` or the other quote escaped.
bool UnquoteChar(std::string_view& s, char quote, char32_t& value, bool& multibyte);
// The value of a Go string or character literal with its quotes: "...",
// `...` (carriage returns dropped) or '.' (exactly one character). An
// invalid byte inside an interpreted literal becomes U+FFFD. False on bad
// syntax; `out` is then unspecified.
bool Unquote(std::string_view quoted, std::string& out);

// "U+0041", and with `with_char` " 'A'" after it when the character is
// printable (the "%#U" form).
std::string FormatRuneU(char32_t r, bool with_char = true);

}  // namespace quarn::base
