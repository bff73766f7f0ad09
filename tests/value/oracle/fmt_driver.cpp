// The same as fmt_oracle.go with our printf and JSON encoder.
#include <cstdint>
#include <cstring>
#include <iostream>
#include <string>

#include "value/value.h"

using namespace quarn::value;

namespace {

std::string Unhex(std::string_view h) {
  std::string s;
  for (size_t i = 0; i + 1 < h.size(); i += 2) s += static_cast<char>(std::stoi(std::string(h.substr(i, 2)), nullptr, 16));
  return s;
}

std::string Hex(std::string_view s) {
  static const char d[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : s) {
    out += d[c >> 4];
    out += d[c & 15];
  }
  return out;
}

}  // namespace

int main() {
  std::ios::sync_with_stdio(false);
  std::string line;
  while (std::getline(std::cin, line)) {
    size_t a = line.find('\t'), b = line.find('\t', a + 1);
    std::string format = line.substr(0, a), type = line.substr(a + 1, b - a - 1), text = line.substr(b + 1);
    Value v;
    if (type == "int") v = Value::Int(std::stoll(text));
    else if (type == "uint64") v = Value::Uint64(std::stoull(text));
    else if (type == "f64") {
      uint64_t bits = std::stoull(text);
      double f;
      std::memcpy(&f, &bits, 8);
      v = Value::Float64(f);
    } else if (type == "f32") {
      uint32_t bits = static_cast<uint32_t>(std::stoul(text));
      float f;
      std::memcpy(&f, &bits, 4);
      v = Value::OfFloat(BasicType(Kind::Float32), f);
    } else if (type == "str") v = Value::String(Unhex(text));
    else if (type == "bool") v = Value::Bool(text == "true");
    std::string out;
    if (format == "json") {
      std::string err;
      if (!EncodeJson(v, false, out, err)) out = "ERR:" + err;
    } else {
      out = Sprintf(format, std::span<const Value>(&v, 1));
    }
    std::cout << Hex(out) << '\n';
  }
}
