/*
 * Indexes the files, messages, enums and services of a protoc plugin request and turns HTTP
 * annotations into bindings, from which Go expressions are built for the generated code. Load
 * counts declarations, reserves storage, registers the types of all request files, and only then
 * loads services of the files to generate, since a method may name a type from another file. Each
 * method's rules pass through AddBinding, which resolves field paths against the registered
 * messages. Errors travel up as text, nullopt meaning success, and the first one ends the load.
 * Records point at each other and into the request, so neither may move or die while they are
 * used.
 */
#include "registry/registry.h"

#include <google/api/annotations.pb.h>
#include <google/protobuf/unknown_field_set.h>

#include <algorithm>
#include <cstring>

#include "base/quote.h"
#include "base/text.h"
#include "protoval/protoval.h"
#include "value/value.h"

namespace quarn::registry {

namespace {

using FD = pb::FieldDescriptorProto;

// Replaces dots and dashes only, so "a.b-c" becomes "a_b_c" and other characters pass through
// unchanged.
std::string Sanitize(std::string s) {
  for (char& c : s) {
    if (c == '.' || c == '-') c = '_';
  }
  return s;
}

std::string Join(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (size_t i = 0; i < parts.size(); i++) {
    if (i > 0) out += sep;
    out += parts[i];
  }
  return out;
}

// The directory part of a slash-separated name, cleaned; "." when none.
std::string DirOf(std::string_view name) {
  size_t slash = name.rfind('/');
  if (slash == std::string_view::npos) return ".";
  // The slash stays in the piece to be cleaned, so a name such as "/x.proto" hands over "/" and
  // not an empty string.
  return base::CleanPath(name.substr(0, slash + 1));
}

// The names of `m` and its enclosing messages, outermost first.
std::vector<std::string> Chain(const Message* m) {
  // Walks from the innermost message outwards, so the list is reversed on return. A null `m` gives
  // an empty list, which is what a top-level type has for its outers.
  std::vector<std::string> names;
  for (; m != nullptr; m = m->parent) names.push_back(m->descriptor->name());
  return {names.rbegin(), names.rend()};
}

// Builds the name Go's protobuf generator gives a type: Inner inside Outer is "Outer_Inner", and
// from another package "pkg.Outer_Inner". Packages are compared by import path because two of them
// can share a name; the alias, when set, replaces the name as qualifier.
std::string GoTypeOf(const File* file, const Message* parent, const std::string& name, std::string_view currentPath) {
  if (file == nullptr) throw value::Abort(value::kNilDereference);
  std::vector<std::string> parts = Chain(parent);
  parts.push_back(name);
  std::string local = Join(parts, "_");
  if (file->goPkg.path == currentPath) return local;
  const std::string& pkg = file->goPkg.alias.empty() ? file->goPkg.name : file->goPkg.alias;
  return pkg + "." + local;
}

bool IsAggregate(const FD& f) { return f.type() == FD::TYPE_MESSAGE || f.type() == FD::TYPE_GROUP; }

// The field's Go value lives in a oneof wrapper (proto3 optional fields are
// plain pointer fields).
bool InRealOneof(const FD& f) { return f.has_oneof_index() && !f.proto3_optional(); }

constexpr const char* kWrapperTypes[] = {
    ".google.protobuf.DoubleValue", ".google.protobuf.FloatValue",  ".google.protobuf.Int64Value",
    ".google.protobuf.UInt64Value", ".google.protobuf.Int32Value",  ".google.protobuf.UInt32Value",
    ".google.protobuf.BoolValue",   ".google.protobuf.StringValue", ".google.protobuf.BytesValue",
};

// The table entries carry the leading dot, so only fully qualified type names match.
bool IsWrapperType(std::string_view typeName) {
  for (const char* w : kWrapperTypes) {
    if (typeName == w) return true;
  }
  return false;
}

// What Go's %T prints for an annotation value that is not a message: an
// unknown field of the annotation's number, by its wire type.
std::optional<std::string> UnreadableAnnotation(const pb::MethodOptions& options) {
  // The protobuf parser puts an extension value whose wire type does not fit the declared type
  // among the unknown fields, which is why it is looked for here. The first field with the number
  // decides.
  const pb::UnknownFieldSet& unknown = options.unknown_fields();
  for (int i = 0; i < unknown.field_count(); i++) {
    const pb::UnknownField& f = unknown.field(i);
    if (f.number() != google::api::kHttpFieldNumber) continue;
    switch (f.type()) {
      case pb::UnknownField::TYPE_FIXED32:
        return std::string("uint32");
      case pb::UnknownField::TYPE_VARINT:
      case pb::UnknownField::TYPE_FIXED64:
        return std::string("uint64");
      default:
        return std::string("[]uint8");
    }
  }
  return std::nullopt;
}

}  // namespace

// ---- Names and Go expressions ----

std::string GoPackage::String() const {
  // Gives the form of a Go import line: the quoted path, preceded by the alias if there is one, as
  // in b_0 "x/b".
  if (alias.empty()) return base::Quote(path);
  return alias + " " + base::Quote(path);
}

// Tests only for a dot in the path: "net/http" passes, while the "." that DirOf gives for a file
// name without a directory does not.
bool GoPackage::Standard() const { return path.find('.') == std::string::npos; }

std::vector<std::string> Message::Outers() const { return Chain(parent); }

// RegisterMessages sets the file and the name together, so a null file marks a record that has no
// registered name to return.
std::string_view Message::FQMN() const {
  if (file == nullptr) throw value::Abort(value::kNilDereference);
  return fqmn;
}

std::string Message::GoType(std::string_view currentPath) const {
  return GoTypeOf(file, parent, descriptor->name(), currentPath);
}

std::vector<std::string> Enum::Outers() const { return Chain(parent); }

std::string Enum::GoType(std::string_view currentPath) const {
  return GoTypeOf(file, parent, descriptor->name(), currentPath);
}

std::string FieldPathComponent::AssignableExpr() const { return protoval::GoCamelCase(name); }

std::string FieldPathComponent::ValueExpr() const { return "Get" + protoval::GoCamelCase(name) + "()"; }

std::string FieldPath::String() const {
  std::string out;
  for (size_t i = 0; i < components.size(); i++) {
    if (i > 0) out += '.';
    out += components[i].name;
  }
  return out;
}

// The size test comes first and guards the access to components[0]. The syntax is taken from the
// file that declares the first field, whatever files the later ones come from.
bool FieldPath::IsNestedProto3() const {
  return components.size() > 1 && !components[0].target->message->file->Proto2();
}

namespace {

// Walks a field path the way both AssignableExpr and Prepare need it: the
// expression so far, and per step the oneof container and wrapper type.
struct Step {
  std::string container;  // "req.Kind" for a oneof member, else empty
  std::string wrapper;    // "Msg_Field" for a oneof member
  std::string expr;       // the lvalue up to and including this field
};

// For the path "a.b" on "req" the steps hold "req.A" and "req.A.B". If "name" belongs to the oneof
// "kind" of Msg, its step has container "req.Kind", wrapper "Msg_Name" and expression
// "req.Kind.(*Msg_Name).Name". The path's root must be set even when there are no components,
// because its file is read first.
std::vector<Step> Walk(const FieldPath& p, std::string_view msgExpr) {
  std::vector<Step> steps;
  std::string expr(msgExpr);
  // Types are written as seen from the root message's package, so those in the same package get no
  // qualifier.
  const std::string& rootPath = p.root->file->goPkg.path;
  for (const FieldPathComponent& c : p.components) {
    Step s;
    const FD& fd = *c.target->descriptor;
    const Message& owner = *c.target->message;
    // An index past the declared oneofs is treated as a plain field, which keeps oneof_decl from
    // being called out of range.
    if (InRealOneof(fd) && fd.oneof_index() < owner.descriptor->oneof_decl_size()) {
      s.container = expr + "." + protoval::GoCamelCase(owner.descriptor->oneof_decl(fd.oneof_index()).name());
      s.wrapper = owner.GoType(rootPath) + "_" + protoval::GoCamelCase(c.name);
      // Go's generated code appends "_" to a wrapper whose name a nested
      // message or enum already takes.
      std::string member = protoval::GoCamelCase(c.name);
      // Names are compared in their Go form, so a oneof field "foo_bar" clashes with a nested
      // message "FooBar" and its wrapper becomes "Msg_FooBar_".
      bool taken = false;
      for (const pb::DescriptorProto& n : owner.descriptor->nested_type())
        taken |= protoval::GoCamelCase(n.name()) == member;
      for (const pb::EnumDescriptorProto& n : owner.descriptor->enum_type())
        taken |= protoval::GoCamelCase(n.name()) == member;
      if (taken) s.wrapper += "_";
      // A Go oneof field has an interface type, so the member can be reached only through a type
      // assertion. Later components build on this longer expression.
      expr = s.container + ".(*" + s.wrapper + ")";
    }
    expr += "." + c.AssignableExpr();
    s.expr = expr;
    steps.push_back(std::move(s));
  }
  return steps;
}

}  // namespace

// An empty path stands for the whole message. The early return is also what allows back() below.
std::string FieldPath::AssignableExpr(std::string_view msgExpr) const {
  if (components.empty()) return std::string(msgExpr);
  return Walk(*this, msgExpr).back().expr;
}

// Emits the Go statements that must run before AssignableExpr can be assigned to. Without them the
// generated code would panic on a type assertion that does not hold or on a nil message along the
// path.
std::string FieldPath::Prepare(std::string_view msgExpr) const {
  std::vector<std::string> lines;
  std::vector<Step> steps = Walk(*this, msgExpr);
  // One branch is a temporary, so the conditional yields a copy either way, and binding it to the
  // reference keeps it alive until the function returns.
  const std::string& rootPath = components.empty() ? std::string() : root->file->goPkg.path;
  for (size_t i = 0; i < steps.size(); i++) {
    const Step& s = steps[i];
    // The wrapper check has to precede the nil check for the same step, because s.expr already
    // contains the assertion to that wrapper.
    if (!s.wrapper.empty()) {
      lines.push_back("if _, ok := " + s.container + ".(*" + s.wrapper + "); !ok {\n\t" + s.container + " = &" +
                      s.wrapper + "{}\n}");
    }
    const Message* held = components[i].targetMessage;
    // The last field is left out because it is the one to be assigned; only messages leading to it
    // are allocated. For "a.b" on "req", req.A gets a nil check and req.A.B gets none.
    if (i + 1 < steps.size() && held != nullptr) {
      lines.push_back("if " + s.expr + " == nil {\n\t" + s.expr + " = &" + held->GoType(rootPath) + "{}\n}");
    }
  }
  return Join(lines, "\n");
}

// Chains getters, as in "req.GetA().GetB()". Generated Go getters accept a nil receiver, so unlike
// AssignableExpr this needs no Prepare beforehand.
std::string FieldPath::ValueExpr(std::string_view msgExpr) const {
  std::string out(msgExpr);
  for (const FieldPathComponent& c : components) out += "." + c.ValueExpr();
  return out;
}

// On true, `out` names the runtime conversion function, such as "runtime.Int32", "runtime.Int32P"
// or "runtime.Int32Slice". On false it holds the error text instead, so the result must be checked
// before `out` is used.
bool Parameter::ConvertFuncExpr(std::string& out) const {
  const FD& fd = *target->descriptor;
  std::string base;
  bool pointerless = false;  // types whose Go value is never a scalar pointer
  switch (fd.type()) {
    case FD::TYPE_DOUBLE:
      base = "Float64";
      break;
    case FD::TYPE_FLOAT:
      base = "Float32";
      break;
    case FD::TYPE_INT64:
    case FD::TYPE_SFIXED64:
    case FD::TYPE_SINT64:
      base = "Int64";
      break;
    case FD::TYPE_UINT64:
    case FD::TYPE_FIXED64:
      base = "Uint64";
      break;
    case FD::TYPE_INT32:
    case FD::TYPE_SFIXED32:
    case FD::TYPE_SINT32:
      base = "Int32";
      break;
    case FD::TYPE_UINT32:
    case FD::TYPE_FIXED32:
      base = "Uint32";
      break;
    case FD::TYPE_BOOL:
      base = "Bool";
      break;
    case FD::TYPE_STRING:
      base = "String";
      break;
    case FD::TYPE_BYTES:
      base = "Bytes";
      // Go bytes are a slice, where nil can already stand for an absent value.
      pointerless = true;
      break;
    case FD::TYPE_ENUM:
      base = "Enum";
      break;
    case FD::TYPE_MESSAGE:
      // ".google.protobuf.Int32Value" gives "Int32Value". The Go value is already a message
      // pointer, so no "P" is added. Any other message type leaves the base empty and ends in the
      // error below.
      if (IsWrapperType(fd.type_name())) {
        base = fd.type_name().substr(std::string_view(".google.protobuf.").size());
        pointerless = true;
      }
      break;
    default:
      break;
  }
  if (base.empty()) {
    out = "unsupported field type " + FD::Type_Name(fd.type()) + " of parameter " + fieldPath.String() + " in " +
          method->service->descriptor->name() + "." + method->descriptor->name();
    return false;
  }
  // Repeated is tested first, so a repeated proto2 int32 becomes "Int32Slice" and never gets a
  // "P". A member of a real oneof is stored by value in its wrapper and so gets none either, even
  // in proto2.
  if (IsRepeated()) {
    base += "Slice";
  } else if (!pointerless && !InRealOneof(fd) && (fd.proto3_optional() || IsProto2())) {
    base += "P";
  }
  out = "runtime." + base;
  return true;
}

bool Parameter::IsEnum() const { return target->descriptor->type() == FD::TYPE_ENUM; }
bool Parameter::IsRepeated() const { return target->descriptor->label() == FD::LABEL_REPEATED; }
bool Parameter::IsProto2() const { return target->message->file->Proto2(); }

// Lists the body path first, then the path parameters: body "item" with parameter "id" gives
// "item", "id". A "*" body has no components and adds nothing.
std::vector<std::string> Binding::ExplicitParams() const {
  std::vector<std::string> out;
  if (body && !body->fieldPath.components.empty()) out.push_back(body->fieldPath.String());
  for (const Parameter& p : pathParams) out.push_back(p.fieldPath.String());
  return out;
}

std::string Method::FQMN() const { return service->FQSN() + "." + descriptor->name(); }

std::string Service::FQSN() const {
  // The empty first part produces the leading dot: service S in package "a.b" is ".a.b.S", and
  // without a package ".S". This matches the form used for message names.
  std::vector<std::string> parts{""};
  if (file->descriptor->has_package()) parts.push_back(file->descriptor->package());
  parts.push_back(descriptor->name());
  return Join(parts, ".");
}

// protoc leaves the syntax unset for proto2 files, so a missing value means proto2. Any other
// value, not just "proto3", counts as not proto2.
bool File::Proto2() const { return !descriptor->has_syntax() || descriptor->syntax() == "proto2"; }

// ---- Packages ----

std::string PackageIdentity(const pb::FileDescriptorProto& fd) {
  // Prefers the go_package option, cut first after its last slash and then after the semicolon:
  // "x/y;z" gives "z" and "x/y" gives "y". Next comes the proto package, then the file's base
  // name, so "a/b.proto" gives "b". Only the first form is sanitized here; LoadFile sanitizes for
  // naming, while Load compares the result as returned.
  if (fd.has_options() && fd.options().has_go_package()) {
    std::string gopkg = fd.options().go_package();
    size_t slash = gopkg.rfind('/');
    if (slash != std::string::npos) gopkg = gopkg.substr(slash + 1);
    size_t semi = gopkg.find(';');
    if (semi != std::string::npos) gopkg = gopkg.substr(semi + 1);
    return Sanitize(gopkg);
  }
  if (fd.has_package()) return fd.package();
  std::string name = fd.name();
  size_t slash = name.rfind('/');
  if (slash != std::string::npos) name = name.substr(slash + 1);
  size_t dot = name.rfind('.');
  if (dot != std::string::npos) name = name.substr(0, dot);
  return name;
}

std::string GoImportPath(const pb::FileDescriptorProto& fd) {
  // Without options this reads the default instance and yields an empty string. A value without a
  // slash, such as "foo" or "foo;bar", is not taken as an import path, and the directory of the
  // proto file is used instead. "x/y;z" gives "x/y".
  const std::string& gopkg = fd.options().go_package();
  if (gopkg.find('/') != std::string::npos) {
    size_t semi = gopkg.rfind(';');
    if (semi != std::string::npos && semi > 0) return gopkg.substr(0, semi);
    return gopkg;
  }
  return DirOf(fd.name());
}

// ---- Loading ----

void Registry::CountMessages(const google::protobuf::RepeatedPtrField<pb::DescriptorProto>& msgs, Counts& c) {
  // Adds to `c` without resetting it, and recurses so that nested messages count too. Enums
  // declared at file level are not seen here; Load adds them. The field total must match what
  // RegisterMessages stores.
  for (const pb::DescriptorProto& m : msgs) {
    c.messages++;
    c.fields += static_cast<size_t>(m.field_size());
    c.enums += static_cast<size_t>(m.enum_type_size());
    CountMessages(m.nested_type(), c);
  }
}

void Registry::LoadFile(const pb::FileDescriptorProto& fd, const Counts& counts) {
  File& f = files_.emplace_back();
  f.descriptor = &fd;
  f.messages.reserve(counts.messages);
  f.enums.reserve(counts.enums);
  f.goPkg.path = GoImportPath(fd);
  f.goPkg.name = Sanitize(PackageIdentity(fd));
  // A name is free, or held by this same path; otherwise the first free
  // alias name_N.
  auto reserve = [&](const std::string& name) {
    // emplace leaves an existing entry alone, so the first path to claim a name keeps it. If "x/b"
    // holds "b", a file of "y/b" gets the alias "b_0", and a second file of "y/b" finds "b_0" held
    // by its own path and gets the same alias. The path must therefore be set before this runs.
    auto [it, inserted] = packageNames_.emplace(name, f.goPkg.path);
    return inserted || it->second == f.goPkg.path;
  };
  if (!reserve(f.goPkg.name)) {
    for (int i = 0;; i++) {
      std::string alias = f.goPkg.name + "_" + std::to_string(i);
      if (reserve(alias)) {
        f.goPkg.alias = alias;
        break;
      }
    }
  }
  fileByName_[fd.name()] = &f;
  // ".pkg" for a file with a package (also an empty one), else "".
  std::string prefix = fd.has_package() ? "." + fd.package() : std::string();
  RegisterMessages(f, nullptr, prefix, fd.message_type());
  RegisterEnums(f, nullptr, prefix, fd.enum_type());
}

// Stores prefix, dot and name in a chunk and returns a view of them: ".a" and "M" give ".a.M", an
// empty prefix gives ".M". Growing nameChunks_ moves only the pointers, not the characters, so
// earlier views stay valid; the index keys and records rely on that.
std::string_view Registry::Name(std::string_view prefix, std::string_view name) {
  constexpr size_t kChunk = 64 * 1024;
  size_t size = prefix.size() + 1 + name.size();
  if (nameFree_ < size) {
    // A fresh chunk; what was left of the last one stays unused.
    size_t capacity = std::max(kChunk, size);
    nameChunks_.push_back(std::make_unique<char[]>(capacity));
    nameNext_ = nameChunks_.back().get();
    nameFree_ = capacity;
  }
  char* at = nameNext_;
  std::memcpy(at, prefix.data(), prefix.size());
  at[prefix.size()] = '.';
  std::memcpy(at + prefix.size() + 1, name.data(), name.size());
  nameNext_ += size;
  nameFree_ -= size;
  return std::string_view(at, size);
}

void Registry::RegisterMessages(File& file, const Message* parent, std::string_view prefix,
                                const google::protobuf::RepeatedPtrField<pb::DescriptorProto>& msgs) {
  for (int i = 0; i < msgs.size(); i++) {
    const pb::DescriptorProto& md = msgs.Get(i);
    // The reference is used again after the recursion and its address goes into the index, so
    // messages_ must not move its elements as it grows.
    Message& m = messages_.emplace_back();
    m.descriptor = &md;
    m.file = &file;
    m.parent = parent;
    // The position within the enclosing list, so it starts again at 0 for each message's nested
    // types.
    m.index = i;
    m.fqmn = Name(prefix, md.name());
    // All fields of a message are appended before its nested messages are visited, which keeps
    // them contiguous for the span. The span and the Field pointers stay valid only because Load
    // reserved fields_ for the full total; a reallocation would leave them dangling.
    size_t first = fields_.size();
    for (const FD& fd : md.field()) fields_.push_back(Field{&m, &fd});
    m.fields = std::span<const Field>(fields_.data() + first, fields_.size() - first);
    // The list is flat and in declaration order, each message followed by its nested ones: Outer,
    // Outer's Inner, then Other.
    file.messages.push_back(&m);
    messageByName_[m.fqmn] = &m;
    RegisterMessages(file, &m, m.fqmn, md.nested_type());
    RegisterEnums(file, &m, m.fqmn, md.enum_type());
  }
}

void Registry::RegisterEnums(File& file, const Message* parent, std::string_view prefix,
                             const google::protobuf::RepeatedPtrField<pb::EnumDescriptorProto>& enums) {
  for (int i = 0; i < enums.size(); i++) {
    Enum& e = enums_.emplace_back();
    e.descriptor = &enums.Get(i);
    e.file = &file;
    e.parent = parent;
    e.index = i;
    e.fqen = Name(prefix, e.descriptor->name());
    file.enums.push_back(&e);
    enumByName_[e.fqen] = &e;
  }
}

const File* Registry::FindFile(std::string_view name) const {
  auto it = fileByName_.find(name);
  return it == fileByName_.end() ? nullptr : it->second;
}

const Message* Registry::FindMessage(std::string_view fqmn) const {
  auto it = messageByName_.find(fqmn);
  return it == messageByName_.end() ? nullptr : it->second;
}

const Enum* Registry::FindEnum(std::string_view fqen) const {
  auto it = enumByName_.find(fqen);
  return it == enumByName_.end() ? nullptr : it->second;
}

namespace {

// A type name as a method or field refers to it: fully qualified when it
// begins with ".", else searched from `location` outwards.
const Message* LookupMsg(const Registry& r, std::string_view location, const std::string& name) {
  // A name with a leading dot is looked up once; a miss is final and starts no search.
  if (!name.empty() && name[0] == '.') return r.FindMessage(name);
  // The added dot makes the first part empty, so joined candidates begin with "." like the
  // registered names. Location "a.b" splits into "", "a", "b".
  std::string loc = !location.empty() && location[0] == '.' ? std::string(location) : "." + std::string(location);
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t i = 0; i <= loc.size(); i++) {
    if (i < loc.size() && loc[i] != '.') continue;
    parts.push_back(loc.substr(start, i - start));
    start = i + 1;
  }
  // Tries the innermost scope first, so the nearest match wins: for M in "a.b" the candidates are
  // ".a.b.M", ".a.M" and ".M".
  while (!parts.empty()) {
    std::vector<std::string> candidate = parts;
    candidate.push_back(name);
    if (const Message* m = r.FindMessage(Join(candidate, "."))) return m;
    parts.pop_back();
  }
  return nullptr;
}

}  // namespace

