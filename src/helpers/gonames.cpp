/*
 * Chooses the Go names that generated files use for packages, messages, services and imports.
 * GoPackages::Build indexes the whole set of files first, then settles the service bases, because
 * a base must avoid the top-level names of all files in its Go package. Plan reads that finished
 * index for one file and works out its import names, type spellings and error types. Names are
 * handed out first come, first served, so the order of files, services and methods decides who
 * gets a plain name and who gets a number.
 */
#include "helpers/gonames.h"

#include <algorithm>
#include <array>
#include <span>

#include "helpers/http.h"
#include "helpers/naming.h"
#include "protoval/protoval.h"

namespace quarn::helpers {

namespace pb = google::protobuf;

namespace {

// These are identifiers, not keywords, so Go lets a file redeclare them. They need their own
// check, since an import named "string" would hide the built-in type throughout the file.
constexpr std::array kPredeclared = {
    "any",    "bool",   "byte",   "comparable", "complex64", "complex128", "error",  "float32", "float64",
    "int",    "int8",   "int16",  "int32",      "int64",     "rune",       "string", "uint",    "uint8",
    "uint16", "uint32", "uint64", "uintptr",    "true",      "false",      "iota",   "nil",     "append",
    "cap",    "clear",  "close",  "complex",    "copy",      "delete",     "imag",   "len",     "make",
    "max",    "min",    "new",    "panic",      "print",     "println",    "real",   "recover"};

// A path that ends in a slash gives an empty string.
std::string LastElement(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// "a/b.proto" gives "a". Files without a directory all get ".", so they count as one Go package
// when their go_package holds no slash.
std::string Directory(const std::string& fileName) {
  size_t slash = fileName.rfind('/');
  return slash == std::string::npos ? "." : fileName.substr(0, slash);
}

// Every message of `m` and below, with the names relative to the package.
void IndexMessages(const pb::DescriptorProto& m, const std::string& prefix, const std::string& relative, int file,
                   ViewMap<GoPackages::Message>& out) {
  // For Inner nested in Outer of package pkg, rel is "Outer.Inner" and the key is
  // ".pkg.Outer.Inner". The Go name comes from rel alone, so it carries no proto package.
  std::string rel = relative.empty() ? m.name() : relative + "." + m.name();
  GoPackages::Message entry;
  entry.file = file;
  entry.goName = protoval::GoCamelCase(rel);
  out.emplace(prefix + rel, std::move(entry));
  for (const pb::DescriptorProto& nested : m.nested_type()) IndexMessages(nested, prefix, rel, file, out);
}

constexpr std::string_view kService = "Service";

// "UserService" gives "User". The name "Service" itself gives an empty string, which ServiceBases
// turns down as a base.
std::string TrimService(const std::string& name) {
  if (name.size() >= kService.size() && name.compare(name.size() - kService.size(), kService.size(), kService) == 0)
    return name.substr(0, name.size() - kService.size());
  return name;
}

// Looks at ASCII only; an empty string counts as not upper, which is how empty bases get refused.
bool StartsUpper(const std::string& s) { return !s.empty() && s[0] >= 'A' && s[0] <= 'Z'; }

// `lowerFirst` of a base name (which begins with an ASCII letter, if any).
std::string LowerFirst(std::string s) {
  if (StartsUpper(s)) s[0] = static_cast<char>(s[0] - 'A' + 'a');
  return s;
}

// The prefix of the full names of a file's declarations (".pkg.").
std::string NamePrefix(const pb::FileDescriptorProto& f) { return f.package().empty() ? "." : "." + f.package() + "."; }

bool Streaming(const pb::MethodDescriptorProto& m) { return m.has_client_streaming() || m.has_server_streaming(); }

// The refs of a method's OpenAPI responses, by ascending key.
std::vector<std::string> ErrorRefs(const pb::MethodDescriptorProto& method) {
  std::vector<std::string> refs;
  auto op = LookupOpenapiOperation(method);
  if (op.value == nullptr) return refs;
  std::vector<std::string> keys;
  for (const auto& [key, unused] : op.value->responses()) keys.push_back(key);
  // A protobuf map has no fixed iteration order. Without the sort, the order of error types and
  // the numbers in import names could differ from run to run. Keys compare as text, so "404" comes
  // before "default".
  std::sort(keys.begin(), keys.end());
  for (const std::string& key : keys) {
    const auto& resp = op.value->responses().at(key);
    if (resp.has_schema() && resp.schema().has_json_schema()) refs.push_back(resp.schema().json_schema().ref());
  }
  return refs;
}

// Nested types are left out. Build calls this for each file with the set of its Go package, so
// files that share an import path add to one set.
void AddTopLevelNames(const pb::FileDescriptorProto& f, std::unordered_set<std::string>& names) {
  for (const auto& m : f.message_type()) names.insert(protoval::GoCamelCase(m.name()));
  for (const auto& e : f.enum_type()) names.insert(protoval::GoCamelCase(e.name()));
}

// Declared ahead because Build calls it before its definition. The unnamed namespace opened again
// further down is the same one, so both declarations name one function.
std::vector<std::string> ServiceBases(const std::vector<const pb::ServiceDescriptorProto*>& services,
                                      const std::unordered_set<std::string>& taken,
                                      std::vector<std::vector<std::string>>* declarations);

}  // namespace

bool IsGoPredeclared(std::string_view s) {
  return std::find(kPredeclared.begin(), kPredeclared.end(), s) != kPredeclared.end();
}

GoPackage GoPackageOf(const pb::FileDescriptorProto& file) {
  GoPackage p;
  const std::string opt = file.has_options() ? file.options().go_package() : std::string();
  if (!opt.empty()) {
    // With "a/b;c" the path is "a/b" and the name "c"; with "a/b" alone the name is "b". An option
    // without a slash, such as "c", gives only the name, and the path comes from the proto file's
    // directory.
    size_t semi = opt.rfind(';');
    std::string before = semi == std::string::npos ? opt : opt.substr(0, semi);
    std::string after = semi == std::string::npos ? std::string() : opt.substr(semi + 1);
    if (opt.find('/') != std::string::npos) {
      p.path = before;
      p.name = after.empty() ? LastElement(before) : after;
    } else {
      p.path = Directory(file.name());
      p.name = after.empty() ? before : after;
    }
  } else {
    p.path = Directory(file.name());
    // Without an option, package "my.api" gives the name "my_api". With no package either,
    // "a/user.proto" gives "user".
    p.name = file.package();
    std::replace(p.name.begin(), p.name.end(), '.', '_');
    if (p.name.empty()) {
      p.name = LastElement(file.name());
      size_t dot = p.name.rfind('.');
      if (dot != std::string::npos) p.name.resize(dot);
    }
  }
  p.name = protoval::GoSanitized(p.name);
  return p;
}

GoPackages GoPackages::Build(const std::vector<const pb::FileDescriptorProto*>& files) {
  GoPackages g;
  for (const pb::FileDescriptorProto* f : files) {
    // Entries of files_ stay parallel to `files`: the second pass reads files_[i] for files[i],
    // and each indexed message stores this number to find its package again.
    int index = static_cast<int>(g.files_.size());
    g.files_.push_back({f->name(), GoPackageOf(*f)});
    AddTopLevelNames(*f, g.topLevel_[g.files_.back().pkg.path]);
    const std::string prefix = NamePrefix(*f);
    for (const pb::DescriptorProto& m : f->message_type()) IndexMessages(m, prefix, "", index, g.messages_);
  }

  // Services by Go package, in request order, and their base names.
  std::vector<std::string> paths;
  std::unordered_map<std::string, std::vector<std::pair<std::string, const pb::ServiceDescriptorProto*>>> byPath;
  for (size_t i = 0; i < files.size(); i++) {
    const std::string& path = g.files_[i].pkg.path;
    // The path is recorded even when the file has no services, so the loop below has to skip empty
    // entries.
    auto [it, fresh] = byPath.try_emplace(path);
    if (fresh) paths.push_back(path);
    for (const pb::ServiceDescriptorProto& s : files[i]->service())
      it->second.emplace_back(NamePrefix(*files[i]) + s.name(), &s);
  }
  // This must wait until the first loop has seen every file, because a message in a later file of
  // the same package can rule out a base.
  for (const std::string& path : paths) {
    const auto& entries = byPath[path];
    if (entries.empty()) continue;
    std::vector<const pb::ServiceDescriptorProto*> services;
    for (const auto& e : entries) services.push_back(e.second);
    std::vector<std::vector<std::string>> declarations;
    std::vector<std::string> bases = ServiceBases(services, g.TopLevelNames(path), &declarations);
    std::unordered_set<std::string>& names = g.serviceNames_[path];
    for (size_t i = 0; i < entries.size(); i++) {
      // declarations[i] and bases[i] belong to entries[i]. The names are kept per package so that
      // PlanQuarnFile can keep imports clear of what sibling files declare.
      for (std::string& d : declarations[i]) names.insert(std::move(d));
      g.serviceBase_.emplace(entries[i].first, std::move(bases[i]));
    }
  }
  return g;
}

// Plan gives no import one of these names: a package called "context" is imported as "context1",
// if that is free. The list is built on the first call and returned by reference, so callers can
// read it in place.
const std::vector<std::string>& QuarnReserved() {
  static const std::vector<std::string> names = {
      "context", "fmt", "quarn_api", "quarn_client", "quarn_client_http", "quarn_server", "c", "ctx", "e", "endpoint",
      "endpoints", "err", "errmap", "h", "m", "name", "nopts", "opts", "req", "rsp", "s", "sh", "stream", "x",
      // Package-level names of the chi and gorilla files, which share the
      // package (and so the name space of every file's imports).
      "Register", "RouteName", "routeKey", "chiBinding", "chiBindings", "chiTable", "chiTables", "chiTablesMu",
      "muxBinding", "muxBindings", "muxPrefix", "muxTable", "muxTables", "muxTablesMu", "insertAt", "isHTTPToken",
      "isPathIdent", "parsePathTemplate", "pathLiteral", "pathParser", "pathSegment", "pathStar", "pathStars",
      "pathTemplate", "pathVar", "verbSuffix"};
  return names;
}

// Base "User" gives "UserService", "NewUserEndpoints", "userHandler" and so on; a streaming method
// Chat adds "User_ChatStream" and "userServiceChat" among others. The collision checks see only
// this list, so a declaration missing here could clash unnoticed.
std::vector<std::string> QuarnDeclarations(const std::string& base, const pb::ServiceDescriptorProto& service) {
  const std::string lower = LowerFirst(base);
  std::vector<std::string> names = {base + "Service",
                                    base + "Handler",
                                    "New" + base + "Endpoints",
                                    "New" + base + "Service",
                                    "Register" + base + "Handler",
                                    lower + "Service",
                                    lower + "Handler"};
  for (const pb::MethodDescriptorProto& m : service.method()) {
    if (!Streaming(m)) continue;
    names.push_back(base + "_" + m.name() + "Service");
    names.push_back(base + "_" + m.name() + "Stream");
    names.push_back(lower + "Service" + m.name());
    names.push_back(lower + m.name() + "Stream");
  }
  return names;
}

namespace {

// QuarnServiceBases, also giving each service's declarations under its
// base (QuarnDeclarations) when `declarations` is given.
std::vector<std::string> ServiceBases(const std::vector<const pb::ServiceDescriptorProto*>& services,
                                      const std::unordered_set<std::string>& taken,
                                      std::vector<std::vector<std::string>>* declarations) {
  // An empty base marks a service that has not been placed yet; the second loop over `order`
  // relies on this.
  std::vector<std::string> bases(services.size());
  if (declarations != nullptr) declarations->assign(services.size(), {});
  // The names of the services placed so far, besides `taken`.
  std::unordered_set<std::string> used;
  // The declarations of the base that `free` last found free, which `take`
  // then places.
  std::vector<std::string> decls;
  // A success has a side effect: it leaves the declarations in `decls`. So `take` must follow a
  // successful `free` for the same base, with no other successful `free` in between.
  auto free = [&](const std::string& base, const pb::ServiceDescriptorProto& s) {
    // With a lower-case base "user", base + "Service" and lower + "Service" would both be
    // "userService", so the service would clash with itself.
    if (!StartsUpper(base)) return false;
    std::vector<std::string> d = QuarnDeclarations(base, s);
    for (const std::string& n : d)
      if (taken.count(n) || used.count(n)) return false;
    decls = std::move(d);
    return true;
  };
  // The names are copied into `used` before `decls` is moved away; the other order would lose
  // them.
  auto take = [&](size_t i, std::string base) {
    for (const std::string& d : decls) used.insert(d);
    if (declarations != nullptr) (*declarations)[i] = std::move(decls);
    bases[i] = std::move(base);
  };
  // Services in the order they choose: those whose base is their name first.
  std::vector<size_t> order;
  // Take "UserService" and "User", which both want the base "User". "User" gets it whichever is
  // declared first, since its name needs no stripping, and "UserService" falls back to its full
  // name as base.
  for (int stripped = 0; stripped < 2; stripped++)
    for (size_t i = 0; i < services.size(); i++)
      if ((TrimService(services[i]->name()) != services[i]->name()) == (stripped == 1)) order.push_back(i);
  // Three services named User in one Go package become User, User1 and User2: the second leaves 2
  // stored for "User", and the third starts there.
  std::unordered_map<std::string, int> nextNumber;
  // Today's names first, for every service that can keep it; then the others.
  for (size_t i : order)
    if (std::string base = TrimService(services[i]->name()); free(base, *services[i])) take(i, base);
  for (size_t i : order) {
    if (!bases[i].empty()) continue;
    const pb::ServiceDescriptorProto& s = *services[i];
    const std::string trimmed = TrimService(s.name());
    std::string camel = protoval::GoCamelCase(trimmed.empty() ? s.name() : trimmed);
    // `free` refuses a base that does not start with A to Z, and adding a number does not change
    // the first letter. Without the "X" the numbering loop would not end.
    if (!StartsUpper(camel)) camel = "X" + camel;
    std::string base;
    for (const std::string& c : {s.name(), camel})
      if (free(c, s)) {
        base = c;
        break;
      }
    // Names only get taken, so a number found taken stays taken: each
    // camel base goes on from where its last search stopped, which keeps
    // many services of one name linear instead of quadratic.
    for (int& n = nextNumber.try_emplace(camel, 1).first->second; base.empty(); n++)
      if (std::string c = camel + std::to_string(n); free(c, s)) base = c;
    // `base` is set by now, and the last successful `free` was for it, so `decls` holds its names.
    take(i, std::move(base));
  }
  return bases;
}

}  // namespace

std::vector<std::string> QuarnServiceBases(const std::vector<const pb::ServiceDescriptorProto*>& services,
                                           const std::unordered_set<std::string>& taken) {
  return ServiceBases(services, taken, nullptr);
}

// Takes the full name with its leading dot, such as ".pkg.User". The pointer refers into this
// index and must not outlive it; nullptr means the service was not indexed.
const std::string* GoPackages::ServiceBase(std::string_view fullName) const {
  auto it = serviceBase_.find(fullName);
  return it == serviceBase_.end() ? nullptr : &it->second;
}

// A path without services gets a shared empty set, so the returned reference is valid either way.
const std::unordered_set<std::string>& GoPackages::ServiceNames(const std::string& path) const {
  static const std::unordered_set<std::string> none;
  auto it = serviceNames_.find(path);
  return it == serviceNames_.end() ? none : it->second;
}

// Keys start with a dot, so a reference written without one is not found here and takes the
// fallback in Plan.
const GoPackages::Message* GoPackages::FindMessage(std::string_view fullName) const {
  auto it = messages_.find(fullName);
  return it == messages_.end() ? nullptr : &it->second;
}

const std::unordered_set<std::string>& GoPackages::TopLevelNames(const std::string& path) const {
  static const std::unordered_set<std::string> none;
  auto it = topLevel_.find(path);
  return it == topLevel_.end() ? none : it->second;
}

// Names that Plan could not resolve, or all names when it had no index, come out in their short
// form without an import.
std::string GoFilePlan::Type(std::string_view fullName) const {
  auto it = types.find(fullName);
  if (it != types.end()) return it->second;
  return ShortType(fullName);
}

bool GoFilePlan::Knows(std::string_view fullName) const {
  // Mostly empty: no need to hash the name.
  return unknownRefs.empty() || unknownRefs.count(fullName) == 0;
}

// `name` is the service's own name, not its full name.
std::string GoFilePlan::Service(std::string_view name) const {
  auto it = services.find(name);
  return it != services.end() ? it->second : TrimService(std::string(name));
}

// If "req" is used the result is "req_", then "req__". Nothing is recorded here, so the caller has
// to add the result to `used` before asking for the next name.
std::string GoFilePlan::Local(const std::vector<std::string>& used, std::string base) const {
  auto taken = [&](const std::string& s) {
    return protoval::IsGoKeyword(s) || importNames.count(s) > 0 || std::find(used.begin(), used.end(), s) != used.end();
  };
  while (taken(base)) base += '_';
  return base;
}

namespace {

// Whether a top-level message or enum of `f` has the Go name `s`.
bool DeclaresTopLevel(const pb::FileDescriptorProto& f, const std::string& s) {
  for (const auto& m : f.message_type())
    if (protoval::GoCamelCase(m.name()) == s) return true;
  for (const auto& e : f.enum_type())
    if (protoval::GoCamelCase(e.name()) == s) return true;
  return false;
}

bool Contains(std::span<const std::string> names, const std::string& s) {
  return std::find(names.begin(), names.end(), s) != names.end();
}

// PlanGoFile, with the names of `reserved2` and of `alsoTaken` (when given)
// reserved as well. The reserved names are read in place, and the file's
// own names looked at only when an import needs a name: most plans choose
// few names or none.
GoFilePlan Plan(const pb::FileDescriptorProto& file, const GoPackages* index, std::span<const std::string> reserved,
                std::span<const std::string> reserved2, const std::unordered_set<std::string>* alsoTaken) {
  GoFilePlan plan;
  plan.importPath = GoPackageOf(file).path;
  // Without an index only importPath is set; Type and Service then answer from their fallbacks.
  if (index == nullptr) return plan;
  for (const pb::ServiceDescriptorProto& s : file.service())
    if (const std::string* base = index->ServiceBase(NamePrefix(file) + s.name()))
      plan.services.emplace(s.name(), *base);

  // Import names chosen so far.
  std::vector<std::string> taken;
  const std::unordered_set<std::string>& ownPackage = index->TopLevelNames(plan.importPath);
  // Go rejects an import whose name is also declared at package level in any file of the package.
  // That is why the names of sibling files count here, not just those of this file.
  auto free = [&](const std::string& s) {
    return !protoval::IsGoKeyword(s) && !IsGoPredeclared(s) && !Contains(reserved, s) && !Contains(reserved2, s) &&
           !Contains(taken, s) && ownPackage.count(s) == 0 && (alsoTaken == nullptr || alsoTaken->count(s) == 0) &&
           !DeclaresTopLevel(file, s);
  };

  // One import per path: later messages of a package reuse the name chosen for its first.
  std::unordered_map<std::string, std::string> nameOfPath;
  bool errors = false;  // planning the error types' imports
  // `key` names the message `m` (nullptr: unknown) in the generated code.
  auto resolve = [&](const std::string& key, const GoPackages::Message* m) {
    if (m == nullptr) return;
    const GoPackage& pkg = index->files()[static_cast<size_t>(m->file)].pkg;
    // A message of the same Go package is written without a qualifier and needs no import, even if
    // another file declares it.
    if (pkg.path == plan.importPath) {
      plan.types.emplace(key, m->goName);
      return;
    }
    auto [it, fresh] = nameOfPath.try_emplace(pkg.path);
    if (fresh) {
      std::string name = pkg.name;
      // Two packages that are both named "types" become "types" and "types1". The number is added
      // to the original name, so it does not pile up as "types12".
      for (int i = 1; !free(name); i++) name = pkg.name + std::to_string(i);
      it->second = name;
      taken.push_back(name);
      plan.importNames.insert(name);
      (errors ? plan.errorImports : plan.imports).push_back({name, pkg.path});
    }
    plan.types.emplace(key, it->second + "." + m->goName);
  };
  auto use = [&](const std::string& fullName) {
    if (!plan.types.count(fullName)) resolve(fullName, index->FindMessage(fullName));
  };
  // An error type's ref is a message's full name; failing that, a top-level
  // message of this file named by the ref's last part. Those this file
  // declares may get methods.
  auto useError = [&](const std::string& ref) {
    // `own` starts as true because the fallback below searches this file only.
    const GoPackages::Message* m = index->FindMessage(ref);
    bool own = true;
    if (m != nullptr) {
      if (!plan.types.count(ref)) resolve(ref, m);
      // This compares files, not packages. A message from a sibling file is left out of
      // errorTypes, as methods written for it in both files would be declared twice.
      own = index->files()[static_cast<size_t>(m->file)].name == file.name();
    } else {
      std::string part = ShortType(ref);
      auto found = std::find_if(file.message_type().begin(), file.message_type().end(),
                                [&](const pb::DescriptorProto& msg) { return msg.name() == part; });
      if (found == file.message_type().end()) {
        // Knows returns false for such a reference.
        plan.unknownRefs.insert(ref);
        return;
      }
      plan.types.emplace(ref, found->name());
    }
    // The lookup cannot throw: each way to this line has put `ref` into types.
    const std::string& type = plan.types.at(ref);
    // Two different references can lead to the same Go type, so the check is on the type's name
    // and not on `ref`.
    if (own && std::find(plan.errorTypes.begin(), plan.errorTypes.end(), type) == plan.errorTypes.end())
      plan.errorTypes.push_back(type);
  };
  // Request and response types come first, so error types cannot take a plain import name from
  // them.
  for (const pb::ServiceDescriptorProto& s : file.service()) {
    for (const pb::MethodDescriptorProto& m : s.method()) {
      use(m.input_type());
      use(m.output_type());
    }
  }
  // `resolve` reads this flag by reference. From here on new paths go to errorImports, while a
  // path that is already in imports stays there and is not listed again.
  errors = true;
  for (const pb::ServiceDescriptorProto& s : file.service())
    for (const pb::MethodDescriptorProto& m : s.method())
      for (const std::string& ref : ErrorRefs(m)) useError(ref);
  return plan;
}

}  // namespace

GoFilePlan PlanGoFile(const pb::FileDescriptorProto& file, const GoPackages* index,
                      const std::vector<std::string>& reserved) {
  return Plan(file, index, reserved, {}, nullptr);
}

GoFilePlan PlanQuarnFile(const pb::FileDescriptorProto& file, const GoPackages* index) {
  std::vector<std::string> reserved;
  for (const pb::ServiceDescriptorProto& s : file.service()) {
    const std::string* known = index != nullptr ? index->ServiceBase(NamePrefix(file) + s.name()) : nullptr;
    std::string base = known != nullptr ? *known : TrimService(s.name());
    // Must come before the next line, which moves `base` away. For base "User" both "user" and
    // "User" are reserved, so a package named "user" is imported as "user1" or a later number.
    reserved.push_back(LowerFirst(base));
    reserved.push_back(std::move(base));
  }
  // The service names cover the whole Go package, so declarations generated for other files are
  // avoided too. `reserved` is passed as a view and only has to live until Plan returns.
  return Plan(file, index, QuarnReserved(), reserved,
              index != nullptr ? &index->ServiceNames(GoPackageOf(file).path) : nullptr);
}

}  // namespace quarn::helpers
