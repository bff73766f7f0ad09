// The source-comment index: descriptor nodes of one proto file (by object
// identity) to their SourceCodeInfo locations.
#pragma once

#include <google/protobuf/descriptor.pb.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <typeinfo>
#include <unordered_map>
#include <vector>

namespace quarn::helpers {

using Path = std::vector<std::int32_t>;
using Location = google::protobuf::SourceCodeInfo::Location;

// The comment index of one proto file: every message (any depth), field,
// enum (top-level and nested), enum value, service and method of the file,
// and the file itself, that has a location with its path. It refers into
// the file, which must outlive it. Each encoder makes one for its file and
// hands it to its executions. The index is built on the first lookup (most
// templates read no comments), once, whichever execution asks first; it is
// never changed afterwards, so concurrent executions read it without a lock.
class CommentIndex {
 public:
  // An empty index: every lookup finds nothing.
  CommentIndex() = default;
  explicit CommentIndex(const google::protobuf::FileDescriptorProto& file);

  // The location of `node` (by object identity and kind), or nullptr.
  const Location* Find(const google::protobuf::Message* node) const;

 private:
  struct Entry {
    const std::type_info* kind;  // the node's class: no descriptor needed
    const Location* loc;
  };
  struct Index {
    const google::protobuf::FileDescriptorProto* file;
    std::once_flag built;
    std::unordered_map<const void*, Entry> map;
  };
  std::unique_ptr<Index> index_;
};

// The first location whose path equals `path`; nullptr when `info` is null
// or nothing matches.
const Location* FindLoc(const google::protobuf::SourceCodeInfo* info, const Path& path);

// base followed by field and index.
Path NewPath(const Path& base, std::int32_t field, int index);

}  // namespace quarn::helpers
