// libFuzzer target: the function map's functions on fuzzed arguments. The
// input picks a few values to build (dictionaries and lists, also ones that
// hold themselves, values nested deep, strings and numbers at the edges of
// their ranges) and a few calls of the map's functions on them; they are
// written out as a small template and executed. The template language is
// only the carrier: what is fuzzed is the functions and the values they
// build, copy, merge, print, encode and release. Each run must give a
// result or an engine error, never a crash, a hang or a sanitizer report.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "big_stack.h"
#include "harness.h"

namespace {

using quarn::fuzz::Templates;

const std::vector<std::string>& Names() {
  static const std::vector<std::string>* names = [] {
    auto* v = new std::vector<std::string>;
    for (const auto& [name, fn] : Templates().funcs) v->push_back(name);
    std::sort(v->begin(), v->end());
    return v;
  }();
  return *names;
}

// A Go string literal for any bytes.
std::string Quoted(const std::string& s) {
  static const char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c >= 0x20 && c < 0x7f) {
      out += static_cast<char>(c);
    } else {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out + "\"";
}

constexpr int64_t kInts[] = {0, 1, 2, 3, -1, 7, 10, 64, 100, 1000, 100000, -100000, 1LL << 31, INT64_MAX, INT64_MIN};
constexpr const char* kFloats[] = {"0.5", "-2.25", "1e308", "1e-308", "3.0"};

class Program {
 public:
  explicit Program(FuzzedDataProvider& in) : in_(in) {}

  std::string Build() {
    // Values to work on: $d a dictionary, $l a list, $s a string.
    text_ += "{{$d := dict \"a\" 1 \"b\" (list 1 \"x\") \"c\" (dict \"e\" 2.5)}}";
    text_ += "{{$l := list 1 \"two\" 3.5 true nil $d}}";
    text_ += "{{$s := " + Quoted(in_.ConsumeRandomLengthString(64)) + "}}";
    vars_ = {"$d", "$l", "$s"};
    int setup = in_.ConsumeIntegralInRange(0, 4);
    for (int i = 0; i < setup; i++) Setup();
    int calls = in_.ConsumeIntegralInRange(1, 6);
    for (int i = 0; i < calls && in_.remaining_bytes() > 0; i++) Call(i);
    return text_;
  }

 private:
  void Setup() {
    switch (in_.ConsumeIntegralInRange(0, 5)) {
      case 0:
        text_ += "{{$_ := set $d \"self\" $d}}";
        break;  // a dictionary holding itself
      case 1:
        text_ += "{{$l = append $l $l}}";
        break;  // a list holding its old self
      case 2:
        text_ += "{{$_ := set $d \"list\" $l}}{{$l = append $l $d}}";
        break;  // d -> l -> d
      case 3: {
        // Nested deep, built in a loop.
        int depth = in_.ConsumeBool() ? in_.ConsumeIntegralInRange(1, 100) : in_.ConsumeIntegralInRange(1000, 20000);
        text_ += "{{range until " + std::to_string(depth) + "}}{{$d = dict \"k\" $d}}{{end}}";
        break;
      }
      case 4: {
        int depth = in_.ConsumeIntegralInRange(1, 20000);
        text_ += "{{range until " + std::to_string(depth) + "}}{{$l = list $l}}{{end}}";
        break;
      }
      default:
        text_ += "{{$s = cat $s $s $s}}";
        break;
    }
  }

  std::string Arg(int depth) {
    switch (in_.ConsumeIntegralInRange(0, 9)) {
      case 0:
      case 1:
        return vars_[in_.ConsumeIntegralInRange<size_t>(0, vars_.size() - 1)];
      case 2:
        return std::to_string(kInts[in_.ConsumeIntegralInRange<size_t>(0, std::size(kInts) - 1)]);
      case 3:
        return std::to_string(in_.ConsumeIntegral<int32_t>());
      case 4:
        return kFloats[in_.ConsumeIntegralInRange<size_t>(0, std::size(kFloats) - 1)];
      case 5:
        return Quoted(in_.ConsumeRandomLengthString(32));
      case 6:
        return in_.ConsumeBool() ? "true" : "nil";
      case 7:
        if (depth < 3) return "(list " + Arg(depth + 1) + " " + Arg(depth + 1) + ")";
        return "$l";
      case 8:
        if (depth < 3) return "(dict " + Quoted(in_.ConsumeRandomLengthString(8)) + " " + Arg(depth + 1) + ")";
        return "$d";
      default:
        if (depth < 2) return "(" + Name() + " " + Arg(depth + 1) + ")";
        return "$s";
    }
  }

  std::string Name() { return Names()[in_.ConsumeIntegralInRange<size_t>(0, Names().size() - 1)]; }

  void Call(int i) {
    std::string call = Name();
    int args = in_.ConsumeIntegralInRange(0, 4);
    for (int a = 0; a < args; a++) call += " " + Arg(0);
    std::string var = "$v" + std::to_string(i);
    // Results are kept (and used by later calls), printed, or encoded.
    switch (in_.ConsumeIntegralInRange(0, 2)) {
      case 0:
        text_ += "{{" + var + " := " + call + "}}";
        vars_.push_back(var);
        break;
      case 1:
        text_ += "{{" + call + "}}";
        break;
      default:
        text_ += "{{" + call + " | toJson}}";
        break;
    }
  }

  FuzzedDataProvider& in_;
  std::string text_;
  std::vector<std::string> vars_;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  Names();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  std::string text = Program(in).Build();
  // QUARN_FUZZ_SHOW=1 shows the template an input makes (to reproduce it).
  static const bool show = std::getenv("QUARN_FUZZ_SHOW") != nullptr;
  if (show) std::fprintf(stderr, "template: %s\n", text.c_str());
  quarn::fuzz::RunOnBigStack([&] { quarn::fuzz::RunTemplate(text); });
  return 0;
}
