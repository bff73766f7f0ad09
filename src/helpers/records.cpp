#include "helpers/records.h"

#include "base/quote.h"
#include "helpers/pbvalue.h"
#include "value/func.h"

namespace quarn::helpers {

namespace pb = google::protobuf;
using value::Value;

namespace {


const value::Type* BuildHttpOptionType() {
  value::RecordBuilder<HttpOption> b("helpers.HttpOption");
  const value::Type* list = value::SliceOf(value::PointerTo(b.type()));
  b.Field("Path", &HttpOption::Path)
      .Field("Method", &HttpOption::Method)
      .Field("Body", &HttpOption::Body)
      .Computed("Additional", list, [list, t = b.type()](const HttpOption& o, const Value& self) {
        if (!o.hasAdditional) return Value::Nil(list);
        std::vector<Value> elems;
        elems.reserve(o.Additional.size());
        const value::Type* ptr = value::PointerTo(t);
        for (const HttpOption& a : o.Additional) elems.push_back(value::HostPointer(ptr, &a, self.Owner()));
        return value::MakeSlice(list, std::move(elems));
      });
  return b.Build();
}

// The registry's field record; only its reference type is needed here (the
// element type of Fields).
const value::Type* FieldRecordType() {
  static const value::Type* t = [] {
    value::Type* f = value::NewStructType("descriptor.Field", false);
    return f;
  }();
  return t;
}

const value::Type* BuildMessageRecordType() {
  using R = MessageRecord;
  value::RecordBuilder<R> b("descriptor.Message");
  const value::Type* descPtr = PointerTypeOf<pb::DescriptorProto>();
  const value::Type* inner = descPtr->elem();
  auto wrapped = [](const R& r) { return WrapMessage(*r.descriptor); };

  // The embedded descriptor: under its record name, and its fields and
  // operations promoted to the record (its fields are what JSON shows).
  b.Computed("DescriptorProto", descPtr, [wrapped](const R& r, const Value&) { return wrapped(r); },
             {.json_skip = true});
  for (std::size_t i = 0; i < inner->fields().size(); ++i) {
    const value::StructField& f = inner->fields()[i];
    if (!f.visible) continue;
    b.Computed(
        f.name, f.type, [wrapped, i](const R& r, const Value&) { return wrapped(r).Elem().Field(i); },
        {.json_name = std::string(f.JsonKey()), .omit_empty = f.omit_empty, .json_skip = f.json_skip});
  }
  const value::Type* filePtr = value::PointerTo(FileRecordType());
  const value::Type* strings = value::SliceOf(value::StringType());
  const value::Type* fields = value::SliceOf(value::PointerTo(FieldRecordType()));
  b.Computed("File", filePtr, [filePtr](const R&, const Value&) { return Value::Nil(filePtr); })
      .Computed("Outers", strings, [strings](const R&, const Value&) { return Value::Nil(strings); })
      .Computed("Fields", fields, [fields](const R&, const Value&) { return Value::Nil(fields); })
      .Field("Index", &R::index);
  // Both need the defining file, which a fallback record does not have.
  b.Method("FQMN", [](const R&) -> std::string { throw value::Abort(value::kNilDereference); })
      .Method("GoType", [](const R&, std::string_view) -> std::string { throw value::Abort(value::kNilDereference); });

  value::Type* t = b.type();
  for (const value::Method& m : descPtr->methods()) {
    if (m.name.empty() || !(m.name[0] >= 'A' && m.name[0] <= 'Z')) continue;
    if (t->MethodByName(m.name)) continue;
    value::Method promoted = m;
    promoted.pointer_receiver = false;
    promoted.impl = [m](const Value& recv, std::span<const Value> args) {
      const R* r = static_cast<const R*>(recv.HostPtr());
      if (r == nullptr) throw value::Abort(value::kNilDereference);
      return value::CallMethod(m, WrapMessage(*r->descriptor), args);
    };
    t->AddMethod(std::move(promoted));
  }
  return b.Build();
}

Value ImportList(const value::Type* list, const value::Type* importPtr, const std::vector<GoImport>& imports,
                 const Value& self) {
  if (imports.empty()) return Value::Nil(list);
  std::vector<Value> elems;
  elems.reserve(imports.size());
  for (const GoImport& i : imports) elems.push_back(value::HostPointer(importPtr, &i, self.Owner()));
  return value::MakeSlice(list, std::move(elems));
}

const value::Type* BuildGoFileType() {
  value::RecordBuilder<GoImport> imp("helpers.GoImport");
  imp.Field("Name", &GoImport::Name).Field("Path", &GoImport::Path);
  const value::Type* list = value::SliceOf(value::PointerTo(imp.Build()));
  const value::Type* importPtr = value::PointerTo(imp.type());

  value::RecordBuilder<GoFilePlan> b("helpers.GoFile");
  b.Field("ImportPath", &GoFilePlan::importPath)
      .Computed("Imports", list,
                [list, importPtr](const GoFilePlan& p, const Value& self) {
                  return ImportList(list, importPtr, p.imports, self);
                })
      .Computed("ErrorImports", list,
                [list, importPtr](const GoFilePlan& p, const Value& self) {
                  return ImportList(list, importPtr, p.errorImports, self);
                })
      .Computed("ErrorTypes", value::SliceOf(value::StringType()),
                [](const GoFilePlan& p, const Value&) {
                  const value::Type* strings = value::SliceOf(value::StringType());
                  if (p.errorTypes.empty()) return Value::Nil(strings);
                  std::vector<Value> elems;
                  for (const std::string& t : p.errorTypes) elems.push_back(Value::String(t));
                  return value::MakeSlice(strings, std::move(elems));
                })
      .Method("Type",
              [](const GoFilePlan& p, std::string_view name) {
                if (!p.Knows(name)) throw value::Abort("no message " + base::Quote(name) + " in the request");
                return p.Type(name);
              })
      .Method("Service", [](const GoFilePlan& p, std::string_view name) { return p.Service(name); })
      .Method(
          "Local",
          [](const GoFilePlan& p, const Value& used, std::string base) {
            return p.Local(value::ToStringList(used), std::move(base));
          },
          {.params = {value::EmptyInterface(), nullptr}});
  return b.Build();
}

}  // namespace

const value::Type* GoFileType() {
  static const value::Type* t = BuildGoFileType();
  return t;
}

Value NewGoFile(GoFilePlan plan) { return value::RecordBuilder<GoFilePlan>::OwnPointer(GoFileType(), std::move(plan)); }

const value::Type* HttpOptionType() {
  static const value::Type* t = BuildHttpOptionType();
  return t;
}

Value NewHttpOption(HttpOption o) { return value::RecordBuilder<HttpOption>::OwnPointer(HttpOptionType(), std::move(o)); }

const value::Type* FileRecordType() {
  static const value::Type* t = value::NewStructType("descriptor.File", false);
  return t;
}

const value::Type* MessageRecordType() {
  static const value::Type* t = BuildMessageRecordType();
  return t;
}

Value NewFallbackMessage(const pb::DescriptorProto& m) {
  return value::RecordBuilder<MessageRecord>::OwnPointer(MessageRecordType(), MessageRecord{&m, 0});
}

const MessageRecord* MessageRecordOf(const Value& v) {
  if (v.kind() != value::Kind::Pointer || v.type() != value::PointerTo(MessageRecordType()) || v.IsNil())
    return nullptr;
  return static_cast<const MessageRecord*>(v.HostPtr());
}

}  // namespace quarn::helpers
