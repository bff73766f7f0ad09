#include "proto/registration.h"

#include <cstddef>
#include <mutex>

#include "proto/deferral.h"

namespace quarn::protos {
namespace {

// Filled by static initializers, before main: constant-initialized storage
// only, so the order of initialization does not matter. The generated
// files of the program and of the libraries it links: a few dozen.
constexpr size_t kMaxNoted = 256;
const DescriptorTable* noted[kMaxNoted];
size_t notedCount = 0;
void (*addNoted)(const DescriptorTable*) = nullptr;

}  // namespace

bool NoteGeneratedFile(const DescriptorTable* table, void (*add)(const DescriptorTable*)) {
  if (notedCount == kMaxNoted) return false;
  noted[notedCount++] = table;
  addNoted = add;
  return true;
}

void RegisterGeneratedFiles() {
  static std::once_flag once;
  std::call_once(once, [] {
    // Files added already (built on first use) are skipped by protobuf.
    for (size_t i = 0; i < notedCount; i++) addNoted(noted[i]);
  });
}

}  // namespace quarn::protos
