// Integer arithmetic and conversions over the catalogue's integer and
// floating conversions; integers wrap on overflow as Go's int64 does.
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "catalogue/families.h"

namespace quarn::catalogue {

using value::Value;
using value::Variadic;

namespace {

// Arguments are converted to int64 or double first, and small helpers then do the arithmetic.
// Integer sums, differences and products pass through unsigned types, where overflow wraps instead
// of being undefined. Unreadable text gives 0 in the parsing helpers, while a zero divisor or an
// empty random range throws Abort. UntilStep and Seq build number ranges, the first without its
// end and the second with it.
int64_t Wrap(uint64_t u) { return static_cast<int64_t>(u); }
// The largest int64 plus 1 comes out as the smallest.
int64_t Add(int64_t a, int64_t b) { return Wrap(static_cast<uint64_t>(a) + static_cast<uint64_t>(b)); }
int64_t Sub(int64_t a, int64_t b) { return Wrap(static_cast<uint64_t>(a) - static_cast<uint64_t>(b)); }
int64_t Mul(int64_t a, int64_t b) { return Wrap(static_cast<uint64_t>(a) * static_cast<uint64_t>(b)); }

constexpr const char* kDivideByZero = "runtime error: integer divide by zero";

int64_t Div(int64_t a, int64_t b) {
  if (b == 0) throw value::Abort(kDivideByZero);
  // The smallest int64 divided by -1 does not fit and is undefined in C++; subtracting from zero
  // wraps back to the same number.
  if (b == -1) return Sub(0, a);
  return a / b;
}

int64_t Mod(int64_t a, int64_t b) {
  if (b == 0) throw value::Abort(kDivideByZero);
  // The remainder by -1 is 0 for every number, but computing it for the smallest int64 is
  // undefined.
  if (b == -1) return 0;
  return a % b;
}

// Decimal parse as strconv.Atoi: optional sign, decimal digits only.
int64_t Atoi(std::string_view s) {
  std::string_view d = s;
  bool neg = false;
  if (!d.empty() && (d[0] == '+' || d[0] == '-')) {
    neg = d[0] == '-';
    d.remove_prefix(1);
  }
  // Empty text and a lone sign both give 0.
  if (d.empty()) return 0;
  uint64_t v = 0;
  for (char c : d) {
    if (c < '0' || c > '9') return 0;
    uint64_t next = v * 10 + static_cast<uint64_t>(c - '0');
    // The first test catches a `next` that has wrapped, before its value counts. A negative number
    // may go one further, to 9223372036854775808.
    if (v > (UINT64_MAX - 9) / 10 || next > static_cast<uint64_t>(INT64_MAX) + (neg ? 1 : 0)) return 0;
    v = next;
  }
  // For that largest magnitude, 0 - v is the same bit pattern, which Wrap turns into the smallest
  // int64.
  return neg ? Wrap(0 - v) : static_cast<int64_t>(v);
}

// The default format read as an octal number (strconv.ParseInt base 8).
int64_t OctalOf(const Value& v) {
  // Works on the printed form, so a value that prints as 755 gives 7*64 + 5*8 + 5 = 493.
  std::string s = value::FormatDefault(v);
  std::string_view d = s;
  bool neg = false;
  if (!d.empty() && (d[0] == '+' || d[0] == '-')) {
    neg = d[0] == '-';
    d.remove_prefix(1);
  }
  if (d.empty()) return 0;
  uint64_t x = 0;
  for (char c : d) {
    if (c < '0' || c > '7') return 0;
    // Keeps the next step within 64 unsigned bits; the exact signed limit is tested after the
    // loop.
    if (x > (static_cast<uint64_t>(INT64_MAX) + 1) / 8) return 0;
    x = x * 8 + static_cast<uint64_t>(c - '0');
  }
  if (x > static_cast<uint64_t>(INT64_MAX) + (neg ? 1 : 0)) return 0;
  return neg ? Wrap(0 - x) : static_cast<int64_t>(x);
}

// Counts from start up to but not including stop: 0, 10, 3 gives 0, 3, 6, 9. A zero step, or one
// pointing away from stop, gives an empty list.
std::vector<Int> UntilStep(Int start, Int stop, Int step) {
  std::vector<Int> out;
  if (step == 0) return out;
  if (step > 0) {
    if (stop < start) return out;
    for (Int i = start; i < stop; i += step) {
      out.push_back(i);
      // Leaves before i + step would overflow, which is undefined for signed numbers.
      if (i > std::numeric_limits<Int>::max() - step) break;
    }
  } else {
    if (stop > start) return out;
    for (Int i = start; i > stop; i += step) {
      out.push_back(i);
      if (i < std::numeric_limits<Int>::min() - step) break;
    }
  }
  return out;
}

std::string Seq(const std::vector<Int>& p) {
  Int start = 1, end = 0, step = 1;
  // One number is the end, two are start and end, and three are start, step and end, with the step
  // in the middle.
  switch (p.size()) {
    case 1:
      end = p[0];
      // The start is 1, so 3 gives "1 2 3" and -1 counts down as "1 0 -1".
      if (end < 1) step = -1;
      break;
    case 2:
      start = p[0];
      end = p[1];
      step = start <= end ? 1 : -1;
      break;
    case 3:
      start = p[0];
      step = p[1];
      end = p[2];
      // A step pointing away from the end, or a zero step, gives empty text. Otherwise 1, 2, 6
      // gives "1 3 5".
      if (end < start && step > 0) return {};
      if (end > start && step < 0) return {};
      if (step == 0) return {};
      break;
    default:
      return {};
  }
  std::string out;
  auto put = [&](Int v) {
    if (!out.empty()) out += ' ';
    out += std::to_string(v);
  };
  if (step > 0) {
    for (Int v = start; v <= end; v += step) {
      put(v);
      // The end is included, so with the largest integer as end the loop condition could never
      // turn false.
      if (v > std::numeric_limits<Int>::max() - step) break;
    }
  } else {
    for (Int v = start; v >= end; v += step) {
      put(v);
      if (v < std::numeric_limits<Int>::min() - step) break;
    }
  }
  return out;
}

// math.Max and math.Min: NaN wins; +0 beats -0 for Max and loses for Min.
double GoMax(double a, double b) {
  if (std::isnan(a) || std::isnan(b)) return std::numeric_limits<double>::quiet_NaN();
  // Both zeros compare equal, so only the sign bit can tell them apart.
  if (a == 0 && b == 0) return std::signbit(a) ? b : a;
  return a > b ? a : b;
}

double GoMin(double a, double b) {
  if (std::isnan(a) || std::isnan(b)) return std::numeric_limits<double>::quiet_NaN();
  if (a == 0 && b == 0) return std::signbit(a) ? a : b;
  return a < b ? a : b;
}

}  // namespace

void AddMath(Table& m) {
  using value::Int64;
  Def(m, "add", [](Variadic<Value> xs) -> Int64 {
    // Starting from zero makes "add" without arguments return 0.
    int64_t sum = 0;
    for (const Value& x : xs) sum = Add(sum, value::ToInt64(x));
    return sum;
  });
  Def(m, "add1", [](const Value& x) -> Int64 { return Add(value::ToInt64(x), 1); });
  Def(m, "sub", [](const Value& a, const Value& b) -> Int64 { return Sub(value::ToInt64(a), value::ToInt64(b)); });
  Def(m, "mul", [](const Value& a, Variadic<Value> xs) -> Int64 {
    int64_t p = value::ToInt64(a);
    for (const Value& x : xs) p = Mul(p, value::ToInt64(x));
    return p;
  });
  Def(m, "div", [](const Value& a, const Value& b) -> Int64 { return Div(value::ToInt64(a), value::ToInt64(b)); });
  Def(m, "mod", [](const Value& a, const Value& b) -> Int64 { return Mod(value::ToInt64(a), value::ToInt64(b)); });
  auto max = [](const Value& a, Variadic<Value> xs) -> Int64 {
    int64_t best = value::ToInt64(a);
    for (const Value& x : xs) best = std::max(best, value::ToInt64(x));
    return best;
  };
  Def(m, "max", max);
  Def(m, "biggest", max);
  Def(m, "min", [](const Value& a, Variadic<Value> xs) -> Int64 {
    int64_t best = value::ToInt64(a);
    for (const Value& x : xs) best = std::min(best, value::ToInt64(x));
    return best;
  });
  // A negative n counts down: -3 gives 0, -1, -2.
  Def(m, "until", [](Int n) { return UntilStep(0, n, n < 0 ? -1 : 1); });
  Def(m, "untilStep", [](Int start, Int stop, Int step) { return UntilStep(start, stop, step); });
  Def(m, "seq", [](Variadic<Int> p) { return Seq(p.items); });
  Def(m, "randInt", [](Int lo, Int hi) {
    // Must come first: with hi above lo, hi - 1 cannot overflow and the range below holds at least
    // one number.
    if (hi <= lo) throw value::Abort("invalid argument to Intn");
    // One engine per thread, seeded once: no lock, and no shared state.
    static thread_local std::mt19937_64 rng{std::random_device{}()};
    std::uniform_int_distribution<Int> dist(lo, hi - 1);
    return dist(rng);
  });

  Def(m, "atoi", [](std::string_view s) { return static_cast<Int>(Atoi(s)); });
  Def(m, "int", [](const Value& v) { return static_cast<Int>(value::ToInt64(v)); });
  Def(m, "int64", [](const Value& v) -> Int64 { return value::ToInt64(v); });
  Def(m, "float64", [](const Value& v) { return value::ToFloat64(v); });
  Def(m, "toDecimal", [](const Value& v) -> Int64 { return OctalOf(v); });

  // The required first argument goes in first, so the callers can read v[0] without a check.
  auto floats = [](const Value& a, const Variadic<Value>& xs) {
    std::vector<double> out{value::ToFloat64(a)};
    for (const Value& x : xs) out.push_back(value::ToFloat64(x));
    return out;
  };
  Def(m, "maxf", [floats](const Value& a, Variadic<Value> xs) {
    std::vector<double> v = floats(a, xs);
    double best = v[0];
    for (double x : v) best = GoMax(best, x);
    return best;
  });
  Def(m, "minf", [floats](const Value& a, Variadic<Value> xs) {
    std::vector<double> v = floats(a, xs);
    double best = v[0];
    for (double x : v) best = GoMin(best, x);
    return best;
  });
  Def(m, "floor", [](const Value& a) { return std::floor(value::ToFloat64(a)); });
  Def(m, "ceil", [](const Value& a) { return std::ceil(value::ToFloat64(a)); });
  // Shifts the wanted digits above the decimal point, rounds there and shifts back: 3.14159 to 2
  // places becomes 314.159, its fraction is below 0.5, and 314 / 100 gives 3.14. Negative places
  // round to tens, hundreds and so on.
  Def(m, "round", [](const Value& a, Int places, Variadic<double> threshold) {
    double on = threshold.empty() ? 0.5 : threshold[0];
    double pow = std::pow(10.0, static_cast<double>(places));
    double digit = pow * value::ToFloat64(a);
    // The part above the floor decides, for negative numbers too (-2.4 is
    // 0.6 above -3, so it rounds up to -2).
    double floor = std::floor(digit);
    return (digit - floor >= on ? std::ceil(digit) : floor) / pow;
  });
}

}  // namespace quarn::catalogue
