// descriptor.proto's record types from the build-time tables against the
// types the reflection path builds from descriptors: the same types, field
// by field and getter by getter, over generated messages, dynamic messages
// of the generated pool and the reflection path's own records.
#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/dynamic_message.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "protoval/protoval.h"
#include "value/value.h"

namespace quarn::protoval {
namespace {

namespace pb = google::protobuf;
using value::Type;
using value::Value;

// descriptor.proto in a pool of its own: the reflection path builds its
// types (the tables serve the generated pool only). Kept for the process,
// as record types are.
const pb::DescriptorPool& OwnPool() {
  // The initialiser runs once, on first use, and the pool is never deleted, so descriptors taken
  // from it stay valid until the process ends.
  static const pb::DescriptorPool* pool = [] {
    auto* p = new pb::DescriptorPool;
    pb::FileDescriptorProto proto;
    // Turns the generated descriptor back into a file message. descriptor.proto imports nothing,
    // so it can be built alone in an empty pool.
    pb::FileDescriptorProto::descriptor()->file()->CopyTo(&proto);
    // An ASSERT macro cannot be used here: it returns without a value, and this lambda returns the
    // pool.
    EXPECT_NE(p->BuildFile(proto), nullptr);
    return p;
  }();
  return *pool;
}

// Never deleted, because dynamic messages depend on the factory that made their prototypes.
pb::MessageFactory& Dynamic() {
  static auto* factory = new pb::DynamicMessageFactory;
  return *factory;
}

// Every field set (repeated ones twice), nested messages two levels down.
void Fill(pb::Message& m, int depth) {
  const pb::Descriptor* d = m.GetDescriptor();
  const pb::Reflection* r = m.GetReflection();
  for (int i = 0; i < d->field_count(); ++i) {
    const pb::FieldDescriptor* f = d->field(i);
    // Repeated fields get two elements, which makes their order and separators visible in the
    // comparison.
    int times = f->is_repeated() ? 2 : 1;
    for (int k = 0; k < times; ++k) {
      // Varies with the field and the element, so mixed-up neighbours give different output: field
      // 0 gets 3 and then, if repeated, 4.
      int n = i + k + 3;
      switch (f->cpp_type()) {
        case pb::FieldDescriptor::CPPTYPE_INT32:
          f->is_repeated() ? r->AddInt32(&m, f, -n) : r->SetInt32(&m, f, -n);
          break;
        case pb::FieldDescriptor::CPPTYPE_INT64:
          // At least 3000000000 in magnitude, which is outside the range of int32, so a narrowing
          // read would change the value.
          f->is_repeated() ? r->AddInt64(&m, f, -n * 1000000000LL) : r->SetInt64(&m, f, -n * 1000000000LL);
          break;
        case pb::FieldDescriptor::CPPTYPE_UINT32:
          f->is_repeated() ? r->AddUInt32(&m, f, n) : r->SetUInt32(&m, f, n);
          break;
        case pb::FieldDescriptor::CPPTYPE_UINT64:
          f->is_repeated() ? r->AddUInt64(&m, f, n * 1000000000ULL) : r->SetUInt64(&m, f, n * 1000000000ULL);
          break;
        case pb::FieldDescriptor::CPPTYPE_FLOAT:
          // Halves, like the quarters used for double, are exact in binary, so no rounding enters
          // the comparison.
          f->is_repeated() ? r->AddFloat(&m, f, n + 0.5f) : r->SetFloat(&m, f, n + 0.5f);
          break;
        case pb::FieldDescriptor::CPPTYPE_DOUBLE:
          f->is_repeated() ? r->AddDouble(&m, f, n + 0.25) : r->SetDouble(&m, f, n + 0.25);
          break;
        case pb::FieldDescriptor::CPPTYPE_BOOL:
          // The opposite of the declared default, so a getter that wrongly returned the default
          // would be noticed.
          f->is_repeated() ? r->AddBool(&m, f, true) : r->SetBool(&m, f, !f->default_value_bool());
          break;
        case pb::FieldDescriptor::CPPTYPE_ENUM: {
          const pb::EnumDescriptor* e = f->enum_type();
          // The last declared value is a known number of the enum, and differs from the first
          // wherever there is more than one.
          int v = e->value(e->value_count() - 1)->number();
          f->is_repeated() ? r->AddEnumValue(&m, f, v) : r->SetEnumValue(&m, f, v);
          break;
        }
        case pb::FieldDescriptor::CPPTYPE_STRING: {
          // The explicit length 3 keeps the zero byte and what follows; without it the string
          // would end after b. The byte 0xff is not valid UTF-8, so bytes fields get content that
          // a string field could not properly carry.
          std::string s = f->type() == pb::FieldDescriptor::TYPE_BYTES ? std::string("b\0\xff", 3) : f->name();
          s += std::to_string(k);
          f->is_repeated() ? r->AddString(&m, f, s) : r->SetString(&m, f, s);
          break;
        }
        case pb::FieldDescriptor::CPPTYPE_MESSAGE: {
          // Both calls make the submessage present, even when the depth limit then leaves it
          // empty.
          pb::Message* sub = f->is_repeated() ? r->AddMessage(&m, f) : r->MutableMessage(&m, f);
          // Message types in descriptor.proto can contain themselves, so the depth ends the
          // recursion. Starting at 2, the message and two levels below it are filled, and the
          // third level is present but empty.
          if (depth > 0) Fill(*sub, depth - 1);
          break;
        }
      }
    }
  }
}

// A value as a template sees it: its type, printed form and JSON.
std::string Describe(const Value& v) {
  std::string out = v.type() == nullptr ? "<nil>" : v.type()->name();
  // Returns before anything is dereferenced; the type alone tells one null from another.
  if (v.IsNil()) return out + " nil";
  Value shown = v;
  // A pointer whose element type has no host, such as one to a scalar, is followed so that the
  // value is printed.
  if (v.kind() == value::Kind::Pointer && !v.type()->elem()->host()) shown = v.Elem();
  // The remaining pointers and all slices are described by type and JSON, without the %v form.
  if (shown.kind() != value::Kind::Pointer && shown.kind() != value::Kind::Slice) {
    Value args[] = {shown};
    out += " " + value::Sprintf("%v", args);
  }
  std::string json, err;
  // An encoding error becomes part of the description, so both sides must also fail in the same
  // way.
  out += value::EncodeJson(v, false, json, err) ? " " + json : " json error " + err;
  return out;
}

// The record, field by field and getter by getter, of `ref` (a reference
// to a message, possibly null).
std::vector<std::string> Read(const Value& ref) {
  std::vector<std::string> out;
  const Type* record = ref.type()->elem();
  // A null reference has no record to read fields from, but the getters below are still called on
  // it.
  if (!ref.IsNil()) {
    Value rec = ref.Elem();
    for (size_t i = 0; i < record->fields().size(); ++i)
      out.push_back(record->fields()[i].name + ": " + Describe(rec.Field(i)));
  }
  for (const value::Method& m : record->methods())
    out.push_back(m.name + "(): " + Describe(value::CallMethod(m, ref, {})));
  return out;
}

// Writes a type out as text lines: its name, then fields with JSON key and flags, then methods.
// The two paths build distinct type objects, so their shapes can be compared by content but not by
// address.
std::vector<std::string> Shape(const Type* ptr) {
  std::vector<std::string> out{ptr->name()};
  for (const value::StructField& f : ptr->elem()->fields()) {
    out.push_back("field " + f.name + " " + f.type->name() + " json:" + std::string(f.JsonKey()) +
                  (f.omit_empty ? ",omitempty" : "") + (f.json_skip ? ",skip" : "") + (f.visible ? "" : ",hidden"));
  }
  for (const value::Method& m : ptr->elem()->methods()) {
    out.push_back("method " + m.name + " " + std::to_string(m.params.size()) + " " + m.result->name() +
                  (m.pointer_receiver ? " *" : ""));
  }
  return out;
}

// Adds a message before its nested ones, to any depth, so nested types are checked like top-level
// ones.
void AllMessages(const pb::Descriptor* d, std::vector<const pb::Descriptor*>& out) {
  out.push_back(d);
  for (int i = 0; i < d->nested_type_count(); ++i) AllMessages(d->nested_type(i), out);
}

// For each message the two types are compared first, then what is read through them. Records of
// the separate pool give the expected values, and the table types must reproduce them.
TEST(DescriptorTables, AgreeWithReflectionForEveryMessage) {
  const pb::FileDescriptor* file = pb::FileDescriptorProto::descriptor()->file();
  std::vector<const pb::Descriptor*> messages;
  for (int i = 0; i < file->message_type_count(); ++i) AllMessages(file->message_type(i), messages);
  // Guards against a walk that finds too little, which would let the loop below pass without
  // checking much.
  ASSERT_GT(messages.size(), 20u);

  for (const pb::Descriptor* d : messages) {
    SCOPED_TRACE(d->full_name());
    const pb::Descriptor* own = OwnPool().FindMessageTypeByName(d->full_name());
    ASSERT_NE(own, nullptr);
    // The default instance of the generated class, with every field unset; it serves below as the
    // unset case.
    const pb::Message* prototype = pb::MessageFactory::generated_factory()->GetPrototype(d);

    // One type per message: the table's, by class and by descriptor.
    const Type* table = Wrap(*prototype).type();
    EXPECT_EQ(table, TypeOf(d));
    // The mapping must also lead back from the type to the very same descriptor.
    EXPECT_EQ(DescriptorOf(table), d);
    const Type* reflected = TypeOf(own);
    // Two different objects are required here; otherwise the comparisons below would hold the
    // table against itself.
    EXPECT_NE(reflected, table);
    EXPECT_EQ(Shape(table), Shape(reflected));
    // Strips pointers and slices down to the innermost type: a list of message references goes
    // from slice to pointer to record.
    auto element = [](const Type* t) {
      while (t->kind() == value::Kind::Pointer || t->kind() == value::Kind::Slice) t = t->elem();
      return t;
    };
    for (size_t i = 0; i < table->elem()->fields().size(); ++i) {
      const value::StructField& f = table->elem()->fields()[i];
      const Type* t = element(f.type);
      // The JSON key is the proto field name, so it leads from the record's field back to its
      // descriptor.
      const pb::FieldDescriptor* fd = d->FindFieldByName(std::string(f.JsonKey()));
      ASSERT_NE(fd, nullptr) << f.name;
      if (fd->enum_type() != nullptr) {
        EXPECT_EQ(t, EnumTypeOf(fd->enum_type())) << f.name;
        // Every value prints its name, and a number without one itself.
        const Type* r = element(reflected->elem()->fields()[i].type);
        // Runs past both ends of the usual numbering. With the values 0, 1 and 2 it covers -1 to
        // 4, of which -1, 3 and 4 have no name.
        for (int n = -1; n <= fd->enum_type()->value_count() + 1; ++n) {
          Value a[] = {Value::OfInt(t, n)}, b[] = {Value::OfInt(r, n)};
          EXPECT_EQ(value::Sprintf("%v", a), value::Sprintf("%v", b)) << f.name << " " << n;
        }
      } else if (fd->message_type() != nullptr) {
        // TypeOf gives the reference type, so its element is compared with the stripped record
        // type.
        EXPECT_EQ(t, TypeOf(fd->message_type())->elem()) << f.name;
      }
    }

    // The same reads over each kind of message, set and unset, and on a
    // null reference.
    std::unique_ptr<pb::Message> full(prototype->New());
    Fill(*full, 2);
    // The cast gives both list elements the same pointer type, which the loop's initialiser list
    // needs.
    for (const pb::Message* generated : {prototype, static_cast<const pb::Message*>(full.get())}) {
      // The bytes carry identical contents into the two dynamic messages. The partial forms are
      // needed because some messages have required fields, which the prototype leaves unset.
      std::string bytes = generated->SerializePartialAsString();
      std::unique_ptr<pb::Message> dynamic(Dynamic().GetPrototype(d)->New());
      std::unique_ptr<pb::Message> reflectedMessage(Dynamic().GetPrototype(own)->New());
      ASSERT_TRUE(dynamic->ParsePartialFromString(bytes));
      ASSERT_TRUE(reflectedMessage->ParsePartialFromString(bytes));
      std::vector<std::string> want = Read(Wrap(*reflectedMessage));
      struct Case {
        const char* what;
        Value ref;
      } cases[] = {
          {"generated class", Wrap(*generated)},
          {"dynamic message of the generated pool", Wrap(*dynamic)},
      };
      for (const Case& c : cases) {
        // The dynamic message has no generated class but uses a descriptor of the generated pool,
        // and that must be enough to get the table's type.
        EXPECT_EQ(c.ref.type(), table) << c.what;
        EXPECT_EQ(Read(c.ref), want) << c.what << (generated == prototype ? ", unset" : ", set");
      }
    }
    // With null references only the getters are read, so this compares the defaults of the two
    // paths.
    EXPECT_EQ(Read(Value::Nil(table)), Read(Value::Nil(reflected))) << "null";
  }
}

// The forms that take a C++ class must give the same types as those that take a descriptor.
TEST(DescriptorTables, ClassEntryPoints) {
  EXPECT_EQ(TypeOf<pb::FileDescriptorProto>(), TypeOf(pb::FileDescriptorProto::descriptor()));
  EXPECT_EQ(Null<pb::MethodOptions>().type(), TypeOf(pb::MethodOptions::descriptor()));
  pb::EnumDescriptorProto e;
  e.set_name("E");
  Value list = WrapList(std::vector<const pb::EnumDescriptorProto*>{&e});
  EXPECT_EQ(list.type(), value::SliceOf(TypeOf<pb::EnumDescriptorProto>()));
  // The list refers to e itself, as the equal address shows, so e must outlive the list.
  EXPECT_EQ(MessageOf(list.Index(0)), &e);
  EXPECT_EQ(MessageAs<pb::EnumDescriptorProto>(list.Index(0)), &e);
  // An empty vector gives a null slice, not an empty non-null one.
  EXPECT_EQ(WrapList(std::vector<const pb::EnumDescriptorProto*>{}).IsNil(), true);
}

}  // namespace
}  // namespace quarn::protoval
