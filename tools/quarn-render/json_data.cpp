// A strict JSON reader (RFC 8259) building template values.
#include "json_data.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "base/utf8.h"

namespace quarn::jsondata {

using value::Value;

namespace {

// ReadValue recurses once per nesting level, so this bounds the stack a document can use. The
// top-level value has depth 0 and the test is a strict one: a value at depth 10000 is read, one at
// 10001 fails.
constexpr int kMaxDepth = 10000;

// One forward pass with i_ as the cursor. Each Read method starts on the first character of its
// value and, on success, leaves i_ just past it. The first Fail records message and offset, and
// callers only hand the false upward. s_ is a view, so the text must outlive the reader.
class Reader {
 public:
  explicit Reader(std::string_view s) : s_(s) {}

  // On failure out may already hold part of the value, so callers must go by the result; error is
  // written only on failure.
  bool Run(Value& out, std::string& error) {
    Space();
    if (!ReadValue(out, 0)) {
      error = error_;
      return false;
    }
    Space();
    // Exactly one value is allowed: for "1 2" the number ends at 1, Space moves to 2, and the
    // error names offset 2.
    if (i_ != s_.size()) {
      error = Where("invalid character after top-level value");
      return false;
    }
    return true;
  }

 private:
  std::string_view s_;
  size_t i_ = 0;
  std::string error_;

  std::string Where(const std::string& msg) { return msg + " at offset " + std::to_string(i_); }
  bool Fail(const std::string& msg) {
    error_ = Where(msg);
    return false;
  }
  void Space() {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\n' || s_[i_] == '\r')) ++i_;
  }
  bool Literal(std::string_view word) {
    // substr clamps at the end of the text, so a cut-off word compares unequal. What follows the
    // word is left to the caller: in "truex" the x is rejected after the value.
    if (s_.substr(i_, word.size()) != word) return Fail("invalid literal");
    i_ += word.size();
    return true;
  }

  // Does not skip leading blanks; every caller runs Space first.
  bool ReadValue(Value& out, int depth) {
    if (depth > kMaxDepth) return Fail("exceeded max depth");
    if (i_ >= s_.size()) return Fail("unexpected end of JSON input");
    char c = s_[i_];
    switch (c) {
      case '{':
        return ReadObject(out, depth);
      case '[':
        return ReadArray(out, depth);
      case '"': {
        std::string str;
        if (!ReadString(str)) return false;
        out = Value::String(std::move(str));
        return true;
      }
      case 't':
        out = Value::Bool(true);
        return Literal("true");
      case 'f':
        out = Value::Bool(false);
        return Literal("false");
      case 'n':
        out = Value::Nil(value::EmptyInterface());
        return Literal("null");
      default:
        return ReadNumber(out);
    }
  }

  bool ReadObject(Value& out, int depth) {
    ++i_;
    out = value::MakeMap(value::MapOf(value::StringType(), value::EmptyInterface()));
    Space();
    // The empty object is handled before the loop because the loop demands a key on each turn.
    // That also rejects a trailing comma: {"a":1,} fails at offset 7.
    if (i_ < s_.size() && s_[i_] == '}') {
      ++i_;
      return true;
    }
    for (;;) {
      Space();
      if (i_ >= s_.size() || s_[i_] != '"') return Fail("expected object key");
      std::string key;
      if (!ReadString(key)) return false;
      Space();
      if (i_ >= s_.size() || s_[i_] != ':') return Fail("expected ':'");
      ++i_;
      Space();
      Value v;
      if (!ReadValue(v, depth + 1)) return false;
      out.MapSet(Value::String(std::move(key)), std::move(v));
      Space();
      if (i_ < s_.size() && s_[i_] == ',') {
        ++i_;
        continue;
      }
      if (i_ < s_.size() && s_[i_] == '}') {
        ++i_;
        return true;
      }
      return Fail("expected ',' or '}'");
    }
  }

  bool ReadArray(Value& out, int depth) {
    ++i_;
    std::vector<Value> elems;
    Space();
    if (i_ < s_.size() && s_[i_] == ']') {
      ++i_;
    } else {
      for (;;) {
        Space();
        Value v;
        if (!ReadValue(v, depth + 1)) return false;
        elems.push_back(std::move(v));
        Space();
        if (i_ < s_.size() && s_[i_] == ',') {
          ++i_;
          continue;
        }
        if (i_ < s_.size() && s_[i_] == ']') {
          ++i_;
          break;
        }
        return Fail("expected ',' or ']'");
      }
    }
    // Elements are gathered first and the slice is built once, so an empty array still gives a
    // slice value, not nil.
    out = value::MakeSlice(value::SliceOf(value::EmptyInterface()), std::move(elems));
    return true;
  }

