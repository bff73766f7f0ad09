// libFuzzer target: the plug-in's request handling on arbitrary bytes taken
// as a serialized CodeGeneratorRequest: decoding (which must agree with the
// plain decoder), the parameter string, the dispatch to encoders over the
// embedded templates, merging, formatting and serialization (see
// harness.h for what stands in for the run's exits).
#include <cstddef>
#include <cstdint>
#include <string>

#include "big_stack.h"
#include "harness.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  quarn::fuzz::EmbeddedTemplates();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string bytes(reinterpret_cast<const char*>(data), size);
  quarn::fuzz::RunOnBigStack([&] { quarn::fuzz::RunRequest(bytes); });
  return 0;
}
