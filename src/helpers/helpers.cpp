#include "helpers/helpers.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "base/unicode.h"
#include "catalogue/catalogue.h"
#include "catalogue/names.h"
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

// What the groups below register into (value::Def): every function, or,
// with `only` set, only the functions of that name; and the names of the
// functions that reach generated files (ReachesGeneratedFiles).
struct Defs {
  std::string_view only;  // empty: every function
  std::vector<Value> entries;
  std::vector<std::string> reach;
  bool Wants(std::string_view name) const { return only.empty() || name == only; }
  void insert_or_assign(std::string_view, Value fn) { entries.push_back(std::move(fn)); }
};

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

void AddGeneral(Defs& m) {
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

void AddNaming(Defs& m) {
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
template <class M>
void AddGoNames(M& m, const GoPackages* index) {
  Def(m, "quarnFile", [index](const pb::FileDescriptorProto& f) { return NewGoFile(PlanQuarnFile(f, index)); },
      {.result = &GoFilePointer});
  Def(m, "goFile",
      [index](const Value& reserved, const pb::FileDescriptorProto& f) {
        return NewGoFile(PlanGoFile(f, index, value::ToStringList(reserved)));
      },
      {.result = &GoFilePointer});
}

// The lookups read the run's registry when there is one.
template <class M>
void AddLookups(M& m, const registry::Registry* registry) {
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

void AddFields(Defs& m) {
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

// `m.reach` collects the names of the functions that look up generated
// files by name or number or hand out messages of the option protos
// (ReachesGeneratedFiles).
void AddHttp(Defs& m) {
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
  m.reach.push_back("openapiOption");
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
void DefReader(Defs& m, std::string_view name, ExtKind kind, R (*pick)(const ExtValue&)) {
  Def(m, name, [kind, pick](value::Int32 number, const D* d) {
    const pb::Message* options = (d != nullptr && d->has_options()) ? &d->options() : nullptr;
    return pick(ReadOptionExtension(options, number, kind));
  });
  m.reach.emplace_back(name);
}

std::string PickText(const ExtValue& e) { return e.text; }
value::Int64 PickInt(const ExtValue& e) { return e.integer; }
bool PickBool(const ExtValue& e) { return e.boolean; }

void AddExtensions(Defs& m) {
  using S = ExtKind;
  DefReader<pb::FileDescriptorProto>(m, "stringFileOptionsExtension", S::kString, PickText);
  DefReader<pb::DescriptorProto>(m, "stringMessageExtension", S::kString, PickText);
  DefReader<pb::FieldDescriptorProto>(m, "stringFieldExtension", S::kString, PickText);
  DefReader<pb::FieldDescriptorProto>(m, "int64FieldExtension", S::kInt64, PickInt);
  DefReader<pb::DescriptorProto>(m, "int64MessageExtension", S::kInt64, PickInt);
  DefReader<pb::MethodDescriptorProto>(m, "stringMethodOptionsExtension", S::kString, PickText);
  DefReader<pb::MethodDescriptorProto>(m, "boolMethodOptionsExtension", S::kBool, PickBool);
  DefReader<pb::DescriptorProto>(m, "boolMessageExtension", S::kBool, PickBool);
  DefReader<pb::FieldDescriptorProto>(m, "boolFieldExtension", S::kBool, PickBool);
}

// --- target-language type mapping ---

void AddTypeMapping(Defs& m) {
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
template <class M>
void AddComments(M& m, const CommentIndex* index) {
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
template <class M>
void AddScoped(M& m, const Scope& scope) {
  AddLookups(m, scope.registry);
  AddGoNames(m, scope.goPackages);
  AddComments(m, scope.comments);
}

// The scoped entries bound to no scope: what the shared table holds under
// their names (an encoder's overlay replaces them).
void AddUnbound(Defs& m) { AddScoped(m, {}); }

// The groups in registration order: a later group's entry of a name
// replaces an earlier one, and the catalogue's replaces them all.
enum Group : uint8_t { kGeneral, kUnbound, kFields, kHttp, kNaming, kExtensions, kTypeMapping };
using GroupFn = void (*)(Defs&);
constexpr GroupFn kGroups[] = {AddGeneral, AddUnbound, AddFields, AddHttp, AddNaming, AddExtensions, AddTypeMapping};

// Every own name with the group that registers it last and whether it
// reaches generated files, in order of first registration. The helpers'
// test checks it against what the groups register (OwnRegistrations).
struct Own {
  std::string_view name;
  Group group;
  bool reaches = false;
};
constexpr Own kOwn[] = {
    {"string", kGeneral},
    {"json", kGeneral},
    {"prettyjson", kGeneral},
    {"splitArray", kGeneral},
    {"joinQuotes", kGeneral},
    {"upperFirst", kGeneral},
    {"lowerFirst", kGeneral},
    {"camelCase", kGeneral},
    {"lowerCamelCase", kGeneral},
    {"upperCase", kGeneral},
    {"kebabCase", kGeneral},
    {"snakeCase", kGeneral},
    {"trimstr", kGeneral},
    {"index", kGeneral},
    {"subtract", kGeneral},
    {"multiply", kGeneral},
    {"divide", kGeneral},
    {"setStore", kGeneral},
    {"getStore", kGeneral},
    {"getProtoFile", kUnbound},
    {"getMessageType", kUnbound},
    {"quarnFile", kUnbound},
    {"goFile", kUnbound},
    {"leadingComment", kUnbound},
    {"trailingComment", kUnbound},
    {"leadingDetachedComments", kUnbound},
    {"isFieldMessage", kFields},
    {"isFieldMessageTimeStamp", kFields},
    {"isFieldRepeated", kFields},
    {"isFieldMap", kFields},
    {"fieldMapKeyType", kFields},
    {"fieldMapValueType", kFields},
    {"getEnumValue", kFields},
    {"httpOption", kHttp},
    {"httpVerb", kHttp},
    {"httpPath", kHttp},
    {"httpBody", kHttp},
    {"httpPathsAdditionalBindings", kHttp},
    {"openapiOption", kHttp, true},
    {"urlHasVarsFromMessage", kHttp},
    {"goPkg", kNaming},
    {"goPkgLastElement", kNaming},
    {"shortType", kNaming},
    {"goNormalize", kNaming},
    {"lowerGoNormalize", kNaming},
    {"replaceDict", kNaming},
    {"stringFileOptionsExtension", kExtensions, true},
    {"stringMessageExtension", kExtensions, true},
    {"stringFieldExtension", kExtensions, true},
    {"int64FieldExtension", kExtensions, true},
    {"int64MessageExtension", kExtensions, true},
    {"stringMethodOptionsExtension", kExtensions, true},
    {"boolMethodOptionsExtension", kExtensions, true},
    {"boolMessageExtension", kExtensions, true},
    {"boolFieldExtension", kExtensions, true},
    {"haskellType", kTypeMapping},
    {"goType", kTypeMapping},
    {"goZeroValue", kTypeMapping},
    {"goTypeWithPackage", kTypeMapping},
    {"goTypeWithGoPackage", kTypeMapping},
    {"jsType", kTypeMapping},
    {"jsSuffixReserved", kTypeMapping},
    {"namespacedFlowType", kTypeMapping},
    {"cppType", kTypeMapping},
    {"cppTypeWithPackage", kTypeMapping},
    {"rustType", kTypeMapping},
    {"rustTypeWithPackage", kTypeMapping},
};
constexpr size_t kOwnCount = std::size(kOwn);

Value MakeOwn(size_t i) {
  Defs d{.only = kOwn[i].name, .entries = {}, .reach = {}};
  kGroups[kOwn[i].group](d);
  return d.entries.empty() ? Value() : d.entries.back();
}

value::FuncSlots& OwnMade() {
  static value::FuncSlots* made = new value::FuncSlots(kOwnCount, &MakeOwn);
  return *made;
}

// Every name of the function map by hash, the catalogue's first (they
// replace own entries of equal name): entries below cat::kCount are the
// catalogue's, the others own entries after it. A constant: built at
// compile time from the two constant tables.
class Index {
 public:
  static constexpr uint16_t kNone = UINT16_MAX;

  constexpr Index() {
    for (size_t i = 0; i < cat::kCount; i++) Insert(cat::kEntries[i].name, static_cast<uint16_t>(i));
    for (size_t i = 0; i < kOwnCount; i++) {
      if (Find(Hashed(kOwn[i].name)) == kNone) Insert(kOwn[i].name, static_cast<uint16_t>(cat::kCount + i));
    }
  }

  static constexpr base::HashedName Hashed(std::string_view name) { return {name, base::NameHash::Of(name)}; }

  // The entry named `name`, or kNone. A slot holds an entry with a tag of
  // its name's hash, so that a name that is not there (a built-in's, which
  // executions look for here first) is mostly told apart without comparing
  // names.
  constexpr uint16_t Find(const base::HashedName& name) const {
    const uint32_t tag = Tag(name.hash);
    for (size_t at = Slot(name.hash);; at = (at + 1) % kSlots) {
      uint32_t s = slots_[at];
      if (s == 0) return kNone;
      if ((s & kTagMask) == tag && NameOf(Entry(s)) == name.name) return Entry(s);
    }
  }

  static constexpr std::string_view NameOf(uint16_t e) {
    return e < cat::kCount ? cat::kEntries[e].name : kOwn[e - cat::kCount].name;
  }

  static const Value& FunctionOf(uint16_t e) {
    return e < cat::kCount ? cat::FunctionAt(e) : OwnMade().Get(e - cat::kCount);
  }

 private:
  static constexpr size_t kSlots = 2048;  // a power of two, several times the names
  static_assert(cat::kCount + kOwnCount <= kSlots / 4);
  static constexpr uint32_t kTagMask = 0xffff0000u;

  // The hash's top bits pick the slot; bits below them make the tag (never
  // zero, so that an empty slot is 0).
  static constexpr size_t Slot(size_t hash) { return static_cast<size_t>(static_cast<uint64_t>(hash) >> 53); }
  static constexpr uint32_t Tag(size_t hash) {
    return (static_cast<uint32_t>(static_cast<uint64_t>(hash) >> 21) & kTagMask) | 0x10000u;
  }
  static constexpr uint16_t Entry(uint32_t slot) { return static_cast<uint16_t>(slot & 0xffffu); }

  constexpr void Insert(std::string_view name, uint16_t e) {
    size_t hash = base::NameHash::Of(name);
    size_t at = Slot(hash);
    while (slots_[at] != 0) at = (at + 1) % kSlots;
    slots_[at] = Tag(hash) | e;
  }

  uint32_t slots_[kSlots] = {};
};

constexpr Index kIndex;

const Index& TheIndex() { return kIndex; }

// The function map as a table of functions made when first called.
class Table final : public tmpl::FuncSource {
 public:
  bool Has(const base::HashedName& name) const override { return TheIndex().Find(name) != Index::kNone; }
  const Value* Find(const base::HashedName& name) const override {
    uint16_t e = TheIndex().Find(name);
    return e == Index::kNone ? nullptr : &Index::FunctionOf(e);
  }
};

}  // namespace

const tmpl::FuncSource& ProtoHelpersFuncs() {
  static const Table* table = [] {
    globalStore();
    TheIndex();
    return new Table;
  }();
  return *table;
}

// The map and its functions live for the process.
const tmpl::FuncMap& ProtoHelpersFuncMap() {
  static const tmpl::FuncMap* map = [] {
    const Index& index = TheIndex();
    value::ForeverFuncs forever;
    auto* m = new tmpl::FuncMap;
    m->reserve(cat::kCount + kOwnCount);
    for (size_t i = 0; i < kOwnCount; i++) {
      uint16_t e = index.Find(Index::Hashed(kOwn[i].name));
      if (e >= cat::kCount) m->emplace(std::string(kOwn[i].name), Index::FunctionOf(e));
    }
    cat::AddTo(*m);
    return m;
  }();
  return *map;
}

bool ReachesGeneratedFiles(std::string_view function) {
  uint16_t e = TheIndex().Find(Index::Hashed(function));
  return e != Index::kNone && e >= cat::kCount && kOwn[e - cat::kCount].reaches;
}

std::vector<Registration> OwnRegistrations() {
  std::vector<Registration> out;
  for (GroupFn group : kGroups) {
    Defs d;
    group(d);
    for (const Value& fn : d.entries) {
      const std::string& name = fn.AsFunc()->name();
      bool reaches = std::find(d.reach.begin(), d.reach.end(), name) != d.reach.end();
      out.push_back({name, fn.type()->name(), reaches});
    }
  }
  return out;
}

tmpl::FuncMap ScopedFuncs(const Scope& scope) {
  const Index& index = TheIndex();
  tmpl::FuncMap m;
  m.reserve(8);
  AddScoped(m, scope);
  // Where the catalogue defines a name, its function stays.
  for (auto it = m.begin(); it != m.end();) {
    uint16_t e = index.Find(Index::Hashed(it->first));
    it = e < cat::kCount ? m.erase(it) : std::next(it);
  }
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
