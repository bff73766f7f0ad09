// Go fmt for Values: the default format, Sprint/Sprintln/Sprintf with every
// verb, flag, width, precision, '*' and argument index, and quoting.
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <unordered_set>

#include "base/quote.h"
#include "base/unicode.h"
#include "base/utf8.h"
#include "value/access.h"
#include "value/text.h"

namespace quarn::value {

using base::DecodeRune;
using base::kRuneError;

namespace {

const char kHex[] = "0123456789abcdef";
const char kHexUpper[] = "0123456789ABCDEF";

}  // namespace

// The JSON encoder formats its floats through this too. A prec of -1 asks for the fewest digits
// that still identify the value at bit_size, as in Go's strconv.
std::string FormatFloat(double f, char fmt, int prec, int bit_size) {
  std::string out;
  text::AppendFloat(out, f, fmt, prec, bit_size);
  return out;
}

// ---------------------------------------------------------------------------
// Methods used for printing

bool CallTextMethod(const Value& v, bool include_addr, std::string& out) {
  if (!v.IsValid()) return false;
  auto call = [&](const Method* m, const Value& recv) {
    out.assign(CallMethod(*m, recv, {}).AsString());
    return true;
  };
  const Type* t = v.type();
  // Error wins over String, and the value's own methods win over those of its address, which are
  // tried only when the caller asks and the value can be addressed. out is overwritten, not
  // appended to, and is left alone when no method is found.
  if (const Method* m = t->ErrorMethod()) return call(m, v);
  if (const Method* m = t->StringMethod()) return call(m, v);
  if (include_addr && v.CanAddr()) {
    Value p = v.Addr();
    if (const Method* m = p.type()->ErrorMethod()) return call(m, p);
    if (const Method* m = p.type()->StringMethod()) return call(m, p);
  }
  return false;
}

// ---------------------------------------------------------------------------
// The printer

namespace {

// State of one formatting directive. wid and prec count only when their present flag is set. For
// %v, DoPrintf moves '#' and '+' into sharp_v and plus_v, so that a request for Go syntax or field
// names does not also put a prefix or sign on the numbers inside.
struct Flags {
  bool plus = false, minus = false, sharp = false, space = false, zero = false;
  bool plus_v = false, sharp_v = false;
  bool wid_present = false, prec_present = false;
  int wid = 0, prec = 0;
};

// Deep enough for any real data, shallow enough for the machine stack.
constexpr int kMaxPrintDepth = 10000;

// Formats into buf, reading width, precision and flags from the shared f instead of from
// parameters. A method that changes f for a nested call has to put it back, because the remaining
// elements of the same list, map or struct are printed under the same f.
class Printer {
 public:
  std::string buf;
  // The maps and lists being printed, outermost first: one met again
  // inside itself is a cycle, printed as such instead of without end (a
  // value holding itself twice would otherwise print exponentially long).
  std::unordered_set<const void*> path_;
  Flags f;
  // While set, HandleMethods declines, so values print by their structure and not through Error or
  // String.
  bool erroring = false;

  // --- padding ---
  void WritePadding(int n) {
    if (n <= 0) return;
    char c = (f.zero && !f.minus) ? '0' : ' ';
    buf.append(static_cast<size_t>(n), c);
  }
  void Pad(std::string_view s) {
    if (!f.wid_present || f.wid == 0) {
      buf += s;
      return;
    }
    // Width counts runes, not bytes: "é" is two bytes, yet with width 3 it gets two spaces.
    int width = f.wid - static_cast<int>(base::RuneCount(s));
    if (!f.minus) {
      WritePadding(width);
      buf += s;
    } else {
      buf += s;
      // Right padding is always spaces.
      if (width > 0) buf.append(static_cast<size_t>(width), ' ');
    }
  }
  // Pads with spaces only (numbers that did their own zero padding).
  void PadSpaces(std::string_view s) {
    bool z = f.zero;
    f.zero = false;
    Pad(s);
    f.zero = z;
  }

  // --- basic formatters ---
  void FmtBoolean(bool v) { Pad(v ? "true" : "false"); }

  void FmtUnicode(uint64_t u) {
    std::string s = "U+";
    char tmp[32];
    int prec = 4;
    // Four digits is the minimum and a smaller precision is ignored: 0x41 prints as U+0041, and
    // with '#' as U+0041 'A'.
    if (f.prec_present && f.prec > 4) prec = f.prec;
    std::snprintf(tmp, sizeof tmp, "%0*llX", prec, static_cast<unsigned long long>(u));
    s += tmp;
    if (f.sharp && u <= 0x10FFFF && base::IsPrint(static_cast<char32_t>(u))) {
      s += " '";
      base::AppendRune(s, static_cast<char32_t>(u));
      s += '\'';
    }
    PadSpaces(s);
  }

