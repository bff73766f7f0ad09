#include "helpers/comments.h"

#include <string>
#include <unordered_map>

namespace quarn::helpers {

namespace pb = google::protobuf;

namespace {

std::string PathKey(const std::int32_t* p, std::size_t n) {
  return std::string(reinterpret_cast<const char*>(p), n * sizeof(std::int32_t));
}

// Walks the file's tree, parent before children, entering every node whose
// path has a location. The locations are indexed by path once (the first of
// equal paths wins), so the walk does one hash lookup per node.
template <class Map>
class Walker {
 public:
  Walker(const pb::SourceCodeInfo* info, Map& map) : map_(map) {
    if (info == nullptr) return;
    for (const auto& loc : info->location())
      byPath_.emplace(PathKey(loc.path().data(), static_cast<std::size_t>(loc.path_size())), &loc);
  }

  void Add(const pb::Message& node, const Path& path) {
    auto it = byPath_.find(PathKey(path.data(), path.size()));
    if (it != byPath_.end()) map_[&node] = {&typeid(node), it->second};
  }

  void File(const pb::FileDescriptorProto& f, const Path& path) {
    Add(f, path);
    for (int i = 0; i < f.message_type_size(); ++i) Message(f.message_type(i), NewPath(path, 4, i));
    for (int i = 0; i < f.enum_type_size(); ++i) Enum(f.enum_type(i), NewPath(path, 5, i));
    for (int i = 0; i < f.service_size(); ++i) {
      const auto& s = f.service(i);
      Path sp = NewPath(path, 6, i);
      Add(s, sp);
      for (int j = 0; j < s.method_size(); ++j) Add(s.method(j), NewPath(sp, 2, j));
    }
  }

  void Message(const pb::DescriptorProto& m, const Path& path) {
    Add(m, path);
    for (int i = 0; i < m.field_size(); ++i) Add(m.field(i), NewPath(path, 2, i));
    for (int i = 0; i < m.nested_type_size(); ++i) Message(m.nested_type(i), NewPath(path, 3, i));
    for (int i = 0; i < m.enum_type_size(); ++i) Enum(m.enum_type(i), NewPath(path, 4, i));
  }

  void Enum(const pb::EnumDescriptorProto& e, const Path& path) {
    Add(e, path);
    for (int i = 0; i < e.value_size(); ++i) Add(e.value(i), NewPath(path, 2, i));
  }

 private:
  std::unordered_map<std::string, const Location*> byPath_;
  Map& map_;
};

}  // namespace

const Location* FindLoc(const pb::SourceCodeInfo* info, const Path& path) {
  if (info == nullptr) return nullptr;
  for (const auto& loc : info->location()) {
    if (loc.path_size() != static_cast<int>(path.size())) continue;
    bool same = true;
    for (std::size_t i = 0; i < path.size() && same; ++i) same = loc.path(static_cast<int>(i)) == path[i];
    if (same) return &loc;
  }
  return nullptr;
}

Path NewPath(const Path& base, std::int32_t field, int index) {
  Path p;
  p.reserve(base.size() + 2);
  p = base;
  p.push_back(field);
  p.push_back(static_cast<std::int32_t>(index));
  return p;
}

// The key is the node's address; the kind is checked on lookup, so a node
// is found by its identity together with its kind.
CommentIndex::CommentIndex(const pb::FileDescriptorProto& file) : index_(std::make_unique<Index>()) {
  index_->file = &file;
}

const Location* CommentIndex::Find(const pb::Message* node) const {
  if (node == nullptr || index_ == nullptr) return nullptr;
  Index& index = *index_;
  std::call_once(index.built, [&index] {
    const pb::FileDescriptorProto& file = *index.file;
    Walker(file.has_source_code_info() ? &file.source_code_info() : nullptr, index.map).File(file, {});
  });
  auto it = index.map.find(node);
  if (it == index.map.end() || *it->second.kind != typeid(*node)) return nullptr;
  return it->second.loc;
}

}  // namespace quarn::helpers