  // i_ moves only once all four digits are valid, so an error points at the first digit. For 00e9
  // the sum ends as 14 * 16 + 9 = 233.
  bool Hex4(uint32_t* r) {
    if (i_ + 4 > s_.size()) return Fail("bad \\u escape");
    uint32_t v = 0;
    for (int k = 0; k < 4; ++k) {
      char c = s_[i_ + k];
      int d = c >= '0' && c <= '9'   ? c - '0'
              : c >= 'a' && c <= 'f' ? c - 'a' + 10
              : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                     : -1;
      if (d < 0) return Fail("bad \\u escape");
      v = v * 16 + static_cast<uint32_t>(d);
    }
    i_ += 4;
    *r = v;
    return true;
  }

  // Invalid UTF-8 and unpaired surrogates become U+FFFD, as Go decodes them.
  bool ReadString(std::string& out) {
    // Steps over the opening quote, which the callers have already seen.
    ++i_;
    for (;;) {
      if (i_ >= s_.size()) return Fail("unexpected end of JSON input");
      // Unsigned, since a negative char from a byte of 0x80 or more would pass for a control
      // character below.
      unsigned char c = static_cast<unsigned char>(s_[i_]);
      if (c == '"') {
        ++i_;
        return true;
      }
      if (c < 0x20) return Fail("invalid character in string literal");
      if (c == '\\') {
        if (++i_ >= s_.size()) return Fail("unexpected end of JSON input");
        char e = s_[i_++];
        switch (e) {
          case '"':
            out.push_back('"');
            break;
          case '\\':
            out.push_back('\\');
            break;
          case '/':
            out.push_back('/');
            break;
          case 'b':
            out.push_back('\b');
            break;
          case 'f':
            out.push_back('\f');
            break;
          case 'n':
            out.push_back('\n');
            break;
          case 'r':
            out.push_back('\r');
            break;
          case 't':
            out.push_back('\t');
            break;
          case 'u': {
            uint32_t r;
            if (!Hex4(&r)) return false;
            if (r >= 0xD800 && r < 0xDC00) {
              uint32_t lo;
              size_t save = i_;
              if (i_ + 1 < s_.size() && s_[i_] == '\\' && s_[i_ + 1] == 'u') {
                i_ += 2;
                if (!Hex4(&lo)) return false;
                if (lo >= 0xDC00 && lo < 0xE000) {
                  base::AppendRune(out, 0x10000 + ((r - 0xD800) << 10) + (lo - 0xDC00));
                  break;
                }
                i_ = save;
              }
              base::AppendRune(out, 0xFFFD);
              break;
            }
            if (r >= 0xDC00 && r < 0xE000) r = 0xFFFD;
            base::AppendRune(out, r);
            break;
          }
          default:
            return Fail("invalid escape in string literal");
        }
        continue;
      }
      if (c < 0x80) {
        out.push_back(static_cast<char>(c));
        ++i_;
        continue;
      }
      base::DecodedRune d = base::DecodeRune(s_.substr(i_));
      if (base::IsInvalid(d)) {
        base::AppendRune(out, base::kRuneError);
      } else {
        out.append(s_.substr(i_, d.size));
      }
      i_ += d.size;
    }
  }

  // Also the landing place for any character that starts no other value. The grammar is checked by
  // hand because strtod alone would accept forms such as "inf", hex or a leading plus.
  bool ReadNumber(Value& out) {
    size_t start = i_;
    auto digit = [&](size_t k) { return k < s_.size() && s_[k] >= '0' && s_[k] <= '9'; };
    if (i_ < s_.size() && s_[i_] == '-') ++i_;
    if (!digit(i_)) return Fail("invalid character looking for beginning of value");
    // A leading zero ends the integer part, so in "01" the 1 is left over and the caller rejects
    // it.
    if (s_[i_] == '0') {
      ++i_;
    } else {
      while (digit(i_)) ++i_;
    }
    if (i_ < s_.size() && s_[i_] == '.') {
      ++i_;
      if (!digit(i_)) return Fail("invalid character after decimal point");
      while (digit(i_)) ++i_;
    }
    if (i_ < s_.size() && (s_[i_] == 'e' || s_[i_] == 'E')) {
      ++i_;
      if (i_ < s_.size() && (s_[i_] == '+' || s_[i_] == '-')) ++i_;
      if (!digit(i_)) return Fail("invalid character in exponent");
      while (digit(i_)) ++i_;
    }
    // strtod needs a terminated string, which a view into the text does not give.
    std::string lit(s_.substr(start, i_ - start));
    double d = std::strtod(lit.c_str(), nullptr);
    // 1e400 overflows to infinity and is refused, while a number too small becomes zero or a
    // subnormal. Integers beyond 2^53 are rounded: 9007199254740993 reads as 9007199254740992.
    if (std::isinf(d)) return Fail("cannot unmarshal number " + lit + " into Go value of type float64");
    out = Value::Float64(d);
    return true;
  }
};

}  // namespace

bool Decode(std::string_view text, Value& out, std::string& error) { return Reader(text).Run(out, error); }

}  // namespace quarn::jsondata