  // Builds the text backwards: digits from the lowest up, then zeros, base prefix and sign, with
  // one reversal at the end. 255 in base 16 with '#' collects "ff" and "x0", which reads 0xff.
  // Anything added to num before the reversal must be spelled backwards too.
  void FmtInteger(uint64_t u, int base, bool is_signed, char verb, const char* digits) {
    bool negative = is_signed && static_cast<int64_t>(u) < 0;
    // Two's complement negation on the unsigned value also works for the smallest int64, whose
    // magnitude 2^63 has no signed form.
    if (negative) u = ~u + 1;
    std::string num;
    // Precision: minimum digits; zero padding with a width becomes precision.
    int prec = 0;
    bool has_prec = false;
    if (f.prec_present) {
      prec = f.prec;
      has_prec = true;
      // An explicit precision of zero prints the value zero as no digits at all, only the width in
      // spaces.
      if (prec == 0 && u == 0) {
        bool z = f.zero;
        f.zero = false;
        WritePadding(f.wid);
        f.zero = z;
        return;
      }
    } else if (f.zero && f.wid_present && !f.minus) {
      // Zero padding is turned into a digit count so that the sign stays in front: -42 under %06d
      // gets precision 6 - 1 = 5 and becomes -00042. A base prefix is not deducted, so it comes on
      // top of the width.
      prec = f.wid;
      has_prec = true;
      if (negative || f.plus || f.space) --prec;
    }
    do {
      num += digits[u % static_cast<uint64_t>(base)];
      u /= static_cast<uint64_t>(base);
    } while (u != 0);
    if (has_prec) {
      while (static_cast<int>(num.size()) < prec) num += '0';
    }
    if (f.sharp) {
      switch (base) {
        case 2:
          num += "b0";
          break;
        case 8:
          // num is still reversed, so back() is the leading digit; a number that already starts
          // with 0, through precision or because it is zero, gets no second one.
          if (num.back() != '0') num += '0';
          break;
        case 16:
          num += digits == kHexUpper ? "X0" : "x0";
          break;
        default:
          break;
      }
    }
    if (verb == 'O') num += "o0";
    if (negative) num += '-';
    else if (f.plus) num += '+';
    else if (f.space) num += ' ';
    std::string s(num.rbegin(), num.rend());
    PadSpaces(s);
  }

  void FmtC(uint64_t u) {
    // Negative integers arrive as huge unsigned values, so they too turn into the replacement
    // rune.
    char32_t r = u > 0x10FFFF ? kRuneError : static_cast<char32_t>(u);
    std::string s;
    base::AppendRune(s, r);
    Pad(s);
  }

  void FmtQc(uint64_t u) {
    char32_t r = u > 0x10FFFF ? kRuneError : static_cast<char32_t>(u);
    std::string s;
    // '#' shows the rune raw between quotes, but only if it is printable and is neither quote nor
    // backslash; '+' overrides this and takes the quoting path below.
    if (f.sharp && !f.plus && base::IsPrint(r) && r != '\'' && r != '\\') {
      s += '\'';
      base::AppendRune(s, r);
      s += '\'';
    } else {
      base::AppendQuoteRune(s, r, f.plus);
    }
    Pad(s);
  }

  void FmtFloat(double v, int size, char verb, int prec) {
    // The directive's precision replaces the default handed in. After the next steps num always
    // has a sign or a space at index 0, so the later scans start at 1 and an unwanted '+' is
    // dropped only at the end.
    if (f.prec_present) prec = f.prec;
    std::string num;
    text::AppendFloat(num, v, verb, prec, size);
    // Sign handling.
    if (num[0] != '-' && num[0] != '+') num.insert(num.begin(), '+');
    if (f.space && num[0] == '+' && !f.plus) num[0] = ' ';
    bool is_inf_nan = std::isinf(v) || std::isnan(v);
    // Infinity keeps its sign whatever the flags ("+Inf").
    if (std::isinf(v) && num[0] == '+') {
      PadSpaces(num);
      return;
    }
    // '#': keep the point, and pad %g and %x forms to their digit count.
    if (f.sharp && verb != 'b') {
      // digits is the number of digits still owed. For %#g of 1.5 it starts at 6, the two digits
      // present bring it to 4, and four zeros make 1.50000. Verbs that leave it at 0 only have the
      // decimal point ensured.
      int digits = 0;
      switch (verb) {
        case 'v':
        case 'g':
        case 'G':
        case 'x':
          digits = prec;
          if (digits == -1) digits = 6;
          break;
        default:
          break;
      }
      // The exponent is cut off first and put back last, because the point and the zeros belong
      // before it: 1e+21 becomes 1.00000e+21.
      std::string tail;
      size_t body_end = num.size();
      for (size_t i = 1; i < num.size(); ++i) {
        char c = num[i];
        bool hex_verb = verb == 'x' || verb == 'X';
        if (hex_verb ? (c == 'p' || c == 'P') : (c == 'e' || c == 'E')) {
          tail = num.substr(i);
          body_end = i;
          break;
        }
      }
      std::string body = num.substr(0, body_end);
      if (!is_inf_nan) {
        bool saw_point = false, saw_nonzero = false;
        bool hex = verb == 'x' || verb == 'X';
        for (size_t i = 1; i < body.size(); ++i) {
          char c = body[i];
          if (c == '.') {
            saw_point = true;
          } else if (hex) {
            // Hexadecimal forms count every digit, the prefix's zero included.
            if (std::isxdigit(static_cast<unsigned char>(c))) --digits;
          } else if (c >= '0' && c <= '9') {
            // Leading zeros are not significant, so 0.5 uses up one digit, not two.
            if (saw_nonzero || c != '0') {
              saw_nonzero = true;
              --digits;
            }
          }
        }
        if (!saw_point) {
          if (body.size() == 2 && body[1] == '0') --digits;  // a bare zero counts as one digit
          body += '.';
        }
        while (digits > 0) {
          body += '0';
          --digits;
        }
      }
      num = body + tail;
    }
    if (f.plus || num[0] != '+') {
      // The sign is shown on this path, so zeros must go between it and the digits: -1.5 with %06g
      // is written as '-', two zeros, then 1.5, giving -001.5.
      if (f.zero && !f.minus && f.wid_present && f.wid > static_cast<int>(num.size()) && !is_inf_nan) {
        buf += num[0];
        WritePadding(f.wid - static_cast<int>(num.size()));
        buf.append(num, 1);
        return;
      }
      if (is_inf_nan) PadSpaces(num);
      else Pad(num);
      return;
    }
    // The '+' was there only for uniform handling and is removed here. With the sign gone, Pad may
    // put zeros straight in front of the digits, but NaN is padded with spaces.
    std::string_view rest(num);
    rest.remove_prefix(1);
    if (is_inf_nan) PadSpaces(rest);
    else Pad(rest);
  }