std::optional<std::string> Registry::Load(const pb::compiler::CodeGeneratorRequest& req, const Diagnostic& diag) {
  // Sized up front: allocation is the bulk of the work on large requests.
  std::vector<Counts> counts;
  counts.reserve(static_cast<size_t>(req.proto_file_size()));
  Counts all;
  for (const pb::FileDescriptorProto& fd : req.proto_file()) {
    Counts& c = counts.emplace_back();
    CountMessages(fd.message_type(), c);
    // CountMessages covers only enums inside messages, so those at file level are added
    // separately.
    c.enums += static_cast<size_t>(fd.enum_type_size());
    all.messages += c.messages;
    all.enums += c.enums;
    all.fields += c.fields;
  }
  messageByName_.reserve(all.messages);
  enumByName_.reserve(all.enums);
  // More than a speed-up: the spans over fields_ depend on it never reallocating during the loop
  // below.
  fields_.reserve(all.fields);
  fileByName_.reserve(static_cast<size_t>(req.proto_file_size()));

  for (int i = 0; i < req.proto_file_size(); i++) LoadFile(req.proto_file(i), counts[static_cast<size_t>(i)]);
  bool first = true;
  std::string target;
  for (const std::string& name : req.file_to_generate()) {
    const File* found = FindFile(name);
    if (found == nullptr) return "no such file: " + name;
    std::string identity = PackageIdentity(*found->descriptor);
    // A flag is used because an identity can itself be empty, so an empty target could not mark
    // the first file.
    if (first) {
      target = identity;
      first = false;
    } else if (identity != target) {
      return "inconsistent package names: " + target + " " + identity;
    }
    // The files are ours; the index hands out read-only views.
    if (auto err = LoadServices(const_cast<File&>(*found), diag)) return err;
  }
  return std::nullopt;
}

