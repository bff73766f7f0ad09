// The run's decoder, which keeps only the names of files it does not need,
// against the plain decoder: the same inputs accepted, the same errors, and
// the needed files whole.
#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "base/pool.h"
#include "driver/run.h"
#include "entry_corpus.h"
#include "fake_renderer.h"
#include "google/api/annotations.pb.h"

namespace {

using quarn::driver::CodeGeneratorRequest;
using quarn::driver::DecodeRequest;
using quarn::driver::FileDescriptorProto;
using quarn::driver::RunFileNeed;
using quarn::driver::testing::MakeRequest;

std::string Varint(size_t n) {
  std::string out;
  while (n >= 0x80) {
    out += static_cast<char>((n & 0x7f) | 0x80);
    n >>= 7;
  }
  return out + static_cast<char>(n);
}

// pub.proto, publicly imported by dep.proto, which a.proto imports;
// lone.proto, imported by nothing; plain.proto with a proto3 optional field.
CodeGeneratorRequest Rich(const std::string& parameter) {
  CodeGeneratorRequest req = MakeRequest(
      {"pub.proto:", "lone.proto:", "dep.proto:", "a.proto:S", "plain.proto:", "b.proto:T,U"},
      {"a.proto", "plain.proto", "b.proto"}, parameter);
  req.mutable_proto_file(2)->add_dependency("pub.proto");
  req.mutable_proto_file(2)->add_dependency("lone.proto");
  req.mutable_proto_file(2)->add_public_dependency(0);
  req.mutable_proto_file(3)->add_dependency("dep.proto");
  for (FileDescriptorProto& f : *req.mutable_proto_file()) {
    f.set_package("pkg.v1");
    f.set_syntax("proto3");
    f.mutable_options()->set_go_package("example.com/pkg/v1;pkgv1");
    auto* m = f.add_message_type();
    m->set_name("M");
    auto* field = m->add_field();
    field->set_name("id");
    field->set_number(1);
    field->set_type(google::protobuf::FieldDescriptorProto::TYPE_STRING);
    auto* nested = m->add_nested_type();
    nested->set_name("N");
    auto* opt = nested->add_field();
    opt->set_name("maybe");
    opt->set_number(1);
    opt->set_type(google::protobuf::FieldDescriptorProto::TYPE_INT32);
    if (f.name() == "plain.proto" || f.name() == "b.proto") {
      opt->set_proto3_optional(true);
      opt->set_oneof_index(0);
      nested->add_oneof_decl()->set_name("_maybe");
    }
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

// The outline of a message the run does not render: its name, its nested
// messages' outlines, and of its fields only the proto3 optional ones.
void ExpectMessageOutline(const google::protobuf::DescriptorProto& full, const google::protobuf::DescriptorProto& kept,
                          const std::string& ctx) {
  EXPECT_EQ(full.name(), kept.name()) << ctx;
  std::vector<std::string> optional;
  for (const auto& f : full.field())
    if (f.proto3_optional()) optional.push_back(f.name());
  std::vector<std::string> got;
  for (const auto& f : kept.field()) {
    EXPECT_TRUE(f.proto3_optional()) << ctx;
    got.push_back(f.name());
  }
  EXPECT_EQ(got, optional) << ctx;
  ASSERT_EQ(full.nested_type_size(), kept.nested_type_size()) << ctx;
  for (int i = 0; i < full.nested_type_size(); i++) ExpectMessageOutline(full.nested_type(i), kept.nested_type(i), ctx);
}

// Whether the run keeps a file it does not need in outline: one with proto3
// optional fields, and one that a needed file imports (or imports through
// a public import).
bool Outlined(const CodeGeneratorRequest& req, const FileDescriptorProto& file) {
  std::function<bool(const google::protobuf::DescriptorProto&)> optional = [&](const auto& m) {
    for (const auto& f : m.field())
      if (f.proto3_optional()) return true;
    for (const auto& n : m.nested_type())
      if (optional(n)) return true;
    return false;
  };
  for (const auto& m : file.message_type())
    if (optional(m)) return true;
  auto need = RunFileNeed();
  std::function<bool(const FileDescriptorProto&, int)> reaches = [&](const FileDescriptorProto& from, int depth) {
    for (int index : from.public_dependency()) {
      if (index < 0 || index >= from.dependency_size()) continue;
      const std::string& pub = from.dependency(index);
      if (pub == file.name()) return true;
      for (const auto& g : req.proto_file())
        if (g.name() == pub && depth < 8 && reaches(g, depth + 1)) return true;
    }
    return false;
  };
  for (const auto& f : req.proto_file()) {
    if (!need(req, f)) continue;
    for (const auto& d : f.dependency()) {
      if (d == file.name()) return true;
      for (const auto& g : req.proto_file())
        if (g.name() == d && reaches(g, 0)) return true;
    }
  }
  return false;
}

// Both decoders on `bytes`: equal outcome; on success the lazy one holds the
// needed files whole, the outlined ones in outline (name, packages, message
// names, proto3 optional fields) and the others by name.
void ExpectSameDecoding(const std::string& bytes, const std::string& ctx, quarn::base::Pool* pool = nullptr) {
  CodeGeneratorRequest full, lazy;
  auto fullErr = DecodeRequest(bytes, full);
  auto lazyErr = DecodeRequest(bytes, lazy, RunFileNeed(), pool);
  ASSERT_EQ(fullErr.has_value(), lazyErr.has_value())
      << ctx << ": " << fullErr.value_or("ok") << " / " << lazyErr.value_or("ok");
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
    } else if (!Outlined(full, f)) {
      EXPECT_EQ(l.SerializeAsString(),
                [&] {
                  FileDescriptorProto named;
                  if (f.has_name()) named.set_name(f.name());
                  return named.SerializeAsString();
                }())
          << ctx << " file " << i;
    } else {
      EXPECT_EQ(l.service_size(), 0) << ctx;
      EXPECT_FALSE(l.has_source_code_info()) << ctx;
      EXPECT_EQ(l.package(), f.package()) << ctx;
      EXPECT_EQ(l.syntax(), f.syntax()) << ctx;
      EXPECT_EQ(l.options().go_package(), f.options().go_package()) << ctx;
      EXPECT_EQ(l.options().has_go_package(), f.options().has_go_package()) << ctx;
      ASSERT_EQ(l.message_type_size(), f.message_type_size()) << ctx;
      for (int m = 0; m < f.message_type_size(); m++) ExpectMessageOutline(f.message_type(m), l.message_type(m), ctx);
    }
  }
}

TEST(LazyDecode, KeepsNeededFilesByMode) {
  struct Case {
    const char* parameter;
    std::vector<std::string> whole;     // files kept whole
    std::vector<std::string> outlined;  // files kept in outline
  };
  const Case cases[] = {
      {"", {"a.proto", "b.proto"}, {"pub.proto", "dep.proto", "plain.proto"}},
      {"all=true", {"a.proto", "plain.proto", "b.proto"}, {"pub.proto", "dep.proto"}},
      {"file-mode=true", {"a.proto", "b.proto"}, {"pub.proto", "dep.proto", "plain.proto"}},
      {"single-package-mode=true", {"pub.proto", "lone.proto", "dep.proto", "a.proto", "plain.proto", "b.proto"}, {}},
  };
  for (const Case& c : cases) {
    CodeGeneratorRequest lazy;
    ASSERT_FALSE(DecodeRequest(Rich(c.parameter).SerializeAsString(), lazy, RunFileNeed()).has_value());
    std::vector<std::string> whole, outlined;
    for (const auto& f : lazy.proto_file()) {
      if (f.has_source_code_info()) {
        whole.push_back(f.name());
      } else if (f.message_type_size() > 0) {
        outlined.push_back(f.name());
      }
    }
    EXPECT_EQ(whole, c.whole) << c.parameter;
    EXPECT_EQ(outlined, c.outlined) << c.parameter;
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

// Messages nested `depth` levels inside a proto_file entry: both decoders
// stop at the same depth.
TEST(LazyDecode, SameNestingLimit) {
  for (int depth = 90; depth <= 102; depth++) {
    std::string inner;
    for (int i = 0; i < depth; i++) inner = "\x1a" + Varint(inner.size()) + inner;  // nested_type
    std::string file = std::string(
                           "\x0a\x01"
                           "a",
                           3) +
                       "\x22" + Varint(inner.size()) + inner;
    std::string req = std::string(
                          "\x0a\x01"
                          "a",
                          3) +
                      "\x7a" + Varint(file.size()) + file;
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

// Requests of real files (descriptor.proto, the option protos, the
// fixtures: imports, option extensions, proto3 optional fields, services),
// whole and with one entry mutated, by mode: the same outcome as the plain
// decoder, the same files kept whole, in outline or by name. A large one is
// checked side by side on a pool.
TEST(LazyDecode, CheckedEntriesAsBefore) {
  google::protobuf::LogSilencer quiet;
  std::vector<FileDescriptorProto> files = quarn::driver::testing::RealFiles(QUARN_SOURCE_DIR);
  CodeGeneratorRequest base;
  for (const FileDescriptorProto& f : files) {
    *base.add_proto_file() = f;
    if (f.name().find("google/") != 0 && f.name().find("protoc-gen-openapiv2/") != 0)
      base.add_file_to_generate(f.name());
  }
  const char* parameters[] = {"", "all=true", "file-mode=true", "single-package-mode=true"};
  for (const char* parameter : parameters) {
    CodeGeneratorRequest req = base;
    req.set_parameter(parameter);
    ExpectSameDecoding(req.SerializeAsString(), parameter);
  }
  std::mt19937 rng(17);
  for (int round = 0; round < 400; round++) {
    CodeGeneratorRequest req = base;
    req.set_parameter(parameters[rng() % 3]);
    int i = static_cast<int>(rng() % req.proto_file_size());
    std::string entry = quarn::driver::testing::MutateEntry(req.proto_file(i), rng);
    // The request with the mutated entry in place of entry i.
    CodeGeneratorRequest head = req;
    head.clear_proto_file();
    std::string out = head.SerializePartialAsString();
    for (int k = 0; k < req.proto_file_size(); k++) {
      std::string e = k == i ? entry : req.proto_file(k).SerializePartialAsString();
      out += '\x7a' + Varint(e.size()) + e;
    }
    ExpectSameDecoding(out, "mutated entry, round " + std::to_string(round));
    if (HasFatalFailure()) return;
  }
  // Large enough to be checked on several threads: every file many times
  // over, under other names.
  CodeGeneratorRequest large;
  for (int copy = 0; copy < 30; copy++) {
    for (const FileDescriptorProto& f : files) {
      FileDescriptorProto* kept = large.add_proto_file();
      *kept = f;
      if (copy > 0) kept->set_name("copy" + std::to_string(copy) + "/" + f.name());
      if (copy % 3 == 0) large.add_file_to_generate(kept->name());
    }
  }
  std::string bytes = large.SerializeAsString();
  ASSERT_GT(bytes.size(), size_t{2} << 20);
  // Side by side, the same as on one thread (which the cases above hold
  // against the plain decoder).
  quarn::base::Pool pool(4, 1 << 20, false);
  std::string broken = bytes;
  broken[broken.size() * 2 / 3] ^= 0x40;
  for (const std::string* input : {&bytes, &broken}) {
    CodeGeneratorRequest alone, sideBySide;
    auto aloneErr = DecodeRequest(*input, alone, RunFileNeed());
    auto sideBySideErr = DecodeRequest(*input, sideBySide, RunFileNeed(), &pool);
    EXPECT_EQ(aloneErr.value_or("ok"), sideBySideErr.value_or("ok"));
    EXPECT_TRUE(alone.SerializeAsString() == sideBySide.SerializeAsString());
  }
}

TEST(LazyDecode, RequiredFieldsInSkippedFiles) {
  CodeGeneratorRequest req = MakeRequest({"dep.proto:", "a.proto:"}, {"a.proto"});
  req.mutable_proto_file(0)->mutable_options()->add_uninterpreted_option()->add_name()->set_name_part("x");
  ExpectSameDecoding(req.SerializePartialAsString(), "required field in an import");
}

}  // namespace

namespace {

// The response declares proto3 optional support when a file to generate
// has such a field at any depth, also a file that the lazy decoder keeps in
// outline only (no services); a field of an imported file does not count.
TEST(Proto3Optional, DeclaredForFilesToGenerate) {
  using google::protobuf::DescriptorProto;
  using quarn::driver::UsesProto3Optional;
  struct Case {
    const char* what;
    std::vector<std::string> toGenerate;
    int depth;  // where the optional field sits in b.proto: 0 top level
    bool optional;
    bool want;
  };
  const Case cases[] = {
      {"no optional field", {"a.proto", "b.proto"}, 0, false, false},
      {"top-level message", {"b.proto"}, 0, true, true},
      {"nested three deep", {"b.proto"}, 3, true, true},
      {"in a file to generate without services", {"a.proto", "b.proto"}, 1, true, true},
      {"in an imported file only", {"a.proto"}, 0, true, false},
  };
  for (const Case& c : cases) {
    CodeGeneratorRequest req = MakeRequest({"b.proto:", "a.proto:S"}, c.toGenerate);
    DescriptorProto* m = req.mutable_proto_file(0)->add_message_type();
    m->set_name("M0");
    for (int d = 1; d <= c.depth; d++) {
      m = m->add_nested_type();
      m->set_name("M" + std::to_string(d));
    }
    auto* f = m->add_field();
    f->set_name("x");
    f->set_number(1);
    f->set_type(google::protobuf::FieldDescriptorProto::TYPE_STRING);
    if (c.optional) {
      f->set_proto3_optional(true);
      f->set_oneof_index(0);
      m->add_oneof_decl()->set_name("_x");
    }
    EXPECT_EQ(UsesProto3Optional(req), c.want) << c.what;
    CodeGeneratorRequest lazy;
    ASSERT_FALSE(DecodeRequest(req.SerializeAsString(), lazy, RunFileNeed()).has_value()) << c.what;
    EXPECT_EQ(UsesProto3Optional(lazy), c.want) << c.what << " (lazily decoded)";
  }
}

}  // namespace
