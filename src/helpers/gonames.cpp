#include "helpers/gonames.h"

#include <array>
#include <algorithm>

#include "helpers/naming.h"
#include "protoval/protoval.h"

namespace quarn::helpers {

namespace pb = google::protobuf;

namespace {

constexpr std::array kPredeclared = {
    "any",     "bool",    "byte",   "comparable", "complex64", "complex128", "error",   "float32", "float64",
    "int",     "int8",    "int16",  "int32",      "int64",     "rune",       "string",  "uint",    "uint8",
    "uint16",  "uint32",  "uint64", "uintptr",    "true",      "false",      "iota",    "nil",     "append",
    "cap",     "clear",   "close",  "complex",    "copy",      "delete",     "imag",    "len",     "make",
    "max",     "min",     "new",    "panic",      "print",     "println",    "real",    "recover"};

std::string LastElement(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string Directory(const std::string& fileName) {
  size_t slash = fileName.rfind('/');
  return slash == std::string::npos ? "." : fileName.substr(0, slash);
}

// Every message of `m` and below, with the names relative to the package.
void IndexMessages(const pb::DescriptorProto& m, const std::string& prefix, const std::string& relative, int file,
                   std::unordered_map<std::string, GoPackages::Message>& out) {
  std::string rel = relative.empty() ? m.name() : relative + "." + m.name();
  GoPackages::Message entry;
  entry.file = file;
  entry.goName = protoval::GoCamelCase(rel);
  entry.bare = m.name();
  out.emplace(prefix + rel, std::move(entry));
  for (const pb::DescriptorProto& nested : m.nested_type()) IndexMessages(nested, prefix, rel, file, out);
}

void AddTopLevelNames(const pb::FileDescriptorProto& f, std::unordered_set<std::string>& names) {
  for (const auto& m : f.message_type()) names.insert(protoval::GoCamelCase(m.name()));
  for (const auto& e : f.enum_type()) names.insert(protoval::GoCamelCase(e.name()));
}

}  // namespace

bool IsGoPredeclared(std::string_view s) {
  return std::find(kPredeclared.begin(), kPredeclared.end(), s) != kPredeclared.end();
}

GoPackage GoPackageOf(const pb::FileDescriptorProto& file) {
  GoPackage p;
  const std::string opt = file.has_options() ? file.options().go_package() : std::string();
  if (!opt.empty()) {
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
    int index = static_cast<int>(g.files_.size());
    g.files_.push_back({f->name(), GoPackageOf(*f)});
    AddTopLevelNames(*f, g.topLevel_[g.files_.back().pkg.path]);
    std::string prefix = f->package().empty() ? "." : "." + f->package() + ".";
    for (const pb::DescriptorProto& m : f->message_type()) IndexMessages(m, prefix, "", index, g.messages_);
  }
  return g;
}

const GoPackages::Message* GoPackages::FindMessage(std::string_view fullName) const {
  auto it = messages_.find(std::string(fullName));
  return it == messages_.end() ? nullptr : &it->second;
}

const std::unordered_set<std::string>& GoPackages::TopLevelNames(const std::string& path) const {
  static const std::unordered_set<std::string> none;
  auto it = topLevel_.find(path);
  return it == topLevel_.end() ? none : it->second;
}

std::string GoFilePlan::Type(std::string_view fullName) const {
  auto it = types.find(std::string(fullName));
  if (it != types.end()) return it->second;
  return ShortType(fullName);
}

std::string GoFilePlan::Local(const std::vector<std::string>& used, std::string base) const {
  auto taken = [&](const std::string& s) {
    return protoval::IsGoKeyword(s) || importNames.count(s) > 0 || std::find(used.begin(), used.end(), s) != used.end();
  };
  while (taken(base)) base += '_';
  return base;
}

GoFilePlan PlanGoFile(const pb::FileDescriptorProto& file, const GoPackages* index,
                      const std::vector<std::string>& reserved) {
  GoFilePlan plan;
  plan.importPath = GoPackageOf(file).path;
  if (index == nullptr) return plan;

  std::unordered_set<std::string> taken(reserved.begin(), reserved.end());
  AddTopLevelNames(file, taken);
  const std::unordered_set<std::string>& ownPackage = index->TopLevelNames(plan.importPath);
  auto free = [&](const std::string& s) {
    return !protoval::IsGoKeyword(s) && !IsGoPredeclared(s) && taken.count(s) == 0 && ownPackage.count(s) == 0;
  };

  std::unordered_map<std::string, std::string> nameOfPath;
  auto use = [&](const std::string& fullName) {
    if (plan.types.count(fullName)) return;
    const GoPackages::Message* m = index->FindMessage(fullName);
    if (m == nullptr) return;
    const GoPackage& pkg = index->files()[static_cast<size_t>(m->file)].pkg;
    if (pkg.path == plan.importPath) {
      plan.types.emplace(fullName, m->bare);
      return;
    }
    auto [it, fresh] = nameOfPath.try_emplace(pkg.path);
    if (fresh) {
      std::string name = pkg.name;
      for (int i = 1; !free(name); i++) name = pkg.name + std::to_string(i);
      it->second = name;
      taken.insert(name);
      plan.importNames.insert(name);
      plan.imports.push_back({name, pkg.path});
    }
    plan.types.emplace(fullName, it->second + "." + m->goName);
  };
  for (const pb::ServiceDescriptorProto& s : file.service()) {
    for (const pb::MethodDescriptorProto& m : s.method()) {
      use(m.input_type());
      use(m.output_type());
    }
  }
  return plan;
}

}  // namespace quarn::helpers
