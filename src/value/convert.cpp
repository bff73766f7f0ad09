// The catalogue's conversions: text form, string-list form, numbers, emptiness.
#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>

#include "value/access.h"

namespace quarn::value {

// Converts Values to text, string lists, int64 and double, and tells whether they are empty; input
// that does not fit gives a fallback such as 0 or an empty list, not an error. ToText prefers the
// exact string and []uint8 types, then a text method, then default formatting, and ToStringList
// builds on it. ToInt64 and ToFloat64 pass their input through Indirect and hand strings to
// ParseInt and ParseFloat.
std::string ToText(const Value& v) {
  if (v.kind() == Kind::String && v.type() == StringType()) return std::string(v.AsString());
  static const Type* const bytes_type = SliceOf(Uint8Type());
  if (v.kind() == Kind::Slice && v.type() == bytes_type) {
    std::string s;
    for (size_t i = 0, n = v.Len(); i < n; ++i) s += static_cast<char>(v.Index(i).AsUint());
    return s;
  }
  std::string out;
  if (CallTextMethod(v, false, out)) return out;
  return FormatDefault(v);
}

std::vector<std::string> ToStringList(const Value& v) {
  std::vector<std::string> out;
  Kind k = v.kind();
  if (k == Kind::Slice || k == Kind::Array) {
    // Elements of type string are read directly. Among others, invalid ones and empty interfaces
    // are dropped, so the list can be shorter than the input.
    bool plain = v.type()->elem() == StringType();
    size_t n = v.Len();
    out.reserve(n);
    for (size_t i = 0; i < n; ++i) {
      Value e = v.Index(i);
      if (plain) {
        out.emplace_back(e.AsString());
      } else if (e.IsValid() && e.kind() != Kind::Interface) {
        out.push_back(ToText(e));
      }
    }
    return out;
  }
  if (v.IsAbsent() || k == Kind::Interface) return out;
  out.push_back(ToText(v));
  return out;
}

namespace {

// Rejects named types, so a type declared over int64 converts to 0 in ToInt64 and ToFloat64.
bool IsPlainNumberType(const Type* t) { return !t->named() && t == BasicType(t->kind()); }

// Go's placement rule for digit separators: each underscore follows a digit
// or the base prefix and precedes a digit.
bool UnderscoresOk(std::string_view s, size_t prefix_len) {
  // Hex digits count in every base; ParseInt refuses those too large for its base later.
  auto is_digit = [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; };
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '_') continue;
    // The first part admits an underscore right after the prefix, as in "0x_1f", where i and
    // prefix_len are both 2. "1_" and "1__0" fail because no digit follows an underscore.
    bool after = (i == prefix_len && prefix_len > 0) || (i > 0 && is_digit(s[i - 1]));
    bool before = i + 1 < s.size() && is_digit(s[i + 1]);
    if (!after || !before) return false;
  }
  return true;
}

