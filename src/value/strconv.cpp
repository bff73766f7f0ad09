// Go-compatible float formatting.
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "value/text.h"
#include "value/value.h"

namespace quarn::value::text {

namespace {

// Parses "d.ddde±XX" from to_chars' scientific output.
Decimal FromScientific(const char* b, const char* e) {
  // The result reads as 0.DIGITS * 10^dp, so dp counts the digits before the decimal point.
  // "1.25e+02" gives digits "125" and dp 3, and "1.25e-03" gives the same digits and dp -2.
  Decimal d;
  const char* p = b;
  if (*p == '-') {
    d.neg = true;
    ++p;
  }
  int exp = 0;
  for (; p < e && *p != 'e'; ++p) {
    if (*p != '.') d.digits += *p;
  }
  // from_chars accepts a leading '-' but not a '+', so a plus sign has to be stepped over first.
  if (p < e) std::from_chars(p + 1 + (p[1] == '+'), e, exp);
  while (d.digits.size() > 1 && d.digits.back() == '0') d.digits.pop_back();
  // Zero gets dp 0 whatever its exponent; neg stays set, so -0 keeps its sign.
  if (d.digits == "0") {
    d.dp = 0;
  } else {
    d.dp = exp + 1;
  }
  return d;
}

}  // namespace

Decimal Shortest(double v, int bit_size) {
  char buf[64];
  // The cast to float picks the overload that finds the fewest digits identifying a float: 0.1f
  // gives "1", where its value as a double would need many more.
  std::to_chars_result r = bit_size == 32 ? std::to_chars(buf, buf + sizeof buf, static_cast<float>(v),
                                                          std::chars_format::scientific)
                                          : std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  return FromScientific(buf, r.ptr);
}

Decimal Significant(double v, int n) {
  // A double has at most 767 significant decimal digits; later ones are 0.
  char buf[1100];
  // The cap keeps the output within buf; FmtE and FmtF write '0' for digits past the end.
  if (n > 800) n = 800;
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific, n - 1);
  return FromScientific(buf, r.ptr);
}

