// The bridge: one record type per message Descriptor, built once from the
// descriptor and cached for the process. Field values are read through the
// protobuf reflection API on every access, over the wrapped message itself.
// The messages of descriptor.proto have record types from static tables
// instead (tables.h), which read the generated classes directly: a run that
// only reads them never builds their descriptors. Once the descriptors are
// built, a table's type is the type of its descriptor as well.
#include "protoval/protoval.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>

#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <typeindex>
#include <typeinfo>
#include <unordered_map>
#include <vector>

#include "proto/registration.h"
#include "protoval/shape.h"
#include "protoval/tables.h"

namespace quarn::protoval {

namespace {

using google::protobuf::Descriptor;
using google::protobuf::EnumDescriptor;
using google::protobuf::FieldDescriptor;
using google::protobuf::Message;
using google::protobuf::OneofDescriptor;
using google::protobuf::Reflection;
using value::Kind;
using value::Ref;
using value::Type;
using value::Value;

struct MessageInfo;

struct FieldEntry {
  const FieldDescriptor* fd = nullptr;  // the reflection path's field, null for a table's
  const tables::Field* tf = nullptr;    // a table's field
  const std::type_info* cls = nullptr;  // the generated class a table's field reads
  Shape shape = Shape::Plain;
  ValueKind kind = ValueKind::Int32;
  const Type* type = nullptr;       // the field's Go type
  const Type* valueType = nullptr;  // the plain Go type of one value (elements, map values, getter result)
  const Type* keyType = nullptr;    // map keys
  const FieldDescriptor* mapKey = nullptr;
  const FieldDescriptor* mapValue = nullptr;
  const Type* wrapperPtr = nullptr;  // oneof members: *Msg_Member
  // The default of a singular field (ints, enums and bools in defaultInt).
  int64_t defaultInt = 0;
  uint64_t defaultUint = 0;
  double defaultFloat = 0;
  std::string_view defaultString;  // the descriptor's or the table's, both for the process
};

struct OneofEntry {
  const OneofDescriptor* od = nullptr;
  // Wrapper pointer types by the member's index within the oneof.
  std::vector<const FieldEntry*> members;
};

struct MessageInfo {
  const Descriptor* d = nullptr;                // null until known (tables, declared types)
  const tables::MessageTable* table = nullptr;  // the fields' source when not null
  Type* record = nullptr;
  const Type* ptr = nullptr;
  // Reserved to their counts before they are filled, so that addresses
  // stay put (getters capture them); nothing is allocated for a type that
  // is only declared.
  std::vector<FieldEntry> fields;
  std::vector<OneofEntry> oneofs;
};

// ---- Registry of built types ----

// Types live for the process, as the value model's types do; the registry
// (entries included) is never destroyed, so no exit-time destructor races a
// late reader. A cache of immutable types, one per Descriptor (whose pool
// lives for the process); grows under its lock, never changes an entry.
struct Registry {
  std::shared_mutex mu;
  std::unordered_map<const Descriptor*, MessageInfo*> messages;
  std::unordered_map<const EnumDescriptor*, const Type*> enums;
  std::unordered_map<const Type*, const Descriptor*> records;  // record type -> descriptor
  // Types declared by name before their descriptor is built (DeclaredTypeOf),
  // by full message name, until their descriptor turns up; and their
  // descriptor functions by record type, the tables' types' too.
  std::unordered_map<std::string, MessageInfo*> declared;
  std::unordered_map<const Type*, const Descriptor* (*)()> declaredRecords;
  // The types of the tables' messages and enums, by index, made when first
  // asked for.
  std::vector<MessageInfo*> tableMessages = std::vector<MessageInfo*>(
      static_cast<size_t>(tables::kDescriptorTables.messageCount));
  std::vector<const Type*> tableEnums = std::vector<const Type*>(
      static_cast<size_t>(tables::kDescriptorTables.enumCount));
};

Registry& Reg() {
  static Registry* r = new Registry;
  return *r;
}

const Type* BasicFor(ValueKind k) {
  switch (k) {
    case ValueKind::Int32:
      return value::BasicType(Kind::Int32);
    case ValueKind::Int64:
      return value::BasicType(Kind::Int64);
    case ValueKind::Uint32:
      return value::BasicType(Kind::Uint32);
    case ValueKind::Uint64:
      return value::BasicType(Kind::Uint64);
    case ValueKind::Float:
      return value::BasicType(Kind::Float32);
    case ValueKind::Double:
      return value::BasicType(Kind::Float64);
    case ValueKind::Bool:
      return value::BoolType();
    case ValueKind::String:
      return value::StringType();
    case ValueKind::Bytes:
      return value::SliceOf(value::Uint8Type());
    default:
      return nullptr;
  }
}

// ---- Reading values (lock-free: a value is read through its type's fields,
// which are complete once asked for) ----

Value Bytes(const std::string& b) {
  std::vector<Value> elems;
  elems.reserve(b.size());
  for (unsigned char c : b) elems.push_back(Value::OfUint(value::Uint8Type(), c));
  return value::MakeSlice(value::SliceOf(value::Uint8Type()), std::move(elems));
}

// A string of the message that stays valid while the message does; a copy
// when reflection hands out a temporary (cord fields).
Value StringAt(const Message& m, const Reflection* r, const FieldDescriptor* f, int i, const Ref& owner,
               const std::string** stable) {
  std::string scratch;
  const std::string& s = i < 0 ? r->GetStringReference(m, f, &scratch)
                               : r->GetRepeatedStringReference(m, f, i, &scratch);
  if (&s == &scratch) {
    if (stable) *stable = nullptr;
    return Value::String(std::move(scratch));
  }
  if (stable) *stable = &s;
  return Value::StringOf(value::StringType(), s, owner);
}

// One plain value of field f (singular when i < 0, else element i), of the
// plain Go type `t` (enum type, *T for messages, basic otherwise).
Value PlainAt(const Message& m, const Reflection* r, const FieldDescriptor* f, int i, const Type* t, const Ref& owner) {
  bool rep = i >= 0;
  switch (f->cpp_type()) {
    case FieldDescriptor::CPPTYPE_INT32:
      return Value::OfInt(t, rep ? r->GetRepeatedInt32(m, f, i) : r->GetInt32(m, f));
    case FieldDescriptor::CPPTYPE_INT64:
      return Value::OfInt(t, rep ? r->GetRepeatedInt64(m, f, i) : r->GetInt64(m, f));
    case FieldDescriptor::CPPTYPE_UINT32:
      return Value::OfUint(t, rep ? r->GetRepeatedUInt32(m, f, i) : r->GetUInt32(m, f));
    case FieldDescriptor::CPPTYPE_UINT64:
      return Value::OfUint(t, rep ? r->GetRepeatedUInt64(m, f, i) : r->GetUInt64(m, f));
    case FieldDescriptor::CPPTYPE_FLOAT:
      return Value::OfFloat(t, rep ? r->GetRepeatedFloat(m, f, i) : r->GetFloat(m, f));
    case FieldDescriptor::CPPTYPE_DOUBLE:
      return Value::OfFloat(t, rep ? r->GetRepeatedDouble(m, f, i) : r->GetDouble(m, f));
    case FieldDescriptor::CPPTYPE_BOOL:
      return Value::OfBool(t, rep ? r->GetRepeatedBool(m, f, i) : r->GetBool(m, f));
    case FieldDescriptor::CPPTYPE_ENUM:
      return Value::OfInt(t, rep ? r->GetRepeatedEnumValue(m, f, i) : r->GetEnumValue(m, f));
    case FieldDescriptor::CPPTYPE_STRING:
      if (f->type() == FieldDescriptor::TYPE_BYTES) {
        std::string scratch;
        return Bytes(rep ? r->GetRepeatedStringReference(m, f, i, &scratch) : r->GetStringReference(m, f, &scratch));
      }
      return StringAt(m, r, f, i, owner, nullptr);
    case FieldDescriptor::CPPTYPE_MESSAGE:
      if (!rep && !r->HasField(m, f)) return Value::Nil(t);
      return value::HostPointer(t, rep ? &r->GetRepeatedMessage(m, f, i) : &r->GetMessage(m, f), owner);
  }
  return Value();
}

// The default of a field, as a getter returns it on a null receiver.
Value DefaultOf(const FieldEntry& e) {
  const Type* t = e.valueType;
  if (e.shape == Shape::List || e.shape == Shape::Map) return Value::Nil(e.type);
  switch (e.kind) {
    case ValueKind::Int32:
    case ValueKind::Int64:
    case ValueKind::Enum:
      return Value::OfInt(t, e.defaultInt);
    case ValueKind::Uint32:
    case ValueKind::Uint64:
      return Value::OfUint(t, e.defaultUint);
    case ValueKind::Float:
    case ValueKind::Double:
      return Value::OfFloat(t, e.defaultFloat);
    case ValueKind::Bool:
      return Value::OfBool(t, e.defaultInt != 0);
    case ValueKind::Bytes:
      return e.defaultString.empty() ? Value::Nil(t) : Bytes(std::string(e.defaultString));
    case ValueKind::String:
      // Descriptors live as long as their pool, which outlives rendering;
      // tables for the process.
      return Value::StringOf(t, e.defaultString, Ref());
    case ValueKind::Message:
      return Value::Nil(t);
  }
  return Value();
}

// The descriptor of field e of m, on the reflection path: a table's field of
// a message that is not of the table's class (a dynamic message of the same
// type) is found by its index.
const FieldDescriptor* FieldOf(const Message& m, const FieldEntry& e) {
  return e.fd != nullptr ? e.fd : m.GetDescriptor()->field(e.tf->index);
}

// Whether a table's accessors can read m.
bool ByTable(const Message& m, const FieldEntry& e) { return e.tf != nullptr && typeid(m) == *e.cls; }

Value ListOf(const Message& m, const Reflection* r, const FieldDescriptor* fd, const FieldEntry& e, const Ref& owner) {
  int n = r->FieldSize(m, fd);
  if (n == 0) return Value::Nil(e.type);
  std::vector<Value> elems;
  elems.reserve(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) elems.push_back(PlainAt(m, r, fd, i, e.valueType, owner));
  return value::MakeSlice(e.type, std::move(elems));
}

Value MapOfField(const Message& m, const Reflection* r, const FieldDescriptor* fd, const FieldEntry& e,
                 const Ref& owner) {
  int n = r->FieldSize(m, fd);
  if (n == 0) return Value::Nil(e.type);
  Value out = value::MakeMap(e.type);
  for (int i = 0; i < n; ++i) {
    const Message& entry = r->GetRepeatedMessage(m, fd, i);
    const Reflection* er = entry.GetReflection();
    out.MapSet(PlainAt(entry, er, e.mapKey, -1, e.keyType, owner),
               PlainAt(entry, er, e.mapValue, -1, e.valueType, owner));
  }
  return out;
}

// ---- Reading through a table's accessors (ByTable) ----

// One plain value of a table's field (singular when i < 0).
Value TablePlainAt(const Message& m, const FieldEntry& e, int i, const Ref& owner) {
  const tables::Field& f = *e.tf;
  const Type* t = e.valueType;
  switch (e.kind) {
    case ValueKind::Int32:
    case ValueKind::Int64:
    case ValueKind::Enum:
      return Value::OfInt(t, f.getInt(m, i));
    case ValueKind::Bool:
      return Value::OfBool(t, f.getInt(m, i) != 0);
    case ValueKind::Uint32:
    case ValueKind::Uint64:
      return Value::OfUint(t, f.getUint(m, i));
    case ValueKind::Float:
    case ValueKind::Double:
      return Value::OfFloat(t, f.getFloat(m, i));
    case ValueKind::String:
      return Value::StringOf(value::StringType(), f.getString(m, i), owner);
    case ValueKind::Bytes:
      return Bytes(f.getString(m, i));
    case ValueKind::Message:
      if (i < 0 && !f.has(m)) return Value::Nil(t);
      return value::HostPointer(t, &f.getMessage(m, i), owner);
  }
  return Value();
}

Value TableList(const Message& m, const FieldEntry& e, const Ref& owner) {
  int n = e.tf->size(m);
  if (n == 0) return Value::Nil(e.type);
  std::vector<Value> elems;
  elems.reserve(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) elems.push_back(TablePlainAt(m, e, i, owner));
  return value::MakeSlice(e.type, std::move(elems));
}

Value TableFieldValue(const Message& m, const FieldEntry& e, const Ref& owner) {
  switch (e.shape) {
    case Shape::Plain:
    case Shape::Message:
      return TablePlainAt(m, e, -1, owner);
    case Shape::Bytes:
      if (!e.tf->has(m)) return Value::Nil(e.type);
      return TablePlainAt(m, e, -1, owner);
    case Shape::StringRef:
      if (!e.tf->has(m)) return Value::Nil(e.type);
      return value::HostPointer(e.type, &e.tf->getString(m, -1), owner);
    case Shape::ScalarRef:
      if (!e.tf->has(m)) return Value::Nil(e.type);
      return value::NewPointer(TablePlainAt(m, e, -1, owner));
    case Shape::List:
      return TableList(m, e, owner);
    case Shape::Map:  // not in tables
      break;
  }
  return Value();
}

Value TableGetterValue(const Message& m, const FieldEntry& e, const Ref& owner) {
  if (e.shape == Shape::List) return TableList(m, e, owner);
  if (e.shape == Shape::Bytes && !e.tf->has(m)) return DefaultOf(e);
  return TablePlainAt(m, e, -1, owner);
}

// ---- Reading a field ----

// The field as the record's field holds it.
Value FieldValue(const Message& m, const FieldEntry& e, const Ref& owner) {
  if (ByTable(m, e)) return TableFieldValue(m, e, owner);
  const Reflection* r = m.GetReflection();
  const FieldDescriptor* fd = FieldOf(m, e);
  switch (e.shape) {
    case Shape::Plain:
    case Shape::Message:
      return PlainAt(m, r, fd, -1, e.valueType, owner);
    case Shape::Bytes:
      if (!r->HasField(m, fd)) return Value::Nil(e.type);
      return PlainAt(m, r, fd, -1, e.valueType, owner);
    case Shape::StringRef: {
      if (!r->HasField(m, fd)) return Value::Nil(e.type);
      const std::string* stable = nullptr;
      Value s = StringAt(m, r, fd, -1, owner, &stable);
      if (stable != nullptr) return value::HostPointer(e.type, stable, owner);
      return value::NewPointer(std::move(s));
    }
    case Shape::ScalarRef:
      if (!r->HasField(m, fd)) return Value::Nil(e.type);
      // Reflection gives no address for these; the reference is to a copy.
      return value::NewPointer(PlainAt(m, r, fd, -1, e.valueType, owner));
    case Shape::List:
      return ListOf(m, r, fd, e, owner);
    case Shape::Map:
      return MapOfField(m, r, fd, e, owner);
  }
  return Value();
}

// What Get<Field> returns: the plain value, or the default when unset.
Value GetterValue(const Message* m, const FieldEntry& e, const Ref& owner) {
  if (m == nullptr) return DefaultOf(e);
  if (ByTable(*m, e)) return TableGetterValue(*m, e, owner);
  const Reflection* r = m->GetReflection();
  const FieldDescriptor* fd = FieldOf(*m, e);
  if (e.shape == Shape::Map) return MapOfField(*m, r, fd, e, owner);
  if (e.shape == Shape::List) return ListOf(*m, r, fd, e, owner);
  if (fd->real_containing_oneof() != nullptr && !r->HasField(*m, fd)) return DefaultOf(e);
  if (e.shape == Shape::Bytes && !r->HasField(*m, fd)) return DefaultOf(e);
  return PlainAt(*m, r, fd, -1, e.valueType, owner);
}

Value OneofValue(const Message* m, const OneofEntry& o, const Ref& owner) {
  if (m == nullptr) return Value::Nil(value::EmptyInterface());
  const FieldDescriptor* set = m->GetReflection()->GetOneofFieldDescriptor(*m, o.od);
  if (set == nullptr) return Value::Nil(value::EmptyInterface());
  return value::HostPointer(o.members[static_cast<size_t>(set->index_in_oneof())]->wrapperPtr, m, owner);
}

const Message* MessageAt(const Value& receiver) { return static_cast<const Message*>(receiver.HostPtr()); }

// ---- Building types (under the exclusive lock) ----

using tables::kDescriptorTables;

// The String method of an enum type: the name of the first value of the
// number, else the number.
template <class NameOf>
void AddEnumString(Type* t, NameOf nameOf) {
  value::Method str;
  str.name = "String";
  str.result = value::StringType();
  str.impl = [nameOf](const Value& recv, std::span<const Value>) {
    int n = static_cast<int>(recv.AsInt());
    std::string_view name;
    if (nameOf(n, name)) return Value::StringOf(value::StringType(), name, Ref());
    return Value::String(std::to_string(n));
  };
  t->AddMethod(std::move(str));
}

const Type* TableEnumLocked(int index) {
  Registry& reg = Reg();
  const Type*& slot = reg.tableEnums[static_cast<size_t>(index)];
  if (slot != nullptr) return slot;
  const tables::EnumTable* et = &kDescriptorTables.enums[index];
  Type* t = value::NewNamedType(std::string(et->goName), Kind::Int32);
  AddEnumString(t, [et](int n, std::string_view& name) {
    for (int i = 0; i < et->valueCount; ++i) {
      if (et->values[i].number == n) {
        name = et->values[i].name;
        return true;
      }
    }
    return false;
  });
  slot = t;
  return t;
}

bool InGeneratedPool(const google::protobuf::FileDescriptor* file) {
  return file->pool() == google::protobuf::DescriptorPool::generated_pool();
}

const Type* EnumTypeLocked(const EnumDescriptor* ed) {
  Registry& reg = Reg();
  if (auto it = reg.enums.find(ed); it != reg.enums.end()) return it->second;
  if (InGeneratedPool(ed->file())) {
    for (int i = 0; i < kDescriptorTables.enumCount; ++i) {
      if (kDescriptorTables.enums[i].fullName == ed->full_name()) {
        const Type* t = TableEnumLocked(i);
        reg.enums.emplace(ed, t);
        return t;
      }
    }
  }
  Type* t = value::NewNamedType(GoTypeName(ed), Kind::Int32);
  AddEnumString(t, [ed](int n, std::string_view& name) {
    const auto* ev = ed->FindValueByNumber(n);
    if (ev != nullptr) name = ev->name();  // the pool's, for the process
    return ev != nullptr;
  });
  reg.enums.emplace(ed, t);
  return t;
}

MessageInfo* MessageLocked(const Descriptor* d);
MessageInfo* TableMessageLocked(int index);

// The plain Go type of one value of f.
const Type* PlainTypeLocked(const FieldDescriptor* f) {
  switch (f->cpp_type()) {
    case FieldDescriptor::CPPTYPE_ENUM:
      return EnumTypeLocked(f->enum_type());
    case FieldDescriptor::CPPTYPE_MESSAGE:
      return MessageLocked(f->message_type())->ptr;
    default:
      return BasicFor(KindOf(f));
  }
}

void AddGetter(Type* record, std::string name, const Type* result, value::MethodImpl impl) {
  value::Method g;
  g.name = std::move(name);
  g.result = result;
  g.pointer_receiver = true;
  g.impl = std::move(impl);
  record->AddMethod(std::move(g));
}

// The Go type of field e from its shape and the type of one value.
void SetFieldType(FieldEntry& e) {
  if (e.shape == Shape::List) {
    e.type = value::SliceOf(e.valueType);
  } else if (e.shape == Shape::StringRef || e.shape == Shape::ScalarRef) {
    e.type = value::PointerTo(e.valueType);
  } else if (e.shape != Shape::Map) {
    e.type = e.valueType;
  }
}

// A field outside a oneof: the record's field, under its proto name in
// JSON, and its getter.
void AddPlainField(Type* record, const FieldEntry* entry, const std::string& name, std::string jsonName) {
  value::StructField sf;
  sf.name = name;
  sf.type = entry->type;
  sf.json_name = std::move(jsonName);
  sf.omit_empty = true;
  sf.get = [entry](const Value& rec) { return FieldValue(*MessageAt(rec), *entry, rec.Owner()); };
  record->AddField(std::move(sf));
}

void AddFieldGetter(Type* record, const FieldEntry* entry, const std::string& name) {
  bool listed = entry->shape == Shape::List || entry->shape == Shape::Map;
  AddGetter(record, "Get" + name, listed ? entry->type : entry->valueType,
            [entry](const Value& recv, std::span<const Value>) {
              return GetterValue(recv.IsNil() ? nullptr : MessageAt(recv), *entry, recv.Owner());
            });
}

void AddStringMethod(Type* record) {
  AddGetter(record, "String", value::StringType(), [](const Value& recv, std::span<const Value>) {
    if (recv.IsNil()) return Value::StringView("<nil>");
    return Value::String(CompactText(*MessageAt(recv)));
  });
}

void BuildFields(MessageInfo* info) {
  const Descriptor* d = info->d;
  Type* record = info->record;
  std::vector<GoFieldName> names = GoFieldNames(d);
  const std::string recordName = record->name();
  info->fields.reserve(names.size());
  info->oneofs.reserve(static_cast<size_t>(d->oneof_decl_count()));
  // A field each (a oneof's at its first member), a getter each, a getter
  // per oneof and String.
  record->Reserve(names.size(), names.size() + static_cast<size_t>(d->oneof_decl_count()) + 1);
  for (int i = 0; i < d->oneof_decl_count(); ++i) {
    OneofEntry o;
    o.od = d->oneof_decl(i);
    o.members.resize(static_cast<size_t>(o.od->field_count()));
    info->oneofs.push_back(std::move(o));
  }
  for (const GoFieldName& n : names) {
    const FieldDescriptor* f = n.field;
    FieldEntry e;
    e.fd = f;
    e.shape = ShapeOf(f);
    e.kind = KindOf(f);
    if (e.shape == Shape::Map) {
      e.mapKey = f->message_type()->map_key();
      e.mapValue = f->message_type()->map_value();
      e.keyType = PlainTypeLocked(e.mapKey);
      e.valueType = PlainTypeLocked(e.mapValue);
      e.type = value::MapOf(e.keyType, e.valueType);
    } else {
      e.valueType = PlainTypeLocked(f);
      SetFieldType(e);
    }
    const FieldDefault def = quarn::protoval::DefaultOf(f);
    e.defaultInt = def.integer;
    e.defaultUint = def.unsigned_;
    e.defaultFloat = def.floating;
    e.defaultString = def.text;
    info->fields.push_back(e);
    const FieldEntry* entry = &info->fields.back();

    if (const OneofDescriptor* od = f->real_containing_oneof()) {
      OneofEntry* oneof = &info->oneofs[static_cast<size_t>(od->index())];
      // The wrapper record Msg_Member with the single field Member.
      std::string wrapperName = recordName + "_" + n.name;
      for (int k = 0; k < d->nested_type_count(); ++k) {
        if (GoTypeName(d->nested_type(k)) == wrapperName) wrapperName += "_";
      }
      for (int k = 0; k < d->enum_type_count(); ++k) {
        if (GoTypeName(d->enum_type(k)) == wrapperName) wrapperName += "_";
      }
      Type* wrapper = value::NewStructType(wrapperName, true);
      value::StructField wf;
      wf.name = n.name;
      wf.type = entry->valueType;
      wf.get = [entry](const Value& rec) {
        const Message* m = MessageAt(rec);
        return PlainAt(*m, m->GetReflection(), entry->fd, -1, entry->valueType, rec.Owner());
      };
      wrapper->AddField(std::move(wf));
      info->fields.back().wrapperPtr = value::PointerTo(wrapper);
      oneof->members[static_cast<size_t>(f->index_in_oneof())] = entry;
      if (od->field(0) == f) {
        // The oneof itself: an interface field at its first member's place.
        value::StructField of;
        of.name = n.oneofName;
        of.type = value::EmptyInterface();
        of.get = [oneof](const Value& rec) { return OneofValue(MessageAt(rec), *oneof, rec.Owner()); };
        record->AddField(std::move(of));
      }
    } else {
      AddPlainField(record, entry, n.name, f->name());
    }
    AddFieldGetter(record, entry, n.name);
    if (const OneofDescriptor* od = f->real_containing_oneof(); od != nullptr && od->field(0) == f) {
      const OneofEntry* oneof = &info->oneofs[static_cast<size_t>(od->index())];
      AddGetter(record, "Get" + n.oneofName, value::EmptyInterface(),
                [oneof](const Value& recv, std::span<const Value>) {
                  return OneofValue(recv.IsNil() ? nullptr : MessageAt(recv), *oneof, recv.Owner());
                });
    }
  }
  AddStringMethod(record);
}

// The fields and getters of a table's message, as BuildFields makes them
// from its descriptor (the tables have no oneofs and no maps).
void BuildTableFields(MessageInfo* info) {
  const tables::MessageTable& mt = *info->table;
  Type* record = info->record;
  const auto count = static_cast<size_t>(mt.fieldCount);
  info->fields.reserve(count);
  record->Reserve(count, count + 1);
  for (int k = 0; k < mt.fieldCount; ++k) {
    const tables::Field& f = mt.fields[k];
    FieldEntry e;
    e.tf = &f;
    e.cls = mt.cls;
    e.shape = f.shape;
    e.kind = f.kind;
    e.defaultInt = f.defaultInt;
    e.defaultUint = f.defaultUint;
    e.defaultFloat = f.defaultFloat;
    e.defaultString = f.defaultString;
    if (f.kind == ValueKind::Enum) {
      e.valueType = TableEnumLocked(f.elem);
    } else if (f.kind == ValueKind::Message) {
      e.valueType = TableMessageLocked(f.elem)->ptr;
    } else {
      e.valueType = BasicFor(f.kind);
    }
    SetFieldType(e);
    info->fields.push_back(e);
    const FieldEntry* entry = &info->fields.back();
    std::string name(f.goName);
    AddPlainField(record, entry, name, std::string(f.protoName));
    AddFieldGetter(record, entry, name);
  }
  AddStringMethod(record);
}

// The type of table message `index`: declared (its descriptor, built when
// asked for through DescriptorOf, adopts it), its fields from the table.
MessageInfo* TableMessageLocked(int index) {
  Registry& reg = Reg();
  MessageInfo*& slot = reg.tableMessages[static_cast<size_t>(index)];
  if (slot != nullptr) return slot;
  const tables::MessageTable& mt = kDescriptorTables.messages[index];
  auto* info = new MessageInfo;
  info->table = &mt;
  info->record = value::NewStructType(std::string(mt.goName), true);
  info->ptr = value::PointerTo(info->record);
  reg.declaredRecords.emplace(info->record, mt.descriptor);
  info->record->SetCompleter([info](value::Type&) {
    std::unique_lock lock(Reg().mu);
    BuildTableFields(info);
  });
  slot = info;
  return info;
}

// The table index of a message of the generated pool, or -1.
int TableIndexOf(const Descriptor* d) {
  if (!InGeneratedPool(d->file())) return -1;
  for (int i = 0; i < kDescriptorTables.messageCount; ++i) {
    if (kDescriptorTables.messages[i].fullName == d->full_name()) return i;
  }
  return -1;
}

// The table index of a generated class, or -1.
int TableIndexOf(const std::type_info& cls) {
  // The class's own type_info object, as typeid gives it: found without
  // hashing its name.
  for (int i = 0; i < kDescriptorTables.messageCount; ++i) {
    if (kDescriptorTables.messages[i].cls == &cls) return i;
  }
  static const auto* const byClass = [] {
    auto* m = new std::unordered_map<std::type_index, int>;
    for (int i = 0; i < kDescriptorTables.messageCount; ++i) m->emplace(*kDescriptorTables.messages[i].cls, i);
    return m;
  }();
  auto it = byClass->find(cls);
  return it == byClass->end() ? -1 : it->second;
}

// A declared type (DeclaredTypeOf, or a table's) meets its descriptor: it is
// the type of d from now on.
MessageInfo* Adopt(MessageInfo* info, const Descriptor* d) {
  Registry& reg = Reg();
  info->d = d;
  reg.declaredRecords.erase(info->record);
  reg.messages.emplace(d, info);
  reg.records.emplace(info->record, d);
  return info;
}

MessageInfo* MessageLocked(const Descriptor* d) {
  Registry& reg = Reg();
  if (auto it = reg.messages.find(d); it != reg.messages.end()) return it->second;
  if (int k = TableIndexOf(d); k >= 0) return Adopt(TableMessageLocked(k), d);
  if (!reg.declared.empty()) {
    if (auto it = reg.declared.find(d->full_name()); it != reg.declared.end()) {
      // Its completion, set when it was declared, builds the fields.
      MessageInfo* info = it->second;
      reg.declared.erase(it);
      return Adopt(info, d);
    }
  }
  auto* info = new MessageInfo;
  info->d = d;
  info->record = value::NewStructType(GoTypeName(d), true);
  info->ptr = value::PointerTo(info->record);
  reg.messages.emplace(d, info);
  reg.records.emplace(info->record, d);
  // The fields and getters are built when first asked for: a field's type
  // is then only declared, so that the records of a large graph (every
  // options message of descriptor.proto, an option's nested messages) cost
  // nothing until a template reads them.
  info->record->SetCompleter([info](value::Type&) {
    std::unique_lock lock(Reg().mu);
    BuildFields(info);
  });
  return info;
}

MessageInfo* InfoOf(const Descriptor* d) {
  Registry& reg = Reg();
  {
    std::shared_lock lock(reg.mu);
    if (auto it = reg.messages.find(d); it != reg.messages.end()) return it->second;
  }
  std::unique_lock lock(reg.mu);
  return MessageLocked(d);
}

// The pointer type of table message `index`.
const Type* TablePointer(int index) {
  Registry& reg = Reg();
  {
    std::shared_lock lock(reg.mu);
    if (MessageInfo* info = reg.tableMessages[static_cast<size_t>(index)]) return info->ptr;
  }
  std::unique_lock lock(reg.mu);
  return TableMessageLocked(index)->ptr;
}

// A generated descriptor built on first use, every generated file added
// before it (once per process; cheap after): building reads the generated
// database that adding writes, so no thread may build one while another
// adds files.
const Descriptor* Built(const Descriptor* (*descriptor)()) {
  quarn::protos::RegisterGeneratedFiles();
  return descriptor();
}

// The pointer type of a message's record, by its class when the tables
// describe it (without its descriptor).
const Type* PointerTypeOf(const Message& m) {
  if (int k = TableIndexOf(typeid(m)); k >= 0) return TablePointer(k);
  return InfoOf(m.GetDescriptor())->ptr;
}

}  // namespace

const value::Type* TypeOf(const google::protobuf::Descriptor* message) { return InfoOf(message)->ptr; }

const value::Type* RecordTypeOf(const google::protobuf::Descriptor* message) { return InfoOf(message)->record; }

const value::Type* TypeOfClass(const std::type_info& cls, const google::protobuf::Descriptor* (*descriptor)()) {
  if (int k = TableIndexOf(cls); k >= 0) return TablePointer(k);
  return TypeOf(Built(descriptor));
}

const value::Type* DeclaredTypeOf(const google::protobuf::Descriptor* (*descriptor)(), std::string fullName,
                                  std::string goName) {
  Registry& reg = Reg();
  std::unique_lock lock(reg.mu);
  if (auto it = reg.declared.find(fullName); it != reg.declared.end()) return it->second->ptr;
  for (int i = 0; i < kDescriptorTables.messageCount; ++i) {
    if (kDescriptorTables.messages[i].fullName == fullName) return TableMessageLocked(i)->ptr;
  }
  for (const auto& [d, info] : reg.messages) {
    if (d->full_name() == fullName) return info->ptr;
  }
  auto* info = new MessageInfo;
  info->record = value::NewStructType(std::move(goName), true);
  info->ptr = value::PointerTo(info->record);
  info->record->SetCompleter([info, descriptor](value::Type&) {
    const Descriptor* d = Built(descriptor);  // builds the descriptor's pool, outside our lock
    std::unique_lock lock(Reg().mu);
    if (info->d == nullptr) MessageLocked(d);  // adopts the declared type
    BuildFields(info);
  });
  reg.declaredRecords.emplace(info->record, descriptor);
  reg.declared.emplace(std::move(fullName), info);
  return info->ptr;
}

const value::Type* EnumTypeOf(const google::protobuf::EnumDescriptor* enumType) {
  Registry& reg = Reg();
  {
    std::shared_lock lock(reg.mu);
    if (auto it = reg.enums.find(enumType); it != reg.enums.end()) return it->second;
  }
  std::unique_lock lock(reg.mu);
  return EnumTypeLocked(enumType);
}

value::Value Wrap(const google::protobuf::Message& message) {
  return value::HostPointer(PointerTypeOf(message), &message);
}

value::Value Wrap(std::shared_ptr<const google::protobuf::Message> message) {
  if (!message) return value::Value();
  const Type* t = PointerTypeOf(*message);
  const Message* m = message.get();
  auto* box = new value::HostBox<std::shared_ptr<const Message>>(std::move(message));
  return value::HostPointer(t, m, Ref::Adopt(box));
}

value::Value Null(const google::protobuf::Descriptor* message) { return Value::Nil(TypeOf(message)); }

value::Value WrapList(const value::Type* pointerType, std::span<const google::protobuf::Message* const> items) {
  const Type* slice = value::SliceOf(pointerType);
  if (items.empty()) return Value::Nil(slice);
  std::vector<Value> elems;
  elems.reserve(items.size());
  for (const Message* m : items) elems.push_back(value::HostPointer(pointerType, m));
  return value::MakeSlice(slice, std::move(elems));
}

value::Value WrapList(const google::protobuf::Descriptor* message,
                      std::span<const google::protobuf::Message* const> items) {
  return WrapList(TypeOf(message), items);
}

value::Value WrapEnum(const google::protobuf::EnumDescriptor* enumType, int number) {
  return Value::OfInt(EnumTypeOf(enumType), number);
}

const google::protobuf::Descriptor* DescriptorOf(const value::Type* type) {
  if (type == nullptr) return nullptr;
  if (type->kind() == Kind::Pointer) type = type->elem();
  Registry& reg = Reg();
  const Descriptor* (*declared)() = nullptr;
  {
    std::shared_lock lock(reg.mu);
    if (auto it = reg.records.find(type); it != reg.records.end()) return it->second;
    auto it = reg.declaredRecords.find(type);
    if (it == reg.declaredRecords.end()) return nullptr;
    declared = it->second;
  }
  // A declared type whose descriptor is not built yet.
  return InfoOf(Built(declared))->d;
}

const google::protobuf::Message* MessageOf(const value::Value& v) {
  if (v.IsNil()) return nullptr;
  const Type* type = v.type();
  if (type == nullptr) return nullptr;
  if (type->kind() == Kind::Pointer) type = type->elem();
  Registry& reg = Reg();
  std::shared_lock lock(reg.mu);
  if (!reg.records.contains(type) && !reg.declaredRecords.contains(type)) return nullptr;
  return static_cast<const Message*>(v.HostPtr());
}

}  // namespace quarn::protoval
