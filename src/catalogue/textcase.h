// Character classes and the case conversions shared by the catalogue and the
// plug-in's own helpers (camel conversion, connector conversion, first-letter
// rules). Everything works on UTF-8 text the way Go strings do: an invalid
// byte decodes as U+FFFD with width 1.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quarn::catalogue {

inline constexpr char32_t kRuneError = 0xFFFD;

struct Rune {
  char32_t r;         // the character, kRuneError for an invalid byte
  std::size_t size;   // bytes consumed (1 for an invalid byte, 0 at the end)
};

// Decodes the character at the start of `s` (Go's rules: no overlong forms,
// no surrogates, nothing above U+10FFFF).
Rune DecodeRune(std::string_view s);
void AppendRune(std::string& out, char32_t r);

// Maps every character of `s` (an invalid byte as U+FFFD) through `f`.
template <class F>
std::string MapRunes(std::string_view s, F f) {
  std::string out;
  out.reserve(s.size());
  while (!s.empty()) {
    Rune d = DecodeRune(s);
    AppendRune(out, f(d.r));
    s.remove_prefix(d.size);
  }
  return out;
}

// Unicode properties with Go's meaning.
bool IsSpace(char32_t r);
bool IsUpper(char32_t r);
bool IsLower(char32_t r);
bool IsLetter(char32_t r);
bool IsNumber(char32_t r);
bool IsDigit(char32_t r);
bool IsPunct(char32_t r);
bool IsTitle(char32_t r);
char32_t ToUpper(char32_t r);
char32_t ToLower(char32_t r);
char32_t ToTitle(char32_t r);

// "-", "_" or white space.
bool IsConnector(char32_t r);

// Whole-string simple case mappings; invalid bytes become U+FFFD.
std::string UpperString(std::string_view s);
std::string LowerString(std::string_view s);

// Camel conversion: "some_words" -> "SomeWords", "HTTPServer" -> "Httpserver".
std::string CamelConvert(std::string_view s);

// Connector conversion with connector `k` ('_' for snake case, '-' for kebab
// case): "HTTPServer" -> "http_server", "Bld4Floor3rd" -> "bld4_floor_3rd".
std::string ConnectorConvert(std::string_view s, char32_t k);

// The first character lowered when it is an upper-case letter; otherwise the
// string unchanged.
std::string LowerFirstLetter(std::string_view s);

// The first byte upper- or lower-cased as a one-byte string: ASCII letters
// change case; a byte that starts a multi-byte character is, alone, invalid
// and becomes U+FFFD followed by the rest of the string. Empty stays empty.
std::string UpperFirstByte(std::string_view s);
std::string LowerFirstByte(std::string_view s);

// Every non-overlapping `old` replaced by `repl`, left to right; an empty
// `old` inserts `repl` before every UTF-8 character and at the end.
std::string ReplaceAll(std::string_view s, std::string_view old, std::string_view repl);

// Removes from both ends every character that occurs in cutset.
std::string TrimCutset(std::string_view cutset, std::string_view s);

}  // namespace quarn::catalogue
