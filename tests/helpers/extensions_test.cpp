// The option extension readers on options that protoc encoded for custom
// options unknown to the plug-in. Each reader decodes with its own type on
// every read; the registrations (and their warnings) are run-wide, so the
// cases run in table order.
#include <google/protobuf/descriptor.pb.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "helpers/helpers.h"
#include "protoval/protoval.h"
#include "render.h"

namespace quarn::helpers::testing {
namespace {

namespace pb = google::protobuf;
using value::Value;

const pb::FileDescriptorProto& OptionsFile() {
  static const pb::FileDescriptorSet* set = [] {
    auto* s = new pb::FileDescriptorSet;
    std::ifstream in(QUARN_OPTIONS_DESC, std::ios::binary);
    std::stringstream buf;
    buf << in.rdbuf();
    EXPECT_TRUE(s->ParseFromString(buf.str()));
    return s;
  }();
  return set->file(set->file_size() - 1);
}

Value OptionsData() {
  const auto& f = OptionsFile();
  const auto& m = f.message_type(0);
  return Data({
      {"file", protoval::Wrap(f)},
      {"msg", protoval::Wrap(m)},
      {"a", protoval::Wrap(m.field(0))},
      {"b", protoval::Wrap(m.field(1))},
      {"c", protoval::Wrap(m.field(2))},
      {"secure", protoval::Wrap(f.service(0).method(0))},
      {"plain", protoval::Wrap(f.service(0).method(1))},
      {"nullMsg", protoval::Null(pb::DescriptorProto::descriptor())},
  });
}

TEST(Extensions, ReadersInRunOrder) {
  const Case cases[] = {
      {"{{stringFieldExtension 50001 .a}}", "abc"},
      {"{{.a | stringFieldExtension 50001}}", "abc"},
      // A text option read as an integer: the wire type does not match.
      {"{{int64FieldExtension 50001 .a}}", "0"},
      {"{{boolFieldExtension 50002 .b}}", "false"},
      {"{{boolFieldExtension 50002 .c}}", "true"},
      {"{{int64FieldExtension 50003 .a}}", "3"},  // sint32 -2 in zigzag form
      // Whichever type read a number first, each reader decodes with its own.
      {"{{boolFieldExtension 50004 .a}}", "true"},
      {"{{int64FieldExtension 50004 .a}}", "-1"},
      {"{{int64FieldExtension 50005 .a}}", "7"},
      {"{{boolFieldExtension 50005 .a}} {{int64FieldExtension 50005 .a}}", "true 7"},
      {"{{boolMessageExtension 50011 .msg}} {{int64MessageExtension 50011 .msg}}", "true 1"},
      {"{{int64FieldExtension 50006 .a}}", "0"},  // fixed32: wire type mismatch
      {"{{int64MessageExtension 50010 .msg}}", "-5"},
      {"{{int64MessageExtension 50011 .msg}}", "1"},
      {"{{stringMessageExtension 50012 .msg}}", "n"},
      {"{{boolMessageExtension 50012 .msg}}", "false"},
      {"{{boolMethodOptionsExtension 50020 .secure}} {{boolMethodOptionsExtension 50020 .plain}}", "true false"},
      {"{{stringFileOptionsExtension 50030 .file}}", "team"},
      // Compiled-in, message-valued: no reader returns it.
      {"[{{stringMethodOptionsExtension 72295728 .secure}}]", "[]"},
      {"{{httpPath .secure}}", "/x"},
      {"{{int64FieldExtension 999 .a}} {{int64FieldExtension 0 .a}} {{int64FieldExtension -3 .a}}", "0 0 0"},
      {"[{{stringMessageExtension 50012 .nullMsg}}]", "[]"},
      {"{{stringFieldExtension 50001 .nothing}}", ""},
      {"{{stringFieldExtension \"x\" .a}}", "", "expected integer"},
      {"{{stringFieldExtension 4294967296 .a}}", "", "overflows int32"},
  };
  Value data = OptionsData();
  for (const auto& c : cases) Check(c, data, "extensions");
}

TEST(Extensions, LaterRegistrationsWarnOnce) {
  Value data = OptionsData();
  Render("{{boolFieldExtension 50100 .a}}", data);  // at least one earlier registration
  ::testing::internal::CaptureStderr();
  Rendered first = Render("{{boolFieldExtension 50101 .a}}", data);
  Rendered again = Render("{{boolFieldExtension 50101 .b}}", data);
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(first.out + again.out, "falsefalse");
  std::size_t at = err.find("WARNING: ");
  ASSERT_NE(at, std::string::npos) << err;
  EXPECT_EQ(err.find("WARNING: ", at + 1), std::string::npos) << err;
}

TEST(Extensions, ConcurrentReaders) {
  Value data = OptionsData();
  std::vector<std::thread> ts;
  for (int i = 0; i < 8; ++i)
    ts.emplace_back([&data] {
      for (int j = 0; j < 50; ++j) {
        Rendered r = Render("{{stringFieldExtension 50001 .a}}{{boolMethodOptionsExtension 50020 .secure}}", data);
        EXPECT_EQ(r.out, "abctrue");
      }
    });
  for (auto& t : ts) t.join();
}

// The functions that need every generated file registered before a run
// renders: each option reader and openapiOption, taken from the map's own
// registrations; any other function of the map, the catalogue's included,
// needs none.
TEST(Extensions, ReadersReachGeneratedFiles) {
  int reaching = 0;
  for (const auto& [name, fn] : ProtoHelpersFuncMap()) {
    const bool reader = name.size() > 9 && name.compare(name.size() - 9, 9, "Extension") == 0;
    EXPECT_EQ(ReachesGeneratedFiles(name), reader || name == "openapiOption") << name;
    reaching += ReachesGeneratedFiles(name);
  }
  EXPECT_EQ(reaching, 10);
  EXPECT_FALSE(ReachesGeneratedFiles("noSuchFunction"));
}

}  // namespace
}  // namespace quarn::helpers::testing
