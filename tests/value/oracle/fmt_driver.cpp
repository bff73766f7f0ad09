// The same as fmt_oracle.go with our printf and JSON encoder (same types
// and value syntax).
#include <cstdint>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "value/value.h"

using namespace quarn::value;

namespace {

// Turns two digits at a time into a byte, so "6162" gives "ab". An odd last digit is ignored, and
// std::stoi throws when it finds no digit to convert.
std::string Unhex(std::string_view h) {
  std::string s;
  for (size_t i = 0; i + 1 < h.size(); i += 2)
    s += static_cast<char>(std::stoi(std::string(h.substr(i, 2)), nullptr, 16));
  return s;
}

std::string Hex(std::string_view s) {
  static const char d[] = "0123456789abcdef";
  std::string out;
  // The bytes must be unsigned: a signed char of 0x80 or more would make c >> 4 a negative index
  // into d.
  for (unsigned char c : s) {
    out += d[c >> 4];
    out += d[c & 15];
  }
  return out;
}

std::vector<std::string> Split(const std::string& s, char sep) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start <= s.size()) {
    size_t end = s.find(sep, start);
    if (end == std::string::npos) end = s.size();
    // Empty pieces are dropped, so empty text gives an empty list and "1,,2" gives two pieces.
    if (end > start) out.push_back(s.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

const Type* TType() {
  // Built once, so that the values made from it share one type object.
  static const Type* t = [] {
    Type* s = NewStructType("main.T", false);
    StructField a, b;
    a.name = "A";
    a.type = IntType();
    b.name = "B";
    b.type = StringType();
    s->AddField(a);
    s->AddField(b);
    return s;
  }();
  return t;
}

const Type* StType() {
  static const Type* t = [] {
    Type* s = NewStructType("main.St", false);
    StructField n;
    n.name = "N";
    n.type = IntType();
    s->AddField(n);
    Method m;
    m.name = "String";
    m.result = StringType();
    m.impl = [](const Value& recv, std::span<const Value>) {
      return Value::String("st" + std::to_string(recv.Field(0).AsInt()));
    };
    s->AddMethod(std::move(m));
    return s;
  }();
  return t;
}

// Builds the value that the type tag names; "any" calls back into it for each element. An unknown
// tag gives the empty Value, as does "args", which main takes apart itself.
Value Parse(const std::string& type, const std::string& text) {
  if (type == "int") return Value::Int(std::stoll(text));
  if (type == "uint64") return Value::Uint64(std::stoull(text));
  if (type == "f64") {
    // The text is the bit pattern written as a decimal integer, which carries NaN, infinities and
    // -0 without rounding: 4607182418800017408 is 0x3ff0000000000000, or 1.0.
    uint64_t bits = std::stoull(text);
    double f;
    std::memcpy(&f, &bits, 8);
    return Value::Float64(f);
  }
  if (type == "f32") {
    uint32_t bits = static_cast<uint32_t>(std::stoul(text));
    float f;
    std::memcpy(&f, &bits, 4);
    return Value::OfFloat(BasicType(Kind::Float32), f);
  }
  if (type == "str") return Value::String(Unhex(text));
  if (type == "bool") return Value::Bool(text == "true");
  if (type == "nil") return Value();
  if (type == "ints") {
    std::vector<Value> xs;
    for (auto& x : Split(text, ',')) xs.push_back(Value::Int(std::stoll(x)));
    return MakeSlice(SliceOf(IntType()), std::move(xs));
  }
  if (type == "strs") {
    std::vector<Value> xs;
    for (auto& x : Split(text, ',')) xs.push_back(Value::String(Unhex(x)));
    return MakeSlice(SliceOf(StringType()), std::move(xs));
  }
  if (type == "bytes") {
    std::vector<Value> xs;
    for (unsigned char c : Unhex(text)) xs.push_back(Value::OfUint(Uint8Type(), c));
    return MakeSlice(SliceOf(Uint8Type()), std::move(xs));
  }
  if (type == "any") {
    std::vector<Value> xs;
    for (auto& x : Split(text, ';')) {
      // The first colon ends the tag, so the element's own text may hold more of them.
      // "int:5;str:6162" gives 5 and "ab".
      size_t c = x.find(':');
      xs.push_back(Parse(x.substr(0, c), x.substr(c + 1)));
    }
    return MakeSlice(SliceOf(EmptyInterface()), std::move(xs));
  }
  if (type == "msi") {
    Value m = MakeMap(MapOf(StringType(), IntType()));
    for (auto& x : Split(text, ',')) {
      // Keys are in hex, so they can hold any byte without clashing with ',' or '=': "6b=2" maps
      // "k" to 2.
      size_t e = x.find('=');
      m.MapSet(Value::String(Unhex(x.substr(0, e))), Value::Int(std::stoll(x.substr(e + 1))));
    }
    return m;
  }
  if (type == "t" || type == "pt") {
    // "3,78" gives A = 3 and B = "x".
    size_t c = text.find(',');
    Value t = MakeStruct(TType(),
                         {Value::Int(std::stoll(text.substr(0, c))), Value::String(Unhex(text.substr(c + 1)))});
    return type == "pt" ? NewPointer(t) : t;
  }
  if (type == "st" || type == "pst") {
    Value s = MakeStruct(StType(), {Value::Int(std::stoll(text))});
    return type == "pst" ? NewPointer(s) : s;
  }
  if (type == "err") return MakeError(Unhex(text));
  return Value();
}

}  // namespace

int main() {
  std::ios::sync_with_stdio(false);
  std::string line;
  while (std::getline(std::cin, line)) {
    // A line is format, tab, type, tab, text. The format ends at the first tab, so it cannot hold
    // one; the text is the rest of the line, later tabs included.
    size_t a = line.find('\t'), b = line.find('\t', a + 1);
    std::string format = line.substr(0, a), type = line.substr(a + 1, b - a - 1), text = line.substr(b + 1);
    Value v = Parse(type, text);
    std::string out;
    if (format == "json" || format == "jsoni") {
      std::string err;
      if (!EncodeJson(v, format == "jsoni", out, err)) out = "ERR:" + err;
    } else if (type == "args") {
      std::vector<Value> args;
      for (auto& x : Split(text, ';')) {
        size_t c = x.find(':');
        args.push_back(Parse(x.substr(0, c), x.substr(c + 1)));
      }
      out = Sprintf(format, args);
    } else {
      out = Sprintf(format, std::span<const Value>(&v, 1));
    }
    // Hex keeps each answer on one line even when the result holds newlines or arbitrary bytes.
    std::cout << Hex(out) << '\n';
  }
}
