// Protobuf messages as typed parameters and results of adapted functions.
#include "protoval/params.h"

#include <google/protobuf/descriptor.pb.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixture.h"

namespace quarn::protoval {
namespace {

using google::protobuf::FieldDescriptorProto;
using google::protobuf::FileDescriptorProto;
using value::Value;

// Folds the three outcomes of a call into one string that a table can compare: a message reference
// as & and its text (or <nil>), a plain string, or ABORT: and the message.
std::string Call(const Value& f, std::vector<Value> args) {
  try {
    Value r = f.AsFunc()->Call(args);
    // The null test comes first because the text is made from the dereferenced message.
    if (r.kind() == value::Kind::Pointer) return r.IsNil() ? "<nil>" : "&" + CompactText(*MessageOf(r));
    return std::string(r.AsString());
  } catch (const value::Abort& a) {
    return "ABORT:" + std::string(a.message());
  }
}

// Parameters of type const M& and const M* both show as *M in the signature and differ in how they
// take null: the reference form aborts with kNilDereference, while the pointer form runs its body
// with nullptr.
TEST(MessageParams, SignaturesNullsAndResults) {
  auto file = fixture::ParseText<FileDescriptorProto>(
      R"(name: "a.proto" message_type { name: "M" field { name: "f" } })");
  Value name = value::MakeFunc("name", [](const FileDescriptorProto& f) { return f.name(); });
  Value maybe = value::MakeFunc("maybe",
                                [](const FileDescriptorProto* f) { return std::string(f ? f->name() : "none"); });
  // Returns a pointer into its argument, or nullptr when there is no first message or that message
  // has no field.
  Value first = value::MakeFunc("first", [](const FileDescriptorProto& f) -> const FieldDescriptorProto* {
    return f.message_type_size() > 0 && f.message_type(0).field_size() > 0 ? &f.message_type(0).field(0) : nullptr;
  });
  Value self = value::MakeFunc("self", [](const FileDescriptorProto& f) -> const FileDescriptorProto& { return f; });
  EXPECT_EQ(name.type()->name(), "func(*descriptorpb.FileDescriptorProto) string");
  EXPECT_EQ(first.type()->name(), "func(*descriptorpb.FileDescriptorProto) *descriptorpb.FieldDescriptorProto");
  EXPECT_EQ(self.type()->name(), "func(*descriptorpb.FileDescriptorProto) *descriptorpb.FileDescriptorProto");

  // Has no message types, so first takes its nullptr branch and the result prints as <nil>.
  FileDescriptorProto empty;
  Value null = Null(FileDescriptorProto::descriptor());
  struct Case {
    const char* what;
    // Refers to the function values declared above, which outlive the table.
    const Value& f;
    Value arg;
    std::string want;
  } cases[] = {
      {"a reference", name, Wrap(file), "a.proto"},
      {"a null reference to const M&", name, null, std::string("ABORT:") + value::kNilDereference},
      {"a null reference to const M*", maybe, null, "none"},
      {"a reference to const M*", maybe, Wrap(file), "a.proto"},
      {"a message result", first, Wrap(file), "&name:\"f\""},
      {"a null result", first, Wrap(empty), "<nil>"},
      {"a reference result", self, Wrap(file), "&" + CompactText(file)},
  };
  for (const Case& c : cases) EXPECT_EQ(Call(c.f, {c.arg}), c.want) << c.what;
}

}  // namespace
}  // namespace quarn::protoval
