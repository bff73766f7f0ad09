// Internal text helpers: UTF-8 as Go decodes it, printability, float digits.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quarn::value::text {

inline constexpr char32_t kRuneError = 0xFFFD;

struct Rune {
  char32_t r;   // kRuneError for an invalid byte
  size_t size;  // 1 for an invalid byte
};

// Decodes the character at s[0] (s non-empty) with Go's rules.
Rune Decode(std::string_view s);
void AppendRune(std::string& out, char32_t r);
size_t RuneCount(std::string_view s);
bool ValidUtf8(std::string_view s);

// unicode.IsPrint / unicode.IsGraphic-like test used by quoting.
bool IsPrint(char32_t r);

// Decimal digits of a float: value = 0.<digits> * 10^dp; digits without
// trailing zeros (except "0" for zero).
struct Decimal {
  std::string digits;
  int dp = 0;
  bool neg = false;
};
// Shortest digits that read back to the same value of the given size.
Decimal Shortest(double v, int bit_size);
// Correctly rounded to `n` (>= 1) significant digits.
Decimal Significant(double v, int n);

// strconv.FormatFloat.
void AppendFloat(std::string& out, double v, char fmt, int prec, int bit_size);

}  // namespace quarn::value::text
