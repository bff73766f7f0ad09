// Internal float digits and formatting (strconv.FormatFloat).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quarn::value::text {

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
