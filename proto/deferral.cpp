#include "proto/deferral.h"

// The linker sends every call of protobuf's registration constructor,
// AddDescriptorsRunner(const DescriptorTable*), to __wrap_ (-Wl,--wrap), and
// __real_ to protobuf's own.
extern "C" {
void __real__ZN6google8protobuf8internal20AddDescriptorsRunnerC1EPKNS1_15DescriptorTableE(
    void* self, const quarn::protos::DescriptorTable* table);
void __wrap__ZN6google8protobuf8internal20AddDescriptorsRunnerC1EPKNS1_15DescriptorTableE(
    void* self, const quarn::protos::DescriptorTable* table);
}

namespace {

// Protobuf's constructor has no state to initialize: any object will do.
char runner;

void Add(const quarn::protos::DescriptorTable* table) {
  __real__ZN6google8protobuf8internal20AddDescriptorsRunnerC1EPKNS1_15DescriptorTableE(&runner, table);
}

}  // namespace

void __wrap__ZN6google8protobuf8internal20AddDescriptorsRunnerC1EPKNS1_15DescriptorTableE(
    void* self, const quarn::protos::DescriptorTable* table) {
  if (!quarn::protos::NoteGeneratedFile(table, Add)) Add(table);
}