  void FmtComplex(std::complex<double> c, int size, char verb, int prec) {
    switch (verb) {
      case 'v':
      case 'b':
      case 'g':
      case 'G':
      case 'x':
      case 'X':
      case 'f':
      case 'F':
      case 'e':
      case 'E':
        break;
      default:
        return;
    }
    // Width and precision apply to each part separately, not to the whole. plus is forced for the
    // imaginary part so that a sign joins the two, as in (1+2i), and the saved flags come back
    // afterwards.
    Flags old = f;
    buf += '(';
    FmtFloat(c.real(), size / 2, verb, prec);
    f.plus = true;
    FmtFloat(c.imag(), size / 2, verb, prec);
    buf += "i)";
    f = old;
  }

  // Strings.
  std::string_view Truncate(std::string_view s) {
    if (f.prec_present) {
      int n = f.prec;
      for (size_t i = 0; i < s.size();) {
        // Precision counts runes, so the cut falls between encoded runes. The test precedes the
        // decoding, hence precision 0 yields the empty string.
        if (n-- <= 0) return s.substr(0, i);
        i += DecodeRune(s.substr(i)).size;
      }
    }
    return s;
  }
  void FmtS(std::string_view s) { Pad(Truncate(s)); }

  void FmtSbx(std::string_view s, const char* digits) {
    size_t length = s.size();
    // Precision limits the input bytes here, not the hex digits printed.
    if (f.prec_present && f.prec < static_cast<int>(length)) length = static_cast<size_t>(f.prec);
    std::string out;
    // Case is told by the address of the table, so callers must pass kHexUpper itself and not a
    // copy. FmtInteger relies on the same rule for its 0X prefix.
    bool x_upper = digits == kHexUpper;
    for (size_t i = 0; i < length; ++i) {
      if (f.space && i > 0) out += ' ';
      // For "hi", no flags give 6869, '#' alone 0x6869, space alone 68 69, and both together 0x68
      // 0x69.
      if (f.sharp && (f.space || i == 0)) {
        out += '0';
        out += x_upper ? 'X' : 'x';
      }
      auto b = static_cast<unsigned char>(s[i]);
      out += digits[b >> 4];
      out += digits[b & 0xF];
    }
    if (length == 0 && f.wid_present) {
      WritePadding(f.wid);
      return;
    }
    Pad(out);
  }

  void FmtQ(std::string_view s) {
    // Truncating before quoting makes precision count the source runes, not the quotes and
    // escapes.
    s = Truncate(s);
    std::string out;
    if (f.sharp && base::CanBackquote(s)) {
      out += '`';
      out += s;
      out += '`';
    } else {
      base::AppendQuote(out, s, f.plus);
    }
    Pad(out);
  }

  // --- errors in the output ---
  // "%!verb(type=value)": the value is printed with %v under the same
  // flags, width and precision, without its methods.
  void BadVerb(char32_t verb, const Value& v, bool top_nil) {
    // erroring stays set during the nested print so that the type's own methods are not called
    // while the bad verb is reported, and is then restored for an enclosing BadVerb or unexported
    // field. The nested call uses 'v', which the formatters accept for their kinds, so it does not
    // end up back here. %d of the string hi gives %!d(string=hi).
    bool was_erroring = erroring;
    erroring = true;
    buf += "%!";
    base::AppendRune(buf, verb < 0x80 ? static_cast<char32_t>(static_cast<unsigned char>(verb)) : verb);
    buf += '(';
    if (top_nil) {
      buf += "<nil>";
    } else if (v.IsValid()) {
      buf += v.type()->name();
      buf += '=';
      PrintArg(v, 'v');
    } else {
      buf += "<invalid reflect.Value>";
    }
    buf += ')';
    erroring = was_erroring;
  }

  // --- integers, floats, strings by verb ---
  void FmtIntegerVerb(const Value& v, uint64_t u, bool is_signed, char verb) {
    switch (verb) {
      case 'v':
        // Under %#v unsigned integers print in hexadecimal with 0x, so 255 is 0xff, while signed
        // ones stay decimal.
        if (f.sharp_v && !is_signed) {
          bool s = f.sharp;
          f.sharp = true;
          FmtInteger(u, 16, false, verb, kHex);
          f.sharp = s;
        } else {
          FmtInteger(u, 10, is_signed, verb, kHex);
        }
        break;
      case 'd':
        FmtInteger(u, 10, is_signed, verb, kHex);
        break;
      case 'b':
        FmtInteger(u, 2, is_signed, verb, kHex);
        break;
      case 'o':
      case 'O':
        FmtInteger(u, 8, is_signed, verb, kHex);
        break;
      case 'x':
        FmtInteger(u, 16, is_signed, verb, kHex);
        break;
      case 'X':
        FmtInteger(u, 16, is_signed, verb, kHexUpper);
        break;
      case 'c':
        FmtC(u);
        break;
      case 'q':
        FmtQc(u);
        break;
      case 'U':
        FmtUnicode(u);
        break;
      default:
        BadVerb(verb, v, false);
        break;
    }
  }

