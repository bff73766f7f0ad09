// JSON: encoding through the value model's encoder, and decoding into the
// dynamic values a Go program decoding into interface{} sees.
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/quote.h"
#include "base/unicode.h"
#include "base/utf8.h"
#include "catalogue/families.h"
#include "catalogue/textcase.h"

namespace quarn::catalogue {

using base::AppendRune;
using base::DecodeRune;
using base::kRuneError;
using Rune = base::DecodedRune;

using value::Result;
using value::Value;

namespace {

// Encoding hands the value to value::EncodeJson, and the raw functions then edit the finished
// text. Decoding is a recursive-descent parser: Run starts it, Parse picks a method by the next
// byte, and Array and Object call Parse again for what they hold. The parse methods share one
// cursor and one error text. They return false to stop, and on a syntax error leave the cursor on
// the offending byte so that the message can quote it. The functions registered at the end differ
// in how a failure comes out: as an empty or nil result, a returned error or a thrown Abort.
Result<std::string> Encode(const Value& v, bool indent) {
  std::string out, error;
  if (!value::EncodeJson(v, indent, out, error)) return value::Error{error};
  return out;
}

// Undoes the HTML-safe escapes of "<", ">" and "&" (only real escapes: an
// escaped backslash is skipped whole).
std::string Unescape(const std::string& json) {
  std::string out;
  out.reserve(json.size());
  for (std::size_t i = 0; i < json.size(); ++i) {
    if (json[i] != '\\' || i + 1 >= json.size()) {
      out += json[i];
      continue;
    }
    // The window shrinks to what is left, so a short tail compares unequal instead of being read
    // past its end.
    std::string_view esc(json.data() + i, std::min<std::size_t>(6, json.size() - i));
    if (esc == "\\u003c") out += '<';
    else if (esc == "\\u003e") out += '>';
    else if (esc == "\\u0026") out += '&';
    else {
      out += json[i];
      out += json[i + 1];
      ++i;
      continue;
    }
    // Five here and one from the loop step over the six characters of the escape.
    i += 5;
  }
  return out;
}

// A character for a syntax error message, as Go's JSON scanner quotes it.
std::string QuoteChar(unsigned char c) {
  // Between single quotes the single quote needs a backslash and the double quote does not, the
  // reverse of what base::Quote is built for.
  if (c == '\'') return "'\\''";
  if (c == '"') return "'\"'";
  // For x, Quote gives "x" in double quotes; cutting the first and last character leaves x to be
  // put between single quotes.
  std::string q = base::Quote(std::string(1, static_cast<char>(c)));
  return "'" + q.substr(1, q.size() - 2) + "'";
}

// Good for one Run, since the cursor and error are not reset. It holds a view of the text, not a
// copy, so the text must outlive the call.
class Decoder {
 public:
  explicit Decoder(std::string_view s) : s_(s) {}

  // The decoded value, or an error text (Go's messages).
  Result<Value> Run() {
    Value v;
    SkipSpace();
    if (!Parse(v, "looking for beginning of value")) return value::Error{error_};
    // Only white space may follow the value: in `1 2` the number ends after 1, and the 2 is
    // reported.
    SkipSpace();
    if (pos_ < s_.size()) return value::Error{"invalid character " + QuoteChar(s_[pos_]) + " after top-level value"};
    return v;
  }

 private:
  // Returns false in both cases, so that callers can write `return Fail(...)`. The first error is
  // kept. The cursor must already be on the bad byte, because that is the one quoted; at the end
  // of the text the context is dropped.
  bool Fail(std::string_view context) {
    if (!error_.empty()) return false;
    if (pos_ >= s_.size()) error_ = "unexpected end of JSON input";
    else error_ = "invalid character " + QuoteChar(static_cast<unsigned char>(s_[pos_])) + " " + std::string(context);
    return false;
  }

  void SkipSpace() {
    while (pos_ < s_.size() && (s_[pos_] == ' ' || s_[pos_] == '\t' || s_[pos_] == '\n' || s_[pos_] == '\r')) ++pos_;
  }

  // Compares byte by byte so that the message can name the expected letter: `trux` stops on x,
  // expecting 'e'. `out` is set only after a full match.
  bool Literal(std::string_view word, Value v, Value& out) {
    for (std::size_t i = 0; i < word.size(); ++i, ++pos_) {
      if (pos_ >= s_.size() || s_[pos_] != word[i]) {
        if (i == 0) return Fail("looking for beginning of value");
        return Fail(std::string("in literal ") + std::string(word) + " (expecting " + QuoteChar(word[i]) + ")");
      }
    }
    out = std::move(v);
    return true;
  }

  // Nested values all enter here, so the counter bounds the recursion and deep input cannot
  // exhaust the stack. Level 10000 is accepted and 10001 fails; a scalar counts as a level too.
  bool Parse(Value& out, std::string_view context) {
    if (++depth_ > 10000) {
      // Set directly because no single byte is to blame, which is what Fail would quote.
      error_ = "exceeded max depth";
      return false;
    }
    bool ok = ParseInner(out, context);
    --depth_;
    return ok;
  }

