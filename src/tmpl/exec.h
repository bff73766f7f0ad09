// Execution internals shared by exec.cpp, builtins.cpp and template.cpp.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "tmpl/template.h"
#include "tmpl/tree.h"

namespace quarn::tmpl {

struct SetData {
  std::string name;
  FuncMap funcs;
  // A map installed with ShareFuncs; consulted after `funcs`.
  const FuncMap* shared = nullptr;
  // A table installed with ShareCheckedFuncs; consulted last.
  const FuncSource* source = nullptr;
  TreeSet trees;

  // The function installed under `name`, or null.
  const value::Value* FindFunc(const base::HashedName& name) const {
    if (!funcs.empty()) {
      if (auto it = funcs.find(name); it != funcs.end()) return &it->second;
    }
    if (shared) {
      if (auto it = shared->find(name); it != shared->end()) return &it->second;
    }
    return source ? source->Find(name) : nullptr;
  }
  // Whether a function is installed under `name`, making none.
  bool HasFunc(const base::HashedName& name) const {
    if (funcs.find(name) != funcs.end()) return true;
    if (shared && shared->find(name) != shared->end()) return true;
    return source && source->Has(name);
  }
};

// Runs one template of a set, finding functions in `overlay` (may be null)
// before the set's own; returns the error message or nothing.
Error ExecuteTree(const SetData& set, const FuncMap* overlay, const Tree& tree, const value::Value& data,
                  std::string& out);

// The shape of a built-in's parameters: `fixed` parameters, then a variadic
// tail if `variadic`. Parameters are inspected (nullptr type: the argument
// arrives as evaluated) except for the printing family, whose parameters
// are interface {} and printf's format, a string.
struct BuiltinShape {
  size_t fixed;
  bool variadic;
  const value::Type* param;  // type of every parameter but printf's format
};
BuiltinShape ShapeOf(Builtin b);

// The built-ins other than and/or (which the executor runs itself, since
// they stop evaluating at the deciding argument). Throws value::Abort with
// the error's text.
value::Value CallBuiltin(Builtin b, std::span<const value::Value> args);

// Calls a function value with the rules of the call built-in.
value::Value CallValue(const value::Value& fn, std::span<const value::Value> args);

}  // namespace quarn::tmpl