  void FmtFloatVerb(const Value& v, double x, int size, char verb) {
    switch (verb) {
      // %v shares the shortest form of %g, whereas the 'f' and 'e' verbs default to six digits
      // after the point. FmtFloat lets an explicit precision override either.
      case 'v':
        FmtFloat(x, size, 'g', -1);
        break;
      case 'b':
      case 'g':
      case 'G':
      case 'x':
      case 'X':
        FmtFloat(x, size, verb, -1);
        break;
      case 'f':
      case 'e':
      case 'E':
        FmtFloat(x, size, verb, 6);
        break;
      case 'F':
        FmtFloat(x, size, 'f', 6);
        break;
      default:
        BadVerb(verb, v, false);
        break;
    }
  }

  void FmtComplexVerb(const Value& v, std::complex<double> c, int size, char verb) {
    switch (verb) {
      case 'v':
      case 'b':
      case 'g':
      case 'G':
      case 'x':
      case 'X':
      case 'f':
      case 'F':
      case 'e':
      case 'E':
        // size covers the whole complex value, 64 or 128, and FmtComplex halves it for each part.
        // 'v' and 'F' are translated here because FmtComplex passes its verb on unchanged.
        FmtComplex(c, size,
                   verb == 'v'   ? 'g'
                   : verb == 'F' ? 'f'
                                 : verb,
                   (verb == 'v' || verb == 'b' || verb == 'g' || verb == 'G' || verb == 'x' || verb == 'X') ? -1 : 6);
        break;
      default:
        BadVerb(verb, v, false);
        break;
    }
  }

  void FmtString(const Value& v, std::string_view s, char verb) {
    switch (verb) {
      case 'v':
        if (f.sharp_v) FmtQ(s);
        else FmtS(s);
        break;
      case 's':
        FmtS(s);
        break;
      case 'x':
        FmtSbx(s, kHex);
        break;
      case 'X':
        FmtSbx(s, kHexUpper);
        break;
      case 'q':
        FmtQ(s);
        break;
      default:
        BadVerb(verb, v, false);
        break;
    }
  }

  void FmtPointer(const Value& v, char verb) {
    uint64_t u = reinterpret_cast<uint64_t>(v.IsNil() ? nullptr : v.Identity());
    switch (verb) {
      case 'v':
        if (f.sharp_v) {
          buf += '(';
          buf += v.type()->name();
          buf += ")(";
          if (u == 0) buf += "nil";
          else {
            Flags old = f;
            f.sharp = true;
            FmtInteger(u, 16, false, 'v', kHex);
            f = old;
          }
          buf += ')';
        } else if (u == 0) {
          PadSpaces("<nil>");
        } else {
          Flags old = f;
          // Addresses carry 0x by default, so '#' is inverted and removes the prefix.
          f.sharp = !f.sharp;
          FmtInteger(u, 16, false, 'v', kHex);
          f = old;
        }
        break;
      // Unlike %v, %p does not single out nil, which prints as 0x0.
      case 'p': {
        Flags old = f;
        f.sharp = !f.sharp;
        FmtInteger(u, 16, false, 'v', kHex);
        f = old;
        break;
      }
      case 'b':
      case 'o':
      case 'd':
      case 'x':
      case 'X':
        FmtIntegerVerb(v, u, false, verb);
        break;
      default:
        BadVerb(verb, v, false);
        break;
    }
  }

  // The Error/String methods of the value's method set. Returns true if it
  // printed.
  bool HandleMethods(const Value& v, char verb) {
    // Declines for %#v, which shows structure, and for verbs that do not take text, so %d on an
    // integer type with a String method still prints the number.
    if (erroring || !v.IsValid()) return false;
    if (f.sharp_v) return false;
    switch (verb) {
      case 'v':
      case 's':
      case 'x':
      case 'X':
      case 'q':
        break;
      default:
        return false;
    }
    const Type* t = v.type();
    const Method* m = t->ErrorMethod();
    const char* which = "Error";
    if (!m) {
      m = t->StringMethod();
      which = "String";
    }
    if (!m) return false;
    std::string s;
    // An Abort thrown by the method must not end the whole print. With a nil pointer as receiver
    // the result is <nil>; otherwise the message goes into the output, in the form
    // %!v(PANIC=String method: ...).
    try {
      Value r = CallMethod(*m, v, {});
      s.assign(r.AsString());
    } catch (const Abort& a) {
      if (v.kind() == Kind::Pointer && v.IsNil()) {
        PadSpaces("<nil>");
        return true;
      }
      buf += "%!";
      buf += verb;
      buf += "(PANIC=";
      buf += which;
      buf += " method: ";
      buf += a.message();
      buf += ')';
      return true;
    }
    // The method's text is treated like an ordinary string argument, so width, precision and verb
    // act on it; %x gives the hex of the text.
    FmtString(Value::StringView(s), s, verb);
    return true;
  }

  bool IsBytes(const Type* t) { return t->elem() && t->elem()->kind() == Kind::Uint8; }

  std::string BytesOf(const Value& v) {
    std::string s;
    size_t n = v.Len();
    s.reserve(n);
    for (size_t i = 0; i < n; ++i) s += static_cast<char>(v.Index(i).AsUint());
    return s;
  }

