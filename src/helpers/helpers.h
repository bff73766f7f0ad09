// The plug-in's template function map: its own helpers (descriptor lookups,
// naming, HTTP annotations, source comments, the key/value store) with the
// general-purpose catalogue merged over them.
#pragma once

#include <google/protobuf/descriptor.pb.h>

#include <mutex>
#include <string>
#include <unordered_map>

#include "tmpl/template.h"
#include "value/value.h"

namespace quarn::registry {
class Registry;
}

namespace quarn::helpers {

// Every function a template can call besides the built-ins. Built on first
// use (thread-safe) and never changed afterwards.
const tmpl::FuncMap& ProtoHelpersFuncMap();

// Rebuilds the process-wide source-comment index for `file` (declared again
// here for the encoder; see comments.h). Call only while no template runs.
void InitPathMap(const google::protobuf::FileDescriptorProto& file);

// Hands over the descriptor registry of single-package mode before the first
// encoder is created. Null (the default) means no registry.
void SetRegistry(const registry::Registry* r);

class GoPackages;
// Hands over the index of the request's Go packages (gonames.h) before the
// first encoder is created; `goFile` resolves other files' message types
// through it. Null (the default): every type is written bare.
void SetGoPackages(const GoPackages* index);

// The store behind setStore/getStore: one per process, every access under
// `mu`. Values are shared, not copied.
struct Store {
  std::mutex mu;
  std::unordered_map<std::string, value::Value> store;
};
Store& globalStore();

}  // namespace quarn::helpers
