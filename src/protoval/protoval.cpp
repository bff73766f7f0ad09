// The bridge: one record type per message Descriptor, built once from the
// descriptor and cached for the process. Field values are read through the
// protobuf reflection API on every access, over the wrapped message itself.
#include "protoval/protoval.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>

#include <deque>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <vector>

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

// How a field reaches templates.
enum class Shape : uint8_t {
  Plain,      // proto3 scalar without presence: the value itself
  StringRef,  // string with presence: *string over the message's bytes, null when unset
  ScalarRef,  // other scalar with presence: *T, null when unset
  Bytes,      // []byte, null when empty and unset
  Message,    // *T, null when unset
  List,       // []T, null when empty
  Map,        // map[K]V, null when empty
};

struct FieldEntry {
  const FieldDescriptor* fd = nullptr;
  Shape shape = Shape::Plain;
  const Type* type = nullptr;       // the field's Go type
  const Type* valueType = nullptr;  // the plain Go type of one value (elements, map values, getter result)
  const Type* keyType = nullptr;    // map keys
  const FieldDescriptor* mapKey = nullptr;
  const FieldDescriptor* mapValue = nullptr;
  const Type* wrapperPtr = nullptr;  // oneof members: *Msg_Member
};

struct OneofEntry {
  const OneofDescriptor* od = nullptr;
  // Wrapper pointer types by the member's index within the oneof.
  std::vector<const FieldEntry*> members;
};

struct MessageInfo {
  const Descriptor* d = nullptr;
  Type* record = nullptr;
  const Type* ptr = nullptr;
  std::deque<FieldEntry> fields;  // stable addresses: getters capture them
  std::deque<OneofEntry> oneofs;
};

// ---- Registry of built types ----

// Types live for the process, as the value model's types do; the registry
// is never destroyed, so no exit-time destructor races a late reader. A
// cache of immutable types, one per Descriptor (whose pool lives for the
// process); grows under its lock, never changes an entry.
struct Registry {
  std::shared_mutex mu;
  std::unordered_map<const Descriptor*, std::unique_ptr<MessageInfo>> messages;
  std::unordered_map<const EnumDescriptor*, const Type*> enums;
  std::unordered_map<const Type*, const Descriptor*> records;  // record type -> descriptor
};

Registry& Reg() {
  static Registry* r = new Registry;
  return *r;
}

const Type* BasicFor(const FieldDescriptor* f) {
  switch (f->cpp_type()) {
    case FieldDescriptor::CPPTYPE_INT32:
      return value::BasicType(Kind::Int32);
    case FieldDescriptor::CPPTYPE_INT64:
      return value::BasicType(Kind::Int64);
    case FieldDescriptor::CPPTYPE_UINT32:
      return value::BasicType(Kind::Uint32);
    case FieldDescriptor::CPPTYPE_UINT64:
      return value::BasicType(Kind::Uint64);
    case FieldDescriptor::CPPTYPE_FLOAT:
      return value::BasicType(Kind::Float32);
    case FieldDescriptor::CPPTYPE_DOUBLE:
      return value::BasicType(Kind::Float64);
    case FieldDescriptor::CPPTYPE_BOOL:
      return value::BoolType();
    case FieldDescriptor::CPPTYPE_STRING:
      return f->type() == FieldDescriptor::TYPE_BYTES ? value::SliceOf(value::Uint8Type()) : value::StringType();
    default:
      return nullptr;
  }
}