std::optional<std::string> Registry::LoadServices(File& file, const Diagnostic& diag) {
  // A file named twice in file_to_generate is indexed once.
  file.services.clear();
  for (const pb::ServiceDescriptorProto& sd : file.descriptor->service()) {
    Service& svc = services_.emplace_back();
    svc.file = &file;
    svc.descriptor = &sd;
    svc.methods.reserve(static_cast<size_t>(sd.method_size()));
    for (const pb::MethodDescriptorProto& md : sd.method()) {
      // The record is created in its final place before it is filled, since bindings and
      // parameters store its address.
      Method& m = methods_.emplace_back();
      if (auto err = LoadMethod(svc, md, diag, m)) return err;
      svc.methods.push_back(&m);
    }
    // A service without methods is left out of the file's list. A method without an HTTP rule
    // still counts, and has no bindings.
    if (!svc.methods.empty()) file.services.push_back(&svc);
  }
  return std::nullopt;
}

std::optional<std::string> Registry::LoadMethod(Service& svc, const pb::MethodDescriptorProto& md,
                                                const Diagnostic& diag, Method& m) {
  m.service = &svc;
  m.descriptor = &md;

  const google::api::HttpRule* rule = nullptr;
  if (md.has_options()) {
    if (md.options().HasExtension(google::api::http)) {
      rule = &md.options().GetExtension(google::api::http);
    } else if (std::optional<std::string> type = UnreadableAnnotation(md.options())) {
      std::string err = "extension is " + *type + "; want an HttpRule";
      // The diagnostic names the service and method, while the returned error carries just the
      // short text.
      if (diag)
        diag("Err: registry: cannot read the google.api.http annotation of " + svc.descriptor->name() + "." +
             md.name() + ": " + err);
      return err;
    }
  }

  const std::string& location = svc.file->descriptor->package();
  m.requestType = LookupMsg(*this, location, md.input_type());
  if (m.requestType == nullptr) return "no message found: " + md.input_type();
  m.responseType = LookupMsg(*this, location, md.output_type());
  if (m.responseType == nullptr) return "no message found: " + md.output_type();

  // Both types are resolved before this point, so a method without a rule still has them and still
  // fails on an unknown one.
  if (rule == nullptr) return std::nullopt;
  m.bindings.reserve(1 + static_cast<size_t>(rule->additional_bindings_size()));
  if (auto err = AddBinding(m, *rule)) return err;
  for (const google::api::HttpRule& additional : rule->additional_bindings()) {
    // Additional bindings go one level deep. The main rule is added first and so has index 0, with
    // the additional ones following in order.
    if (additional.additional_bindings_size() > 0) {
      return "additional_binding in additional_binding not allowed: " + svc.descriptor->name() + "." + md.name();
    }
    if (auto err = AddBinding(m, additional)) return err;
  }
  return std::nullopt;
}

