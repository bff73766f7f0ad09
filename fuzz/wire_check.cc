// libFuzzer target: the wire checker of proto_file entries against protobuf.
// Whatever the checker accepts, protobuf accepts (with the depth an entry
// has inside a request, required fields included), and what the checker
// reads of it (name, services, imports, proto3 optional fields, outline) is
// what protobuf reads. Seeds: serialized FileDescriptorProtos.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "wire_oracle.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  quarn::fuzz::WireVerdict v = quarn::fuzz::CheckAgainstProtobuf(
      std::string_view(reinterpret_cast<const char*>(data), size));
  if (!v.fault.empty()) {
    std::fprintf(stderr, "wire checker: %s\n", v.fault.c_str());
    std::abort();
  }
  return 0;
}