// ---- Reading values (lock-free: types are complete once published) ----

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
  const FieldDescriptor* f = e.fd;
  const Type* t = e.valueType;
  if (f->is_repeated()) return Value::Nil(e.type);
  switch (f->cpp_type()) {
    case FieldDescriptor::CPPTYPE_INT32:
      return Value::OfInt(t, f->default_value_int32());
    case FieldDescriptor::CPPTYPE_INT64:
      return Value::OfInt(t, f->default_value_int64());
    case FieldDescriptor::CPPTYPE_UINT32:
      return Value::OfUint(t, f->default_value_uint32());
    case FieldDescriptor::CPPTYPE_UINT64:
      return Value::OfUint(t, f->default_value_uint64());
    case FieldDescriptor::CPPTYPE_FLOAT:
      return Value::OfFloat(t, f->default_value_float());
    case FieldDescriptor::CPPTYPE_DOUBLE:
      return Value::OfFloat(t, f->default_value_double());
    case FieldDescriptor::CPPTYPE_BOOL:
      return Value::OfBool(t, f->default_value_bool());
    case FieldDescriptor::CPPTYPE_ENUM:
      return Value::OfInt(t, f->default_value_enum()->number());
    case FieldDescriptor::CPPTYPE_STRING:
      if (f->type() == FieldDescriptor::TYPE_BYTES) {
        return f->default_value_string().empty() ? Value::Nil(t) : Bytes(f->default_value_string());
      }
      // Descriptors live as long as their pool, which outlives rendering.
      return Value::StringOf(t, f->default_value_string(), Ref());
    case FieldDescriptor::CPPTYPE_MESSAGE:
      return Value::Nil(t);
  }
  return Value();
}

Value ListOf(const Message& m, const Reflection* r, const FieldEntry& e, const Ref& owner) {
  int n = r->FieldSize(m, e.fd);
  if (n == 0) return Value::Nil(e.type);
  std::vector<Value> elems;
  elems.reserve(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) elems.push_back(PlainAt(m, r, e.fd, i, e.valueType, owner));
  return value::MakeSlice(e.type, std::move(elems));
}

Value MapOfField(const Message& m, const Reflection* r, const FieldEntry& e, const Ref& owner) {
  int n = r->FieldSize(m, e.fd);
  if (n == 0) return Value::Nil(e.type);
  Value out = value::MakeMap(e.type);
  for (int i = 0; i < n; ++i) {
    const Message& entry = r->GetRepeatedMessage(m, e.fd, i);
    const Reflection* er = entry.GetReflection();
    out.MapSet(PlainAt(entry, er, e.mapKey, -1, e.keyType, owner),
               PlainAt(entry, er, e.mapValue, -1, e.valueType, owner));
  }
  return out;
}

// The field as the record's field holds it.
Value FieldValue(const Message& m, const FieldEntry& e, const Ref& owner) {
  const Reflection* r = m.GetReflection();
  switch (e.shape) {
    case Shape::Plain:
    case Shape::Message:
      return PlainAt(m, r, e.fd, -1, e.valueType, owner);
    case Shape::Bytes:
      if (!r->HasField(m, e.fd)) return Value::Nil(e.type);
      return PlainAt(m, r, e.fd, -1, e.valueType, owner);
    case Shape::StringRef: {
      if (!r->HasField(m, e.fd)) return Value::Nil(e.type);
      const std::string* stable = nullptr;
      Value s = StringAt(m, r, e.fd, -1, owner, &stable);
      if (stable != nullptr) return value::HostPointer(e.type, stable, owner);
      return value::NewPointer(std::move(s));
    }
    case Shape::ScalarRef:
      if (!r->HasField(m, e.fd)) return Value::Nil(e.type);
      // Reflection gives no address for these; the reference is to a copy.
      return value::NewPointer(PlainAt(m, r, e.fd, -1, e.valueType, owner));
    case Shape::List:
      return ListOf(m, r, e, owner);
    case Shape::Map:
      return MapOfField(m, r, e, owner);
  }
  return Value();
}

// What Get<Field> returns: the plain value, or the default when unset.
Value GetterValue(const Message* m, const FieldEntry& e, const Ref& owner) {
  if (m == nullptr) return DefaultOf(e);
  const Reflection* r = m->GetReflection();
  if (e.fd->is_map()) return MapOfField(*m, r, e, owner);
  if (e.fd->is_repeated()) return ListOf(*m, r, e, owner);
  if (e.fd->real_containing_oneof() != nullptr && !r->HasField(*m, e.fd)) return DefaultOf(e);
  if (e.shape == Shape::Bytes && !r->HasField(*m, e.fd)) return DefaultOf(e);
  return PlainAt(*m, r, e.fd, -1, e.valueType, owner);
}

