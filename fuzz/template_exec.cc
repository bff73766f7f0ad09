// libFuzzer target: the template engine with the plug-in's whole function
// map. Every input is parsed as a template; one that parses is executed
// against the context record of a fixed proto file and against a small
// JSON-like map. Each step must give a result or an error starting with
// "template: ", never a crash, a hang or a sanitizer report.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "big_stack.h"
#include "harness.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  quarn::fuzz::Templates();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  quarn::fuzz::RunOnBigStack([&] { quarn::fuzz::RunTemplate(text); });
  return 0;
}
