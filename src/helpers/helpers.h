// The plug-in's template function map: its own helpers (descriptor lookups,
// naming, HTTP annotations, source comments, the key/value store) with the
// general-purpose catalogue merged over them.
#pragma once

#include <google/protobuf/descriptor.pb.h>

#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "tmpl/template.h"
#include "value/value.h"

namespace quarn::registry {
class Registry;
}

namespace quarn::helpers {

class CommentIndex;
class GoPackages;

// Every function a template can call besides the built-ins. Built on first
// use (thread-safe) and never changed afterwards. The entries that read
// state of an encoder or of the run (the comment helpers, the descriptor
// lookups, goFile, quarnFile) see none here: no comments, no registry, no index.
const tmpl::FuncMap& ProtoHelpersFuncMap();

// The same functions as a table that templates share (Template::
// ShareCheckedFuncs): its names are constant, and each function is made
// when a template first calls it, so that a run makes only the functions
// its templates call. The functions are those of ProtoHelpersFuncMap().
const tmpl::FuncSource& ProtoHelpersFuncs();

// What the helpers read besides their arguments during one execution: the
// encoder's comment index and the run's descriptor registry (null: none,
// the registry-free behaviour), and the run's index of Go packages that
// `goFile` resolves other files' message types through (null: every type
// is written bare). All must outlive every execution that uses functions
// bound to them.
struct Scope {
  const CommentIndex* comments = nullptr;
  const registry::Registry* registry = nullptr;
  const GoPackages* goPackages = nullptr;
};

// The entries of ProtoHelpersFuncMap() that depend on `scope`, bound to it:
// the overlay an encoder lays over the shared map for its executions
// (tmpl::Template::Execute with an overlay).
tmpl::FuncMap ScopedFuncs(const Scope& scope);

// The functions that look up generated protobuf files by name or number
// (the option extension readers) or hand templates messages of the option
// protos (openapiOption): a run whose templates name one of them needs
// every generated file registered before it renders
// (protos::RegisterGeneratedFiles).
bool ReachesGeneratedFiles(std::string_view function);

// For the check of the constant table of the helpers' own names: every
// registration of their groups in order, with its function's Go type and
// whether it reaches generated files (the functions are made anew for
// this, not kept).
struct Registration {
  std::string name;
  std::string type;
  bool reaches = false;
};
std::vector<Registration> OwnRegistrations();

// The store behind setStore/getStore: one per process, every access under
// `mu`. Values are shared, not copied.
struct Store {
  std::mutex mu;
  std::unordered_map<std::string, value::Value> store;
};
Store& globalStore();

}  // namespace quarn::helpers
