#include "helpers/helpers.h"

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "base/unicode.h"
#include "catalogue/catalogue.h"
#include "catalogue/textcase.h"
#include "helpers/comments.h"
#include "helpers/extensions.h"
#include "helpers/gonames.h"
#include "helpers/http.h"
#include "helpers/naming.h"
#include "helpers/pbvalue.h"
#include "helpers/records.h"
#include "helpers/typemap.h"
#include "protoval/params.h"
#include "registry/records.h"
#include "value/func.h"

namespace quarn::helpers {

namespace pb = google::protobuf;
namespace cat = quarn::catalogue;
using value::Def;
using value::FuncTypes;
using value::kNilDereference;
using value::Value;

namespace {

constexpr const char* kEmptyIndex = "runtime error: index out of range [0] with length 0";

const value::Type* StringList() { return value::SliceOf(value::StringType()); }

// Result and parameter types given to Def as functions, so that registering
// builds none of them (each is built when a signature first needs it).
const value::Type* GoFilePointer() { return value::PointerTo(GoFileType()); }
const value::Type* FilePointer() { return value::PointerTo(registry::FileRecordType()); }
const value::Type* MessagePointer() { return value::PointerTo(registry::MessageRecordType()); }
const value::Type* HttpOptionPointer() { return value::PointerTo(HttpOptionType()); }
// Declared by name: the OpenAPI options' descriptors (a large file) are
// built only when a template reads an operation.
const value::Type* OperationPointer() {
  static const value::Type* const t = protoval::DeclaredTypeOf(
      &grpc::gateway::protoc_gen_openapiv2::options::Operation::descriptor,
      "grpc.gateway.protoc_gen_openapiv2.options.Operation", "options.Operation");
  return t;
}

Value StringsOrNil(std::vector<std::string> parts) {
  if (parts.empty()) return Value::Nil(StringList());
  std::vector<Value> vs;
  vs.reserve(parts.size());
  for (auto& p : parts) vs.push_back(Value::String(std::move(p)));
  return value::MakeSlice(StringList(), std::move(vs));
}

std::string Json(const Value& v, bool indent) {
  std::string out, error;
  if (!value::EncodeJson(v, indent, out, error)) return error;
  return out;
}

// --- general helpers ---

// The text operation of a value (its String method, or that of a reference
// to it when the value is stored).
std::string TextOf(const Value& v) {
  const value::Method* method = v.IsValid() && v.kind() != value::Kind::Interface ? v.type()->StringMethod() : nullptr;
  Value recv = v;
  if (method == nullptr && v.IsValid() && v.CanAddr()) {
    recv = v.Addr();
    method = recv.type()->StringMethod();
  }
  if (method == nullptr) {
    if (!v.IsValid() || v.kind() == value::Kind::Interface) throw value::Abort(kNilDereference);
    throw value::Abort("wrong type for value; expected interface { String() string }; got " + v.type()->name());
  }
  return std::string(value::CallMethod(*method, recv, {}).AsString());
}

void AddGeneral(tmpl::FuncMap& m) {
  Def(m, "string", [](const Value& v) { return TextOf(v); });
  Def(m, "json", [](const Value& v) { return Json(v, false); });
  Def(m, "prettyjson", [](const Value& v) { return Json(v, true); });
  Def(m, "splitArray", [](std::string_view sep, std::string_view s) { return StringsOrNil(SplitArray(sep, s)); },
      {.result = &StringList});
  Def(m, "joinQuotes", [](const std::vector<std::string>& list) { return JoinQuotes(list); });
  Def(m, "upperFirst", [](std::string_view s) {
    if (s.empty()) throw value::Abort(kEmptyIndex);
    return cat::UpperFirst(s);
  });
  Def(m, "lowerFirst", [](std::string_view s) {
    if (s.empty()) throw value::Abort(kEmptyIndex);
    return cat::LowerFirst(s);
  });
  Def(m, "camelCase", [](std::string_view s) {
    if (s.empty()) throw value::Abort(kEmptyIndex);
    if (s.size() == 1) return base::UpperString(s);
    return cat::CamelConvert(s);
  });
  Def(m, "lowerCamelCase", [](std::string_view s) {
    if (s.empty()) throw value::Abort(kEmptyIndex);
    std::string c = s.size() >= 2 ? cat::CamelConvert(s) : std::string(s);
    return cat::LowerFirst(c);
  });
  Def(m, "upperCase", [](std::string_view s) { return base::UpperString(s); });
  Def(m, "kebabCase", [](std::string_view s) {
    std::string out = cat::ConnectorConvert(s, U'_');
    for (char& c : out)
      if (c == '_') c = '-';
    return out;
  });
  Def(m, "snakeCase", [](std::string_view s) { return cat::ConnectorConvert(s, U'_'); });
  Def(m, "trimstr", [](std::string_view cutset, std::string_view s) { return cat::TrimCutset(cutset, s); });
  Def(m, "index", [](const Value& list, value::Int i) {
    if (list.kind() != value::Kind::Slice) throw value::Abort("Error in index(): given a non-slice type");
    if (i < 0 || static_cast<uint64_t>(i) >= list.Len()) throw value::Abort("Error in index(): index out of bounds");
    return list.Index(static_cast<std::size_t>(i)).Load();
  });
  Def(m, "subtract", [](value::Int a, value::Int b) {
    return static_cast<value::Int>(static_cast<uint64_t>(a) - static_cast<uint64_t>(b));
  });
  Def(m, "multiply", [](value::Int a, value::Int b) {
    return static_cast<value::Int>(static_cast<uint64_t>(a) * static_cast<uint64_t>(b));
  });
  Def(m, "divide", [](value::Int a, value::Int b) {
    if (b == 0) throw value::Abort("psssst ... little help here ... you cannot divide by 0");
    if (b == -1) return static_cast<value::Int>(0 - static_cast<uint64_t>(a));  // MinInt64 / -1 wraps
    return a / b;
  });
  Def(m, "setStore", [](std::string key, const Value& v) {
    Store& s = globalStore();
    std::lock_guard<std::mutex> lock(s.mu);
    s.store[std::move(key)] = v.Load();
    return std::string();
  });
  Def(m, "getStore", [](std::string_view key) {
    Store& s = globalStore();
    std::lock_guard<std::mutex> lock(s.mu);
    auto it = s.store.find(std::string(key));
    return it == s.store.end() ? Value::Bool(false) : it->second;
  });
}

// --- naming and package helpers ---

void AddNaming(tmpl::FuncMap& m) {
  using File = pb::FileDescriptorProto;
  Def(m, "goPkg", [](const File& f) { return GoPkg(f); });
  Def(m, "goPkgLastElement", [](const File& f) { return GoPkgLastElement(f); });
  Def(m, "shortType", [](std::string_view s) { return ShortType(s); });
  Def(m, "goNormalize", [](std::string_view s) { return GoNormalize(s); });
  Def(m, "lowerGoNormalize", [](std::string_view s) { return LowerGoNormalize(s); });
  Def(m, "replaceDict", [](std::string_view src, const value::Dict& dict) {
    std::string out(src);
    // Entries in key order; only plain string values take part.
    for (const auto& [k, v] : dict.MapEntries()) {
      if (v.type() != value::StringType()) continue;
      out = cat::ReplaceAll(out, k.AsString(), v.AsString());
    }
    return out;
  });
}

// --- descriptor lookups ---

// goFile: the Go view of a proto file for its generated code, with other
// files' message types resolved through the run's index; quarnFile: the
// same for the default templates' code, avoiding the names it uses.
void AddGoNames(tmpl::FuncMap& m, const GoPackages* index) {
  Def(m, "quarnFile", [index](const pb::FileDescriptorProto& f) { return NewGoFile(PlanQuarnFile(f, index)); },
      {.result = &GoFilePointer});
  Def(m, "goFile",
      [index](const Value& reserved, const pb::FileDescriptorProto& f) {
        return NewGoFile(PlanGoFile(f, index, value::ToStringList(reserved)));
      },
      {.result = &GoFilePointer});
}

// The lookups read the run's registry when there is one.
void AddLookups(tmpl::FuncMap& m, const registry::Registry* registry) {
  Def(m, "getProtoFile",
      [registry](std::string_view name) -> Value {
        if (registry == nullptr) return Value::Nil(FilePointer());
        const registry::File* f = registry->FindFile(name);
        if (f == nullptr) throw value::Abort("no such file given: " + std::string(name));
        return registry::FileValue(f);
      },
      {.result = &FilePointer});
  Def(m, "getMessageType",
      [registry](const pb::FileDescriptorProto* file, std::string_view name) -> Value {
        if (registry != nullptr) {
          // The file is not used. Fully-qualified names only: "a.B" is
          // ".a.B", never relative.
          const registry::Message* found = !name.empty() && name[0] == '.'
                                               ? registry->FindMessage(name)
                                               : registry->FindMessage("." + std::string(name));
          if (found == nullptr) throw value::Abort("no message found: " + std::string(name));
          return registry::MessageValue(found);
        }
        if (file == nullptr) throw value::Abort(value::kNilDereference);
        std::string part = ShortType(name);
        for (const auto& msg : file->message_type())
          if (msg.name() == part) return registry::NewFallbackMessage(msg);
        return Value::Nil(MessagePointer());
      },
      {.result = &MessagePointer});
}

// --- field classification ---

// The message nested directly in `msg` that the field's type name names by
// its last part, or nullptr (also when the field has no type name).
const pb::DescriptorProto* MapEntry(const pb::FieldDescriptorProto& field, const pb::DescriptorProto& msg) {
  if (!field.has_type_name()) return nullptr;
  std::string name = ShortType(field.type_name());
  for (const auto& nested : msg.nested_type()) {
    if (!nested.has_name()) throw value::Abort(kNilDereference);
    if (nested.name() == name) return &nested;
  }
  return nullptr;
}

// The field of the map entry message named `which`, or nullptr.
const pb::FieldDescriptorProto* MapEntryField(const pb::FieldDescriptorProto& f, const pb::DescriptorProto& msg,
                                              std::string_view which) {
  const pb::DescriptorProto* entry = MapEntry(f, msg);
  if (entry != nullptr) {
    for (const auto& field : entry->field()) {
      if (!field.has_name()) throw value::Abort(kNilDereference);
      if (field.name() == which) return &field;
    }
  }
  return nullptr;
}

// []*descriptorpb.EnumValueDescriptorProto, built when first asked for.
const value::Type* EnumValueList() { return value::SliceOf(PointerTypeOf<pb::EnumValueDescriptorProto>()); }

void AddFields(tmpl::FuncMap& m) {
  using F = pb::FieldDescriptorProto;
  using Msg = pb::DescriptorProto;
  Def(m, "isFieldMessage", [](const F& d) { return d.has_type() && d.type() == F::TYPE_MESSAGE; });
  Def(m, "isFieldMessageTimeStamp", [](const F& d) {
    if (!d.has_type() || d.type() != F::TYPE_MESSAGE) return false;
    if (!d.has_type_name()) throw value::Abort(kNilDereference);
    return d.type_name() == ".google.protobuf.Timestamp";
  });
  Def(m, "isFieldRepeated",
      [](const F* d) { return d != nullptr && d->has_type() && d->has_label() && d->label() == F::LABEL_REPEATED; });
  Def(m, "isFieldMap", [](const F& f, const Msg& msg) {
    const Msg* entry = MapEntry(f, msg);
    if (entry == nullptr) return false;
    for (const auto& kv : entry->field()) {
      if (!kv.has_name()) throw value::Abort(kNilDereference);
      int want = kv.name() == "key" ? 1 : kv.name() == "value" ? 2 : 0;
      if (want == 0) return false;
      if (!kv.has_number()) throw value::Abort(kNilDereference);
      if (kv.number() != want) return false;
    }
    return true;
  });
  Def(m, "fieldMapKeyType", [](const F& f, const Msg& msg) { return MapEntryField(f, msg, "key"); });
  Def(m, "fieldMapValueType", [](const F& f, const Msg& msg) { return MapEntryField(f, msg, "value"); });

  using E = pb::EnumDescriptorProto;
  Def(m, "getEnumValue",
      [](const std::vector<const E*>& enums, std::string_view name) {
        std::vector<const pb::Message*> values;
        for (const E* e : enums) {
          if (e == nullptr || !e->has_name()) throw value::Abort(kNilDereference);
          if (!base::EqualFold(e->name(), name)) continue;
          for (const auto& v : e->value()) values.push_back(&v);
          break;
        }
        // A null list when nothing matched, as Go's nil slice.
        return protoval::WrapList(protoval::TypeOf<pb::EnumValueDescriptorProto>(), values);
      },
      {.result = &EnumValueList});
}

// --- HTTP annotations ---

// `reach` collects the names of the functions that look up generated files
// by name or number or hand out messages of the option protos
// (ReachesGeneratedFiles).
void AddHttp(tmpl::FuncMap& m, std::vector<std::string>& reach) {
  using Method = pb::MethodDescriptorProto;
  using Operation = grpc::gateway::protoc_gen_openapiv2::options::Operation;
  Def(m, "httpOption",
      [](const Method& method) {
        auto rule = LookupHttpRule(method);
        if (rule.value == nullptr) return Value::Nil(HttpOptionPointer());
        return NewHttpOption(BuildHttpOption(*rule.value));
      },
      {.result = &HttpOptionPointer});
  Def(m, "httpVerb", [](const Method& method) {
    auto rule = LookupHttpRule(method);
    return rule.value ? PatternOf(*rule.value).verb : rule.error;
  });
  Def(m, "httpPath", [](const Method& method) {
    auto rule = LookupHttpRule(method);
    return rule.value ? PatternOf(*rule.value).path : rule.error;
  });
  Def(m, "httpBody", [](const Method& method) {
    auto rule = LookupHttpRule(method);
    return rule.value ? rule.value->body() : rule.error;
  });
  Def(m, "httpPathsAdditionalBindings",
      [](const Method& method) {
        auto rule = LookupHttpRule(method);
        if (rule.value == nullptr) throw value::Abort(rule.error);
        return StringsOrNil(AdditionalBindingPaths(*rule.value));
      },
      {.result = &StringList});
  Def(m, "openapiOption",
      [](const Method& method) {
        const Operation* op = LookupOpenapiOperation(method).value;
        return op != nullptr ? protoval::Wrap(*op) : Value::Nil(OperationPointer());
      },
      {.result = &OperationPointer});
  reach.push_back("openapiOption");
  Def(m, "urlHasVarsFromMessage",
      [](std::string_view path, const Value& msg) {
        const registry::Message* r = registry::MessageRecordOf(msg);
        if (r == nullptr || r->descriptor == nullptr) throw value::Abort(kNilDereference);
        auto has = [&](const std::string& name) { return path.find("{" + name + "}") != std::string_view::npos; };
        for (const auto& field : r->descriptor->field()) {
          if (field.has_type() && field.type() == pb::FieldDescriptorProto::TYPE_MESSAGE) continue;
          if (has(field.name())) return true;
          if (field.has_json_name() && has(field.json_name())) return true;
        }
        return false;
      },
      {.params = {nullptr, &MessagePointer}});
}

// --- option extension readers ---

// Registers the reader `name` for descriptors of type D, whose options are
// `Opts`; the result is the option's value or the zero value.
// Readers find compiled-in extensions by number in the generated pool: each
// name goes into `reach` too.
template <class D, class R>
void DefReader(tmpl::FuncMap& m, std::vector<std::string>& reach, const std::string& name, ExtKind kind,
               R (*pick)(const ExtValue&)) {
  Def(m, name, [kind, pick](value::Int32 number, const D* d) {
    const pb::Message* options = (d != nullptr && d->has_options()) ? &d->options() : nullptr;
    return pick(ReadOptionExtension(options, number, kind));
  });
  reach.push_back(name);
}

std::string PickText(const ExtValue& e) { return e.text; }
value::Int64 PickInt(const ExtValue& e) { return e.integer; }
bool PickBool(const ExtValue& e) { return e.boolean; }

void AddExtensions(tmpl::FuncMap& m, std::vector<std::string>& reach) {
  using S = ExtKind;
  DefReader<pb::FileDescriptorProto>(m, reach, "stringFileOptionsExtension", S::kString, PickText);
  DefReader<pb::DescriptorProto>(m, reach, "stringMessageExtension", S::kString, PickText);
  DefReader<pb::FieldDescriptorProto>(m, reach, "stringFieldExtension", S::kString, PickText);
  DefReader<pb::FieldDescriptorProto>(m, reach, "int64FieldExtension", S::kInt64, PickInt);
  DefReader<pb::DescriptorProto>(m, reach, "int64MessageExtension", S::kInt64, PickInt);
  DefReader<pb::MethodDescriptorProto>(m, reach, "stringMethodOptionsExtension", S::kString, PickText);
  DefReader<pb::MethodDescriptorProto>(m, reach, "boolMethodOptionsExtension", S::kBool, PickBool);
  DefReader<pb::DescriptorProto>(m, reach, "boolMessageExtension", S::kBool, PickBool);
  DefReader<pb::FieldDescriptorProto>(m, reach, "boolFieldExtension", S::kBool, PickBool);
}

// --- target-language type mapping ---

void AddTypeMapping(tmpl::FuncMap& m) {
  using F = pb::FieldDescriptorProto;
  using File = pb::FileDescriptorProto;
  using Pkg = std::string_view;
  Def(m, "haskellType", [](Pkg p, const F& f) { return HaskellType(p, f); });
  Def(m, "goType", [](Pkg p, const F& f) { return GoType(p, f); });
  Def(m, "goZeroValue", [](const F& f) { return GoZeroValue(f); });
  Def(m, "goTypeWithPackage", [](const F& f) { return GoTypeWithPackage(f); });
  Def(m, "goTypeWithGoPackage", [](const File& file, const F& f) { return GoTypeWithGoPackage(file, f); });
  Def(m, "jsType", [](const F* f) { return JsType(f); });
  Def(m, "jsSuffixReserved", [](std::string_view s) { return JsSuffixReservedKeyword(s); });
  Def(m, "namespacedFlowType", [](std::string_view s) { return NamespacedFlowType(s); });
  Def(m, "cppType", [](Pkg p, const F& f) { return CppType(p, f); });
  Def(m, "cppTypeWithPackage", [](const F& f) { return CppTypeWithPackage(f); });
  Def(m, "rustType", [](Pkg p, const F& f) { return RustType(p, f); });
  Def(m, "rustTypeWithPackage", [](const F& f) { return RustTypeWithPackage(f); });
}

// --- source comments ---

// The comment helpers read the encoder's index (none: every lookup finds
// nothing).
void AddComments(tmpl::FuncMap& m, const CommentIndex* index) {
  // The location of a descriptor node passed as any value: only a non-null
  // reference to a message record can be a node of the index.
  auto find = [index](const Value& v) { return index ? index->Find(MessageRef(v)) : nullptr; };
  Def(m, "leadingComment", [find](const Value& v) {
    const Location* l = find(v);
    return l ? l->leading_comments() : std::string();
  });
  Def(m, "trailingComment", [find](const Value& v) {
    const Location* l = find(v);
    return l ? l->trailing_comments() : std::string();
  });
  Def(m, "leadingDetachedComments",
      [find](const Value& v) {
        const Location* l = find(v);
        if (l == nullptr) return Value::Nil(StringList());
        return StringsOrNil({l->leading_detached_comments().begin(), l->leading_detached_comments().end()});
      },
      {.result = &StringList});
}

// The entries that depend on an encoder's or the run's state (Scope).
void AddScoped(tmpl::FuncMap& m, const Scope& scope) {
  AddLookups(m, scope.registry);
  AddGoNames(m, scope.goPackages);
  AddComments(m, scope.comments);
}

struct Built {
  tmpl::FuncMap map;
  size_t scoped = 0;  // the number of scoped entries
  // The scoped names whose entry the catalogue replaces (none today).
  std::vector<std::string> shadowed;
  // The functions of ReachesGeneratedFiles.
  std::vector<std::string> reach;
};

const Built& TheMap() {
  static const Built* built = [] {
    globalStore();
    const cat::Table& catalogue = cat::Functions();
    value::ForeverFuncs forever;
    auto* b = new Built;
    tmpl::FuncMap& m = b->map;
    m.reserve(catalogue.entries.size() + 80);  // room for our own entries: no rehashing while it fills
    AddGeneral(m);
    tmpl::FuncMap scoped;
    AddScoped(scoped, {});
    for (const auto& [name, fn] : scoped) m.insert_or_assign(name, fn);
    b->scoped = scoped.size();
    AddFields(m);
    AddHttp(m, b->reach);
    AddNaming(m);
    AddExtensions(m, b->reach);
    AddTypeMapping(m);
    // The catalogue replaces own entries of equal name.
    cat::AddTo(m);
    for (const auto& [name, fn] : scoped)
      if (m.at(name).AsFunc() != fn.AsFunc()) b->shadowed.push_back(name);
    return b;
  }();
  return *built;
}

}  // namespace

// The map and its functions live for the process.
const tmpl::FuncMap& ProtoHelpersFuncMap() { return TheMap().map; }

bool ReachesGeneratedFiles(std::string_view function) {
  for (const std::string& name : TheMap().reach)
    if (name == function) return true;
  return false;
}

tmpl::FuncMap ScopedFuncs(const Scope& scope) {
  const Built& shared = TheMap();  // first: the explicit types are made with the shared map
  tmpl::FuncMap m;
  m.reserve(shared.scoped);
  AddScoped(m, scope);
  // Where the catalogue defines a name, its function stays.
  for (const std::string& name : shared.shadowed) m.erase(name);
  return m;
}

// Process-wide by definition: what a template stores is seen by every
// template rendered after it in the run, of any file or service, and a run
// is one process. Every access takes its lock.
Store& globalStore() {
  static Store* s = new Store;
  return *s;
}

}  // namespace quarn::helpers
