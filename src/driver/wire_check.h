// A check of one serialized FileDescriptorProto without decoding it: whether
// protobuf accepts it, and what the run reads of a file it does not render.
#pragma once

#include <google/protobuf/descriptor.pb.h>

#include <cstdint>
#include <string_view>
#include <vector>

namespace quarn::driver {

// What the run reads of a proto_file entry to decide whether it needs the
// whole file, and to keep it by name. The views point into the entry.
struct EntryFacts {
  bool hasName = false;
  std::string_view name;  // the last one, as protobuf keeps it
  int services = 0;
  bool proto3Optional = false;  // a message, at any depth, has a proto3 optional field
  std::vector<std::string_view> dependencies;
  std::vector<int32_t> publicDependencies;

  void Clear();
};

// Walks the bytes of one FileDescriptorProto and every message of
// descriptor.proto reachable from it, as the linked protobuf (3.21) parses
// them with MergePartialFromCodedStream, `depthLimit` levels of nested
// messages allowed below the file, the whole input consumed, and
// IsInitialized (the required fields of UninterpretedOption.NamePart).
// True: protobuf accepts the entry, and `facts` holds what it reads.
// False: not sure, protobuf must decide. Only the shapes protobuf's own
// writers produce are accepted; false for anything unusual: groups, field
// number 0, tags and lengths not in their shortest form, ten-byte varints
// above 2^64-1... and the extensions of options messages that this binary
// registers (the option protos': protobuf parses them by their type, and
// their messages are partly proto3, whose strings it checks). Other
// extensions are unknown fields to protobuf, and to the checker.
// Allocates nothing per field; `facts` keeps its capacity.
bool CheckFileEntry(std::string_view bytes, int depthLimit, EntryFacts& facts);

// The outline of an entry that CheckFileEntry accepted, as the run keeps a
// file it renders nothing for: the name, package, syntax and go_package
// option, the messages at any depth by name with, of their fields, the
// proto3 optional ones (name and the flag), and the top-level enums by
// name. Appends to `outline`.
void OutlineFileEntry(std::string_view bytes, google::protobuf::FileDescriptorProto& outline);

}  // namespace quarn::driver