  // type_name is a parameter so that PrintArg can have the plain byte slice shown as []byte under
  // %#v, while other callers pass the type's own name.
  void FmtBytes(const Value& v, char verb, std::string_view type_name) {
    std::string bytes = BytesOf(v);
    switch (verb) {
      case 'v':
      case 'd': {
        if (f.sharp_v) {
          buf += type_name;
          if (v.kind() == Kind::Slice && v.IsNil()) {
            buf += "(nil)";
            return;
          }
          buf += '{';
          for (size_t i = 0; i < bytes.size(); ++i) {
            if (i > 0) buf += ", ";
            // Each byte as 0x hexadecimal under the verb's flags and width.
            Flags old = f;
            f.sharp = true;
            FmtInteger(static_cast<unsigned char>(bytes[i]), 16, false, 'v', kHex);
            f = old;
          }
          buf += '}';
        } else {
          buf += '[';
          for (size_t i = 0; i < bytes.size(); ++i) {
            if (i > 0) buf += ' ';
            // Flags and width apply to each byte, not to the list as a whole.
            FmtInteger(static_cast<unsigned char>(bytes[i]), 10, false, verb, kHex);
          }
          buf += ']';
        }
        break;
      }
      case 's':
        FmtS(bytes);
        break;
      case 'x':
        FmtSbx(bytes, kHex);
        break;
      case 'X':
        FmtSbx(bytes, kHexUpper);
        break;
      case 'q':
        FmtQ(bytes);
        break;
      default:
        // Verbs without a byte-string form, such as %b or %o, print the list element by element.
        // PrintValue's cycle tracking is bypassed, since bytes can hold no reference.
        PrintValueNoBytes(v, verb, 0);
        break;
    }
  }

  // --- values by kind ---
  void PrintValue(const Value& v, char verb, int depth) {
    // Self-referential maps and lists would recurse without end.
    if (depth > kMaxPrintDepth) {
      buf += "%!v(DEPTH)";
      return;
    }
    // At depth 0 PrintArg has already offered the value to its methods, so only nested values are
    // tried here.
    if (depth > 0 && v.IsValid() && HandleMethods(v, verb)) return;
    if (v.IsValid() && IsBytesContainer(v) && (verb == 's' || verb == 'q' || verb == 'x' || verb == 'X')) {
      FmtBytes(v, verb, v.type()->name());
      return;
    }
    const void* id = nullptr;
    // Only maps and slices are tracked. Pointers below the top level print as addresses and are
    // not followed, so they cannot loop.
    if ((v.kind() == Kind::Map || v.kind() == Kind::Slice) && !v.IsNil()) {
      id = v.Identity();
      // A failed insert means an outer call owns the entry, so this path returns without erasing
      // it. The erase after printing lets the same list appear twice side by side, since sharing
      // is no cycle.
      if (id != nullptr && !path_.insert(id).second) {
        buf += "%!v(CYCLE)";
        return;
      }
    }
    PrintValueNoBytes(v, verb, depth);
    if (id != nullptr) path_.erase(id);
  }

  bool IsBytesContainer(const Value& v) {
    return (v.kind() == Kind::Slice || v.kind() == Kind::Array) && IsBytes(v.type());
  }

  void PrintValueNoBytes(const Value& v, char verb, int depth) {
    Kind k = v.kind();
    const Type* t = v.type();
    switch (k) {
      case Kind::Invalid:
        // An invalid value given directly is named as such; nested in something else it prints as
        // <nil> for 'v' and as a bad verb otherwise.
        if (depth == 0) buf += "<invalid reflect.Value>";
        else if (verb == 'v') buf += "<nil>";
        else BadVerb(verb, v, false);
        return;
      case Kind::Bool:
        if (verb == 't' || verb == 'v') FmtBoolean(v.AsBool());
        else BadVerb(verb, v, false);
        return;
      case Kind::Int:
      case Kind::Int8:
      case Kind::Int16:
      case Kind::Int32:
      case Kind::Int64:
        // The value travels as raw bits with is_signed set. FmtInteger recovers the sign from
        // them, while verbs such as 'c' use the bits as they are.
        FmtIntegerVerb(v, v.AsUint(), true, verb);
        return;
      case Kind::Uint:
      case Kind::Uint8:
      case Kind::Uint16:
      case Kind::Uint32:
      case Kind::Uint64:
      case Kind::Uintptr:
        FmtIntegerVerb(v, v.AsUint(), false, verb);
        return;
      case Kind::Float32:
        FmtFloatVerb(v, v.AsFloat(), 32, verb);
        return;
      case Kind::Float64:
        FmtFloatVerb(v, v.AsFloat(), 64, verb);
        return;
      case Kind::Complex64:
        FmtComplexVerb(v, v.AsComplex(), 64, verb);
        return;
      case Kind::Complex128:
        FmtComplexVerb(v, v.AsComplex(), 128, verb);
        return;
      case Kind::String:
        FmtString(v, v.AsString(), verb);
        return;
      case Kind::Map: {
        // %v gives map[a:1 b:2], and %#v the type name with braces and commas. A nil map is told
        // apart from an empty one only under %#v.
        if (f.sharp_v) {
          buf += t->name();
          if (v.IsNil()) {
            buf += "(nil)";
            return;
          }
          buf += '{';
        } else {
          buf += "map[";
        }
        bool first = true;
        v.MapRange([&](const Value& key, const Value& e) {
          if (!first) buf += f.sharp_v ? ", " : " ";
          first = false;
          PrintValue(key, verb, depth + 1);
          buf += ':';
          PrintValue(e, verb, depth + 1);
          return true;
        });
        buf += f.sharp_v ? '}' : ']';
        return;
      }
      case Kind::Struct: {
        if (f.sharp_v) buf += t->name();
        buf += '{';
        auto& fs = t->fields();
        for (size_t i = 0; i < fs.size(); ++i) {
          if (i > 0) buf += f.sharp_v ? ", " : " ";
          if (f.plus_v || f.sharp_v) {
            buf += fs[i].name;
            buf += ':';
          }
          Value fv = v.Field(i);
          if (!fs[i].visible) {
            // Saved rather than simply cleared afterwards, because an enclosing unexported field
            // or BadVerb may already have set it.
            bool e = erroring;
            erroring = true;  // unexported fields do not reach their methods
            PrintField(fv, fs[i].type, verb, depth + 1);
            erroring = e;
          } else {
            PrintField(fv, fs[i].type, verb, depth + 1);
          }
        }
        buf += '}';
        return;
      }
      case Kind::Interface:
        // Only an empty interface value is represented with this kind.
        if (f.sharp_v) {
          buf += t->name();
          buf += "(nil)";
        } else {
          PadSpaces("<nil>");
        }
        return;
      case Kind::Array:
      case Kind::Slice: {
        if (IsBytes(t) && (verb == 's' || verb == 'q' || verb == 'x' || verb == 'X')) {
          FmtBytes(v, verb, t->name());
          return;
        }
        if (f.sharp_v) {
          buf += t->name();
          // A nil slice shows as such only under %#v; plain %v prints [] for nil and empty alike.
          if (k == Kind::Slice && v.IsNil()) {
            buf += "(nil)";
            return;
          }
          buf += '{';
          for (size_t i = 0, n = v.Len(); i < n; ++i) {
            if (i > 0) buf += ", ";
            PrintField(v.Index(i), t->elem(), verb, depth + 1);
          }
          buf += '}';
          return;
        }
        buf += '[';
        for (size_t i = 0, n = v.Len(); i < n; ++i) {
          if (i > 0) buf += ' ';
          PrintField(v.Index(i), t->elem(), verb, depth + 1);
        }
        buf += ']';
        return;
      }
      case Kind::Pointer:
        // Only a top-level pointer to a composite is followed, giving for example &{1 2}. The
        // element is printed at depth 1, so its own methods are tried, and pointers inside it
        // print as addresses.
        if (depth == 0 && !v.IsNil()) {
          Value e = v.Elem();
          Kind ek = e.kind();
          if (ek == Kind::Array || ek == Kind::Slice || ek == Kind::Struct || ek == Kind::Map) {
            buf += '&';
            PrintValue(e, verb, depth + 1);
            return;
          }
        }
        FmtPointer(v, verb);
        return;
      case Kind::Chan:
      case Kind::Func:
      case Kind::UnsafePointer:
        FmtPointer(v, verb);
        return;
    }
  }

