// The one-line text form of messages.
#include <google/protobuf/descriptor.pb.h>
#include <gtest/gtest.h>

#include "fixture.h"
#include "protoval/protoval.h"

namespace quarn::protoval {
namespace {

using google::protobuf::FileDescriptorProto;

// Each input is parsed from text format and printed again, so the right-hand strings fix the
// normal form: a colon after every field name, even before a brace, one space between fields and
// none just inside braces. A field that was set to false explicitly is still printed, because
// these fields track presence.
TEST(CompactText, DescriptorRecords) {
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      {"", ""},
      {R"(name: "a.proto" package: "p")", R"(name:"a.proto" package:"p")"},
      {R"(dependency: "x.proto" dependency: "y.proto")", R"(dependency:"x.proto" dependency:"y.proto")"},
      {R"(name: "a" options { go_package: "g" java_multiple_files: false })",
       R"(name:"a" options:{java_multiple_files:false go_package:"g"})"},
      {R"(message_type { name: "M" field { name: "f" number: 1 label: LABEL_REPEATED type: TYPE_INT64 } })",
       R"(message_type:{name:"M" field:{name:"f" number:1 label:LABEL_REPEATED type:TYPE_INT64}})"},
      {R"(service { name: "S" method { name: "M" client_streaming: false } } syntax: "proto3")",
       R"(service:{name:"S" method:{name:"M" client_streaming:false}} syntax:"proto3")"},
      {R"(name: "q\"b\\s\n\t\001\177é")", R"(name:"q\"b\\s\n\t\x01\x7fé")"},
      {R"(name: "\302\200\377")", R"(name:"\u0080\xff")"},
      // Declaration order, not number order: json_name (10) comes before options (8).
      {R"(message_type { field { options { packed: true } json_name: "j" } })",
       R"(message_type:{field:{json_name:"j" options:{packed:true}}})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CompactText(fixture::ParseText<FileDescriptorProto>(c.in)), c.want) << c.in;
  }
}

TEST(CompactText, ScalarsMapsUnknownsOfDynamicMessages) {
  fixture::Pool pool;
  // The map_entry option on MEntry is what turns the repeated field m into a map. The map case
  // depends on it, since its entries are expected in key order and not as written.
  ASSERT_NE(pool.Add(R"(
    name:"t.proto" package:"t" syntax:"proto3"
    message_type:{name:"T"
      field:{name:"d" number:1 type:TYPE_DOUBLE label:LABEL_OPTIONAL}
      field:{name:"f" number:2 type:TYPE_FLOAT label:LABEL_OPTIONAL}
      field:{name:"b" number:3 type:TYPE_BYTES label:LABEL_OPTIONAL}
      field:{name:"m" number:4 type:TYPE_MESSAGE type_name:".t.T.MEntry" label:LABEL_REPEATED}
      field:{name:"u" number:5 type:TYPE_UINT64 label:LABEL_OPTIONAL}
      field:{name:"e" number:6 type:TYPE_ENUM type_name:".t.E" label:LABEL_OPTIONAL}
      nested_type:{name:"MEntry" options:{map_entry:true}
        field:{name:"key" number:1 type:TYPE_INT32 label:LABEL_OPTIONAL}
        field:{name:"value" number:2 type:TYPE_STRING label:LABEL_OPTIONAL}}
    }
    enum_type:{name:"E" value:{name:"E_ZERO" number:0} value:{name:"E_ONE" number:1}})"),
            nullptr);
  struct Case {
    const char* in;
    // Map keys sort as numbers: -1, 2, 10, where sorting as text would put 10 before 2. The float
    // 0.1 must not show the digits it gains when widened to double. The value 7 has no name in E,
    // so it prints as a number.
    const char* want;
  } cases[] = {
      {"d: 1e6", "d:1e+06"},
      {"d: 100000", "d:100000"},
      {"d: 0.0001", "d:0.0001"},
      {"d: 0.00001", "d:1e-05"},
      {"d: -1.5", "d:-1.5"},
      {"d: inf", "d:inf"},
      {"d: nan", "d:nan"},
      {"f: 0.1", "f:0.1"},
      {"b: \"\\000a\"", "b:\"\\x00a\""},
      {"m { key: 10 value: \"x\" } m { key: 2 value: \"y\" } m { key: -1 value: \"z\" }",
       R"(m:{key:-1 value:"z"} m:{key:2 value:"y"} m:{key:10 value:"x"})"},
      {"u: 18446744073709551615", "u:18446744073709551615"},
      {"e: E_ONE", "e:E_ONE"},
      {"e: 7", "e:7"},
  };
  for (const auto& c : cases) {
    auto m = pool.Parse("t.T", c.in);
    ASSERT_NE(m, nullptr) << c.in;
    EXPECT_EQ(CompactText(*m), c.want) << c.in;
  }
  // Unknown fields come last, in the order they were read.
  auto m = pool.Parse("t.T", "d: 2");
  ASSERT_NE(m, nullptr);
  // The bytes 98 06 are the tag 792, which is 99 * 8 + 0: field 99, a varint, here 5. Then 92 06
  // is 786, or 98 * 8 + 2: field 98, length-delimited, with the one byte x.
  ASSERT_TRUE(m->MergeFromString(std::string("\x98\x06\x05\x92\x06\x01x", 7)));
  EXPECT_EQ(CompactText(*m), R"(d:2 99:5 98:"x")");
}

}  // namespace
}  // namespace quarn::protoval