// strconv.ParseInt(s, 0, 64).
bool ParseInt(std::string_view s, int64_t& out) {
  if (s.empty()) return false;
  bool neg = false;
  if (s[0] == '+' || s[0] == '-') {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  int base = 10;
  size_t prefix = 0;
  // A lone "0" stays decimal. Setting bit 0x20 folds case, so "0X1F" is hex, and a bare leading
  // zero means octal: "010" gives 8 and "08" fails.
  if (s.size() >= 2 && s[0] == '0') {
    char c = static_cast<char>(s[1] | 0x20);
    if (c == 'x') base = 16, prefix = 2;
    else if (c == 'o') base = 8, prefix = 2;
    else if (c == 'b') base = 2, prefix = 2;
    else base = 8, prefix = 1;
  }
  if (!UnderscoresOk(s, prefix)) return false;
  s.remove_prefix(prefix);
  uint64_t n = 0;
  bool any = false;
  for (char c : s) {
    if (c == '_') continue;
    int d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') d = (c | 0x20) - 'a' + 10;
    else return false;
    if (d >= base) return false;
    // Tests for overflow before multiplying. In base 10 with d = 6 the limit is
    // 1844674407370955160, so 18446744073709551616 is refused, while 18446744073709551615 still
    // fits.
    if (n > (std::numeric_limits<uint64_t>::max() - static_cast<uint64_t>(d)) / static_cast<uint64_t>(base))
      return false;
    n = n * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
    any = true;
  }
  // Catches a prefix without digits, such as "0x".
  if (!any) return false;
  if (neg) {
    // The negative side reaches one further than the positive. Subtracting in unsigned arithmetic
    // turns 2^63 into the smallest int64 without signed overflow.
    if (n > uint64_t{1} << 63) return false;
    out = static_cast<int64_t>(0 - n);
  } else {
    if (n > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return false;
    out = static_cast<int64_t>(n);
  }
  return true;
}

// strconv.ParseFloat(s, 64): decimal and hexadecimal (with a 'p' exponent)
// forms, infinities and NaN; out of range fails.
bool ParseFloat(std::string_view s, double& out) {
  if (s.empty()) return false;
  bool neg = false;
  if (s[0] == '+' || s[0] == '-') {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  std::string low;
  for (char c : s) low += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (low == "inf" || low == "infinity") {
    out = neg ? -INFINITY : INFINITY;
    return true;
  }
  if (low == "nan") {
    out = NAN;
    return true;
  }
  bool hex = low.size() > 2 && low[0] == '0' && low[1] == 'x';
  // std::from_chars would take hex digits without an exponent, so the 'p' is demanded here.
  if (hex && low.find('p') == std::string::npos) return false;
  if (!UnderscoresOk(s, hex ? 2 : 0)) return false;
  std::string t;
  // The "0x" is cut off because from_chars does not accept it in hex format.
  for (char c : s.substr(hex ? 2 : 0)) {
    if (c != '_') t += c;
  }
  // The sign is already consumed; from_chars would take a second minus, as in "--1".
  if (t.empty() || t[0] == '+' || t[0] == '-') return false;
  double d;
  auto r = std::from_chars(t.data(), t.data() + t.size(), d, hex ? std::chars_format::hex : std::chars_format::general);
  // The whole text must be used, so "1.5kg" fails, as does "1e999", which is out of range.
  if (r.ec != std::errc() || r.ptr != t.data() + t.size()) return false;
  out = neg ? -d : d;
  return true;
}

}  // namespace

int64_t ToInt64(const Value& v0) {
  Value v = Indirect(v0);
  Kind k = v.kind();
  if (k == Kind::Pointer) return 0;
  if (k == Kind::String) {
    int64_t n;
    return ParseInt(v.AsString(), n) ? n : 0;
  }
  // Bools and strings are handled before the plain-type test, so named types over them still
  // convert.
  if (k == Kind::Bool) return v.AsBool() ? 1 : 0;
  if (!v.IsValid() || !IsPlainNumberType(v.type())) return 0;
  if (IsSignedKind(k)) return v.AsInt();
  // Values above the int64 maximum wrap: 18446744073709551615 becomes -1.
  if (IsUnsignedKind(k)) return static_cast<int64_t>(v.AsUint());
  if (IsFloatKind(k)) {
    double f = v.AsFloat();
    // Out of range (and NaN) gives the most negative value, as Go on amd64.
    if (std::isnan(f) || f >= 9.2233720368547758e18 || f < -9.2233720368547758e18) {
      return std::numeric_limits<int64_t>::min();
    }
    return static_cast<int64_t>(f);
  }
  return 0;
}

double ToFloat64(const Value& v0) {
  Value v = Indirect(v0);
  Kind k = v.kind();
  if (k == Kind::Pointer) return 0;
  if (k == Kind::String) {
    double d;
    // Hex needs an exponent here, so "0x10" gives 0 although ToInt64 reads it as 16.
    return ParseFloat(v.AsString(), d) ? d : 0;
  }
  if (k == Kind::Bool) return v.AsBool() ? 1 : 0;
  if (!v.IsValid() || !IsPlainNumberType(v.type())) return 0;
  if (IsSignedKind(k)) return static_cast<double>(v.AsInt());
  if (IsUnsignedKind(k)) return static_cast<double>(v.AsUint());
  if (IsFloatKind(k)) return v.AsFloat();
  return 0;
}

bool IsEmpty(const Value& v) {
  switch (v.kind()) {
    case Kind::Invalid:
      return true;
    case Kind::String:
    case Kind::Slice:
    case Kind::Array:
    case Kind::Map:
      return v.Len() == 0;
    case Kind::Bool:
      return !v.AsBool();
    case Kind::Int:
    case Kind::Int8:
    case Kind::Int16:
    case Kind::Int32:
    case Kind::Int64:
      return v.AsInt() == 0;
    case Kind::Uint:
    case Kind::Uint8:
    case Kind::Uint16:
    case Kind::Uint32:
    case Kind::Uint64:
    case Kind::Uintptr:
      return v.AsUint() == 0;
    case Kind::Float32:
    case Kind::Float64:
      return v.AsFloat() == 0;
    case Kind::Complex64:
    case Kind::Complex128:
      return v.AsComplex() == std::complex<double>(0, 0);
    case Kind::Pointer:
    case Kind::Func:
    case Kind::Interface:
    case Kind::Chan:
    case Kind::UnsafePointer:
      // Only nil is empty; a pointer to a zero value is not.
      return v.IsNil();
    case Kind::Struct:
      return false;
  }
  return false;
}

}  // namespace quarn::value
