/*
 * Gives templates a Go-like view of the registry's records: files, messages, fields, enums,
 * services, methods, HTTP bindings and path templates. Types declares one record type for each and
 * adds the members of all of them in one pass, when the first of them has to be completed. Lambdas
 * then read the C++ records on demand, mostly handing out pointers into the registry, so the
 * records must stay in place while values refer to them. Embed also promotes the fields and
 * methods of the wrapped descriptor to its record. The functions at the end turn a record into a
 * template value and back.
 */
#include "registry/records.h"

#include <functional>
#include <mutex>

#include "protoval/protoval.h"
#include "value/func.h"

namespace quarn::registry {

namespace {

using value::Type;
using value::Value;

const Type* StringList() { return value::SliceOf(value::StringType()); }

// Makes the values from views of `items`, so this is for a vector held by a record, such as a
// template's field paths. An empty vector gives a typed nil slice.
Value Strings(const std::vector<std::string>& items) {
  if (items.empty()) return Value::Nil(StringList());
  std::vector<Value> vs;
  vs.reserve(items.size());
  for (const std::string& s : items) vs.push_back(Value::StringView(s));
  return value::MakeSlice(StringList(), std::move(vs));
}

// Counterpart of Strings for lists made for the call, such as the result of Outers(): the strings
// are moved into the values, so nothing refers to the argument after the return.
Value OwnedStrings(std::vector<std::string> items) {
  if (items.empty()) return Value::Nil(StringList());
  std::vector<Value> vs;
  vs.reserve(items.size());
  for (std::string& s : items) vs.push_back(Value::String(std::move(s)));
  return value::MakeSlice(StringList(), std::move(vs));
}

// A []*T of references to `items` (null when empty, as Go's nil slice).
template <class T>
Value Pointers(const Type* elem, const std::vector<const T*>& items) {
  // The values hold the record pointers found in `items`, not addresses in the vector, so a caller
  // may pass a temporary vector as long as the records themselves live on.
  const Type* list = value::SliceOf(value::PointerTo(elem));
  if (items.empty()) return Value::Nil(list);
  std::vector<Value> vs;
  vs.reserve(items.size());
  for (const T* p : items) vs.push_back(value::HostPointer(value::PointerTo(elem), p));
  return value::MakeSlice(list, std::move(vs));
}

// A []T of records over `items`.
template <class T>
Value Records(const Type* elem, const std::vector<T>& items, const Value& self) {
  const Type* list = value::SliceOf(elem);
  if (items.empty()) return Value::Nil(list);
  std::vector<Value> vs;
  vs.reserve(items.size());
  // Each record refers to its element in place, so the vector must not be resized while the values
  // are in use. The owner of `self` goes along with each element, since the elements are part of
  // that record.
  for (const T& item : items) vs.push_back(value::HostRecord(elem, &item, self.Owner()));
  return value::MakeSlice(list, std::move(vs));
}

// A null pointer becomes a nil of the right pointer type, so a template can test it like a Go nil
// pointer.
Value PointerOrNil(const Type* elem, const void* p) {
  return p == nullptr ? Value::Nil(value::PointerTo(elem)) : value::HostPointer(value::PointerTo(elem), p);
}

// Makes the wrapped descriptor reachable as Go's embedding would: under its
// record name, its fields (unless the record declares one of that name) and
// its methods promoted to the record. Runs while the record's type is being
// completed: it asks the type only for what has been added so far.
template <class R>
void Embed(value::RecordBuilder<R>& b, const google::protobuf::Descriptor* d, std::string name,
           std::function<const google::protobuf::Message*(const R&)> get) {
  // TypeOf gives the pointer type of the wrapped message. Its methods are read from the pointer
  // type and its fields from the element type.
  const Type* descPtr = protoval::TypeOf(d);
  const Type* inner = descPtr->elem();
  // Captures by value, because the closures below keep copies of it and run long after Embed has
  // returned. A record without a descriptor yields a typed null and not an error.
  auto wrapped = [get, d](const R& r) {
    const google::protobuf::Message* m = get(r);
    return m == nullptr ? protoval::Null(d) : protoval::Wrap(*m);
  };
  // Left out of JSON as a whole, because the promoted fields below carry their own JSON keys and
  // would otherwise appear twice.
  b.Computed(std::move(name), descPtr, [wrapped](const R& r, const Value&) { return wrapped(r); }, {.json_skip = true});
  for (size_t i = 0; i < inner->fields().size(); ++i) {
    const value::StructField& f = inner->fields()[i];
    // A member that the record declares itself wins, but only if it has already been added. Embed
    // must therefore come after the record's own fields and methods.
    if (!f.visible || b.type()->AddedFieldIndex(f.name) >= 0) continue;
    b.Computed(f.name, f.type,
               [wrapped, i](const R& r, const Value&) {
                 // The descriptor is looked up at each read. Reading a promoted field without a
                 // descriptor aborts as a nil dereference, while reading the embedded member
                 // itself just gives null.
                 Value w = wrapped(r);
                 if (w.IsNil()) throw value::Abort(value::kNilDereference);
                 return w.Elem().Field(i);
               },
               {.json_name = std::string(f.JsonKey()), .omit_empty = f.omit_empty, .json_skip = f.json_skip});
  }
  Type* t = b.type();
  for (const value::Method& m : descPtr->methods()) {
    // Go promotes only exported methods to users in other packages, and exported names begin with
    // a capital letter. The empty test guards the access to name[0].
    if (m.name.empty() || !(m.name[0] >= 'A' && m.name[0] <= 'Z')) continue;
    // Fields are checked too, since a field and a method of one type may not share a name in Go.
    if (t->AddedMethod(m.name) != nullptr || t->AddedFieldIndex(m.name) >= 0) continue;
    value::Method promoted = m;
    // The promoted method is called on the record itself and finds the descriptor on its own, so
    // the original's receiver kind does not carry over.
    promoted.pointer_receiver = false;
    promoted.impl = [m, wrapped](const Value& recv, std::span<const Value> args) {
      // The receiver is the record, so it is swapped for its wrapped descriptor before the
      // original method runs. A null record aborts here; a null descriptor is passed on, and the
      // outcome is up to the method.
      const R* r = static_cast<const R*>(recv.HostPtr());
      if (r == nullptr) throw value::Abort(value::kNilDereference);
      return value::CallMethod(m, wrapped(*r), args);
    };
    t->AddMethod(std::move(promoted));
  }
}

// The field-path operations, on every record that holds a field path.
template <class R>
void FieldPathOps(value::RecordBuilder<R>& b, std::function<const FieldPath&(const R&)> fp) {
  // The same five operations serve Parameter, Body and FieldPath; `fp` tells how to get from the
  // record to its path and must return a reference that outlives the call.
  b.Method("String", [fp](const R& r) { return fp(r).String(); })
      .Method("IsNestedProto3", [fp](const R& r) { return fp(r).IsNestedProto3(); })
      .Method("AssignableExpr", [fp](const R& r, std::string_view e) { return fp(r).AssignableExpr(e); })
      .Method("Prepare", [fp](const R& r, std::string_view e) { return fp(r).Prepare(e); })
      .Method("ValueExpr", [fp](const R& r, std::string_view e) { return fp(r).ValueExpr(e); });
}

// The record types refer to each other, so they are declared together and
// their fields and methods added together, once, when a template first asks
// any of them for one: a run that never reads a record (no registry, or
// templates that do not look records up) does not build them.
struct Types {
  // The builders start with just a name. That is enough for AddMembers to form pointer and slice
  // types of any record before its members exist, which the cycles between the records need.
  value::RecordBuilder<GoPackage> goPkg{"descriptor.GoPackage"};
  value::RecordBuilder<File> file{"descriptor.File"};
  value::RecordBuilder<Message> message{"descriptor.Message"};
  value::RecordBuilder<Field> field{"descriptor.Field"};
  value::RecordBuilder<Enum> enumType{"descriptor.Enum"};
  value::RecordBuilder<Service> service{"descriptor.Service"};
  value::RecordBuilder<Method> method{"descriptor.Method"};
  value::RecordBuilder<Binding> binding{"descriptor.Binding"};
  value::RecordBuilder<Parameter> param{"descriptor.Parameter"};
  value::RecordBuilder<Body> body{"descriptor.Body"};
  value::RecordBuilder<FieldPath> fieldPath{"descriptor.FieldPath"};
  value::RecordBuilder<FieldPathComponent> component{"descriptor.FieldPathComponent"};
  value::RecordBuilder<PathTemplate> tmpl{"httprule.Template"};
  value::RecordBuilder<PathSegment> segment{"httprule.Segment"};
  // Shared by the completers of all the types: whichever is asked first adds the members, and a
  // second thread waits until they are complete.
  std::once_flag populated;