namespace {

// The exponent has at least two digits: 5 becomes "e+05", 100 becomes "e+100".
void AppendExp(std::string& out, char e, int exp) {
  out += e;
  if (exp < 0) {
    out += '-';
    exp = -exp;
  } else {
    out += '+';
  }
  if (exp < 10) out += '0';
  out += std::to_string(exp);
}

// d.ddd e±XX with `prec` digits after the point (digits padded with zeros).
void FmtE(std::string& out, const Decimal& d, int prec, char e) {
  if (d.neg) out += '-';
  out += d.digits.empty() ? '0' : d.digits[0];
  if (prec > 0) {
    out += '.';
    for (int i = 1; i <= prec; ++i)
      out += static_cast<size_t>(i) < d.digits.size() ? d.digits[static_cast<size_t>(i)] : '0';
  }
  // d.dp - 1 because one digit stands before the point here. Zero has dp 0 and would otherwise
  // print e-01.
  int exp = (d.digits == "0" || d.digits.empty()) ? 0 : d.dp - 1;
  AppendExp(out, e, exp);
}

// Plain decimal with `prec` digits after the point.
void FmtF(std::string& out, const Decimal& d, int prec) {
  if (d.neg) out += '-';
  // Positions outside the digits read as '0' on both sides. For 0.00125 (digits "125", dp -2) with
  // prec 5, the indexes -2 to 2 give "00125".
  auto digit = [&](int i) {
    return (i >= 0 && static_cast<size_t>(i) < d.digits.size() && d.digits != "0") ? d.digits[static_cast<size_t>(i)]
                                                                                   : '0';
  };
  if (d.dp > 0) {
    for (int i = 0; i < d.dp; ++i) out += digit(i);
  } else {
    out += '0';
  }
  if (prec > 0) {
    out += '.';
    for (int i = 0; i < prec; ++i) out += digit(d.dp + i);
  }
}

// |v| = mant * 2^exp as its bits hold it: the implicit leading 1 put in
// for normal numbers, none for subnormals.
void Decompose(double v, uint64_t& mant, int& exp) {
  const uint64_t bits = std::bit_cast<uint64_t>(v);
  exp = static_cast<int>((bits >> 52) & 0x7FF);
  mant = bits & ((uint64_t{1} << 52) - 1);
  // A subnormal's exponent field is 0, but its scale is that of field 1.
  if (exp == 0) {
    exp = 1;
  } else {
    mant |= uint64_t{1} << 52;
  }
  // 1023 is the exponent bias; the further 52 makes mant an integer. 1.0 becomes 2^52 * 2^-52.
  exp -= 1023 + 52;
}

// Writes the integer mantissa in decimal and a power of two: 1.0 is "4503599627370496p-52" as a
// double and "8388608p-23" as a float.
void FmtB(std::string& out, double v, int bit_size) {
  uint64_t mant;
  int exp;
  bool neg;
  if (bit_size == 32) {
    float f = static_cast<float>(v);
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    neg = bits >> 31;
    exp = static_cast<int>((bits >> 23) & 0xFF);
    mant = bits & 0x7FFFFF;
    if (exp == 0) exp = 1;
    else mant |= 1u << 23;
    exp -= 127 + 23;
  } else {
    neg = std::signbit(v);
    Decompose(v, mant, exp);
  }
  if (neg) out += '-';
  out += std::to_string(mant);
  out += 'p';
  if (exp >= 0) out += '+';
  out += std::to_string(exp);
}

void FmtX(std::string& out, double v, int prec, char fmt, int bit_size) {
  bool upper = fmt == 'X';
  const char* hex = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  bool neg = std::signbit(v);
  double a = std::fabs(v);
  uint64_t mant = 0;
  int exp = 0;
  if (a != 0) {
    // a = mant * 2^(exp-52), the leading 1 of mant at bit 52 (a
    // subnormal's shifted up).
    Decompose(a, mant, exp);
    // A normal number has 11 zero bits above bit 52, so its shift is 0. The smallest subnormal has
    // mant 1 and shifts by 52.
    const int shift = std::countl_zero(mant) - 11;
    mant <<= shift;
    exp += 52 - shift;
    if (bit_size == 32) {
      // float32 values have 24 significant bits; shifting keeps them exact.
    }
  }
  // mant has the leading 1 at bit 52 (or is 0).
  uint64_t frac = mant & ((uint64_t{1} << 52) - 1);
  int lead = mant ? 1 : 0;
  // 13 hex digits of fraction.
  if (prec >= 0 && prec < 13) {
    // prec is 0 to 12 here, so shift is 4 to 52 and the half bit below always exists.
    int shift = (13 - prec) * 4;
    uint64_t full = (static_cast<uint64_t>(lead) << 52) | frac;
    uint64_t half = uint64_t{1} << (shift - 1);
    uint64_t rem = full & ((uint64_t{1} << shift) - 1);
    full >>= shift;
    // Rounds to nearest, ties to even. 1.5 with prec 0 is a tie on an odd 1, so it becomes 2,
    // which the carry step turns into 1 with exp 1: "0x1p+01".
    if (rem > half || (rem == half && (full & 1))) ++full;
    if (full >> (prec * 4) >= 2) {  // carried into a second leading digit
      full >>= 1;
      ++exp;
      // Keep it representable: re-round not needed for a power-of-two carry.
    }
    lead = static_cast<int>(full >> (prec * 4));
    frac = full & ((uint64_t{1} << (prec * 4)) - 1);
    // Moves the kept digits back to the top of the 52 bits, where the digit loop expects them.
    frac <<= shift;
  }
  if (neg) out += '-';
  out += '0';
  out += upper ? 'X' : 'x';
  out += static_cast<char>('0' + lead);
  std::string fd;
  for (int i = 12; i >= 0; --i) fd += hex[(frac >> (i * 4)) & 0xF];
  if (prec < 0) {
    while (!fd.empty() && fd.back() == '0') fd.pop_back();
  } else {
    // Cuts the 13 digits down to prec, or pads with zeros when prec is larger.
    fd.resize(static_cast<size_t>(prec), '0');
  }
  if (!fd.empty()) {
    out += '.';
    out += fd;
  }
  out += upper ? 'P' : 'p';
  if (exp < 0) {
    out += '-';
    exp = -exp;
  } else {
    out += '+';
  }
  if (exp < 10) out += '0';
  out += std::to_string(exp);
}

}  // namespace