  // A field or element: an empty interface slot prints "<nil>" (unpadded).
  void PrintField(const Value& v, const Type* slot, char verb, int depth) {
    // An absent value cannot name its type, so the declared type of the slot is used for the %#v
    // form.
    if (v.IsAbsent() || (v.kind() == Kind::Interface && v.IsNil())) {
      if (f.sharp_v) {
        buf += slot->name();
        buf += "(nil)";
      } else {
        buf += "<nil>";
      }
      return;
    }
    PrintValue(v, verb, depth);
  }

  // A top-level argument.
  void PrintArg(const Value& v, char verb) {
    // The order of the checks matters: empty interfaces go first, 'T' and 'p' must not reach the
    // value's methods, and methods come before formatting by kind. Empty interfaces are accepted
    // by %T and %v; other verbs give for example %!d(<nil>).
    if (v.IsAbsent() || (v.kind() == Kind::Interface)) {
      switch (verb) {
        case 'T':
        case 'v':
          Pad("<nil>");
          break;
        default:
          BadVerb(verb, v, true);
          break;
      }
      return;
    }
    if (verb == 'T') {
      FmtS(v.type()->name());
      return;
    }
    if (verb == 'p') {
      switch (v.kind()) {
        case Kind::Pointer:
        case Kind::Chan:
        case Kind::Func:
        case Kind::Map:
        case Kind::Slice:
        case Kind::UnsafePointer:
          FmtPointer(v, 'p');
          break;
        default:
          BadVerb(verb, v, false);
          break;
      }
      return;
    }
    if (HandleMethods(v, verb)) return;
    // Compared by type pointer, so a named byte slice does not match; it goes on to PrintValue and
    // keeps its own type name.
    static const Type* const bytes_type = SliceOf(Uint8Type());
    if (v.type() == bytes_type) {
      // A plain []byte argument: every verb goes through the byte formatter.
      FmtBytes(v, verb, "[]byte");
      return;
    }
    PrintValue(v, verb, 0);
  }

