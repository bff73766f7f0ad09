// The source-comment index: descriptor nodes of one proto file (by object
// identity) to their SourceCodeInfo locations.
#pragma once

#include <google/protobuf/descriptor.pb.h>

#include <cstdint>
#include <string>
#include <vector>

namespace quarn::helpers {

using Path = std::vector<std::int32_t>;
using Location = google::protobuf::SourceCodeInfo::Location;

// Replaces the process-wide index by one for `file`: every message (any
// depth), field, enum (top-level and nested), enum value, service and method
// of the file, and the file itself, that has a location with its path. The
// index refers into `file`, which must outlive its use. Called between
// encoders only, never while templates run.
void InitPathMap(const google::protobuf::FileDescriptorProto& file);

// The location of a node of the current index, or nullptr.
const Location* FindNodeLocation(const google::protobuf::Message* node);

// The first location whose path equals `path`; nullptr when `info` is null
// or nothing matches.
const Location* FindLoc(const google::protobuf::SourceCodeInfo* info, const Path& path);

// base followed by field and index.
Path NewPath(const Path& base, std::int32_t field, int index);

}  // namespace quarn::helpers
