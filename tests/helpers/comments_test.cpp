// The three comment helpers on a file that protoc described with source info.
#include <google/protobuf/descriptor.pb.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "helpers/comments.h"
#include "helpers/helpers.h"
#include "protoval/protoval.h"
#include "render.h"

namespace quarn::helpers::testing {
namespace {

namespace pb = google::protobuf;
using value::Value;

// The set is parsed on the first call and never deleted, so references into it, and the values
// tests wrap around them, stay valid until the process ends.
const pb::FileDescriptorSet& Set() {
  static const pb::FileDescriptorSet* set = [] {
    auto* s = new pb::FileDescriptorSet;
    // Binary mode matters because the file holds a serialized message, whose bytes must not go
    // through line-end translation.
    std::ifstream in(QUARN_COMMENTS_DESC, std::ios::binary);
    std::stringstream buf;
    buf << in.rdbuf();
    EXPECT_TRUE(s->ParseFromString(buf.str()));
    return s;
  }();
  return *set;
}

// protoc writes a file's imports before the file itself, so the last entry is the file under test
// and entry 0 can stand for an imported one.
const pb::FileDescriptorProto& File() { return Set().file(Set().file_size() - 1); }

TEST(Comments, NodesOfTheIndexedFile) {
  const auto& f = File();
  // The function map gets a pointer to the index, so the index has to outlive both the map and the
  // checks that use it.
  CommentIndex index(f);
  const tmpl::FuncMap scoped = ScopedFuncs({&index, nullptr});
  const auto& line = f.message_type(0).nested_type(0);
  Value data = Data({
      {"file", protoval::Wrap(f)},
      {"oneof", protoval::Wrap(line.oneof_decl(0))},
      {"ext", protoval::Wrap(f.extension(0))},
      {"opts", protoval::Wrap(f.options())},
      {"deepValue", protoval::Wrap(line.nested_type(0).enum_type(0).value(1))},
      {"imported", protoval::Wrap(Set().file(0).message_type(0))},
      {"text", Value::String("Order")},
      {"num", Value::Int(4)},
  });
  // Brackets make empty results visible: the first method has just a leading comment and the
  // second just a trailing one. A message with no detached comments gives null in JSON. An
  // imported message, a text, a number and a missing key give empty text, not an error.
  const Case cases[] = {
      {"{{range .file.Service}}{{range .Method}}[{{leadingComment .}}|{{trailingComment .}}]{{end}}{{end}}",
       "[ Get leading.\n|][| Put trailing\n]"},
      {"{{range .file.MessageType}}{{leadingComment .}}{{end}}", " Order leading.\n Item leading.\n"},
      {"{{range .file.MessageType}}{{range .Field}}[{{leadingComment .}}|{{trailingComment .}}]{{end}}{{end}}",
       "[| id trailing\n]"},
      {"{{range .file.MessageType}}{{json (leadingDetachedComments .)}};{{end}}",
       R"([" Detached one.\n"," Detached two.\n"];null;)"},
      {"{{range .file.EnumType}}{{leadingComment .}}{{range .Value}}{{leadingComment .}}{{end}}{{end}}",
       " Color leading.\n Red leading.\n"},
      {"{{trailingComment .deepValue}}", " b trailing\n"},
      {"{{range .file.Service}}{{leadingComment .}}{{end}}", " Shop leading.\n"},
      {"[{{leadingComment .oneof}}{{leadingComment .ext}}{{leadingComment .opts}}]", "[]"},
      {"[{{leadingComment .imported}}{{leadingComment .text}}{{leadingComment .num}}{{leadingComment .nothing}}]",
       "[]"},
      {"{{len (leadingDetachedComments .text)}}", "0"},
  };
  for (const auto& c : cases) Check(c, data, "comments", &scoped);
}

TEST(Comments, FileWithoutSourceInfo) {
  // The index and the wrapped data must both come from this copy. With data from File() the result
  // would be empty even if the copy still had its comments.
  pb::FileDescriptorProto bare = File();
  bare.clear_source_code_info();
  CommentIndex index(bare);
  const tmpl::FuncMap scoped = ScopedFuncs({&index, nullptr});
  Value data = Data({{"file", protoval::Wrap(bare)}});
  Check({"[{{range .file.MessageType}}{{leadingComment .}}{{trailingComment .}}{{end}}]", "[]"}, data, "bare", &scoped);
}

// Each encoder hands its own index to its executions: two indexes, used side
// by side, each answer for their own file only; the shared map has none.
TEST(Comments, IndexPerExecution) {
  const auto& f = File();
  pb::FileDescriptorProto other = f;
  // Both files keep equal names and paths and differ only in the comment text, as in " Shop
  // leading.\n" against "other: Shop leading.\n".
  for (auto& loc : *other.mutable_source_code_info()->mutable_location()) {
    if (loc.has_leading_comments()) loc.set_leading_comments("other:" + loc.leading_comments());
  }
  CommentIndex mine(f), theirs(other);
  const tmpl::FuncMap scopedMine = ScopedFuncs({&mine, nullptr});
  const tmpl::FuncMap scopedTheirs = ScopedFuncs({&theirs, nullptr});
  // Services a and b have the same name and position, so an index that fills one slot and leaves
  // the other empty must tell messages apart by object.
  const std::string text = "[{{leadingComment .a}}|{{leadingComment .b}}]";
  Value data = Data({{"a", protoval::Wrap(f.service(0))}, {"b", protoval::Wrap(other.service(0))}});
  Check({text, "[ Shop leading.\n|]"}, data, "mine", &scopedMine);
  Check({text, "[|other: Shop leading.\n]"}, data, "theirs", &scopedTheirs);
  // Without a scoped map the template still parses, because the shared map also defines
  // leadingComment, which then answers with empty text.
  Check({text, "[|]"}, data, "shared map");
}

}  // namespace
}  // namespace quarn::helpers::testing