Value OneofValue(const Message* m, const OneofEntry& o, const Ref& owner) {
  if (m == nullptr) return Value::Nil(value::EmptyInterface());
  const FieldDescriptor* set = m->GetReflection()->GetOneofFieldDescriptor(*m, o.od);
  if (set == nullptr) return Value::Nil(value::EmptyInterface());
  return value::HostPointer(o.members[static_cast<size_t>(set->index_in_oneof())]->wrapperPtr, m, owner);
}

const Message* MessageAt(const Value& receiver) { return static_cast<const Message*>(receiver.HostPtr()); }

// ---- Building types (under the exclusive lock) ----

const Type* EnumTypeLocked(const EnumDescriptor* ed) {
  Registry& reg = Reg();
  if (auto it = reg.enums.find(ed); it != reg.enums.end()) return it->second;
  Type* t = value::NewNamedType(GoTypeName(ed), Kind::Int32);
  value::Method str;
  str.name = "String";
  str.result = value::StringType();
  str.impl = [ed](const Value& recv, std::span<const Value>) {
    int n = static_cast<int>(recv.AsInt());
    if (const auto* ev = ed->FindValueByNumber(n)) return Value::StringOf(value::StringType(), ev->name(), Ref());
    return Value::String(std::to_string(n));
  };
  t->AddMethod(std::move(str));
  reg.enums.emplace(ed, t);
  return t;
}

MessageInfo* MessageLocked(const Descriptor* d);

// The plain Go type of one value of f.
const Type* PlainTypeLocked(const FieldDescriptor* f) {
  switch (f->cpp_type()) {
    case FieldDescriptor::CPPTYPE_ENUM:
      return EnumTypeLocked(f->enum_type());
    case FieldDescriptor::CPPTYPE_MESSAGE:
      return MessageLocked(f->message_type())->ptr;
    default:
      return BasicFor(f);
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

void BuildFields(MessageInfo* info) {
  const Descriptor* d = info->d;
  Type* record = info->record;
  std::vector<GoFieldName> names = GoFieldNames(d);
  const std::string recordName = record->name();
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
    if (f->is_map()) {
      e.shape = Shape::Map;
      e.mapKey = f->message_type()->map_key();
      e.mapValue = f->message_type()->map_value();
      e.keyType = PlainTypeLocked(e.mapKey);
      e.valueType = PlainTypeLocked(e.mapValue);
      e.type = value::MapOf(e.keyType, e.valueType);
    } else if (f->is_repeated()) {
      e.shape = Shape::List;
      e.valueType = PlainTypeLocked(f);
      e.type = value::SliceOf(e.valueType);
    } else {
      e.valueType = PlainTypeLocked(f);
      bool inOneof = f->real_containing_oneof() != nullptr;
      if (f->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE) {
        e.shape = Shape::Message;
      } else if (f->type() == FieldDescriptor::TYPE_BYTES) {
        e.shape = inOneof ? Shape::Plain : Shape::Bytes;
      } else if (f->has_presence() && !inOneof) {
        e.shape = f->cpp_type() == FieldDescriptor::CPPTYPE_STRING ? Shape::StringRef : Shape::ScalarRef;
      } else {
        e.shape = Shape::Plain;
      }
      e.type = (e.shape == Shape::StringRef || e.shape == Shape::ScalarRef) ? value::PointerTo(e.valueType)
                                                                            : e.valueType;
    }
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
      value::StructField sf;
      sf.name = n.name;
      sf.type = entry->type;
      sf.json_name = f->name();
      sf.omit_empty = true;
      sf.get = [entry](const Value& rec) { return FieldValue(*MessageAt(rec), *entry, rec.Owner()); };
      record->AddField(std::move(sf));
    }
    AddGetter(record, "Get" + n.name, f->is_repeated() ? entry->type : entry->valueType,
              [entry](const Value& recv, std::span<const Value>) {
                return GetterValue(recv.IsNil() ? nullptr : MessageAt(recv), *entry, recv.Owner());
              });
    if (const OneofDescriptor* od = f->real_containing_oneof(); od != nullptr && od->field(0) == f) {
      const OneofEntry* oneof = &info->oneofs[static_cast<size_t>(od->index())];
      AddGetter(record, "Get" + n.oneofName, value::EmptyInterface(),
                [oneof](const Value& recv, std::span<const Value>) {
                  return OneofValue(recv.IsNil() ? nullptr : MessageAt(recv), *oneof, recv.Owner());
                });
    }
  }
  AddGetter(record, "String", value::StringType(), [](const Value& recv, std::span<const Value>) {
    if (recv.IsNil()) return Value::StringView("<nil>");
    return Value::String(CompactText(*MessageAt(recv)));
  });
}