std::optional<std::string> Registry::AddBinding(Method& m, const google::api::HttpRule& rule) {
  using R = google::api::HttpRule;
  const pb::MethodDescriptorProto& md = *m.descriptor;
  std::string verb, path;
  switch (rule.pattern_case()) {
    case R::kGet:
      verb = "GET", path = rule.get();
      break;
    case R::kPut:
      verb = "PUT", path = rule.put();
      break;
    case R::kPost:
      verb = "POST", path = rule.post();
      break;
    case R::kDelete:
      verb = "DELETE", path = rule.delete_();
      break;
    case R::kPatch:
      verb = "PATCH", path = rule.patch();
      break;
    case R::kCustom:
      verb = rule.custom().kind(), path = rule.custom().path();
      break;
    case R::PATTERN_NOT_SET:
      break;
  }
  // Catches both a rule with no pattern and a pattern whose path is empty.
  if (path.empty()) return "No pattern specified in google.api.HttpRule: " + md.name();
  if (rule.pattern_case() == R::kGet && !rule.body().empty()) {
    return "must not set request body when http method is GET: " + md.name();
  }
  if (rule.pattern_case() == R::kDelete && !rule.body().empty()) {
    return "must not set request body when http method is DELETE except allow_delete_body option is true: " + md.name();
  }

  Binding b;
  if (auto err = ParsePathTemplate(path, b.pathTmpl)) return err;
  if (md.client_streaming() && !b.pathTmpl.fields.empty())
    return std::string("cannot use path parameter in client streaming");
  b.method = &m;
  // Taken before the binding is appended, so it equals the binding's position in the list.
  b.index = static_cast<int>(m.bindings.size());
  b.httpMethod = verb;

  b.pathParams.reserve(b.pathTmpl.fields.size());
  for (const std::string& f : b.pathTmpl.fields) {
    Parameter p;
    if (auto err = ResolveFieldPath(*m.requestType, f, true, p.fieldPath)) return err;
    // ResolveFieldPath accepts an empty path and returns no components, so this check must come
    // before back().
    if (p.fieldPath.components.empty()) return "invalid field access list for " + f;
    // Points at the registry's Field and not into the path's components, so moving the parameter
    // leaves it valid.
    p.target = p.fieldPath.components.back().target;
    p.method = &m;
    const FD& target = *p.target->descriptor;
    // Wrapper messages are let through because ConvertFuncExpr has a conversion for them.
    if (IsAggregate(target) && !IsWrapperType(target.type_name())) {
      return "aggregate type " + FD::Type_Name(target.type()) + " in parameter of " + m.service->descriptor->name() +
             "." + md.name() + ": " + f;
    }
    b.pathParams.push_back(std::move(p));
  }

  // There are three outcomes: an empty body leaves b.body unset, "*" sets it with no components to
  // mean the whole request, and a field name sets it with the resolved path.
  if (!rule.body().empty()) {
    Body body;
    // Needed for "*", which skips ResolveFieldPath: Walk reads the root even when the path has no
    // components.
    body.fieldPath.root = m.requestType;
    if (rule.body() != "*") {
      if (auto err = ResolveFieldPath(*m.requestType, rule.body(), false, body.fieldPath)) return err;
    }
    b.body = std::move(body);
  }
  // Here "*" is treated like an empty value, and both leave responseBody unset.
  if (!rule.response_body().empty() && rule.response_body() != "*") {
    Body body;
    if (auto err = ResolveFieldPath(*m.responseType, rule.response_body(), false, body.fieldPath)) return err;
    b.responseBody = std::move(body);
  }
  m.bindings.push_back(std::move(b));
  return std::nullopt;
}

