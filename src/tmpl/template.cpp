// Template sets: function installation, parsing and the entry points of
// execution.
#include "tmpl/template.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "base/quote.h"
#include "base/text.h"
#include "tmpl/exec.h"
#include "tmpl/lex.h"

namespace quarn::tmpl {

// Builds and runs a set of named templates around one SetData that d_ holds. Functions are
// installed first, because parsing asks the set which names are functions. Text, files and
// prebuilt static trees all end in AddTrees, which merges them into d_->trees by name. The const
// entry points then look a tree up there and hand it to ExecuteTree.
Template::Template(std::string name) : d_(std::make_shared<SetData>()) { d_->name = std::move(name); }
Template::~Template() = default;
// Moving leaves the source with a null d_, so afterwards it may only be assigned to or destroyed;
// even Name() would dereference null.
Template::Template(Template&&) noexcept = default;
Template& Template::operator=(Template&&) noexcept = default;

const std::string& Template::Name() const { return d_->name; }

// Stops at the first bad entry. The map is unordered, so with several bad entries the one reported
// is unspecified.
Error CheckFuncs(const FuncMap& funcs) {
  for (const auto& [name, fn] : funcs) {
    if (!IsIdentifierName(name)) return "function name " + base::Quote(name) + " is not a valid identifier";
    // The kind is tested first, so IsNil and the signature are only asked of function values.
    if (fn.kind() != value::Kind::Func || fn.IsNil()) return "value for " + name + " not a function";
    const value::Signature& sig = fn.type()->signature();
    bool good = sig.result != nullptr || sig.returns_error;
    if (!good)
      return "can't install method/function " + base::Quote(name) + " with " + std::to_string(sig.NumResults()) +
             " results";
  }
  return std::nullopt;
}

Error Template::Funcs(const FuncMap& funcs) {
  // The whole map is checked before the first insertion, so a rejected map leaves the set
  // unchanged.
  if (auto err = CheckFuncs(funcs)) return err;
  for (const auto& [name, fn] : funcs) d_->funcs[name] = fn;
  return std::nullopt;
}

Error Template::ShareFuncs(const FuncMap& funcs) {
  if (auto err = CheckFuncs(funcs)) return err;
  // One pointer is kept, so a later shared map takes the place of this one instead of adding to
  // it.
  d_->shared = &funcs;
  return std::nullopt;
}

void Template::ShareCheckedFuncs(const FuncMap& funcs) { d_->shared = &funcs; }

// Stored apart from the shared map, so a set can have both.
void Template::ShareCheckedFuncs(const FuncSource& funcs) { d_->source = &funcs; }

Error Template::Parse(std::string_view text) { return ParseAs(text, ""); }

Error Template::ParseAs(std::string_view text, const std::string& nameInMessages) {
  const SetData& set = *d_;
  auto isFunc = [&set](std::string_view name) {
    return set.HasFunc({name, base::NameHash()(name)}) || BuiltinByName(name) != Builtin::None;
  };
  // Parsing fills a local set first, so a syntax error leaves the templates already in d_ as they
  // were.
  TreeSet trees;
  std::string err = ParseText(d_->name, std::string(text), isFunc, &trees, nameInMessages);
  if (!err.empty()) return err;
  AddTrees(trees);
  return std::nullopt;
}

void Template::AddTrees(const TreeSet& trees) {
  for (auto& [name, tree] : trees) {
    auto it = d_->trees.find(name);
    // An empty definition never replaces one with a body.
    if (it != d_->trees.end() && it->second->root && IsEmptyTree(tree->root) && !IsEmptyTree(it->second->root))
      continue;
    // Otherwise the later definition wins: a blank "a" leaves an existing "a" with a body alone,
    // but a non-blank "a" replaces it.
    d_->trees[name] = tree;
  }
}

void Template::AddParsed(const StaticParse& parse) {
  auto* unit = new ParseUnit(0);  // its arena stays empty
  // Takes over the reference from new; each tree adds its own through keep. When hold goes out of
  // scope, the unit lives exactly as long as some tree still refers to it.
  value::Ref hold = value::Ref::Adopt(unit);
  unit->name = std::string(parse.unitName);
  unit->text = parse.text;
  unit->identifiers = parse.identifiers;
  TreeSet trees;
  for (const StaticTree& s : parse.trees) {
    auto t = std::make_shared<Tree>();
    t->name = std::string(s.name);
    t->root = s.root;
    t->unit = unit;
    t->keep = value::Ref::Share(unit);
    trees.emplace(t->name, std::move(t));
  }
  AddTrees(trees);
}

const TreeSet& Template::Trees() const { return d_->trees; }

Error Template::ParseFile(const std::string& path, const std::string& nameInMessages) {
  // Opened and read as Go reads a file: a directory opens, and reading it
  // fails with "is a directory".
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "open " + path + ": " + base::ErrnoText(errno);
  std::string text;
  char buf[1 << 16];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
      text.append(buf, static_cast<size_t>(n));
      continue;
    }
    // A signal interrupted the read before any data arrived, so it is simply retried.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // Saved first because close may overwrite errno.
      int err = errno;
      ::close(fd);
      return "read " + path + ": " + base::ErrnoText(err);
    }
    // Zero bytes mean end of file; an empty file is parsed as empty text.
    break;
  }
  ::close(fd);
  return ParseAs(text, nameInMessages);
}

Error Template::Execute(const value::Value& data, std::string& out) const { return Execute(data, out, nullptr); }

Error Template::Execute(const value::Value& data, std::string& out, const FuncMap* overlay) const {
  auto it = d_->trees.find(d_->name);
  // A tree entry without a root counts as missing, the same test as in ExecuteTemplate and Has.
  if (it == d_->trees.end() || !it->second->root)
    return "template: " + d_->name + ": " + base::Quote(d_->name) + " is an incomplete or empty template";
  return ExecuteTree(*d_, overlay, *it->second, data, out);
}

Error Template::ExecuteTemplate(std::string_view name, const value::Value& data, std::string& out) const {
  auto it = d_->trees.find(name);
  if (it == d_->trees.end() || !it->second->root)
    return "template: no template " + base::Quote(name) + " associated with template " + base::Quote(d_->name);
  return ExecuteTree(*d_, nullptr, *it->second, data, out);
}

namespace {

// True if a tree of the set names an identifier that `pick` takes.
template <class Pick>
bool AnyIdentifier(const SetData& d, const Pick& pick) {
  // Identifiers are listed per unit, not per tree, so templates from one parse go through the same
  // list again until a match ends the search.
  for (const auto& [treeName, tree] : d.trees) {
    if (tree->unit == nullptr) continue;
    for (const IdentifierNode* id : tree->unit->identifiers)
      if (pick(id->name.name)) return true;
  }
  return false;
}

}  // namespace

bool Template::NamesFunction(std::string_view name) const {
  return AnyIdentifier(*d_, [name](std::string_view n) { return n == name; });
}

bool Template::NamesFunction(bool (*pick)(std::string_view name)) const { return AnyIdentifier(*d_, pick); }

bool Template::Has(std::string_view name) const {
  auto it = d_->trees.find(name);
  return it != d_->trees.end() && it->second->root;
}

}  // namespace quarn::tmpl
