/*
 * Loads one small proto file into a Registry and looks at the resulting records in three ways:
 * through templates, through the Go expressions built for field paths, and through JSON. The
 * fixture's single method has two HTTP bindings and a path that runs through a nested message
 * inside a oneof, which most of the expected strings build on. Further tests use the record types
 * from several threads at once and build a message record that has no registry behind it.
 */
#include "registry/records.h"

#include <google/protobuf/text_format.h>
#include <gtest/gtest.h>

#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "tmpl/template.h"

namespace quarn::registry {
namespace {

// Errors come back as part of the returned string, after whatever output was already written, so a
// case can expect a failure in the same way as normal text.
std::string Render(const std::string& text, const value::Value& data) {
  tmpl::Template t("t");
  if (auto err = t.Parse(text)) return "parse: " + *err;
  std::string out;
  if (auto err = t.Execute(data, out)) return out + "error: " + *err;
  return out;
}

class Records : public ::testing::Test {
 protected:
  // The ASSERT checks stop a test before its body when the request does not parse or load, so the
  // tests can use the results of FindFile without checking for null.
  void SetUp() override {
    ASSERT_TRUE(google::protobuf::TextFormat::ParseFromString(R"(
      file_to_generate: "a.proto"
      proto_file {
        name: "a.proto" package: "p" syntax: "proto3" options { go_package: "example.com/p;p" }
        message_type {
          name: "Book"
          field { name: "id" number: 1 type: TYPE_STRING label: LABEL_OPTIONAL json_name: "id" }
          field { name: "code" number: 2 type: TYPE_MESSAGE type_name: ".p.Book.Code" label: LABEL_OPTIONAL oneof_index: 0 }
          nested_type { name: "Code" field { name: "value" number: 1 type: TYPE_INT64 label: LABEL_OPTIONAL } }
          oneof_decl { name: "ref" }
        }
        message_type { name: "Req" field { name: "book" number: 1 type: TYPE_MESSAGE type_name: ".p.Book" label: LABEL_OPTIONAL } }
        service { name: "S" method { name: "M" input_type: ".p.Req" output_type: ".p.Book" options { [google.api.http] {
          put: "/v1/{book.id}/{book.code.value}:set" body: "book" response_body: "code"
          additional_bindings { get: "/v1/{book.id}" }
        } } } }
      }
    )",
                                                              &req_));
    ASSERT_FALSE(registry_.Load(req_));
  }
  // Declared before the registry and therefore destroyed after it, so the descriptors outlive the
  // records made from them.
  google::protobuf::compiler::CodeGeneratorRequest req_;
  Registry registry_;
};

TEST_F(Records, FieldsAndOperations) {
  value::Value file = FileValue(registry_.FindFile("a.proto"));
  // Messages counts nested ones too, which makes 3 here, and Index is the position among siblings:
  // Code is 0 inside Book, Req is 1 at the top level. ExplicitParams puts the body field before
  // the path parameters, so the first binding lists book, book.id and book.code.value, and the
  // second, without a body, only book.id.
  const std::pair<std::string, std::string> cases[] = {
      {"{{.Name}} {{.FileDescriptorProto.GetPackage}} {{.GoPkg}} {{.GoPkg.Name}} {{len .Messages}} {{len .Services}}",
       "a.proto p \"example.com/p\" p 3 1"},
      {"{{range .Messages}}{{.FQMN}}/{{.GoType \"x\"}}/{{.Outers}}/{{.Index}} {{end}}",
       ".p.Book/p.Book/[]/0 .p.Book.Code/p.Book_Code/[Book]/0 .p.Req/p.Req/[]/1 "},
      {"{{with index .Messages 0}}{{range .Fields}}{{.Name}}:{{.Message.Name}}:{{.FieldMessage}}:{{.GetNumber}} {{end}}{{end}}",
       "id:Book:<nil>:1 code:Book:<nil>:2 "},
      {"{{range .Services}}{{range .Methods}}{{.FQMN}} {{.RequestType.Name}} {{.ResponseType.FQMN}} {{.Service.FQSN}}"
       "{{range .Bindings}} [{{.Index}} {{.HTTPMethod}} {{.PathTmpl}} {{.ExplicitParams}}]{{end}}{{end}}{{end}}",
       ".p.S.M Req .p.Book .p.S [0 PUT /v1/{book.id=*}/{book.code.value=*}:set [book book.id book.code.value]] "
       "[1 GET /v1/{book.id=*} [book.id]]"},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(Render(text, file), want) << text;
}

// Through a oneof member whose wrapper name a nested message takes.
TEST_F(Records, FieldPathExpressions) {
  const Binding& b = registry_.FindFile("a.proto")->services.at(0)->methods.at(0)->bindings.at(0);
  // Path parameters keep the order of the template, so index 1 is book.code.value.
  const Parameter& p = b.pathParams.at(1);
  EXPECT_EQ(p.fieldPath.String(), "book.code.value");
  EXPECT_TRUE(p.fieldPath.IsNestedProto3());
  // The oneof wrapper for code would be called Book_Code, but the nested message Code already has
  // that Go name, so the wrapper gets a trailing underscore.
  EXPECT_EQ(p.fieldPath.AssignableExpr("r"), "r.Book.Ref.(*Book_Code_).Code.Value");
  EXPECT_EQ(p.fieldPath.ValueExpr("r"), "r.GetBook().GetCode().GetValue()");
  // One check for each step that may be nil, outermost first: the message Book, then the oneof
  // wrapper, then the message inside it. The last element, value, is a scalar that is simply
  // assigned, so it gets no check.
  EXPECT_EQ(p.fieldPath.Prepare("r"),
            "if r.Book == nil {\n\tr.Book = &Book{}\n}\n"
            "if _, ok := r.Book.Ref.(*Book_Code_); !ok {\n\tr.Book.Ref = &Book_Code_{}\n}\n"
            "if r.Book.Ref.(*Book_Code_).Code == nil {\n\tr.Book.Ref.(*Book_Code_).Code = &Book_Code{}\n}");
  EXPECT_EQ(b.body->fieldPath.AssignableExpr("r"), "r.Book");
  // The response body's path starts at the response message, Book, and not at the request.
  EXPECT_EQ(b.responseBody->fieldPath.ValueExpr("resp"), "resp.GetCode()");
  EXPECT_EQ(b.pathParams.at(0).fieldPath.Prepare("r"), "if r.Book == nil {\n\tr.Book = &Book{}\n}");
}

// Back references are left out of JSON, so encoding a record ends.
TEST_F(Records, JsonEnds) {
  std::string out, error;
  ASSERT_TRUE(value::EncodeJson(MessageValue(registry_.FindMessage(".p.Book")), false, out, error)) << error;
  // Book is a top-level message, so its list of outer messages is empty and is encoded as null,
  // not as [].
  EXPECT_NE(out.find("\"Outers\":null"), std::string::npos) << out;
  ASSERT_TRUE(value::EncodeJson(FileValue(registry_.FindFile("a.proto")), false, out, error)) << error;
}

// The record types are completed on first use, once for all of them: first
// uses of different types from several threads at once (each test runs in a
// process of its own, so these are the first) see the same complete types.
TEST_F(Records, FirstUsesFromThreads) {
  const File* file = registry_.FindFile("a.proto");
  const Message* book = registry_.FindMessage(".p.Book");
  const std::pair<std::string, value::Value> cases[] = {
      {"{{.GoPkg.Name}} {{len .Services}}", FileValue(file)},
      {"{{.FQMN}} {{len .Fields}} {{.File.Name}}", MessageValue(book)},
      {"{{range .Services}}{{range .Methods}}{{range .Bindings}}{{.PathTmpl}} {{end}}{{end}}{{end}}", FileValue(file)},
      {"{{range .Fields}}{{.GetNumber}} {{end}}", MessageValue(book)},
  };
  const std::string want[] = {"p 1", ".p.Book 2 a.proto", "/v1/{book.id=*}/{book.code.value=*}:set /v1/{book.id=*} ",
                              "1 2 "};
  // Each thread writes only its own element, so the results need no lock.
  std::string got[std::size(cases)];
  bool enumHasIndex = false;
  // The count is the four rendering threads plus the enum thread. It must equal the number of
  // threads started: with a higher count none of them would ever get past the latch.
  std::latch start(static_cast<std::ptrdiff_t>(std::size(cases)) + 1);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < std::size(cases); ++i) {
    // The index is captured by value because the loop changes it while the threads run. Everything
    // else is captured by reference and stays alive until the joins below.
    threads.emplace_back([&, i] {
      start.arrive_and_wait();
      got[i] = Render(cases[i].first, cases[i].second);
    });
  }
  threads.emplace_back([&] {
    start.arrive_and_wait();
    enumHasIndex = EnumRecordType()->FieldIndex("Index") >= 0 && EnumRecordType()->MethodByName("FQEN") != nullptr;
  });
  // The results may be read only after every thread has been joined.
  for (std::thread& t : threads) t.join();
  for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(got[i], want[i]) << cases[i].first;
  EXPECT_TRUE(enumHasIndex);
}

TEST(FallbackRecord, HasOnlyItsDescriptor) {
  google::protobuf::DescriptorProto m;
  m.set_name("Solo");
  value::Value v = NewFallbackMessage(m);
  // The record points at the caller's descriptor, so m has to outlive v.
  EXPECT_EQ(MessageRecordOf(v)->descriptor, &m);
  EXPECT_EQ(Render("{{.Name}} {{.File}} {{.Outers}} {{len .Fields}} {{.Index}}", v), "Solo <nil> [] 0 0");
  // With no file behind the record, asking for the qualified name ends in a template error, not a
  // crash of the process.
  EXPECT_NE(Render("{{.FQMN}}", v).find("nil pointer dereference"), std::string::npos);
  // A value that is not a message record gives null.
  EXPECT_EQ(MessageRecordOf(value::Value::Int(1)), nullptr);
  EXPECT_EQ(Render("{{.}}", MessageValue(nullptr)), "<nil>");
}

}  // namespace
}  // namespace quarn::registry