// Resolves "a.b" by finding a in the root and then b in the message type of a. `out` is reset at
// the start, but after an error it may hold the components found so far, so it should be used only
// on success.
std::optional<std::string> Registry::ResolveFieldPath(const Message& root, const std::string& path, bool pathParam,
                                                      FieldPath& out) const {
  out.root = &root;
  out.components.clear();
  if (path.empty()) return std::nullopt;
  out.components.reserve(1 + static_cast<size_t>(std::count(path.begin(), path.end(), '.')));
  const Message* msg = &root;
  size_t start = 0;
  // Running one past the end closes the last segment. In "a..b" the middle segment is empty and is
  // looked up as an empty field name.
  for (size_t i = 0; i <= path.size(); i++) {
    if (i < path.size() && path[i] != '.') continue;
    std::string name = path.substr(start, i - start);
    start = i + 1;
    // The previous field is checked only once another segment follows it, so the last component
    // may be a scalar or a message whose type was not found.
    if (!out.components.empty()) {
      const FieldPathComponent& prev = out.components.back();
      const FD& pf = *prev.target->descriptor;
      if (!IsAggregate(pf)) return "not an aggregate type: " + pf.name() + " in " + path;
      msg = prev.targetMessage;
      if (msg == nullptr) return "no message found: " + pf.type_name();
    }
    const Field* found = nullptr;
    for (const Field& f : msg->fields) {
      if (f.descriptor->name() == name) {
        found = &f;
        break;
      }
    }
    if (found == nullptr) return "no field " + base::Quote(path) + " found in " + root.descriptor->name();
    // Bodies may not pass through or end in a repeated field; path parameters may, and
    // ConvertFuncExpr picks the slice conversion when the last field is repeated.
    if (!pathParam && found->descriptor->label() == FD::LABEL_REPEATED) {
      return "repeated field not allowed in field path: " + found->descriptor->name() + " in " + path;
    }
    FieldPathComponent c;
    c.name = name;
    c.target = found;
    // The search for a relative type name starts inside the message that declares the field, so
    // its nested types come before those of the package.
    if (IsAggregate(*found->descriptor))
      c.targetMessage = LookupMsg(*this, msg->FQMN(), found->descriptor->type_name());
    out.components.push_back(std::move(c));
  }
  return std::nullopt;
}

}  // namespace quarn::registry
