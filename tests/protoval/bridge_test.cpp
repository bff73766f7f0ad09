// The bridge's entry points: types, wrapping, unwrapping, shared creation.
#include <google/protobuf/descriptor.pb.h>
#include <gtest/gtest.h>

#include <barrier>
#include <thread>
#include <vector>

#include "fixture.h"
#include "protoval/protoval.h"

#ifdef QUARN_HAVE_PROTOS
#include "protoc-gen-openapiv2/options/openapiv2.pb.h"
#endif

namespace quarn::protoval {
namespace {

using google::protobuf::FileDescriptorProto;
using value::Value;

TEST(Bridge, WrapAndUnwrap) {
  auto file = fixture::ParseText<FileDescriptorProto>(R"(name: "a.proto" service { name: "S" })");
  const auto* fd = FileDescriptorProto::descriptor();
  Value v = Wrap(file);
  Value null = Null(fd);
  struct Case {
    const char* what;
    const Value& v;
    const google::protobuf::Message* want;
  } cases[] = {
      {"reference", v, &file},      {"record", v.Elem(), &file},
      {"null", null, nullptr},      {"string field", v.Elem().Field(0), nullptr},
      {"absent", Value(), nullptr},
  };
  for (const auto& c : cases) EXPECT_EQ(MessageOf(c.v), c.want) << c.what;
  EXPECT_EQ(MessageAs<FileDescriptorProto>(v), &file);
  EXPECT_EQ(MessageAs<google::protobuf::ServiceDescriptorProto>(v), nullptr);
  EXPECT_EQ(MessageAs<google::protobuf::ServiceDescriptorProto>(Wrap(file.service(0))), &file.service(0));
  EXPECT_EQ(v.type(), TypeOf(fd));
  EXPECT_EQ(null.type(), TypeOf(fd));
  EXPECT_EQ(TypeOf(fd)->elem(), RecordTypeOf(fd));
  EXPECT_EQ(DescriptorOf(TypeOf(fd)), fd);
  EXPECT_EQ(DescriptorOf(RecordTypeOf(fd)), fd);
  EXPECT_EQ(DescriptorOf(value::StringType()), nullptr);
}

TEST(Bridge, FieldsReadTheMessageInPlace) {
  auto file = fixture::ParseText<FileDescriptorProto>(R"(name: "a.proto")");
  Value rec = Wrap(file).Elem();
  const auto* t = RecordTypeOf(FileDescriptorProto::descriptor());
  int name = t->FieldIndex("Name");
  ASSERT_GE(name, 0);
  Value ref = rec.Field(static_cast<size_t>(name));
  // The reference points at the message's own string: no copy.
  EXPECT_EQ(ref.HostPtr(), &file.name());
  EXPECT_EQ(ref.Elem().AsString().data(), file.name().data());
  // A change of the message is seen by a record read afterwards.
  file.set_name("b.proto");
  EXPECT_EQ(rec.Field(static_cast<size_t>(name)).Elem().AsString(), "b.proto");
}

TEST(Bridge, SharedMessageOutlivesItsOwner) {
  auto owned = std::make_shared<FileDescriptorProto>(fixture::ParseText<FileDescriptorProto>(R"(name: "kept.proto")"));
  Value v = Wrap(std::shared_ptr<const google::protobuf::Message>(owned));
  owned.reset();
  const auto* t = RecordTypeOf(FileDescriptorProto::descriptor());
  Value name = v.Elem().Field(static_cast<size_t>(t->FieldIndex("Name")));
  owned = nullptr;
  v = Value();  // the field value alone keeps the message alive
  EXPECT_EQ(name.Elem().AsString(), "kept.proto");
}

// Threads that ask for the types of a new pool's messages at once all get
// the same, complete types.
TEST(Bridge, ConcurrentTypeCreation) {
  fixture::Pool pool;
  const auto* file = pool.Add(R"(
    name: "c.proto" package: "c"
    message_type { name: "A" field { name: "b" number: 1 label: LABEL_OPTIONAL type: TYPE_MESSAGE type_name: ".c.B" } }
    message_type { name: "B" field { name: "a" number: 1 label: LABEL_REPEATED type: TYPE_MESSAGE type_name: ".c.A" }
                             field { name: "e" number: 2 label: LABEL_OPTIONAL type: TYPE_ENUM type_name: ".c.E" } }
    enum_type { name: "E" value { name: "Z" number: 0 } })");
  ASSERT_NE(file, nullptr);
  constexpr int kThreads = 8;
  std::vector<const value::Type*> a(kThreads), b(kThreads);
  std::barrier start(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      start.arrive_and_wait();
      if (i % 2) {
        a[i] = TypeOf(file->message_type(0));
        b[i] = TypeOf(file->message_type(1));
      } else {
        b[i] = TypeOf(file->message_type(1));
        a[i] = TypeOf(file->message_type(0));
      }
    });
  }
  for (auto& t : threads) t.join();
  for (int i = 1; i < kThreads; ++i) {
    EXPECT_EQ(a[i], a[0]);
    EXPECT_EQ(b[i], b[0]);
  }
  const auto* recA = a[0]->elem();
  ASSERT_EQ(recA->fields().size(), 1u);
  EXPECT_EQ(recA->fields()[0].type, b[0]);
  EXPECT_EQ(b[0]->elem()->fields()[0].type->elem(), a[0]);
  EXPECT_EQ(b[0]->elem()->fields()[1].type->name(), "*c.E");
}

#ifdef QUARN_HAVE_PROTOS
// A type declared by name before its descriptor is built becomes the
// message's type when the descriptor turns up, whichever comes first: a
// question about its fields, or a type or value asked for by descriptor.
TEST(DeclaredType, BecomesTheMessagesType) {
  namespace options = grpc::gateway::protoc_gen_openapiv2::options;
  const value::Type* op = DeclaredTypeOf(&options::Operation::descriptor,
                                         "grpc.gateway.protoc_gen_openapiv2.options.Operation", "options.Operation");
  ASSERT_NE(op->elem()->FieldByName("OperationId"), nullptr);  // fields first
  EXPECT_EQ(op, TypeOf(options::Operation::descriptor()));
  EXPECT_EQ(op->name(), "*" + GoTypeName(options::Operation::descriptor()));
  EXPECT_EQ(DescriptorOf(op), options::Operation::descriptor());

  const value::Type* tag = DeclaredTypeOf(&options::Tag::descriptor, "grpc.gateway.protoc_gen_openapiv2.options.Tag",
                                          "options.Tag");
  EXPECT_EQ(DescriptorOf(tag), options::Tag::descriptor());  // descriptor first
  EXPECT_EQ(tag, TypeOf(options::Tag::descriptor()));
  EXPECT_EQ(tag->name(), "*" + GoTypeName(options::Tag::descriptor()));
  EXPECT_NE(tag->elem()->FieldByName("Description"), nullptr);
  // Declaring again gives the same type.
  EXPECT_EQ(tag,
            DeclaredTypeOf(&options::Tag::descriptor, "grpc.gateway.protoc_gen_openapiv2.options.Tag", "options.Tag"));
}
#endif

}  // namespace
}  // namespace quarn::protoval
