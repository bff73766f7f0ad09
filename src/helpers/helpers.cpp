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
#include "value/func.h"

namespace quarn::helpers {

namespace pb = google::protobuf;
namespace cat = quarn::catalogue;
using value::FuncTypes;
using value::Value;

namespace {

constexpr const char* kNilDeref = "runtime error: invalid memory address or nil pointer dereference";
constexpr const char* kEmptyIndex = "runtime error: index out of range [0] with length 0";

template <class F>
void Def(tmpl::FuncMap& m, const std::string& name, F f, const FuncTypes& over = {}) {
  m[name] = value::MakeFunc(name, std::move(f), over);
}

// The descriptor behind a *M argument; a null reference aborts the call as a
// nil dereference would.
template <class M>
const M& Need(const Value& v) {
  const M* m = MessageArg<M>(v);
  if (m == nullptr) throw value::Abort(kNilDeref);
  return *m;
}

const value::Type* StringList() { return value::SliceOf(value::StringType()); }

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
    if (!v.IsValid() || v.kind() == value::Kind::Interface) throw value::Abort(kNilDeref);
    throw value::Abort("wrong type for value; expected interface { String() string }; got " + v.type()->name());
  }
  return std::string(value::CallMethod(*method, recv, {}).AsString());
}

void AddGeneral(tmpl::FuncMap& m) {
  Def(m, "string", [](const Value& v) { return TextOf(v); });
  Def(m, "json", [](const Value& v) { return Json(v, false); });
  Def(m, "prettyjson", [](const Value& v) { return Json(v, true); });
  Def(
      m, "splitArray",
      [](std::string_view sep, std::string_view s) { return StringsOrNil(SplitArray(sep, s)); },
      {.result = StringList()});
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
  Def(m, "index", [](const Value& list, int64_t i) {
    if (list.kind() != value::Kind::Slice) throw value::Abort("Error in index(): given a non-slice type");
    if (i < 0 || static_cast<uint64_t>(i) >= list.Len()) throw value::Abort("Error in index(): index out of bounds");
    return list.Index(static_cast<std::size_t>(i)).Load();
  });
  Def(m, "subtract", [](int64_t a, int64_t b) {
    return static_cast<int64_t>(static_cast<uint64_t>(a) - static_cast<uint64_t>(b));
  });
  Def(m, "multiply", [](int64_t a, int64_t b) {
    return static_cast<int64_t>(static_cast<uint64_t>(a) * static_cast<uint64_t>(b));
  });
  Def(m, "divide", [](int64_t a, int64_t b) {
    if (b == 0) throw value::Abort("psssst ... little help here ... you cannot divide by 0");
    if (b == -1) return static_cast<int64_t>(0 - static_cast<uint64_t>(a));  // MinInt64 / -1 wraps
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
  const FuncTypes file{.params = {PointerTypeOf<pb::FileDescriptorProto>()}};
  Def(m, "goPkg", [](const Value& f) { return GoPkg(Need<pb::FileDescriptorProto>(f)); }, file);
  Def(
      m, "goPkgLastElement", [](const Value& f) { return GoPkgLastElement(Need<pb::FileDescriptorProto>(f)); },
      file);
  Def(m, "shortType", [](std::string_view s) { return ShortType(s); });
  Def(m, "goNormalize", [](std::string_view s) { return GoNormalize(s); });
  Def(m, "lowerGoNormalize", [](std::string_view s) { return LowerGoNormalize(s); });
  Def(
      m, "replaceDict",
      [](std::string_view src, const Value& dict) {
        std::string out(src);
        if (dict.kind() != value::Kind::Map) return out;
        // Entries in key order; only plain string values take part.
        for (const auto& [k, v] : dict.MapEntries()) {
          if (v.type() != value::StringType()) continue;
          out = cat::ReplaceAll(out, k.AsString(), v.AsString());
        }
        return out;
      },
      {.params = {nullptr, value::MapOf(value::StringType(), value::EmptyInterface())}});
}

// --- descriptor lookups ---

// The lookups read the run's registry when there is one.
// goFile: the Go view of a proto file for its generated code, with other
// files' message types resolved through the run's index; quarnFile: the
// same for the default templates' code, avoiding the names it uses.
void AddGoNames(tmpl::FuncMap& m, const GoPackages* index) {
  Def(
      m, "quarnFile",
      [index](const Value& f) { return NewGoFile(PlanQuarnFile(Need<pb::FileDescriptorProto>(f), index)); },
      {.params = {PointerTypeOf<pb::FileDescriptorProto>()}, .result = value::PointerTo(GoFileType())});
  Def(
      m, "goFile",
      [index](const Value& reserved, const Value& f) {
        return NewGoFile(PlanGoFile(Need<pb::FileDescriptorProto>(f), index, value::ToStringList(reserved)));
      },
      {.params = {value::EmptyInterface(), PointerTypeOf<pb::FileDescriptorProto>()},
       .result = value::PointerTo(GoFileType())});
}

void AddLookups(tmpl::FuncMap& m, const registry::Registry* registry) {
  const value::Type* filePtr = value::PointerTo(FileRecordType());
  const value::Type* msgPtr = value::PointerTo(MessageRecordType());
  Def(
      m, "getProtoFile",
      [filePtr, registry](std::string_view name) -> Value {
        if (registry != nullptr) throw value::Abort("getProtoFile: registry lookups are not available");
        return Value::Nil(filePtr);
      },
      {.result = filePtr});
  Def(
      m, "getMessageType",
      [msgPtr, registry](const Value& f, std::string_view name) -> Value {
        if (registry != nullptr) throw value::Abort("getMessageType: registry lookups are not available");
        const auto& file = Need<pb::FileDescriptorProto>(f);
        std::string part = ShortType(name);
        for (const auto& msg : file.message_type())
          if (msg.name() == part) return NewFallbackMessage(msg);
        return Value::Nil(msgPtr);
      },
      {.params = {PointerTypeOf<pb::FileDescriptorProto>()}, .result = msgPtr});
}

// --- field classification ---

// The message nested directly in `msg` that the field's type name names by
// its last part, or nullptr (also when the field has no type name).
const pb::DescriptorProto* MapEntry(const pb::FieldDescriptorProto& field, const pb::DescriptorProto& msg) {
  if (!field.has_type_name()) return nullptr;
  std::string name = ShortType(field.type_name());
  for (const auto& nested : msg.nested_type()) {
    if (!nested.has_name()) throw value::Abort(kNilDeref);
    if (nested.name() == name) return &nested;
  }
  return nullptr;
}

Value MapEntryField(const Value& f, const Value& msg, std::string_view which) {
  const pb::DescriptorProto* entry = MapEntry(Need<pb::FieldDescriptorProto>(f), Need<pb::DescriptorProto>(msg));
  if (entry != nullptr) {
    for (const auto& field : entry->field()) {
      if (!field.has_name()) throw value::Abort(kNilDeref);
      if (field.name() == which) return WrapMessage(field);
    }
  }
  return protoval::Null(pb::FieldDescriptorProto::descriptor());
}

void AddFields(tmpl::FuncMap& m) {
  using F = pb::FieldDescriptorProto;
  const value::Type* fieldPtr = PointerTypeOf<F>();
  const value::Type* msgPtr = PointerTypeOf<pb::DescriptorProto>();
  const FuncTypes field{.params = {fieldPtr}};
  Def(
      m, "isFieldMessage",
      [](const Value& f) {
        const F& d = Need<F>(f);
        return d.has_type() && d.type() == F::TYPE_MESSAGE;
      },
      field);
  Def(
      m, "isFieldMessageTimeStamp",
      [](const Value& f) {
        const F& d = Need<F>(f);
        if (!d.has_type() || d.type() != F::TYPE_MESSAGE) return false;
        if (!d.has_type_name()) throw value::Abort(kNilDeref);
        return d.type_name() == ".google.protobuf.Timestamp";
      },
      field);
  Def(
      m, "isFieldRepeated",
      [](const Value& f) {
        const F* d = MessageArg<F>(f);
        return d != nullptr && d->has_type() && d->has_label() && d->label() == F::LABEL_REPEATED;
      },
      field);
  Def(
      m, "isFieldMap",
      [](const Value& f, const Value& msg) {
        const pb::DescriptorProto* entry = MapEntry(Need<F>(f), Need<pb::DescriptorProto>(msg));
        if (entry == nullptr) return false;
        for (const auto& kv : entry->field()) {
          if (!kv.has_name()) throw value::Abort(kNilDeref);
          int want = kv.name() == "key" ? 1 : kv.name() == "value" ? 2 : 0;
          if (want == 0) return false;
          if (!kv.has_number()) throw value::Abort(kNilDeref);
          if (kv.number() != want) return false;
        }
        return true;
      },
      {.params = {fieldPtr, msgPtr}});
  Def(
      m, "fieldMapKeyType", [](const Value& f, const Value& msg) { return MapEntryField(f, msg, "key"); },
      {.params = {fieldPtr, msgPtr}, .result = fieldPtr});
  Def(
      m, "fieldMapValueType", [](const Value& f, const Value& msg) { return MapEntryField(f, msg, "value"); },
      {.params = {fieldPtr, msgPtr}, .result = fieldPtr});

  using E = pb::EnumDescriptorProto;
  Def(
      m, "getEnumValue",
      [](const Value& enums, std::string_view name) {
        std::vector<const pb::Message*> values;
        for (std::size_t i = 0; i < enums.Len(); ++i) {
          const E& e = Need<E>(enums.Index(i));
          if (!e.has_name()) throw value::Abort(kNilDeref);
          if (!base::EqualFold(e.name(), name)) continue;
          for (const auto& v : e.value()) values.push_back(&v);
          break;
        }
        return protoval::WrapList(pb::EnumValueDescriptorProto::descriptor(), values);
      },
      {.params = {value::SliceOf(PointerTypeOf<E>())},
       .result = value::SliceOf(PointerTypeOf<pb::EnumValueDescriptorProto>())});
}

// --- HTTP annotations ---

void AddHttp(tmpl::FuncMap& m) {
  const FuncTypes method{.params = {PointerTypeOf<pb::MethodDescriptorProto>()}};
  const value::Type* optionPtr = value::PointerTo(HttpOptionType());
  const value::Type* operationPtr = PointerTypeOf<grpc::gateway::protoc_gen_openapiv2::options::Operation>();

  Def(
      m, "httpOption",
      [optionPtr](const Value& v) {
        auto rule = LookupHttpRule(Need<pb::MethodDescriptorProto>(v));
        if (rule.value == nullptr) return Value::Nil(optionPtr);
        return NewHttpOption(BuildHttpOption(*rule.value));
      },
      {.params = method.params, .result = optionPtr});
  Def(
      m, "httpVerb",
      [](const Value& v) {
        auto rule = LookupHttpRule(Need<pb::MethodDescriptorProto>(v));
        return rule.value ? PatternOf(*rule.value).verb : rule.error;
      },
      method);
  Def(
      m, "httpPath",
      [](const Value& v) {
        auto rule = LookupHttpRule(Need<pb::MethodDescriptorProto>(v));
        return rule.value ? PatternOf(*rule.value).path : rule.error;
      },
      method);
  Def(
      m, "httpBody",
      [](const Value& v) {
        auto rule = LookupHttpRule(Need<pb::MethodDescriptorProto>(v));
        return rule.value ? rule.value->body() : rule.error;
      },
      method);
  Def(
      m, "httpPathsAdditionalBindings",
      [](const Value& v) {
        auto rule = LookupHttpRule(Need<pb::MethodDescriptorProto>(v));
        if (rule.value == nullptr) throw value::Abort(rule.error);
        return StringsOrNil(AdditionalBindingPaths(*rule.value));
      },
      {.params = method.params, .result = StringList()});
  Def(
      m, "openapiOption",
      [operationPtr](const Value& v) {
        auto op = LookupOpenapiOperation(Need<pb::MethodDescriptorProto>(v));
        if (op.value == nullptr) return Value::Nil(operationPtr);
        return WrapMessage(*op.value);
      },
      {.params = method.params, .result = operationPtr});
  Def(
      m, "urlHasVarsFromMessage",
      [](std::string_view path, const Value& msg) {
        const MessageRecord* r = MessageRecordOf(msg);
        if (r == nullptr || r->descriptor == nullptr) throw value::Abort(kNilDeref);
        auto has = [&](const std::string& name) { return path.find("{" + name + "}") != std::string_view::npos; };
        for (const auto& field : r->descriptor->field()) {
          if (field.has_type() && field.type() == pb::FieldDescriptorProto::TYPE_MESSAGE) continue;
          if (has(field.name())) return true;
          if (field.has_json_name() && has(field.json_name())) return true;
        }
        return false;
      },
      {.params = {nullptr, value::PointerTo(MessageRecordType())}});
}

// --- option extension readers ---

// Registers the reader `name` for descriptors of type D, whose options are
// `Opts`; the result is the option's value or the zero value.
template <class D, class R>
void DefReader(tmpl::FuncMap& m, const std::string& name, ExtKind kind, R (*pick)(const ExtValue&)) {
  Def(
      m, name,
      [kind, pick](value::Int32 number, const Value& v) {
        const D* d = MessageArg<D>(v);
        const pb::Message* options = (d != nullptr && d->has_options()) ? &d->options() : nullptr;
        return pick(ReadOptionExtension(options, number, kind));
      },
      {.params = {nullptr, PointerTypeOf<D>()}});
}

std::string PickText(const ExtValue& e) { return e.text; }
value::Int64 PickInt(const ExtValue& e) { return e.integer; }
bool PickBool(const ExtValue& e) { return e.boolean; }

void AddExtensions(tmpl::FuncMap& m) {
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

void AddTypeMapping(tmpl::FuncMap& m) {
  using F = pb::FieldDescriptorProto;
  const value::Type* fieldPtr = PointerTypeOf<F>();
  const FuncTypes field{.params = {fieldPtr}};
  const FuncTypes pkgField{.params = {nullptr, fieldPtr}};
  Def(m, "haskellType", [](std::string_view p, const Value& f) { return HaskellType(p, Need<F>(f)); }, pkgField);
  Def(m, "goType", [](std::string_view p, const Value& f) { return GoType(p, Need<F>(f)); }, pkgField);
  Def(m, "goZeroValue", [](const Value& f) { return GoZeroValue(Need<F>(f)); }, field);
  Def(m, "goTypeWithPackage", [](const Value& f) { return GoTypeWithPackage(Need<F>(f)); }, field);
  Def(
      m, "goTypeWithGoPackage",
      [](const Value& file, const Value& f) {
        return GoTypeWithGoPackage(Need<pb::FileDescriptorProto>(file), Need<F>(f));
      },
      {.params = {PointerTypeOf<pb::FileDescriptorProto>(), fieldPtr}});
  Def(m, "jsType", [](const Value& f) { return JsType(MessageArg<F>(f)); }, field);
  Def(m, "jsSuffixReserved", [](std::string_view s) { return JsSuffixReservedKeyword(s); });
  Def(m, "namespacedFlowType", [](std::string_view s) { return NamespacedFlowType(s); });
  Def(m, "cppType", [](std::string_view p, const Value& f) { return CppType(p, Need<F>(f)); }, pkgField);
  Def(m, "cppTypeWithPackage", [](const Value& f) { return CppTypeWithPackage(Need<F>(f)); }, field);
  Def(m, "rustType", [](std::string_view p, const Value& f) { return RustType(p, Need<F>(f)); }, pkgField);
  Def(m, "rustTypeWithPackage", [](const Value& f) { return RustTypeWithPackage(Need<F>(f)); }, field);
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
  Def(
      m, "leadingDetachedComments",
      [find](const Value& v) {
        const Location* l = find(v);
        if (l == nullptr) return Value::Nil(StringList());
        return StringsOrNil({l->leading_detached_comments().begin(), l->leading_detached_comments().end()});
      },
      {.result = StringList()});
}

tmpl::FuncMap* Build() {
  CompileJsReservedRe();
  globalStore();
  auto* m = new tmpl::FuncMap;
  AddGeneral(*m);
  AddLookups(*m, nullptr);
  AddGoNames(*m, nullptr);
  AddFields(*m);
  AddHttp(*m);
  AddNaming(*m);
  AddComments(*m, nullptr);
  AddExtensions(*m);
  AddTypeMapping(*m);
  // The catalogue replaces own entries of equal name.
  for (const auto& [name, fn] : cat::Catalogue()) (*m)[name] = fn;
  for (const auto& [name, fn] : *m) fn.SetImmortal();
  return m;
}

}  // namespace

const tmpl::FuncMap& ProtoHelpersFuncMap() {
  static const tmpl::FuncMap* map = Build();
  return *map;
}

tmpl::FuncMap ScopedFuncs(const Scope& scope) {
  tmpl::FuncMap m;
  AddLookups(m, scope.registry);
  AddGoNames(m, scope.goPackages);
  AddComments(m, scope.comments);
  // Where the catalogue defines a name, its function stays.
  for (const auto& [name, fn] : cat::Catalogue()) m.erase(name);
  return m;
}

Store& globalStore() {
  static Store* s = new Store;
  return *s;
}

}  // namespace quarn::helpers