  // Looks at the first byte without consuming it; the chosen method consumes its own opening
  // character.
  bool ParseInner(Value& out, std::string_view context) {
    if (pos_ >= s_.size()) return Fail(context);
    char c = s_[pos_];
    switch (c) {
      case '{':
        return Object(out);
      case '[':
        return Array(out);
      case '"': {
        std::string str;
        if (!String(str)) return false;
        out = Value::String(std::move(str));
        return true;
      }
      case 't':
        return Literal("true", Value::Bool(true), out);
      case 'f':
        return Literal("false", Value::Bool(false), out);
      case 'n':
        // A JSON null is a value, so it keeps its place in an array and its key in an object.
        return Literal("null", Value::Nil(value::EmptyInterface()), out);
      default:
        if (c == '-' || (c >= '0' && c <= '9')) return Number(out);
        return Fail(context);
    }
  }

  // Checks the JSON grammar by hand before converting, because strtod also accepts forms JSON
  // forbids, such as hexadecimal and "inf".
  bool Number(Value& out) {
    std::size_t start = pos_;
    auto digit = [&] { return pos_ < s_.size() && s_[pos_] >= '0' && s_[pos_] <= '9'; };
    if (s_[pos_] == '-') {
      ++pos_;
      if (!digit()) return Fail("in numeric literal");
    }
    // A digit is certain here, so the index is in range. A leading zero ends the integer part:
    // `01` stops after 0, and the caller then rejects the 1.
    if (s_[pos_] == '0') {
      ++pos_;
    } else {
      while (digit()) ++pos_;
    }
    if (pos_ < s_.size() && s_[pos_] == '.') {
      ++pos_;
      if (!digit()) return Fail("after decimal point in numeric literal");
      while (digit()) ++pos_;
    }
    if (pos_ < s_.size() && (s_[pos_] == 'e' || s_[pos_] == 'E')) {
      ++pos_;
      if (pos_ < s_.size() && (s_[pos_] == '+' || s_[pos_] == '-')) ++pos_;
      if (!digit()) return Fail("in exponent of numeric literal");
      while (digit()) ++pos_;
    }
    // strtod needs a terminated string, which a view into the text does not give.
    std::string text(s_.substr(start, pos_ - start));
    double d = std::strtod(text.c_str(), nullptr);
    // A number too large for a double, such as 1e400, turns into infinity and is refused.
    if (std::isinf(d)) {
      error_ = "json: cannot unmarshal number " + text + " into Go value of type float64";
      return false;
    }
    out = Value::Float64(d);
    return true;
  }

  // Value of the four hex digits at `at`, or -1 if they are cut short or not hex: 00e9 gives 233.
  // The cursor stays put, so String can look ahead with it.
  int Hex4(std::size_t at) {
    if (at + 4 > s_.size()) return -1;
    int v = 0;
    for (std::size_t i = at; i < at + 4; ++i) {
      char c = s_[i];
      v <<= 4;
      if (c >= '0' && c <= '9') v |= c - '0';
      else if (c >= 'a' && c <= 'f') v |= c - 'a' + 10;
      else if (c >= 'A' && c <= 'F') v |= c - 'A' + 10;
      else return -1;
    }
    return v;
  }

  // Enters with the cursor on the opening quote and on success leaves it just past the closing
  // one.
  bool String(std::string& out) {
    ++pos_;  // opening quote
    while (true) {
      if (pos_ >= s_.size()) return Fail("in string literal");
      unsigned char c = static_cast<unsigned char>(s_[pos_]);
      if (c == '"') {
        ++pos_;
        return true;
      }
      // Control characters must be escaped; a raw line break inside a string is an error.
      if (c < 0x20) return Fail("in string literal");
      if (c == '\\') {
        ++pos_;
        if (pos_ >= s_.size()) return Fail("in string literal");
        char e = s_[pos_];
        switch (e) {
          case '"':
          case '\\':
          case '/':
            out += e;
            ++pos_;
            continue;
          case 'b':
            out += '\b';
            ++pos_;
            continue;
          case 'f':
            out += '\f';
            ++pos_;
            continue;
          case 'n':
            out += '\n';
            ++pos_;
            continue;
          case 'r':
            out += '\r';
            ++pos_;
            continue;
          case 't':
            out += '\t';
            ++pos_;
            continue;
          case 'u': {
            for (std::size_t k = 1; k <= 4; ++k) {
              // Moving the cursor digit by digit leaves it on the bad one when Fail quotes it.
              pos_ += 1;
              if (pos_ >= s_.size()) return Fail("in \\u hexadecimal character escape");
              char h = s_[pos_];
              bool hex = (h >= '0' && h <= '9') || (h >= 'a' && h <= 'f') || (h >= 'A' && h <= 'F');
              if (!hex) return Fail("in \\u hexadecimal character escape");
            }
            // The cursor is on the fourth digit, so the first is three back. All four were checked
            // above, so -1 cannot come out.
            char32_t r = static_cast<char32_t>(Hex4(pos_ - 3));
            ++pos_;
            if (r >= 0xD800 && r < 0xDC00) {
              // A high surrogate pairs with a following low one.
              if (pos_ + 1 < s_.size() && s_[pos_] == '\\' && s_[pos_ + 1] == 'u') {
                int lo = Hex4(pos_ + 2);
                if (lo >= 0xDC00 && lo < 0xE000) {
                  // For D83D and DE00: 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
                  r = 0x10000 + ((r - 0xD800) << 10) + (static_cast<char32_t>(lo) - 0xDC00);
                  pos_ += 6;
                } else {
                  // The second escape is not consumed, so the next pass decodes it by itself: D83D
                  // followed by 0041 gives U+FFFD and then A.
                  r = kRuneError;
                }
              } else {
                r = kRuneError;
              }
            } else if (r >= 0xDC00 && r < 0xE000) {
              r = kRuneError;
            }
            AppendRune(out, r);
            continue;
          }
          default:
            return Fail("in string escape code");
        }
      }
      // Raw bytes: invalid UTF-8 becomes U+FFFD.
      Rune d = DecodeRune(s_.substr(pos_));
      // The size tells an invalid byte from a genuine U+FFFD, which takes three bytes and is
      // copied as it is.
      if (d.r == kRuneError && d.size == 1) AppendRune(out, kRuneError);
      else out.append(s_.substr(pos_, d.size));
      pos_ += d.size;
    }
  }

