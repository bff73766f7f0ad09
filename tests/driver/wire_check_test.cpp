// The wire checker against protobuf itself: whatever it accepts, protobuf
// accepts (with the depth an entry has in a request, required fields
// included), it accepts what protoc writes, and what it reads of an entry is
// what protobuf reads.
#include "driver/wire_check.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "entry_corpus.h"
#include "google/api/annotations.pb.h"
#include "wire_oracle.h"

namespace {

using quarn::driver::CheckFileEntry;
using quarn::driver::EntryFacts;
using quarn::fuzz::FileDescriptorProto;
using quarn::fuzz::ProtobufAccepts;

constexpr int kDepthLimit = 99;  // what an entry has left inside a request

struct Tally {
  int checked = 0, accepted = 0, protobufAccepted = 0;
};

// The checker's verdict on `bytes`, held against protobuf's (accepted: so
// does protobuf, and reads the same); with `expectAccepted`, the entry must
// take the fast path.
void ExpectSound(const std::string& bytes, const std::string& ctx, Tally& tally, bool expectAccepted = false) {
  quarn::fuzz::WireVerdict v = quarn::fuzz::CheckAgainstProtobuf(bytes);
  tally.checked++;
  tally.accepted += v.checked;
  tally.protobufAccepted += v.protobuf;
  if (expectAccepted) {
    EXPECT_TRUE(v.checked) << ctx << ": not accepted";
  }
  ASSERT_EQ(v.fault, "") << ctx;
}

// Whether an option extension is set anywhere in `m`.
bool SetsExtensions(const google::protobuf::Message& m) {
  std::vector<const google::protobuf::FieldDescriptor*> set;
  const google::protobuf::Reflection* r = m.GetReflection();
  r->ListFields(m, &set);
  for (const auto* field : set) {
    if (field->is_extension()) return true;
    if (field->cpp_type() != google::protobuf::FieldDescriptor::CPPTYPE_MESSAGE) continue;
    if (field->is_repeated()) {
      for (int k = 0; k < r->FieldSize(m, field); k++)
        if (SetsExtensions(r->GetRepeatedMessage(m, field, k))) return true;
    } else if (SetsExtensions(r->GetMessage(m, field))) {
      return true;
    }
  }
  return false;
}

std::vector<FileDescriptorProto> Corpus() {
  std::vector<FileDescriptorProto> corpus = quarn::driver::testing::RealFiles(QUARN_SOURCE_DIR);
  std::mt19937 rng(11);
  for (int i = 0; i < 60; i++) corpus.push_back(quarn::driver::testing::RandomFile(rng));
  return corpus;
}

// protoc's encoding of real files (descriptor.proto, the option protos,
// every fixture) and files with every descriptor field filled: accepted,
// read as protobuf reads them. Registered option extensions are protobuf's
// to judge.
TEST(WireCheck, AcceptsWhatProtobufWrites) {
  google::protobuf::LogSilencer quiet;  // strings that are not UTF-8
  Tally tally;
  int real = 0;
  for (const FileDescriptorProto& f : quarn::driver::testing::RealFiles(QUARN_SOURCE_DIR)) {
    real++;
    std::string bytes = f.SerializeAsString();
    FileDescriptorProto decoded;
    ASSERT_TRUE(ProtobufAccepts(bytes, decoded)) << f.name();
    // badext.proto gives its own option google.api.http's number, with
    // another type: protobuf's to judge.
    ExpectSound(bytes, f.name(), tally, !SetsExtensions(decoded) && f.name() != "spm/fail/badext.proto");
  }
  EXPECT_GT(real, 30);
  std::mt19937 rng(5);
  for (int i = 0; i < 300; i++) {
    FileDescriptorProto f = quarn::driver::testing::RandomFile(rng);
    // Without option extensions and with every required field, the entry
    // takes the fast path.
    std::string bytes = f.SerializePartialAsString();
    ExpectSound(bytes, "random " + std::to_string(i), tally, !SetsExtensions(f) && f.IsInitialized());
    if (HasFatalFailure()) return;
  }
}

// Mutations at every depth: whatever the checker accepts, protobuf accepts,
// and reads the same.
TEST(WireCheck, AcceptsNothingProtobufRejects) {
  google::protobuf::LogSilencer quiet;
  std::vector<FileDescriptorProto> corpus = Corpus();
  std::mt19937 rng(3);
  Tally tally;
  for (int round = 0; round < 40000; round++) {
    const FileDescriptorProto& f = corpus[rng() % corpus.size()];
    std::string bytes = quarn::driver::testing::MutateEntry(f, rng);
    if (rng() % 3 == 0)
      bytes = quarn::driver::testing::MutateEntry(
          [&] {
            FileDescriptorProto again;
            google::protobuf::LogSilencer quiet;
            again.ParsePartialFromString(bytes);
            return again;
          }(),
          rng);
    ExpectSound(bytes, "mutation " + std::to_string(round), tally);
    if (HasFatalFailure()) return;
  }
  // The mutations reach both sides of the line.
  EXPECT_GT(tally.accepted, tally.checked / 10);
  EXPECT_GT(tally.checked - tally.protobufAccepted, tally.checked / 5);
}

std::string Varint(uint64_t n) {
  std::string out;
  while (n >= 0x80) {
    out += static_cast<char>((n & 0x7f) | 0x80);
    n >>= 7;
  }
  return out + static_cast<char>(n);
}

std::string Field(uint32_t number, const std::string& payload) {
  return Varint(uint64_t{number} << 3 | 2) + Varint(payload.size()) + payload;
}

// Edge cases one by one: the checker's answer, which must agree with
// protobuf's whenever it accepts.
TEST(WireCheck, EdgeCases) {
  google::protobuf::LogSilencer quiet;
  std::string name = Field(1, "a.proto");
  auto message = [](const std::string& body) { return Field(4, body); };  // message_type
  auto nested = [](int depth) {
    std::string inner;
    for (int i = 0; i < depth; i++) inner = Field(3, inner);  // nested_type
    return Field(4, inner);
  };
  auto location = [](const std::string& body) { return Field(9, Field(1, body)); };  // source_code_info.location
  auto namePart = [](const std::string& body) {
    return Field(8, Field(999, Field(2, body)));  // options.uninterpreted_option.name
  };
  std::string http;  // MethodOptions carrying google.api.http
  {
    google::protobuf::MethodOptions options;
    options.MutableExtension(google::api::http)->set_get("/v1/{id}");
    http = options.SerializeAsString();
  }
  std::string badHttp = Varint(uint64_t{72295728} << 3 | 2) + Varint(3) + Field(2, "\xff");  // get: not UTF-8
  auto method = [](const std::string& options) { return Field(6, Field(2, Field(4, options))); };
  struct Case {
    const char* what;
    std::string bytes;
    bool accepted;  // the checker's answer
  };
  const Case cases[] = {
      {"empty", "", true},
      {"name", name, true},
      {"name twice, the last kept", name + Field(1, "b.proto"), true},
      {"name not UTF-8 (proto2: kept)", Field(1, "\xff\xfe"), true},
      {"name as a varint: an unknown field", Varint(1 << 3) + Varint(5), true},
      {"zero tag", name + std::string(1, '\0'), false},
      {"field number 0", std::string("\x02\x00", 2), false},
      {"wire type 6", "\x0e", false},
      {"wire type 7", "\x0f", false},
      {"end group without start", "\x0c", false},
      {"unknown group", "\xa3\x06\x08\x01\xa4\x06", false},
      {"tag longer than needed", std::string("\x8a\x00\x01z", 4), false},
      {"length longer than needed", std::string("\x0a\x81\x00z", 4), false},
      {"length past the end", std::string("\x0a\x05z", 3), false},
      {"varint of ten bytes", Varint(uint64_t{3} << 3) + std::string(9, '\x80') + '\x01', true},
      {"varint of ten bytes above 2^64", Varint(uint64_t{3} << 3) + std::string(9, '\x80') + '\x02', false},
      {"varint of eleven bytes", Varint(uint64_t{3} << 3) + std::string(10, '\x80') + '\x01', false},
      {"varint cut", Varint(uint64_t{3} << 3) + "\x80", false},
      {"fixed64 cut", Varint(uint64_t{3} << 3 | 1) + "1234567", false},
      {"fixed32 whole", Varint(uint64_t{3} << 3 | 5) + "1234", true},
      {"public_dependency packed", Field(3, "x") + Field(10, Varint(0) + Varint(1)), true},
      {"public_dependency packed, cut in a varint", Field(10, "\x01\x80"), false},
      {"public_dependency negative", Varint(10 << 3) + Varint(~uint64_t{0}), true},
      {"path packed and not", location(Field(1, "\x04\x00") + Varint(1 << 3) + Varint(7)), true},
      {"span packed, cut", location(Field(2, "\x04\x80")), false},
      {"enum value out of range (kept as unknown)", message(Field(2, Varint(4 << 3) + Varint(77))), true},
      {"proto3_optional ten bytes, value 2^63", message(Field(2, Varint(17 << 3) + std::string(9, '\x80') + '\x01')),
       true},
      {"nested 98 deep", nested(98), true},
      {"nested 99 deep", nested(99), false},
      {"nested 100 deep", nested(100), false},
      {"name part whole", namePart(Field(1, "x") + Varint(2 << 3) + Varint(0)), true},
      {"name part without is_extension", namePart(Field(1, "x")), false},
      {"name part without name_part", namePart(Varint(2 << 3) + Varint(1)), false},
      {"name part with is_extension as bytes", namePart(Field(1, "x") + Field(2, "")), false},
      {"extension of MethodOptions", method(http), false},
      {"extension of MethodOptions, not UTF-8", method(badHttp), false},
      {"field 999 of FileOptions not a message", Field(8, Varint(999 << 3) + Varint(1)), true},
      {"extension of FieldOptions unknown to this binary", message(Field(2, Field(8, Varint(50005 << 3) + Varint(7)))),
       true},
      {"extension of FieldOptions unknown, a group",
       message(Field(2, Field(8, Varint(50005 << 3 | 3) + Varint(50005 << 3 | 4)))), false},
      {"extension of FieldOptions: field_behavior", message(Field(2, Field(8, Varint(1052 << 3) + Varint(2)))), false},
      {"message_type holding garbage", message("\xff"), false},
      {"message_type as a varint: unknown", Varint(4 << 3) + Varint(1), true},
      {"service counted", Field(6, Field(1, "S")) + Field(6, ""), true},
  };
  Tally tally;
  for (const Case& c : cases) {
    EntryFacts facts;
    EXPECT_EQ(CheckFileEntry(c.bytes, kDepthLimit, facts), c.accepted) << c.what;
    ExpectSound(c.bytes, c.what, tally);
  }
  // Nesting at the limit: 98 nested_type levels under message_type is 99
  // messages below the file, which protobuf still accepts.
  FileDescriptorProto parsed;
  EXPECT_TRUE(ProtobufAccepts(nested(98), parsed));
  EXPECT_FALSE(ProtobufAccepts(nested(99), parsed));
}

std::string Tag(uint32_t number, uint32_t wireType) { return Varint(uint64_t{number} << 3 | wireType); }

std::string Bytes(std::initializer_list<std::pair<int, char>> runs) {  // (count, byte) pairs
  std::string out;
  for (const auto& [count, byte] : runs) out.append(static_cast<size_t>(count), byte);
  return out;
}

// protobuf's verdict with `limit` levels of nested messages allowed below
// the file.
bool ProtobufAcceptsAt(const std::string& bytes, int limit) {
  namespace io = google::protobuf::io;
  google::protobuf::LogSilencer quiet;
  io::CodedInputStream in(reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<int>(bytes.size()));
  in.SetRecursionLimit(limit);
  FileDescriptorProto into;
  return into.MergePartialFromCodedStream(&in) && in.ConsumedEntireMessage() && into.IsInitialized();
}

// The walk's own paths: varints and lengths of any size after a one-byte
// tag, packed runs judged without reading each varint, locations read in a
// loop of their own (anything unusual in one walked again field by field),
// and nested messages on the walk's own stack, which hands over to a call
// past 64 open messages.
TEST(WireCheck, FastPaths) {
  google::protobuf::LogSilencer quiet;
  auto message = [](const std::string& body) { return Field(4, body); };                // message_type
  auto field = [&](const std::string& body) { return message(Field(2, body)); };        // its field
  auto sourceInfo = [](const std::string& body) { return Field(9, body); };             // source_code_info
  auto location = [&](const std::string& body) { return sourceInfo(Field(1, body)); };  // its location
  auto path = [&](const std::string& run) { return location(Field(1, run)); };          // a packed path
  auto nested = [](int depth, const std::string& innermost) {
    std::string inner = innermost;
    for (int i = 0; i < depth; i++) inner = Field(3, Field(1, "M") + inner);  // nested_type
    return Field(4, inner);
  };
  const std::string optional = Field(2, Tag(17, 0) + Varint(1));               // a proto3 optional field
  const std::string namePart = Field(7, Field(999, Field(2, Field(1, "x"))));  // options.uninterpreted_option.name
  const std::string namePartWhole = Field(7, Field(999, Field(2, Field(1, "x") + Tag(2, 0) + Varint(1))));
  struct Case {
    const char* what;
    std::string bytes;
    bool accepted;  // the checker's answer
  };
  const Case cases[] = {
      // A varint after a one-byte tag.
      {"number of two bytes", field(Tag(3, 0) + Varint(300)), true},
      {"number of five bytes", field(Tag(3, 0) + Varint(536870911)), true},
      {"label of ten bytes, 2^63", field(Tag(4, 0) + Bytes({{9, '\x80'}, {1, '\x01'}})), true},
      {"label of ten bytes above 2^64-1", field(Tag(4, 0) + Bytes({{9, '\x80'}, {1, '\x02'}})), false},
      {"label of eleven bytes", field(Tag(4, 0) + Bytes({{10, '\x80'}, {1, '\x01'}})), false},
      {"varint cut at the message's end, whole in the entry", message(Field(2, Tag(3, 0) + "\x80") + Field(1, "M")),
       false},
      {"varint cut at the entry's end", Tag(3, 0) + "\x80", false},
      // A length after a one-byte tag.
      {"name of 300 bytes", message(Field(1, std::string(300, 'm'))), true},
      {"length of two bytes, longer than needed", message(std::string("\x0a\x85\x00", 3) + "abcde"), false},
      {"length past the message's end, inside the entry",
       message(Field(2,
                     "\x0a\x05"
                     "ab")) +
           Field(1, "a.proto"),
       false},
      {"length of five bytes above 2^32", message("\x0a\xff\xff\xff\xff\x1f"), false},
      {"length cut", message("\x0a\x80"), false},
      // Packed runs.
      {"empty run", path(""), true},
      {"run of one varint", path("\x04"), true},
      {"run of nine bytes, one varint", path(Bytes({{8, '\x80'}, {1, '\x01'}})), true},
      {"run of ten bytes, one varint of 2^63", path(Bytes({{9, '\x80'}, {1, '\x01'}})), true},
      {"run of ten bytes, one varint above 2^64-1", path(Bytes({{9, '\x80'}, {1, '\x02'}})), false},
      {"run of eleven bytes, one varint", path(Bytes({{10, '\x80'}, {1, '\x01'}})), false},
      {"run of nine bytes cut inside a varint", path(Bytes({{8, '\x01'}, {1, '\x80'}})), false},
      {"long run of small values", path(std::string(40, '\x05')), true},
      {"long run cut inside a varint", path(Bytes({{15, '\x01'}, {1, '\x80'}})), false},
      {"long run, ten-byte varint across two words, 2^63",
       path(Bytes({{4, '\x01'}, {9, '\x80'}, {1, '\x01'}, {3, '\x02'}})), true},
      {"long run, ten-byte varint across two words, above 2^64-1",
       path(Bytes({{4, '\x01'}, {9, '\x80'}, {1, '\x02'}, {3, '\x02'}})), false},
      {"long run, nine-byte varint across two words", path(Bytes({{5, '\x01'}, {8, '\x80'}, {3, '\x01'}})), true},
      {"long run, a word of continuation bytes", path(Bytes({{8, '\x80'}, {8, '\x01'}})), true},
      {"long run, eleven-byte varint", path(Bytes({{10, '\x80'}, {6, '\x01'}})), false},
      {"long run, ten-byte varint ending past the words, 2^63", path(Bytes({{12, '\x01'}, {9, '\x80'}, {1, '\x01'}})),
       true},
      {"long run, ten-byte varint ending past the words, above 2^64-1",
       path(Bytes({{12, '\x01'}, {9, '\x80'}, {1, '\x03'}})), false},
      {"span, long run", location(Field(2, std::string(20, '\x7f'))), true},
      {"weak_dependency packed", Field(11, "\x00\x01"), true},
      {"weak_dependency packed, cut", Field(11, "\x80"), false},
      // Locations.
      {"location with leading comments of 200 bytes", location(Field(1, "\x04") + Field(3, std::string(200, 'c'))),
       true},
      {"location with detached comments", location(Field(6, "a") + Field(6, "b")), true},
      {"location with trailing comments", location(Field(4, "t")), true},
      {"location with an unknown varint", location(Field(1, "\x04") + Tag(7, 0) + Varint(5)), true},
      {"location with an unknown fixed32", location(Tag(7, 5) + "1234"), true},
      {"location with an unknown varint, then garbage", location(Tag(7, 0) + Varint(1) + "\xff"), false},
      {"location with a group", location(Tag(7, 3) + Tag(7, 4)), false},
      {"location with a cut comment",
       location("\x1a\x05"
                "ab"),
       false},
      {"location with a tag of two bytes", location(Tag(20, 2) + Varint(0)), true},
      {"location with field number 0", location(std::string("\x02\x00", 2)), false},
      {"location past the end of the source info", sourceInfo(std::string("\x0a\x05\x0a\x00", 4)) + Field(1, "a"),
       false},
      {"source info with another field", sourceInfo(Field(2, "x") + Field(1, "")), true},
      {"source info with location as a varint", sourceInfo(Tag(1, 0) + Varint(3)), true},
      {"source info with a location of garbage", sourceInfo(Field(1, "\xff")), false},
      {"source info twice", location(Field(1, "\x04")) + location(Field(2, "\x01\x02\x03")), true},
      // Nesting, around the walk's own stack.
      {"nested 62 deep", nested(62, ""), true},
      {"nested 63 deep", nested(63, ""), true},
      {"nested 64 deep", nested(64, ""), true},
      {"nested 65 deep", nested(65, ""), true},
      {"proto3 optional before the field's options", field(Tag(17, 0) + Varint(1) + Field(8, "")), true},
      {"proto3 optional cleared after the field's options",
       field(Tag(17, 0) + Varint(1) + Field(8, "") + Tag(17, 0) + Varint(0)), true},
      {"proto3 optional 70 deep", nested(70, optional), true},
      {"proto3 optional 70 deep, then a plain field", nested(70, optional + Field(2, Field(1, "f"))), true},
      {"name part without is_extension 70 deep", nested(70, namePart), false},
      {"name part whole 70 deep", nested(70, namePartWhole), true},
      {"name part whole 30 deep", nested(30, namePartWhole), true},
      {"garbage 66 deep", nested(66, "\xff"), false},
      {"services counted beside messages", nested(3, "") + Field(6, Field(1, "S")) + Field(6, ""), true},
  };
  Tally tally;
  for (const Case& c : cases) {
    EntryFacts facts;
    EXPECT_EQ(CheckFileEntry(c.bytes, kDepthLimit, facts), c.accepted) << c.what;
    ExpectSound(c.bytes, c.what, tally);
  }
  // The depth limit, counted as protobuf counts it, on each path that
  // enters a message: a location is two levels below the file.
  const struct {
    const char* what;
    std::string bytes;
  } deep[] = {
      {"location", path("\x04")},
      {"location walked field by field", location(Tag(7, 0) + Varint(5))},
      {"nested 3 deep", nested(3, "")},
      {"options of a field", field(Field(8, Tag(1, 0) + Varint(1)))},
      {"name part", nested(1, namePartWhole)},
      {"service", Field(6, Field(2, Field(4, "")))},
  };
  for (const auto& d : deep) {
    for (int limit = 0; limit <= 6; limit++) {
      EntryFacts facts;
      EXPECT_EQ(CheckFileEntry(d.bytes, limit, facts), ProtobufAcceptsAt(d.bytes, limit)) << d.what << " at " << limit;
    }
  }
}

}  // namespace
