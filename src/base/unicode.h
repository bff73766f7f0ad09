// Unicode character classes with Go's meaning, and the one case-mapping
// rule of the program: the simple one-to-one mappings of UnicodeData (no
// special or full mappings, so "ß" has no upper case) and simple case
// folding. Values beyond U+10FFFF belong to no class and map to themselves.
#pragma once

#include <string>
#include <string_view>

namespace quarn::base {

bool IsUpper(char32_t r);   // Lu
bool IsLower(char32_t r);   // Ll
bool IsTitle(char32_t r);   // Lt
bool IsLetter(char32_t r);  // L
bool IsDigit(char32_t r);   // Nd
bool IsNumber(char32_t r);  // N
bool IsPunct(char32_t r);   // P
// Go's white space: \t \n \v \f \r, space, U+0085, U+00A0 and Zs/Zl/Zp.
bool IsSpace(char32_t r);
// Letters, marks, numbers, punctuation, symbols and the ASCII space.
bool IsPrint(char32_t r);
// IsPrint, and the other space separators (Zs) too.
bool IsGraphic(char32_t r);

char32_t ToUpper(char32_t r);
char32_t ToLower(char32_t r);
char32_t ToTitle(char32_t r);

// The representative of r's simple case-folding class: two characters fold
// to the same value exactly when Go's unicode.SimpleFold orbit joins them
// ("K", "k" and the Kelvin sign; "s", "S" and the long s; not "ı" and "i").
char32_t FoldRune(char32_t r);

// Whole-string simple mappings; an invalid byte becomes U+FFFD.
std::string UpperString(std::string_view s);
std::string LowerString(std::string_view s);

// Equality under simple case folding, character by character (an invalid
// byte reads as U+FFFD), as Go's strings.EqualFold.
bool EqualFold(std::string_view a, std::string_view b);

}  // namespace quarn::base