MessageInfo* MessageLocked(const Descriptor* d) {
  Registry& reg = Reg();
  if (auto it = reg.messages.find(d); it != reg.messages.end()) return it->second.get();
  auto owned = std::make_unique<MessageInfo>();
  MessageInfo* info = owned.get();
  info->d = d;
  info->record = value::NewStructType(GoTypeName(d), true);
  info->ptr = value::PointerTo(info->record);
  // Published before its fields are built, so that recursive fields find it.
  reg.messages.emplace(d, std::move(owned));
  reg.records.emplace(info->record, d);
  BuildFields(info);
  return info;
}

MessageInfo* InfoOf(const Descriptor* d) {
  Registry& reg = Reg();
  {
    std::shared_lock lock(reg.mu);
    if (auto it = reg.messages.find(d); it != reg.messages.end()) return it->second.get();
  }
  std::unique_lock lock(reg.mu);
  return MessageLocked(d);
}

}  // namespace

const value::Type* TypeOf(const google::protobuf::Descriptor* message) { return InfoOf(message)->ptr; }

const value::Type* RecordTypeOf(const google::protobuf::Descriptor* message) { return InfoOf(message)->record; }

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
  return value::HostPointer(TypeOf(message.GetDescriptor()), &message);
}

value::Value Wrap(std::shared_ptr<const google::protobuf::Message> message) {
  if (!message) return value::Value();
  const Type* t = TypeOf(message->GetDescriptor());
  const Message* m = message.get();
  auto* box = new value::HostBox<std::shared_ptr<const Message>>(std::move(message));
  return value::HostPointer(t, m, Ref::Adopt(box));
}

value::Value Null(const google::protobuf::Descriptor* message) { return Value::Nil(TypeOf(message)); }

value::Value WrapList(const google::protobuf::Descriptor* message,
                      std::span<const google::protobuf::Message* const> items) {
  const Type* ptr = TypeOf(message);
  const Type* slice = value::SliceOf(ptr);
  if (items.empty()) return Value::Nil(slice);
  std::vector<Value> elems;
  elems.reserve(items.size());
  for (const Message* m : items) elems.push_back(value::HostPointer(ptr, m));
  return value::MakeSlice(slice, std::move(elems));
}

value::Value WrapEnum(const google::protobuf::EnumDescriptor* enumType, int number) {
  return Value::OfInt(EnumTypeOf(enumType), number);
}

const google::protobuf::Descriptor* DescriptorOf(const value::Type* type) {
  if (type == nullptr) return nullptr;
  if (type->kind() == Kind::Pointer) type = type->elem();
  Registry& reg = Reg();
  std::shared_lock lock(reg.mu);
  auto it = reg.records.find(type);
  return it == reg.records.end() ? nullptr : it->second;
}

const google::protobuf::Message* MessageOf(const value::Value& v) {
  if (v.IsNil() || DescriptorOf(v.type()) == nullptr) return nullptr;
  return static_cast<const Message*>(v.HostPtr());
}

}  // namespace quarn::protoval
