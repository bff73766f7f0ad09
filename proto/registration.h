// The generated protobuf files' registration, deferred from start-up.
//
// Every generated .pb.cc adds its file to protobuf's generated descriptor
// database from a static initializer: together some 1.2 M instructions
// before main (each file is parsed once to be indexed), though a run
// usually builds the descriptors of descriptor.proto alone. In a program
// linked with quarn_protos_deferral (deferral.h), those initializers only
// note their file; a file is added when its descriptors are first built
// (protobuf does that itself, with the files it depends on), and
// RegisterGeneratedFiles adds the rest. In any other program every file
// is added at start-up and RegisterGeneratedFiles does nothing.
//
// Lookups in the generated pool by name or number (an extension by its
// number, a field by its full name, the extensions a reflected message
// lists) find only added files: call RegisterGeneratedFiles before them,
// from one thread, before other threads use protobuf reflection (adding a
// file writes the database that building descriptors reads).
#pragma once

namespace quarn::protos {

// Adds every noted file that is not added yet, once per process. Cheap
// after the first call.
void RegisterGeneratedFiles();

}  // namespace quarn::protos
