// Go names of proto declarations, formed the way protoc-gen-go forms them.
#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>

#include <array>
#include <string>
#include <string_view>

#include "protoval/names.h"

namespace quarn::protoval {

namespace {

bool IsLower(char c) { return c >= 'a' && c <= 'z'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsLetter(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c >= 0x80; }

}  // namespace

bool IsGoKeyword(std::string_view s) {
  static constexpr std::array<std::string_view, 25> kKeywords = {
      "break", "case",   "chan",   "const",  "continue", "default", "defer",     "else", "fallthrough",
      "for",   "func",   "go",     "goto",   "if",       "import",  "interface", "map",  "package",
      "range", "return", "select", "struct", "switch",   "type",    "var"};
  for (auto k : kKeywords) {
    if (k == s) return true;
  }
  return false;
}

// Go identifier from an arbitrary text: every byte that cannot be part of an
// identifier becomes '_', and a leading '_' keeps keywords and names that do
// not start with a letter valid. Bytes from 0x80 up are kept as letters.
std::string GoSanitized(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 1);
  for (unsigned char c : s) out.push_back(IsLetter(c) || IsDigit(static_cast<char>(c)) ? static_cast<char>(c) : '_');
  if (out.empty() || !IsLetter(static_cast<unsigned char>(out[0])) || IsGoKeyword(out)) out.insert(out.begin(), '_');
  return out;
}

std::string GoCamelCase(std::string_view s) {
  // Words are marked by '_' or an upper-case letter; digits are words of
  // their own; the first letter of each word is upper-cased.
  std::string b;
  b.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == '.' && i + 1 < s.size() && IsLower(s[i + 1])) {
      // ".x" joins the next word.
    } else if (c == '.') {
      b.push_back('_');
    } else if (c == '_' && (i == 0 || s[i - 1] == '.')) {
      b.push_back('X');
    } else if (c == '_' && i + 1 < s.size() && IsLower(s[i + 1])) {
      // "_x" joins the next word.
    } else if (IsDigit(c)) {
      b.push_back(c);
    } else {
      if (IsLower(c)) c = static_cast<char>(c - 'a' + 'A');
      b.push_back(c);
      while (i + 1 < s.size() && IsLower(s[i + 1])) b.push_back(s[++i]);
    }
  }
  return b;
}

std::string GoPackageName(const google::protobuf::FileDescriptor* file) {
  const std::string& goPackage = file->options().go_package();
  if (!goPackage.empty()) {
    std::string_view p = goPackage;
    if (auto semi = p.rfind(';'); semi != std::string_view::npos) return GoSanitized(p.substr(semi + 1));
    if (auto slash = p.rfind('/'); slash != std::string_view::npos) p = p.substr(slash + 1);
    return GoSanitized(p);
  }
  // Without go_package: the last element of the proto package, else the
  // file's base name.
  std::string_view p = file->package();
  if (p.empty()) {
    p = file->name();
    if (auto slash = p.rfind('/'); slash != std::string_view::npos) p = p.substr(slash + 1);
    if (p.ends_with(".proto")) p.remove_suffix(6);
  } else if (auto dot = p.rfind('.'); dot != std::string_view::npos) {
    p = p.substr(dot + 1);
  }
  return GoSanitized(p);
}

namespace {

// Name of a declaration relative to its file's package.
std::string_view RelativeName(const std::string& fullName, const std::string& package) {
  std::string_view n = fullName;
  if (!package.empty() && n.size() > package.size() && n.starts_with(package) && n[package.size()] == '.') {
    n.remove_prefix(package.size() + 1);
  }
  return n;
}

}  // namespace

std::string GoTypeName(const google::protobuf::Descriptor* d) {
  return GoPackageName(d->file()) + "." + GoCamelCase(RelativeName(d->full_name(), d->file()->package()));
}

std::string GoTypeName(const google::protobuf::EnumDescriptor* e) {
  return GoPackageName(e->file()) + "." + GoCamelCase(RelativeName(e->full_name(), e->file()->package()));
}

std::vector<GoFieldName> GoFieldNames(const google::protobuf::Descriptor* d) {
  // Names that generated messages already use for their methods, and names
  // taken by earlier fields (with their getters), get '_' appended until free.
  std::vector<std::string> used = {
      "Reset", "String", "ProtoMessage", "Marshal", "Unmarshal", "ExtensionRangeArray", "ExtensionMap", "Descriptor"};
  std::vector<std::string> getterTaken;  // "Get"+name for names that have a getter
  auto isUsed = [&](const std::string& n) {
    for (const auto& u : used) {
      if (u == n) return true;
    }
    return false;
  };
  auto unique = [&](std::string name, bool hasGetter) {
    while (isUsed(name) || (hasGetter && isUsed("Get" + name))) name += "_";
    used.push_back(name);
    if (hasGetter) used.push_back("Get" + name);
    return name;
  };
  std::vector<GoFieldName> out;
  std::vector<std::string> oneofNames(d->oneof_decl_count());
  for (int i = 0; i < d->field_count(); ++i) {
    const auto* f = d->field(i);
    GoFieldName n;
    n.field = f;
    n.name = unique(GoCamelCase(f->name()), true);
    const auto* oneof = f->real_containing_oneof();
    if (oneof != nullptr) {
      int oi = oneof->index();
      if (oneof->field(0) == f) oneofNames[oi] = unique(GoCamelCase(oneof->name()), false);
      n.oneofName = oneofNames[oi];
    }
    out.push_back(std::move(n));
  }
  return out;
}

}  // namespace quarn::protoval
