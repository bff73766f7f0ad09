// The link-time side of registration.h: linked into a program together
// with the linker option that sends protobuf's registration constructor
// to deferral.cpp (quarn_protos_deferral in proto/CMakeLists.txt). A
// program linked without it registers its files at start-up, as protobuf
// does by default.
#pragma once

#include <google/protobuf/generated_message_reflection.h>

namespace quarn::protos {

using DescriptorTable = google::protobuf::internal::DescriptorTable;

// Notes `table` for RegisterGeneratedFiles, which adds it with `add`;
// false when there is no room left (the caller then adds it at once).
bool NoteGeneratedFile(const DescriptorTable* table, void (*add)(const DescriptorTable*));

}  // namespace quarn::protos
