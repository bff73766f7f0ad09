// The run's decoder, which keeps only the names of files it does not need,
// against the plain decoder: the same inputs accepted, the same errors, and
// the needed files whole.
#include <gtest/gtest.h>

#include <random>

#include "driver/run.h"
#include "fake_renderer.h"
#include "google/api/annotations.pb.h"

namespace {

using quarn::driver::CodeGeneratorRequest;
using quarn::driver::DecodeRequest;
using quarn::driver::FileDescriptorProto;
using quarn::driver::RunFileNeed;
using quarn::driver::testing::MakeRequest;

CodeGeneratorRequest Rich(const std::string& parameter) {
  CodeGeneratorRequest req =
      MakeRequest({"dep.proto:", "a.proto:S", "plain.proto:", "b.proto:T,U"}, {"a.proto", "plain.proto", "b.proto"},
                  parameter);
  for (FileDescriptorProto& f : *req.mutable_proto_file()) {
    f.set_package("pkg.v1");
    auto* m = f.add_message_type();
    m->set_name("M");
    auto* field = m->add_field();
    field->set_name("id");
    field->set_number(1);
    field->set_type(google::protobuf::FieldDescriptorProto::TYPE_STRING);
    auto* loc = f.mutable_source_code_info()->add_location();
    loc->add_path(4);
    loc->add_span(1);
    loc->set_leading_comments(" c\n");
    for (auto& s : *f.mutable_service()) {
      auto* method = s.add_method();
      method->set_name("Get");
      method->mutable_options()->MutableExtension(google::api::http)->set_get("/v1/{id}");
    }
  }
  req.mutable_compiler_version()->set_major(3);
  return req;
}

// Both decoders on `bytes`: equal outcome; on success the lazy one holds the
// needed files whole and the others by name only.
void ExpectSameDecoding(const std::string& bytes, const std::string& ctx) {
  CodeGeneratorRequest full, lazy;
  auto fullErr = DecodeRequest(bytes, full);
  auto lazyErr = DecodeRequest(bytes, lazy, RunFileNeed());
  ASSERT_EQ(fullErr.has_value(), lazyErr.has_value()) << ctx << ": " << fullErr.value_or("ok") << " / "
                                                      << lazyErr.value_or("ok");
  if (fullErr) {
    EXPECT_EQ(*fullErr, *lazyErr) << ctx;
    return;
  }
  EXPECT_EQ(full.parameter(), lazy.parameter()) << ctx;
  ASSERT_EQ(full.file_to_generate_size(), lazy.file_to_generate_size()) << ctx;
  ASSERT_EQ(full.proto_file_size(), lazy.proto_file_size()) << ctx;
  auto need = RunFileNeed();
  for (int i = 0; i < full.proto_file_size(); i++) {
    const FileDescriptorProto& f = full.proto_file(i);
    const FileDescriptorProto& l = lazy.proto_file(i);
    EXPECT_EQ(f.name(), l.name()) << ctx;
    if (need(full, f)) {
      EXPECT_EQ(f.SerializeAsString(), l.SerializeAsString()) << ctx << " file " << i;
    } else {
      EXPECT_EQ(l.service_size(), 0) << ctx;
      EXPECT_EQ(l.message_type_size(), 0) << ctx;
    }
  }
}

TEST(LazyDecode, KeepsNeededFilesByMode) {
  struct Case {
    const char* parameter;
    std::vector<std::string> whole;  // files kept whole
  };
  const Case cases[] = {
      {"", {"a.proto", "b.proto"}},
      {"all=true", {"a.proto", "plain.proto", "b.proto"}},
      {"file-mode=true", {"a.proto", "b.proto"}},
      {"single-package-mode=true", {"dep.proto", "a.proto", "plain.proto", "b.proto"}},
  };
  for (const Case& c : cases) {
    CodeGeneratorRequest lazy;
    ASSERT_FALSE(DecodeRequest(Rich(c.parameter).SerializeAsString(), lazy, RunFileNeed()).has_value());
    std::vector<std::string> whole;
    for (const auto& f : lazy.proto_file()) {
      if (f.message_type_size() > 0) whole.push_back(f.name());
    }
    EXPECT_EQ(whole, c.whole) << c.parameter;
    ExpectSameDecoding(Rich(c.parameter).SerializeAsString(), c.parameter);
  }
}

TEST(LazyDecode, SameVerdictAsThePlainDecoder) {
  std::string bytes = Rich("").SerializeAsString();
  // Fields out of the usual order, and unknown top-level fields, including a group.
  std::string reordered = Rich("x=1").SerializeAsString();
  reordered = reordered.substr(reordered.size() / 2) + reordered.substr(0, reordered.size() / 2);
  const std::string cases[] = {
      "",
      bytes,
      bytes + std::string("\x0a\x01z", 3),
      std::string("\xa3\x06\x08\x01\xa4\x06", 6) + bytes,  // unknown group 100
      std::string("\xa4\x06", 2) + bytes,                  // end of a group never started
      std::string("\x7a\x02\x0a", 3),                      // proto_file cut short
      std::string("\x7a\x00", 2),                          // an empty proto_file entry
      std::string("\x7a\x02\x0c\x00", 4),                  // end-group tag inside an entry
      std::string("\x7a\x03\x0a\x01\xff", 5),              // a name that is not UTF-8 (proto2: kept)
      reordered,
  };
  for (size_t i = 0; i < std::size(cases); i++) ExpectSameDecoding(cases[i], "case " + std::to_string(i));
}

std::string Varint(size_t n) {
  std::string out;
  while (n >= 0x80) {
    out += static_cast<char>((n & 0x7f) | 0x80);
    n >>= 7;
  }
  return out + static_cast<char>(n);
}

// Messages nested `depth` levels inside a proto_file entry: both decoders
// stop at the same depth.
TEST(LazyDecode, SameNestingLimit) {
  for (int depth = 90; depth <= 102; depth++) {
    std::string inner;
    for (int i = 0; i < depth; i++) inner = "\x1a" + Varint(inner.size()) + inner;  // nested_type
    std::string file = std::string("\x0a\x01" "a", 3) + "\x22" + Varint(inner.size()) + inner;
    std::string req = std::string("\x0a\x01" "a", 3) + "\x7a" + Varint(file.size()) + file;
    ExpectSameDecoding(req, "depth " + std::to_string(depth));
  }
}

TEST(LazyDecode, TruncationsAndMutations) {
  std::string bytes = Rich("").SerializeAsString();
  for (size_t n = 0; n <= bytes.size(); n++) ExpectSameDecoding(bytes.substr(0, n), "prefix " + std::to_string(n));
  std::mt19937 rng(7);
  for (int round = 0; round < 3000; round++) {
    std::string m = bytes;
    int flips = 1 + static_cast<int>(rng() % 3);
    for (int k = 0; k < flips; k++) m[rng() % m.size()] = static_cast<char>(rng());
    ExpectSameDecoding(m, "mutation " + std::to_string(round));
    if (HasFatalFailure()) return;
  }
}

TEST(LazyDecode, RequiredFieldsInSkippedFiles) {
  CodeGeneratorRequest req = MakeRequest({"dep.proto:", "a.proto:"}, {"a.proto"});
  req.mutable_proto_file(0)->mutable_options()->add_uninterpreted_option()->add_name()->set_name_part("x");
  ExpectSameDecoding(req.SerializePartialAsString(), "required field in an import");
}

}  // namespace