  void DoPrintf(std::string_view format, std::span<const Value> args);
};

// Reads a decimal number at format[i..end), as Go's fmt does: past 10^6
// (checked before each further digit) it is no number at all, and the rest
// of the format up to `end` is taken with it.
bool ParseNum(std::string_view s, size_t& i, size_t end, int& out) {
  // i is moved past the digits and shows the caller where reading stopped; with no digits the
  // result is false and i stays in place. Checking before the multiplication keeps n small:
  // 10000000 still passes, since n is exactly 1000000 at its last digit, while 10000010 is
  // refused.
  size_t start = i;
  long long n = 0;
  while (i < end && s[i] >= '0' && s[i] <= '9') {
    if (n > 1000000) {
      i = end;
      out = 0;
      return false;
    }
    n = n * 10 + (s[i] - '0');
    ++i;
  }
  out = static_cast<int>(n);
  return i > start;
}

// An integer argument for '*'.
bool IntFromArg(const Value& v, int& out) {
  // Kinds are tested, so named integer types work too, and out is written only on success.
  // Negative values within the limit pass and the caller decides: a negative width means left
  // alignment, a negative precision is an error.
  Kind k = v.kind();
  if (IsSignedKind(k)) {
    int64_t n = v.AsInt();
    if (n < -1000000 || n > 1000000) return false;
    out = static_cast<int>(n);
    return true;
  }
  if (IsUnsignedKind(k)) {
    uint64_t n = v.AsUint();
    if (n > 1000000) return false;
    out = static_cast<int>(n);
    return true;
  }
  return false;
}

void Printer::DoPrintf(std::string_view format, std::span<const Value> args) {
  size_t end = format.size();
  // arg_num is the argument the next verb or '*' takes. after_index says that an index has been
  // read and not yet spent on either. reordered stays set for the rest of the format and switches
  // off the check for surplus arguments.
  size_t arg_num = 0;
  bool after_index = false;
  bool reordered = false;
  for (size_t i = 0; i < end;) {
    bool good_arg_num = true;
    size_t lasti = i;
    while (i < end && format[i] != '%') ++i;
    if (i > lasti) buf.append(format.substr(lasti, i - lasti));
    if (i >= end) break;
    ++i;  // skip %
    f = Flags();
    // Flags.
    for (; i < end; ++i) {
      char c = format[i];
      if (c == '#') f.sharp = true;
      else if (c == '0') f.zero = !f.minus;
      else if (c == '+') f.plus = true;
      else if (c == '-') {
        // Minus beats zero in either order: it clears zero here, and a '0' that comes later is
        // ignored.
        f.minus = true;
        f.zero = false;
      } else if (c == ' ') f.space = true;
      else break;
    }
    // Argument index for the width.
    auto arg_index = [&](size_t& idx) {
      // Returns: whether a [n] was present; updates arg_num.
      if (idx >= end || format[idx] != '[') return;
      reordered = true;
      size_t j = idx + 1;
      int n = 0;
      bool ok = false;
      size_t close = format.find(']', j);
      if (close == std::string_view::npos || end - idx < 3) {
        // No closing bracket: bad index, and the rest is consumed up to here.
        good_arg_num = false;
        idx = idx + 1;
        return;
      }
      size_t k = j;
      // The digits must fill the bracket, so [2x] and [] are bad. idx moves past the bracket even
      // then, so the verb is still found and named in the BADINDEX message.
      if (ParseNum(format, k, close, n) && k == close) ok = true;
      idx = close + 1;
      if (!ok) {
        good_arg_num = false;
        return;
      }
      if (n < 1 || static_cast<size_t>(n - 1) >= args.size()) {
        // A well-formed index out of range still counts as the index.
        good_arg_num = false;
        after_index = true;
        return;
      }
      // Indices count from 1 in the format and from 0 in args. Later verbs carry on from here:
      // after %[3]d a plain %d takes the fourth argument.
      arg_num = static_cast<size_t>(n - 1);
      after_index = true;
    };
    after_index = false;
    arg_index(i);
    // Width.
    if (i < end && format[i] == '*') {
      ++i;
      if (arg_num < args.size()) {
        int w;
        if (!IntFromArg(args[arg_num], w)) {
          buf += "%!(BADWIDTH)";
          f.wid_present = false;
          f.wid = 0;
        } else {
          f.wid = w;
          f.wid_present = true;
          // A negative width from an argument means left alignment: -5 acts like the flag '-' with
          // width 5.
          if (w < 0) {
            f.minus = true;
            f.zero = false;
            f.wid = -w;
          }
        }
        ++arg_num;
      } else {
        buf += "%!(BADWIDTH)";
      }
      // The index has been spent on '*', so another may follow for the precision or the verb, as
      // in %[2]*[1]d.
      after_index = false;
    } else {
      int w;
      // A number too large moves i to the end of the format, so the directive ends as NOVERB.
      if (ParseNum(format, i, end, w)) {
        f.wid = w;
        f.wid_present = true;
        if (after_index) good_arg_num = false;  // "%[3]2d"
      }
    }
    // Precision.
    // A point with nothing after it is the verb itself.
    if (i + 1 < end && format[i] == '.') {
      ++i;
      // An index has to stand right before the '*' or verb it serves, so %[1].2f is refused.
      if (after_index) good_arg_num = false;
      arg_index(i);
      if (i < end && format[i] == '*') {
        ++i;
        if (arg_num < args.size()) {
          int p;
          if (!IntFromArg(args[arg_num], p)) {
            buf += "%!(BADPREC)";
            f.prec_present = false;
          } else if (p < 0) {
            buf += "%!(BADPREC)";
            f.prec_present = false;
            f.prec = 0;
          } else {
            f.prec = p;
            f.prec_present = true;
          }
          ++arg_num;
        } else {
          buf += "%!(BADPREC)";
        }
        after_index = false;
      } else {
        int p;
        if (ParseNum(format, i, end, p)) {
          f.prec = p;
          f.prec_present = true;
        } else {
          // A point without digits means precision zero, so %.f prints no decimals.
          f.prec = 0;
          f.prec_present = true;
        }
      }
    }
    // Covers an index placed after the width or precision, as in %6[2]d; skipped while one already
    // read is still waiting for its verb.
    if (!after_index) arg_index(i);
    if (i >= end) {
      buf += "%!(NOVERB)";
      break;
    }
    base::DecodedRune vr = DecodeRune(format.substr(i));
    char32_t verb = vr.r;
    i += vr.size;
    auto verb_text = [&] {
      std::string s;
      base::AppendRune(s, verb);
      return s;
    };
    // %% takes no argument and is answered before the index and argument checks, so it prints even
    // when no arguments are left.
    if (verb == '%') {
      buf += '%';
      continue;
    }
    // Neither this error nor MISSING advances arg_num, so a bad index does not use up an argument
    // and the next directive looks at the same one.
    if (!good_arg_num) {
      buf += "%!" + verb_text() + "(BADINDEX)";
      continue;
    }
    if (arg_num >= args.size()) {
      buf += "%!" + verb_text() + "(MISSING)";
      continue;
    }
    if (verb == 'w') {
      // Sprintf does not wrap errors.
      buf += "%!w(";
      const Value& a = args[arg_num];
      if (a.IsAbsent()) buf += "<nil>";
      else {
        buf += a.type()->name();
        buf += '=';
        Flags old = f;
        f = Flags();
        PrintArg(a, 'v');
        f = old;
      }
      buf += ')';
      ++arg_num;
      continue;
    }
    if (verb == 'v') {
      if (f.sharp) {
        f.sharp = false;
        f.sharp_v = true;
      }
      // With plus cleared, FmtInteger adds no sign, so %+v prints {X:1} and not {X:+1}.
      if (f.plus) {
        f.plus = false;
        f.plus_v = true;
      }
    }
    // Must come before the narrowing to char in the PrintArg call below, which would turn such a
    // rune into some other verb.
    if (verb > 0x7F) {
      // A non-ASCII verb is never valid.
      const Value& a = args[arg_num];
      BadVerb(verb, a, a.IsAbsent() || a.kind() == Kind::Interface);
      ++arg_num;
      continue;
    }
    PrintArg(args[arg_num], static_cast<char>(verb));
    ++arg_num;
  }
  // Surplus arguments are listed with their types: the format %d with the arguments 1 and "a"
  // gives 1%!(EXTRA string=a). Explicit indices may skip arguments on purpose, so they turn this
  // off.
  if (!reordered && arg_num < args.size()) {
    f = Flags();
    buf += "%!(EXTRA ";
    for (size_t k = arg_num; k < args.size(); ++k) {
      if (k > arg_num) buf += ", ";
      const Value& a = args[k];
      if (a.IsAbsent()) {
        buf += "<nil>";
      } else {
        buf += a.type()->name();
        buf += '=';
        PrintArg(a, 'v');
      }
    }
    buf += ')';
  }
}

}  // namespace

void AppendDefault(std::string& out, const Value& v) {
  // Fast paths for the predeclared basic types, which have no methods.
  const Type* t = v.type();
  // Named types are kept off this path because they may have an Error or String method. What it
  // writes must match what Printer gives for the same value with default flags.
  if (t && !t->named()) {
    switch (t->kind()) {
      case Kind::String:
        out += v.AsString();
        return;
      case Kind::Bool:
        out += v.AsBool() ? "true" : "false";
        return;
      case Kind::Int:
      case Kind::Int8:
      case Kind::Int16:
      case Kind::Int32:
      case Kind::Int64: {
        // The longest int64 text, -9223372036854775808, has 20 characters, so 24 bytes leave
        // to_chars enough room and its error code needs no check.
        char buf[24];
        auto r = std::to_chars(buf, buf + sizeof buf, v.AsInt());
        out.append(buf, r.ptr);
        return;
      }
      case Kind::Uint:
      case Kind::Uint8:
      case Kind::Uint16:
      case Kind::Uint32:
      case Kind::Uint64:
      case Kind::Uintptr: {
        char buf[24];
        auto r = std::to_chars(buf, buf + sizeof buf, v.AsUint());
        out.append(buf, r.ptr);
        return;
      }
      default:
        break;
    }
  }
  Printer p;
  // Swapping lends out's text to the printer, which appends to it without a copy; the second swap
  // hands it back.
  p.buf.swap(out);
  p.PrintArg(v, 'v');
  out.swap(p.buf);
}

std::string FormatDefault(const Value& v) {
  std::string out;
  AppendDefault(out, v);
  return out;
}

std::string Sprint(std::span<const Value> args) {
  Printer p;
  bool prev_string = false;
  for (size_t i = 0; i < args.size(); ++i) {
    // A space goes in only between two operands neither of which is a string: "a", 1, 2, "b" gives
    // a1 2b. The kind is tested, so named string types count as strings.
    bool is_string = args[i].kind() == Kind::String;
    if (i > 0 && !is_string && !prev_string) p.buf += ' ';
    p.f = Flags();
    p.PrintArg(args[i], 'v');
    prev_string = is_string;
  }
  return p.buf;
}

std::string Sprintln(std::span<const Value> args) {
  Printer p;
  for (size_t i = 0; i < args.size(); ++i) {
    // Unlike in Sprint, a space separates operands whatever their kind, and the newline is written
    // even when there are none.
    if (i > 0) p.buf += ' ';
    p.f = Flags();
    p.PrintArg(args[i], 'v');
  }
  p.buf += '\n';
  return p.buf;
}

// Text already in out is kept and the result is added after it. Mistakes in the format do not fail
// the call; they show up in the text as %!d(MISSING) and the like.
void AppendSprintf(std::string& out, std::string_view format, std::span<const Value> args) {
  Printer p;
  p.buf.swap(out);
  p.DoPrintf(format, args);
  out.swap(p.buf);
}

std::string Sprintf(std::string_view format, std::span<const Value> args) {
  std::string out;
  AppendSprintf(out, format, args);
  return out;
}

}  // namespace quarn::value
