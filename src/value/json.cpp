// encoding/json for Values: HTML-safe strings, sorted map keys, struct
// fields under their JSON names with omitempty, byte slices as base64.
#include <algorithm>
#include <cmath>

#include "base/utf8.h"
#include "value/access.h"
#include "value/text.h"

namespace quarn::value {

namespace {

// An ASCII byte that a JSON string holds as it is (HTML-safe).
bool StandsForItself(unsigned char b) {
  return b >= 0x20 && b < 0x80 && b != '"' && b != '\\' && b != '<' && b != '>' && b != '&';
}

// Writes s quoted, in three cases: runs of plain ASCII are copied whole, other ASCII is escaped,
// and the rest is decoded rune by rune. The loop has no increment of its own, so a branch that did
// not move i would spin for ever.
void AppendJsonString(std::string& out, std::string_view s) {
  static const char hex[] = "0123456789abcdef";
  out += '"';
  for (size_t i = 0; i < s.size();) {
    auto b = static_cast<unsigned char>(s[i]);
    if (StandsForItself(b)) {
      // A run of bytes that stand for themselves goes in at once.
      size_t j = i + 1;
      while (j < s.size() && StandsForItself(static_cast<unsigned char>(s[j]))) ++j;
      out.append(s.data() + i, j - i);
      i = j;
      continue;
    }
    if (b < 0x80) {
      switch (b) {
        case '"':
          out += "\\\"";
          break;
        case '\\':
          out += "\\\\";
          break;
        case '\n':
          out += "\\n";
          break;
        case '\r':
          out += "\\r";
          break;
        case '\t':
          out += "\\t";
          break;
        case '<':
        case '>':
        case '&':
          out += "\\u00";
          out += hex[b >> 4];
          out += hex[b & 0xF];
          break;
        default:
          if (b < 0x20) {
            out += "\\u00";
            out += hex[b >> 4];
            out += hex[b & 0xF];
          } else {
            out += static_cast<char>(b);
          }
      }
      ++i;
      continue;
    }
    base::DecodedRune r = base::DecodeRune(s.substr(i));
    // Just one byte is skipped, so decoding resumes at the very next one and two stray bytes give
    // two replacement escapes.
    if (base::IsInvalid(r)) {
      out += "\\ufffd";
      ++i;
      continue;
    }
    // Both are legal inside JSON strings, but older JavaScript treats them as line ends, so they
    // go out as escapes.
    if (r.r == 0x2028 || r.r == 0x2029) {
      out += r.r == 0x2028 ? "\\u2028" : "\\u2029";
    } else {
      out.append(s.substr(i, r.size));
    }
    i += r.size;
  }
  out += '"';
}

// Packs three bytes into 24 bits and emits them as four 6-bit table indices, highest first. "Man"
// is 0x4D616E, giving 19, 22, 5, 46, hence TWFu.
void AppendBase64(std::string& out, std::string_view s) {
  static const char tbl[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  size_t i = 0;
  for (; i + 3 <= s.size(); i += 3) {
    uint32_t n = (static_cast<unsigned char>(s[i]) << 16) | (static_cast<unsigned char>(s[i + 1]) << 8) |
                 static_cast<unsigned char>(s[i + 2]);
    out += tbl[(n >> 18) & 63];
    out += tbl[(n >> 12) & 63];
    out += tbl[(n >> 6) & 63];
    out += tbl[n & 63];
  }
  // Zero, one or two bytes remain. The missing low bits count as zero and '=' fills the group to
  // four characters: "M" gives TQ== and "Ma" gives TWE=.
  size_t rest = s.size() - i;
  if (rest == 1) {
    uint32_t n = static_cast<unsigned char>(s[i]) << 16;
    out += tbl[(n >> 18) & 63];
    out += tbl[(n >> 12) & 63];
    out += "==";
  } else if (rest == 2) {
    uint32_t n = (static_cast<unsigned char>(s[i]) << 16) | (static_cast<unsigned char>(s[i + 1]) << 8);
    out += tbl[(n >> 18) & 63];
    out += tbl[(n >> 12) & 63];
    out += tbl[(n >> 6) & 63];
    out += '=';
  }
}

// Decides what omitempty drops. Arrays go by length, not content, so an array of zeros is kept; a
// non-nil pointer is kept even if it points to zero; structs reach the default and are kept
// whatever they hold.
bool IsEmptyValue(const Value& v) {
  switch (v.kind()) {
    case Kind::Invalid:
      return true;
    case Kind::Array:
    case Kind::Map:
    case Kind::Slice:
    case Kind::String:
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
    case Kind::Interface:
    case Kind::Pointer:
      return v.IsNil();
    default:
      return false;
  }
}

// Past this depth, references, maps and lists on the current path are
// remembered and meeting one again is a cycle (as encoding/json reports
// it); past the hard limit the nesting itself is refused, before the
// machine stack runs out.
constexpr int kCycleCheckDepth = 1000;
constexpr int kHardDepth = 10000;

// Recursive writer that appends to out_ as it goes. A false return means error is set and out_ may
// end in half a value; level_ is not wound back either, so after a failure both the text and the
// encoder must be dropped.
class Encoder {
 public:
  Encoder(bool indent, std::string& out) : indent_(indent), out_(out) {}
  std::string error;

  // depth counts steps of recursion, pointers included, while level_ counts open brackets for
  // indentation. The two differ as soon as a pointer is followed, so neither can stand in for the
  // other.
  bool Encode(const Value& v, int depth) {
    if (v.IsAbsent()) {
      out_ += "null";
      return true;
    }
    const Type* t = v.type();
    // Comes before the switch so that a type's own marshaler wins over the rule for its kind; a
    // nil slice or map with one still reaches it.
    if (t->json_marshaler()) return Marshaler(v);
    switch (v.kind()) {
      case Kind::Bool:
        out_ += v.AsBool() ? "true" : "false";
        return true;
      case Kind::Int:
      case Kind::Int8:
      case Kind::Int16:
      case Kind::Int32:
      case Kind::Int64:
        out_ += std::to_string(v.AsInt());
        return true;
      case Kind::Uint:
      case Kind::Uint8:
      case Kind::Uint16:
      case Kind::Uint32:
      case Kind::Uint64:
      case Kind::Uintptr:
        out_ += std::to_string(v.AsUint());
        return true;
      case Kind::Float32:
        return Float(v.AsFloat(), 32);
      case Kind::Float64:
        return Float(v.AsFloat(), 64);
      case Kind::String:
        AppendJsonString(out_, v.AsString());
        return true;
      case Kind::Interface:
        out_ += "null";
        return true;
      case Kind::Pointer:
      case Kind::Slice:
      case Kind::Map:
        // A nil slice or map becomes null, whereas an empty one that is not nil goes on to Nested
        // and becomes [] or {}, or "" for bytes.
        if (v.IsNil()) {
          out_ += "null";
          return true;
        }
        return Nested(v, depth);
      case Kind::Array:
        return List(v, depth);
      case Kind::Struct:
        return Struct(v, depth);
      default:
        return Fail("json: unsupported type: " + t->name());
    }
  }

 private:
  bool Fail(std::string e) {
    error = std::move(e);
    return false;
  }

  void Newline() {
    if (!indent_) return;
    out_ += '\n';
    out_.append(static_cast<size_t>(level_) * 2, ' ');
  }

  // A non-null reference, map or slice: checked for cycles when deep.
  [[gnu::noinline]] bool Nested(const Value& v, int depth) {
    const Type* t = v.type();
    // Byte slices leave as one base64 string before the depth and cycle checks, since they hold no
    // references. Elements with their own marshaler are excluded and are written one by one by
    // List.
    if (v.kind() == Kind::Slice && t->elem()->kind() == Kind::Uint8 && !t->elem()->json_marshaler()) {
      std::string bytes;
      for (size_t i = 0, n = v.Len(); i < n; ++i) bytes += static_cast<char>(v.Index(i).AsUint());
      out_ += '"';
      AppendBase64(out_, bytes);
      out_ += '"';
      return true;
    }
    if (depth > kHardDepth) return Fail("json: unsupported value: nesting deeper than 10000 levels via " + t->name());
    const void* id = v.Identity();
    // A cycle near the top unrolls until tracking starts: a map that holds itself is first
    // remembered at depth 1001 and reported at 1002. Shallow values thus avoid the linear search
    // of path_.
    bool tracked = depth > kCycleCheckDepth;
    if (tracked) {
      for (const void* p : path_) {
        if (p == id) return Fail("json: unsupported value: encountered a cycle via " + t->name());
      }
      path_.push_back(id);
    }
    bool ok;
    switch (v.kind()) {
      case Kind::Pointer:
        ok = Encode(v.Elem(), depth + 1);
        break;
      case Kind::Slice:
        ok = List(v, depth);
        break;
      default:
        ok = Map(v, depth);
        break;
    }
    // The pop must mirror the push, or a value shared by two siblings would be taken for a cycle.
    if (tracked) path_.pop_back();
    return ok;
  }

  // Appends the marshaler's text as returned, without indenting it. A nil pointer is written as
  // null here and the method is not called.
  [[gnu::noinline]] bool Marshaler(const Value& v) {
    const Type* t = v.type();
    if (v.kind() == Kind::Pointer && v.IsNil()) {
      out_ += "null";
      return true;
    }
    std::string s, err;
    if (!t->json_marshaler()(v, s, err))
      return Fail("json: error calling MarshalJSON for type " + t->name() + ": " + err);
    out_ += s;
    return true;
  }

  [[gnu::noinline]] bool List(const Value& v, int depth) {
    size_t n = v.Len();
    out_ += '[';
    if (n == 0) {
      out_ += ']';
      return true;
    }
    ++level_;
    for (size_t i = 0; i < n; ++i) {
      if (i > 0) out_ += ',';
      Newline();
      if (!Encode(v.Index(i).Load(), depth + 1)) return false;
    }
    --level_;
    Newline();
    out_ += ']';
    return true;
  }

  [[gnu::noinline]] bool Map(const Value& v, int depth) {
    const Type* t = v.type();
    Kind kk = t->key()->kind();
    if (!(kk == Kind::String || IsSignedKind(kk) || IsUnsignedKind(kk)))
      return Fail("json: unsupported type: " + t->name());
    // Entries are gathered first because numbers sort differently from their text: 9, 10 and -1
    // come out as "-1", "10", "9". String keys keep the order MapRange delivers.
    std::vector<std::pair<std::string, Value>> entries;
    v.MapRange([&](const Value& k, const Value& e) {
      std::string key;
      if (kk == Kind::String) key.assign(k.AsString());
      else if (IsSignedKind(kk)) key = std::to_string(k.AsInt());
      else key = std::to_string(k.AsUint());
      entries.emplace_back(std::move(key), e);
      return true;
    });
    // Keys in the order of their encoded text (integer keys as strings).
    if (kk != Kind::String)
      std::sort(entries.begin(), entries.end(), [](auto& a, auto& b) { return a.first < b.first; });
    out_ += '{';
    if (entries.empty()) {
      out_ += '}';
      return true;
    }
    ++level_;
    bool first = true;
    for (auto& [k, e] : entries) {
      if (!first) out_ += ',';
      first = false;
      Newline();
      AppendJsonString(out_, k);
      out_ += indent_ ? ": " : ":";
      if (!Encode(e, depth + 1)) return false;
    }
    --level_;
    Newline();
    out_ += '}';
    return true;
  }

  [[gnu::noinline]] bool Struct(const Value& v, int depth) {
    if (depth > kHardDepth)
      return Fail("json: unsupported value: nesting deeper than 10000 levels via " + v.type()->name());
    out_ += '{';
    bool first = true;
    auto& fs = v.type()->fields();
    ++level_;
    for (size_t i = 0; i < fs.size(); ++i) {
      const StructField& f = fs[i];
      if (!f.visible || f.json_skip) continue;
      Value fv = v.Field(i).Load();
      if (f.omit_empty && IsEmptyValue(fv)) continue;
      // Commas hang on first, not on i, because skipped and omitted fields may precede the first
      // one written.
      if (!first) out_ += ',';
      first = false;
      Newline();
      AppendJsonString(out_, f.JsonKey());
      out_ += indent_ ? ": " : ":";
      if (!Encode(fv, depth + 1)) return false;
    }
    --level_;
    if (!first) Newline();
    out_ += '}';
    return true;
  }

  [[gnu::noinline]] bool Float(double f, int bits) {
    if (std::isnan(f) || std::isinf(f)) {
      return Fail("json: unsupported value: " + FormatFloat(f, 'g', -1, bits));
    }
    double a = std::fabs(f);
    char fmt = 'f';
    // Plain notation covers zero and magnitudes from 1e-6 up to but not including 1e21. A float32
    // is compared in its own precision, so that the wider type does not move a value across a
    // limit.
    if (a != 0) {
      if (bits == 64 && (a < 1e-6 || a >= 1e21)) fmt = 'e';
      if (bits == 32 && (static_cast<float>(a) < 1e-6f || static_cast<float>(a) >= 1e21f)) fmt = 'e';
    }
    std::string s = FormatFloat(f, fmt, -1, bits);
    if (fmt == 'e') {
      size_t n = s.size();
      // Drops the leading zero of a two-digit negative exponent: 1e-07 becomes 1e-7. Positive
      // exponents start at 21 here, so they have none to drop.
      if (n >= 4 && s[n - 4] == 'e' && s[n - 3] == '-' && s[n - 2] == '0') {
        s[n - 2] = s[n - 1];
        s.pop_back();
      }
    }
    out_ += s;
    return true;
  }

  bool indent_;
  int level_ = 0;
  std::string& out_;
  std::vector<const void*> path_;
};

}  // namespace

bool EncodeJson(const Value& v, bool indent, std::string& out, std::string& error) {
  // Encoding goes to a scratch buffer so that out is left untouched on failure.
  std::string buf;
  Encoder e(indent, buf);
  if (!e.Encode(v, 0)) {
    error = std::move(e.error);
    return false;
  }
  out += buf;
  return true;
}

}  // namespace quarn::value
