// The template language: a template set is created with a name and a
// function map, filled by one parse, and executed any number of times
// (also concurrently: execution never changes the set).
//
//   quarn::tmpl::Template t("x.tmpl");
//   if (auto err = t.Funcs(myFuncs)) ...;       // before parsing
//   if (auto err = t.Parse(text)) ...;          // "template: x.tmpl:3: ..."
//   std::string out;
//   if (auto err = t.Execute(data, out)) ...;   // out keeps what was written
//
// Errors are returned as their full message text; nothing throws.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "base/name_hash.h"
#include "value/value.h"

namespace quarn::tmpl {

// Function name to function value. A name equal to a built-in's replaces it.
// Found by views of names, without making strings. The maps built once at
// start-up take their memory together with their functions
// (value::ForeverAllocator).
using FuncMap = std::unordered_map<std::string, value::Value, base::NameHash, std::equal_to<>,
                                   value::ForeverAllocator<std::pair<const std::string, value::Value>>>;

using Error = std::optional<std::string>;

// Functions that sets share by reference, found by name: a table whose
// functions are made when first found, so that a set's parse asks only
// whether a name is there and an execution makes only what it calls. Both
// calls may come from any thread at once.
class FuncSource {
 public:
  virtual ~FuncSource() = default;
  // Whether `name` names a function of the table; makes none.
  virtual bool Has(const base::HashedName& name) const = 0;
  // The function named `name` (made if need be), or null; the value lives
  // as long as the table.
  virtual const value::Value* Find(const base::HashedName& name) const = 0;
};

struct Tree;
struct StaticParse;
struct SetData;

// A set's templates by name (tree.h has the trees).
using TreeSet = std::unordered_map<std::string, std::shared_ptr<Tree>, base::NameHash, std::equal_to<>>;

class Template {
 public:
  explicit Template(std::string name);
  ~Template();
  Template(Template&&) noexcept;
  Template& operator=(Template&&) noexcept;

  const std::string& Name() const;

  // Adds functions; later entries replace earlier ones of equal name.
  // Checks every entry: "function name %q is not a valid identifier",
  // "can't install method/function %q with %d results".
  Error Funcs(const FuncMap& funcs);

  // Installs a function map without copying it: `funcs` must outlive the
  // set and never change. Its entries come after those added with Funcs.
  // Same checks as Funcs.
  Error ShareFuncs(const FuncMap& funcs);
  // The same for a map that CheckFuncs has accepted: a map shared by many
  // sets is checked once, not once per set.
  void ShareCheckedFuncs(const FuncMap& funcs);
  // The same for a table of functions made when first called, consulted
  // after the maps; it must outlive the set, and its functions pass the
  // checks of CheckFuncs.
  void ShareCheckedFuncs(const FuncSource& funcs);

  // Parses text into the set: the main template under Name(), one more
  // template per define and block. A set may be parsed more than once; an
  // empty definition never replaces a non-empty one.
  Error Parse(std::string_view text);

  // Fills the set as Parse of `parse.text` would, from trees parsed at build
  // time (tree.h; the set's name and functions must be those the text was
  // parsed with): nothing is lexed or parsed. `parse` is static data.
  void AddParsed(const StaticParse& parse);

  // Reads a file and parses its contents (the caller names the set after
  // the file's base name). Error positions name the text `nameInMessages`
  // instead of Name() when it is not empty.
  Error ParseFile(const std::string& path, const std::string& nameInMessages = "");

  // Executes the main template with `data` as dot, appending to `out`.
  Error Execute(const value::Value& data, std::string& out) const;
  // The same with the functions of `overlay` (may be null) found before the
  // set's own, for state that belongs to one execution rather than to the
  // set (a shared parsed set, executed for several encoders). Only names
  // that the set knew when it was parsed can be called, so an overlay
  // replaces entries; it does not add any.
  Error Execute(const value::Value& data, std::string& out, const FuncMap* overlay) const;
  // Executes the named template of the set.
  Error ExecuteTemplate(std::string_view name, const value::Value& data, std::string& out) const;

  // True if the set holds a template of that name with a body.
  bool Has(std::string_view name) const;

  // The set's trees, for tools and tests that read a parse.
  const TreeSet& Trees() const;

  // True if a template of the set calls the function `name`.
  bool NamesFunction(std::string_view name) const;
  // True if a template of the set calls a function whose name `pick` takes.
  bool NamesFunction(bool (*pick)(std::string_view name)) const;

 private:
  Error ParseAs(std::string_view text, const std::string& nameInMessages);
  void AddTrees(const TreeSet& trees);

  std::shared_ptr<SetData> d_;
};

// The checks of Funcs and ShareFuncs on every entry of `funcs`.
Error CheckFuncs(const FuncMap& funcs);

// The most template invocations that may be nested in one execution.
inline constexpr int kMaxExecDepth = 100000;

}  // namespace quarn::tmpl