  bool Array(Value& out) {
    ++pos_;
    std::vector<Value> elems;
    SkipSpace();
    // Tested before the loop because the loop demands a value after each comma, so `[1,]` fails on
    // the bracket.
    if (pos_ < s_.size() && s_[pos_] == ']') {
      ++pos_;
      out = value::MakeSlice(value::SliceOf(value::EmptyInterface()), {});
      return true;
    }
    while (true) {
      SkipSpace();
      Value v;
      if (!Parse(v, "looking for beginning of value")) return false;
      elems.push_back(std::move(v));
      SkipSpace();
      if (pos_ < s_.size() && s_[pos_] == ',') {
        ++pos_;
        continue;
      }
      if (pos_ < s_.size() && s_[pos_] == ']') {
        ++pos_;
        break;
      }
      return Fail("after array element");
    }
    out = value::MakeSlice(value::SliceOf(value::EmptyInterface()), std::move(elems));
    return true;
  }

  bool Object(Value& out) {
    ++pos_;
    Value m = value::MakeMap(value::MapOf(value::StringType(), value::EmptyInterface()));
    SkipSpace();
    if (pos_ < s_.size() && s_[pos_] == '}') {
      ++pos_;
      out = m;
      return true;
    }
    while (true) {
      SkipSpace();
      // Also reached after a comma, so `{"a":1,}` fails on the brace.
      if (pos_ >= s_.size() || s_[pos_] != '"') return Fail("looking for beginning of object key string");
      std::string key;
      if (!String(key)) return false;
      SkipSpace();
      if (pos_ >= s_.size() || s_[pos_] != ':') return Fail("after object key");
      ++pos_;
      SkipSpace();
      Value v;
      if (!Parse(v, "looking for beginning of value")) return false;
      m.MapSet(Value::String(std::move(key)), std::move(v));
      SkipSpace();
      if (pos_ < s_.size() && s_[pos_] == ',') {
        ++pos_;
        continue;
      }
      if (pos_ < s_.size() && s_[pos_] == '}') {
        ++pos_;
        break;
      }
      return Fail("after object key:value pair");
    }
    out = m;
    return true;
  }

  std::string_view s_;
  // Index of the next unread byte.
  std::size_t pos_ = 0;
  int depth_ = 0;
  // Empty until something fails; Fail relies on that to keep the first message.
  std::string error_;
};

}  // namespace

void AddJson(Table& m) {
  Def(m, "toJson", [](const Value& v) {
    Result<std::string> r = Encode(v, false);
    return r.ok() ? r.value() : std::string();
  });
  Def(m, "mustToJson", [](const Value& v) { return Encode(v, false); });
  Def(m, "toPrettyJson", [](const Value& v) {
    Result<std::string> r = Encode(v, true);
    return r.ok() ? r.value() : std::string();
  });
  Def(m, "mustToPrettyJson", [](const Value& v) { return Encode(v, true); });
  // Unlike toJson, which turns a failure into an empty string, this one throws.
  Def(m, "toRawJson", [](const Value& v) {
    Result<std::string> r = Encode(v, false);
    if (!r.ok()) throw value::Abort(r.error());
    return Unescape(r.value());
  });
  Def(m, "mustToRawJson", [](const Value& v) -> Result<std::string> {
    Result<std::string> r = Encode(v, false);
    if (!r.ok()) return value::Error{r.error()};
    return Unescape(r.value());
  });
  // Bad input gives the same nil as a JSON null; mustFromJson tells the two apart.
  Def(m, "fromJson", [](std::string_view s) {
    Result<Value> r = Decoder(s).Run();
    return r.ok() ? r.value() : Value::Nil(value::EmptyInterface());
  });
  Def(m, "mustFromJson", [](std::string_view s) { return Decoder(s).Run(); });
}

}  // namespace quarn::catalogue