  // The completers capture `this`, so the object must stay at its address for as long as the types
  // are used.
  Types() {
    for (Type* t :
         {goPkg.type(), file.type(), message.type(), field.type(), enumType.type(), service.type(), method.type(),
          binding.type(), param.type(), body.type(), fieldPath.type(), component.type(), tmpl.type(), segment.type()}) {
      // Every type's completion adds the members of all of them (none of the
      // 14 is completed inside: a completer must not ask its own type, and
      // another thread may be completing one of the others, waiting here).
      t->SetCompleter([this](Type&) { std::call_once(populated, [this] { AddMembers(); }); });
    }
  }

 private:
  // Runs inside the call_once of a completer. Asking one of these types for its fields or methods
  // here would enter the same call_once again and deadlock; the builders' AddedFieldIndex and
  // AddedMethod are what Embed uses instead.
  void AddMembers() {
    namespace gp = google::protobuf;
    // Taken as locals so that the lambdas below can copy the type pointers they need.
    const Type* fileT = file.type();
    const Type* msgT = message.type();
    const Type* fieldT = field.type();
    const Type* enumT = enumType.type();
    const Type* svcT = service.type();
    const Type* methodT = method.type();
    const Type* bindingT = binding.type();
    const Type* paramT = param.type();
    const Type* bodyT = body.type();
    const Type* fpT = fieldPath.type();
    const Type* compT = component.type();
    const Type* tmplT = tmpl.type();
    const Type* segT = segment.type();
    auto ptr = [](const Type* t) { return value::PointerTo(t); };
    auto list = [](const Type* t) { return value::SliceOf(t); };
    const value::FieldOptions back{.json_skip = true};  // back references: JSON would loop

    goPkg.Field("Path", &GoPackage::path)
        .Field("Name", &GoPackage::name)
        .Field("Alias", &GoPackage::alias)
        .Method("String", [](const GoPackage& p) { return p.String(); })
        .Method("Standard", [](const GoPackage& p) { return p.Standard(); });

    file.Field("GoPkg", &File::goPkg, goPkg.type())
        .Computed("Messages", list(ptr(msgT)),
                  [msgT](const File& f, const Value&) { return Pointers(msgT, f.messages); })
        .Computed("Enums", list(ptr(enumT)), [enumT](const File& f, const Value&) { return Pointers(enumT, f.enums); })
        .Computed("Services", list(ptr(svcT)),
                  [svcT](const File& f, const Value&) { return Pointers(svcT, f.services); });
    // Placed after the record's own members, as with each Embed below, so that those take
    // precedence over promoted ones.
    Embed<File>(file, gp::FileDescriptorProto::descriptor(), "FileDescriptorProto",
                [](const File& f) { return f.descriptor; });

    message
        .Computed(
            "File", ptr(fileT), [fileT](const Message& m, const Value&) { return PointerOrNil(fileT, m.file); }, back)
        .Computed("Outers", StringList(), [](const Message& m, const Value&) { return OwnedStrings(m.Outers()); })
        .Computed("Fields", list(ptr(fieldT)),
                  [fieldT](const Message& m, const Value& self) {
                    // Does the work of Pointers by hand, because the fields are stored by value in
                    // the message: each pointer goes into `m.fields` and carries the owner of the
                    // message it belongs to.
                    const Type* l = value::SliceOf(value::PointerTo(fieldT));
                    if (m.fields.empty()) return Value::Nil(l);
                    std::vector<Value> vs;
                    for (const Field& f : m.fields)
                      vs.push_back(value::HostPointer(value::PointerTo(fieldT), &f, self.Owner()));
                    return value::MakeSlice(l, std::move(vs));
                  })
        .Field("Index", &Message::index)
        .Method("FQMN", [](const Message& m) { return std::string(m.FQMN()); })
        .Method("GoType", [](const Message& m, std::string_view p) { return m.GoType(p); });
    Embed<Message>(message, gp::DescriptorProto::descriptor(), "DescriptorProto",
                   [](const Message& m) { return m.descriptor; });

    field
        .Computed(
            "Message", ptr(msgT), [msgT](const Field& f, const Value&) { return PointerOrNil(msgT, f.message); }, back)
        .Computed("FieldMessage", ptr(msgT),
                  [msgT](const Field&, const Value&) { return Value::Nil(value::PointerTo(msgT)); });
    Embed<Field>(field, gp::FieldDescriptorProto::descriptor(), "FieldDescriptorProto",
                 [](const Field& f) { return f.descriptor; });

    enumType
        .Computed(
            "File", ptr(fileT), [fileT](const Enum& e, const Value&) { return PointerOrNil(fileT, e.file); }, back)
        .Computed("Outers", StringList(), [](const Enum& e, const Value&) { return OwnedStrings(e.Outers()); })
        .Field("Index", &Enum::index)
        .Method("FQEN", [](const Enum& e) { return std::string(e.FQEN()); })
        .Method("GoType", [](const Enum& e, std::string_view p) { return e.GoType(p); });
    Embed<Enum>(enumType, gp::EnumDescriptorProto::descriptor(), "EnumDescriptorProto",
                [](const Enum& e) { return e.descriptor; });

    service
        .Computed(
            "File", ptr(fileT), [fileT](const Service& s, const Value&) { return PointerOrNil(fileT, s.file); }, back)
        .Computed("Methods", list(ptr(methodT)),
                  [methodT](const Service& s, const Value&) { return Pointers(methodT, s.methods); })
        .Method("FQSN", [](const Service& s) { return s.FQSN(); });
    Embed<Service>(service, gp::ServiceDescriptorProto::descriptor(), "ServiceDescriptorProto",
                   [](const Service& s) { return s.descriptor; });

    method
        .Computed(
            "Service", ptr(svcT), [svcT](const Method& m, const Value&) { return PointerOrNil(svcT, m.service); }, back)
        .Computed("RequestType", ptr(msgT),
                  [msgT](const Method& m, const Value&) { return PointerOrNil(msgT, m.requestType); })
        .Computed("ResponseType", ptr(msgT),
                  [msgT](const Method& m, const Value&) { return PointerOrNil(msgT, m.responseType); })
        .Computed("Bindings", list(ptr(bindingT)),
                  [bindingT](const Method& m, const Value&) {
                    std::vector<const Binding*> bs;
                    // The loop variable must be a reference, as the addresses have to be those of
                    // the elements in `m.bindings`. The vector of pointers may then go away after
                    // the call.
                    for (const Binding& b : m.bindings) bs.push_back(&b);
                    return Pointers(bindingT, bs);
                  })
        .Method("FQMN", [](const Method& m) { return m.FQMN(); });
    Embed<Method>(method, gp::MethodDescriptorProto::descriptor(), "MethodDescriptorProto",
                  [](const Method& m) { return m.descriptor; });

    // PathParams is a list of records, not of pointers, as in Go's []Parameter. Body and
    // ResponseBody are optional members: the address of the contained value is handed out when
    // there is one, and nil otherwise.
    binding
        .Computed(
            "Method", ptr(methodT),
            [methodT](const Binding& b, const Value&) { return PointerOrNil(methodT, b.method); }, back)
        .Field("Index", &Binding::index)
        .Field("PathTmpl", &Binding::pathTmpl, tmplT)
        .Field("HTTPMethod", &Binding::httpMethod)
        .Computed("PathParams", list(paramT),
                  [paramT](const Binding& b, const Value& self) { return Records(paramT, b.pathParams, self); })
        .Computed("Body", ptr(bodyT),
                  [bodyT](const Binding& b, const Value&) { return PointerOrNil(bodyT, b.body ? &*b.body : nullptr); })
        .Computed("ResponseBody", ptr(bodyT),
                  [bodyT](const Binding& b, const Value&) {
                    return PointerOrNil(bodyT, b.responseBody ? &*b.responseBody : nullptr);
                  })
        .Method("ExplicitParams", [](const Binding& b) { return b.ExplicitParams(); });

    param.Field("FieldPath", &Parameter::fieldPath, fpT)
        .Computed("Target", ptr(fieldT),
                  [fieldT](const Parameter& p, const Value&) { return PointerOrNil(fieldT, p.target); })
        .Computed(
            "Method", ptr(methodT),
            [methodT](const Parameter& p, const Value&) { return PointerOrNil(methodT, p.method); }, back)
        .Method("ConvertFuncExpr",
                [](const Parameter& p) -> value::Result<std::string> {
                  // `out` serves both results: the expression when ConvertFuncExpr returns true,
                  // the error text when it returns false. The error goes back as a value::Error
                  // instead of a string.
                  std::string out;
                  if (!p.ConvertFuncExpr(out)) return value::Error{out};
                  return out;
                })
        .Method("IsEnum", [](const Parameter& p) { return p.IsEnum(); })
        .Method("IsRepeated", [](const Parameter& p) { return p.IsRepeated(); })
        .Method("IsProto2", [](const Parameter& p) { return p.IsProto2(); });
    // The written return type is needed: without it the lambda would return a copy of the path,
    // and the std::function a reference to that copy after its end. The same holds for Body and
    // FieldPath below.
    FieldPathOps<Parameter>(param, [](const Parameter& p) -> const FieldPath& { return p.fieldPath; });

    body.Field("FieldPath", &Body::fieldPath, fpT);
    FieldPathOps<Body>(body, [](const Body& b) -> const FieldPath& { return b.fieldPath; });

    fieldPath.Computed("Components", list(compT),
                       [compT](const FieldPath& p, const Value& self) { return Records(compT, p.components, self); });
    FieldPathOps<FieldPath>(fieldPath, [](const FieldPath& p) -> const FieldPath& { return p; });

    component.Field("Name", &FieldPathComponent::name)
        .Computed("Target", ptr(fieldT),
                  [fieldT](const FieldPathComponent& c, const Value&) { return PointerOrNil(fieldT, c.target); })
        .Method("AssignableExpr", [](const FieldPathComponent& c) { return c.AssignableExpr(); })
        .Method("ValueExpr", [](const FieldPathComponent& c) { return c.ValueExpr(); });

    tmpl.Field("Template", &PathTemplate::text)
        .Field("Verb", &PathTemplate::verb)
        .Computed("Segments", list(segT),
                  [segT](const PathTemplate& t, const Value& self) { return Records(segT, t.segments, self); })
        .Computed("Fields", StringList(), [](const PathTemplate& t, const Value&) { return Strings(t.fields); })
        .Method("String", [](const PathTemplate& t) { return t.String(); });

    // Kind is given as a word, so templates compare it with "variable" and the like. Pattern goes
    // through PathSegment::Pattern, so "{name}" shows one wildcard segment; for the other kinds
    // the list is empty and reads as nil.
    segment
        .Computed("Kind", value::StringType(),
                  [](const PathSegment& s, const Value&) { return Value::StringView(s.KindName()); })
        .Field("Literal", &PathSegment::literal)
        .Field("FieldPath", &PathSegment::fieldPath)
        .Computed("Pattern", list(segT),
                  [segT](const PathSegment& s, const Value& self) { return Records(segT, s.Pattern(), self); })
        .Method("String", [](const PathSegment& s) { return s.String(); });
  }
};

const Types& AllTypes() {
  // Built on the first call, by one thread, and not deleted, so the types and the `this` in their
  // completers remain valid until the process ends.
  static const Types* t = new Types;
  return *t;
}

}  // namespace

const Type* FileRecordType() { return AllTypes().file.Build(); }
const Type* MessageRecordType() { return AllTypes().message.Build(); }
const Type* EnumRecordType() { return AllTypes().enumType.Build(); }

// A null record is allowed and gives a typed nil pointer, as in MessageValue.
Value FileValue(const File* f) { return PointerOrNil(FileRecordType(), f); }
Value MessageValue(const Message* m) { return PointerOrNil(MessageRecordType(), m); }

// Makes a message record outside the registry, with just the descriptor set; other members keep
// their initial values. The record moves into the returned value, but the descriptor is held by
// address, so `m` must outlive that value.
Value NewFallbackMessage(const google::protobuf::DescriptorProto& m) {
  Message record;
  record.descriptor = &m;
  return value::RecordBuilder<Message>::OwnPointer(MessageRecordType(), std::move(record));
}

const Message* MessageRecordOf(const Value& v) {
  // Types are compared by address, which relies on PointerTo giving the same pointer for the same
  // element type. All three tests must pass before the cast below, which checks nothing itself;
  // any other value, a nil message pointer included, gives nullptr.
  if (v.kind() != value::Kind::Pointer || v.type() != value::PointerTo(MessageRecordType()) || v.IsNil()) {
    return nullptr;
  }
  return static_cast<const Message*>(v.HostPtr());
}

}  // namespace quarn::registry
