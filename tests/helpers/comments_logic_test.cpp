/*
 * Checks the index that links nodes of a protobuf file descriptor to their comments in the source
 * info. Most tests load one descriptor set written by protoc, build a CommentIndex over its last
 * file and look nodes up by pointer. A lookup therefore works only with nodes of the very object
 * that was indexed, not with equal copies. The remaining tests build small inputs by hand for
 * duplicate paths and for extending a path.
 */
#include "helpers/comments.h"

#include <google/protobuf/descriptor.pb.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace quarn::helpers {
namespace {

namespace pb = google::protobuf;

// The descriptor set that protoc wrote for testdata/comments.proto with
// source info; the last file is comments.proto itself.
const pb::FileDescriptorProto& CommentsFile() {
  // Loaded on the first call and never freed, so each test gets the same object and node addresses
  // stay valid for the whole run.
  static pb::FileDescriptorSet* set = [] {
    auto* s = new pb::FileDescriptorSet;
    std::ifstream in(QUARN_COMMENTS_DESC, std::ios::binary);
    std::stringstream buf;
    buf << in.rdbuf();
    // EXPECT_TRUE is needed because ASSERT_TRUE returns without a value, which does not compile in
    // a lambda that returns a pointer.
    EXPECT_TRUE(s->ParseFromString(buf.str()));
    return s;
  }();
  return set->file(set->file_size() - 1);
}

std::string Leading(const CommentIndex& index, const pb::Message& m) {
  const Location* l = index.Find(&m);
  return l ? l->leading_comments() : "<none>";
}

TEST(PathMap, FindsEveryVisitedKind) {
  const auto& f = CommentsFile();
  CommentIndex index(f);
  const auto& order = f.message_type(0);
  const auto& line = order.nested_type(0);
  // An enum two messages below Order, at path {4, 0, 3, 0, 3, 0, 4, 0}, which tests that the walk
  // recurses.
  const auto& kind = line.nested_type(0).enum_type(0);
  struct Case {
    const pb::Message* node;
    std::string leading;
    std::string trailing;
  };
  const Case cases[] = {
      {&order, " Order leading.\n", ""},
      {&order.field(0), "", " id trailing\n"},
      {&line, " Line leading.\n", ""},
      {&line.nested_type(0), " Level leading.\n", ""},
      {&kind.value(0), " First kind.\n", ""},
      {&kind.value(1), "", " b trailing\n"},
      {&line.field(0), " Choice a.\n", ""},
      {&order.enum_type(0), " Status leading.\n", ""},
      {&f.message_type(1), " Item leading.\n", ""},
      {&f.enum_type(0), " Color leading.\n", ""},
      {&f.enum_type(0).value(0), " Red leading.\n", ""},
      {&f.service(0), " Shop leading.\n", ""},
      {&f.service(0).method(0), " Get leading.\n", ""},
      {&f.service(0).method(1), "", " Put trailing\n"},
  };
  for (const auto& c : cases) {
    const Location* l = index.Find(c.node);
    // Fatal, since the next lines dereference the pointer.
    ASSERT_NE(l, nullptr) << c.leading;
    EXPECT_EQ(l->leading_comments(), c.leading);
    EXPECT_EQ(l->trailing_comments(), c.trailing);
  }
  ASSERT_NE(index.Find(&order), nullptr);
  const auto& detached = index.Find(&order)->leading_detached_comments();
  ASSERT_EQ(detached.size(), 2);
  EXPECT_EQ(detached[0], " Detached one.\n");
  EXPECT_EQ(detached[1], " Detached two.\n");
}

TEST(PathMap, NodesThatAreNeverKeys) {
  const auto& f = CommentsFile();
  CommentIndex index(f);
  // Oneofs, extensions and options are not walked; copies are other objects.
  pb::DescriptorProto copy = f.message_type(0);
  const pb::Message* cases[] = {
      &f.message_type(0).nested_type(0).oneof_decl(0), &f.extension(0), &f.options(), &copy, nullptr,
  };
  for (const auto* node : cases) EXPECT_EQ(index.Find(node), nullptr);
  // The file itself has the empty path, which protoc gives a location.
  EXPECT_NE(index.Find(&f), nullptr);
}

TEST(PathMap, RebuildAndFilesWithoutInfo) {
  const auto& f = CommentsFile();
  CommentIndex index(f);
  EXPECT_EQ(Leading(index, f.service(0)), " Shop leading.\n");
  pb::FileDescriptorProto bare = f;
  bare.clear_source_code_info();
  // The index now describes bare, whose nodes have no locations to find.
  index = CommentIndex(bare);
  EXPECT_EQ(index.Find(&bare.service(0)), nullptr);
  // The index was replaced: nodes of the earlier file are gone.
  EXPECT_EQ(index.Find(&f.service(0)), nullptr);
}

TEST(PathMap, FirstOfEqualPathsWins) {
  pb::FileDescriptorProto f;
  f.add_message_type()->set_name("M");
  auto* info = f.mutable_source_code_info();
  for (const char* text : {"first", "second"}) {
    auto* loc = info->add_location();
    // The path {4, 0} means field 4 of the file, message_type, at index 0.
    loc->add_path(4);
    loc->add_path(0);
    loc->set_leading_comments(text);
  }
  EXPECT_EQ(Leading(CommentIndex(f), f.message_type(0)), "first");
}

TEST(NewPath, CopiesTheBase) {
  Path base{4, 0};
  Path p = NewPath(base, 3, 2);
  // {3, 2} appends nested_type, index 2. The base must stay unchanged so that siblings can extend
  // it too.
  EXPECT_EQ(p, (Path{4, 0, 3, 2}));
  EXPECT_EQ(base, (Path{4, 0}));
}

}  // namespace
}  // namespace quarn::helpers