// Appends to out without clearing it. A negative prec asks for just the digits needed to identify
// the value; 'b' ignores prec.
void AppendFloat(std::string& out, double v, char fmt, int prec, int bit_size) {
  // Narrowing comes first so that the paths that format a double also see the float's value.
  if (bit_size == 32) v = static_cast<float>(v);
  if (std::isnan(v)) {
    out += "NaN";
    return;
  }
  if (std::isinf(v)) {
    out += v < 0 ? "-Inf" : "+Inf";
    return;
  }
  switch (fmt) {
    case 'b':
      FmtB(out, v, bit_size);
      return;
    case 'x':
    case 'X':
      FmtX(out, v, prec, fmt, bit_size);
      return;
    case 'e':
    case 'E': {
      if (prec < 0) {
        Decimal d = Shortest(v, bit_size);
        FmtE(out, d, static_cast<int>(d.digits.size()) - 1, fmt);
      } else {
        Decimal d = Significant(v, prec + 1);
        FmtE(out, d, prec, fmt);
      }
      return;
    }
    case 'f':
    case 'F': {
      if (prec < 0) {
        Decimal d = Shortest(v, bit_size);
        // Zero counts as having no digits, so it prints as "0" with no fraction. Otherwise nd - dp
        // is the fraction length: 1.25 gives 3 - 1 = 2, and 1500 gives 2 - 4, raised to 0.
        int nd = d.digits == "0" ? 0 : static_cast<int>(d.digits.size());
        FmtF(out, d, std::max(nd - d.dp, 0));
      } else {
        // The largest double has 309 integer digits, so 400 extra bytes also leave room for sign
        // and point.
        std::string buf(static_cast<size_t>(prec) + 400, '\0');
        auto r = std::to_chars(buf.data(), buf.data() + buf.size(), v, std::chars_format::fixed, prec);
        out.append(buf.data(), r.ptr);
      }
      return;
    }
    case 'g':
    case 'G': {
      bool shortest = prec < 0;
      Decimal d;
      if (shortest) {
        d = Shortest(v, bit_size);
      } else {
        if (prec == 0) prec = 1;
        d = Significant(v, prec);
      }
      int nd = d.digits == "0" ? 0 : static_cast<int>(d.digits.size());
      int eprec = prec;
      if (shortest) {
        eprec = 6;
      } else if (eprec > nd && nd >= d.dp) {
        eprec = nd;
      }
      int exp = d.dp - 1;  // -1 for zero
      if (shortest) prec = nd;
      // In shortest mode 100000 (exp 5) stays plain while 1234567 (exp 6) becomes "1.234567e+06";
      // 0.0001 (exp -4) stays plain and 0.00001 becomes "1e-05".
      if (exp < -4 || exp >= eprec) {
        int p = std::min(prec, nd);
        FmtE(out, d, std::max(p - 1, 0), fmt == 'g' ? 'e' : 'E');
      } else {
        int p = prec;
        // Drops trailing zeros: 2.5 with prec 6 has p 6 > dp 1, so p becomes 2 and one fraction
        // digit is printed.
        if (p > d.dp) p = nd;
        FmtF(out, d, std::max(p - d.dp, 0));
      }
      return;
    }
    default:
      // An unknown format yields '%' and its letter instead of a number; NaN and infinities have
      // already returned above.
      out += '%';
      out += fmt;
      return;
  }
}

}  // namespace quarn::value::text
