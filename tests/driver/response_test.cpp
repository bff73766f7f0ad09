// Response assembly: joining equal names, formatting, serialization.
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "driver/response.h"

namespace {

using quarn::driver::FormatOutcome;
using quarn::driver::ResponseAssembly;
using quarn::driver::ResponseFile;

ResponseFile File(const char* name, const char* content) {
  ResponseFile f;
  if (name != nullptr) f.set_name(name);
  f.set_content(content);
  return f;
}

struct MergeCase {
  const char* what;
  std::vector<std::pair<const char*, const char*>> in;  // name (nullptr: absent), content
  std::vector<std::pair<std::string, std::string>> want;
};

TEST(ConcatOrAppend, JoinsEqualNamesInFirstPlace) {
  const MergeCase cases[] = {
      {"distinct names keep their order", {{"b.go", "B"}, {"a.go", "A"}}, {{"b.go", "B"}, {"a.go", "A"}}},
      {"equal names concatenate without separator",
       {{"a.pb.go", "first\n"}, {"a.pb.go", "second"}},
       {{"a.pb.go", "first\nsecond"}}},
      {"the first carrier keeps its place",
       {{"a.go", "1"}, {"b.go", "2"}, {"a.go", "3"}, {"c.go", "4"}, {"b.go", "5"}},
       {{"a.go", "13"}, {"b.go", "25"}, {"c.go", "4"}}},
      {"empty content is kept", {{"e.go", ""}}, {{"e.go", ""}}},
      {"an absent name counts as the empty name", {{nullptr, "x"}, {"", "y"}}, {{"", "xy"}}},
  };
  for (const MergeCase& c : cases) {
    ResponseAssembly r;
    for (auto [name, content] : c.in) r.concatOrAppend(File(name, content));
    std::vector<std::pair<std::string, std::string>> got;
    for (const ResponseFile& f : r.response().file()) got.emplace_back(f.name(), f.content());
    EXPECT_EQ(got, c.want) << c.what;
  }
}

struct OriginCase {
  const char* what;
  // name, content, proto file, Go package
  std::vector<std::vector<std::string>> in;
  std::string failure;  // empty: every file is joined
};

// A stand-in for the Go package-clause reader: "package x" on a line of its
// own, after "//" comment lines.
std::string Clause(std::string_view src) {
  while (src.substr(0, 2) == "//") src.remove_prefix(std::min(src.size(), src.find('\n') + 1));
  if (src.substr(0, 8) != "package ") return "";
  return std::string(src.substr(8, src.find('\n') - 8));
}

TEST(ConcatOrAppend, RefusesCompleteGoFilesOfTwoGoPackages) {
  const std::string two =
      "quarn_chi.pb.go would hold the code of two Go packages, example.com/a;a (a/a.proto) and example.com/b "
      "(b/b.proto); generate each Go package in a run of its own";
  const OriginCase cases[] = {
      {"two packages",
       {{"quarn_chi.pb.go", "// gen\npackage a\n", "a/a.proto", "example.com/a;a"},
        {"quarn_chi.pb.go", "package b\n", "b/b.proto", "example.com/b"}},
       two},
      {"the first complete file counts, not the first piece",
       {{"quarn_chi.pb.go", "\n", "c/c.proto", "example.com/c"},
        {"quarn_chi.pb.go", "package a\n", "a/a.proto", "example.com/a;a"},
        {"quarn_chi.pb.go", "", "c/c.proto", "example.com/c"},
        {"quarn_chi.pb.go", "package b\n", "b/b.proto", "example.com/b"}},
       two},
      {"one package: joined (the formatter judges the result)",
       {{"x.go", "package a\n", "a/a.proto", "example.com/a;a"},
        {"x.go", "package a\n", "a/b.proto", "example.com/a;a"}},
       ""},
      {"fragments of two packages are joined",
       {{"x.go", "package a\n", "a/a.proto", "a"}, {"x.go", "var B = 1\n", "b/b.proto", "b"}},
       ""},
      {"outputs that are not Go are joined",
       {{"x.md", "package a\n", "a/a.proto", "a"}, {"x.md", "package b\n", "b/b.proto", "b"}},
       ""},
      {"different names do not meet",
       {{"a.go", "package a\n", "a/a.proto", "a"}, {"b.go", "package b\n", "b/b.proto", "b"}},
       ""},
  };
  for (const OriginCase& c : cases) {
    ResponseAssembly r;
    std::string failure;
    size_t joined = 0;
    for (const auto& f : c.in) {
      auto refused = r.concatOrAppend(File(f[0].c_str(), f[1].c_str()), {f[2], f[3]}, Clause);
      if (refused) {
        failure = refused->message + (refused->error.empty() ? "" : ":" + refused->error);
        break;
      }
      joined++;
    }
    EXPECT_EQ(failure, c.failure) << c.what;
    EXPECT_EQ(joined, c.failure.empty() ? c.in.size() : c.in.size() - 1) << c.what;
  }
}

TEST(FormatAll, ReplacesContentsOrReportsTheFirstFailure) {
  // Files are formatted concurrently: the formatter sees each once, and the
  // failure reported is the first in list order.
  auto format = [](std::mutex& mu, std::vector<std::string>& seen) {
    return [&](std::string_view src) {
      {
        std::lock_guard<std::mutex> lock(mu);
        seen.emplace_back(src);
      }
      if (std::count(src.begin(), src.end(), '\n') > 1) {
        return FormatOutcome{false, "",
                             "2:1: expected declaration, found 'package' in " + std::string(src.substr(8, 1))};
      }
      return FormatOutcome{true, "// formatted\n" + std::string(src), ""};
    };
  };

  ResponseAssembly r;
  r.concatOrAppend(File("a.go", "package a\n"));
  r.concatOrAppend(File("b.go", "package b\n"));
  r.concatOrAppend(File("b.go", "package c\n"));
  r.concatOrAppend(File("d.go", "package d\n"));
  r.concatOrAppend(File("d.go", "package e\n"));
  std::mutex mu;
  std::vector<std::string> seen;
  auto failure = r.FormatAll(format(mu, seen));
  ASSERT_TRUE(failure.has_value());
  EXPECT_EQ(failure->message, "failed to format output: package b\npackage c\n");
  EXPECT_EQ(failure->error, "2:1: expected declaration, found 'package' in b");
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(seen, (std::vector<std::string>{"package a\n", "package b\npackage c\n", "package d\npackage e\n"}));

  ResponseAssembly ok;
  for (const char* p : {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j"}) {
    std::string name = std::string(p) + ".go", text = "package " + std::string(p) + "\n";
    ok.concatOrAppend(File(name.c_str(), text.c_str()));
  }
  seen.clear();
  ASSERT_FALSE(ok.FormatAll(format(mu, seen)).has_value());
  ASSERT_EQ(ok.response().file_size(), 10);
  EXPECT_EQ(ok.response().file(0).content(), "// formatted\npackage a\n");
  EXPECT_EQ(ok.response().file(9).content(), "// formatted\npackage j\n");

  ResponseAssembly plain;
  plain.concatOrAppend(File("x.go", "  unformatted"));
  EXPECT_FALSE(plain.FormatAll(nullptr).has_value());
  EXPECT_EQ(plain.response().file(0).content(), "  unformatted");
}

// Only outputs whose names end in ".go" go through the formatter; the others
// are written as rendered, and their text cannot make the run fail.
TEST(FormatAll, FormatsOnlyGoOutputs) {
  struct Case {
    const char* name;
    bool formatted;
  };
  const Case cases[] = {
      {"a.go", true}, {"dir/b.pb.go", true}, {"README.md", false}, {"api.ts", false}, {"x.json", false},
      {"go", false},  {"a.go.txt", false},   {"a.GO", false},      {".go", true},     {"", false}};
  ResponseAssembly r;
  for (const Case& c : cases) r.concatOrAppend(File(c.name, "# not Go {\n"));
  std::vector<std::string> seen;
  auto failure = r.FormatAll([&](std::string_view src) { return FormatOutcome{true, "formatted", ""}; });
  ASSERT_FALSE(failure.has_value());
  ASSERT_EQ(r.response().file_size(), static_cast<int>(std::size(cases)));
  for (size_t i = 0; i < std::size(cases); i++) {
    EXPECT_EQ(r.response().file(static_cast<int>(i)).content(), cases[i].formatted ? "formatted" : "# not Go {\n")
        << cases[i].name;
  }

  ResponseAssembly mixed;
  mixed.concatOrAppend(File("doc.md", "# Title\n"));
  mixed.concatOrAppend(File("bad.go", "# Title\n"));
  failure = mixed.FormatAll([](std::string_view) {
    return FormatOutcome{false, "", "1:1: illegal character U+0023 '#'"};
  });
  ASSERT_TRUE(failure.has_value());
  EXPECT_EQ(failure->message, "failed to format output: # Title\n");
}

TEST(Serialize, DeclaredFeaturesAreWritten) {
  ResponseAssembly r;
  r.DeclareFeatures(quarn::driver::CodeGeneratorResponse::FEATURE_PROTO3_OPTIONAL);
  std::string bytes;
  ASSERT_FALSE(r.Serialize(bytes).has_value());
  quarn::driver::CodeGeneratorResponse back;
  ASSERT_TRUE(back.ParseFromString(bytes));
  EXPECT_EQ(back.supported_features(), 1u);
  EXPECT_EQ(back.file_size(), 0);
}

TEST(Serialize, EmptyResponseIsZeroBytesAndFilesRoundTrip) {
  ResponseAssembly empty;
  std::string bytes = "stale";
  ASSERT_FALSE(empty.Serialize(bytes).has_value());
  EXPECT_EQ(bytes.size(), 0u);

  ResponseAssembly one;
  one.concatOrAppend(File("a.go", "package a\n"));
  ASSERT_FALSE(one.Serialize(bytes).has_value());
  quarn::driver::CodeGeneratorResponse back;
  ASSERT_TRUE(back.ParseFromString(bytes));
  ASSERT_EQ(back.file_size(), 1);
  EXPECT_EQ(back.file(0).name(), "a.go");
  EXPECT_EQ(back.file(0).content(), "package a\n");
  EXPECT_FALSE(back.has_error());
  EXPECT_FALSE(back.has_supported_features());
}

}  // namespace

namespace {

using quarn::driver::Preformatted;

// Files formatted by their renderer are taken as they are, unless another
// file joins them; the first failure in list order is reported either way.
TEST(FormatAll, PreformattedFilesAndTheirFailures) {
  std::vector<std::string> seen;
  std::mutex mu;
  auto format = [&](std::string_view src) {
    std::lock_guard<std::mutex> lock(mu);
    seen.emplace_back(src);
    return FormatOutcome{true, "formatted " + std::string(src), ""};
  };
  ResponseAssembly r;
  r.concatOrAppend(File("a.go", "done a"), Preformatted{true, true, ""});
  r.concatOrAppend(File("b.go", "raw b"));
  // A later file of the same name: the joined text is formatted again.
  r.concatOrAppend(File("c.go", "raw c1 "), Preformatted{true, true, ""});
  r.concatOrAppend(File("c.go", "raw c2"));
  ASSERT_FALSE(r.FormatAll(format).has_value());
  EXPECT_EQ(r.response().file(0).content(), "done a");
  EXPECT_EQ(r.response().file(1).content(), "formatted raw b");
  EXPECT_EQ(r.response().file(2).content(), "formatted raw c1 raw c2");
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(seen, (std::vector<std::string>{"raw b", "raw c1 raw c2"}));

  // A renderer's failure before a later one of the formatter's, and after.
  for (bool preFirst : {true, false}) {
    ResponseAssembly f;
    Preformatted failed{true, false, "1:1: pre"};
    if (preFirst) f.concatOrAppend(File("x.go", "rendered x"), failed);
    f.concatOrAppend(File("y.go", "rendered y"));
    if (!preFirst) f.concatOrAppend(File("x.go", "rendered x"), failed);
    auto failure = f.FormatAll([](std::string_view) { return FormatOutcome{false, "", "1:1: late"}; });
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->message,
              preFirst ? "failed to format output: rendered x" : "failed to format output: rendered y");
    EXPECT_EQ(failure->error, preFirst ? "1:1: pre" : "1:1: late");
  }
}

// The pieces written side by side with the contents in place are the bytes
// of the message's own encoding.
TEST(Serialize, EncodedPiecesAreTheSerializedBytes) {
  ResponseAssembly r;
  r.DeclareFeatures(quarn::driver::CodeGeneratorResponse::FEATURE_PROTO3_OPTIONAL);
  r.concatOrAppend(File("a.go", "package a\n"));
  r.concatOrAppend(File(nullptr, "no name"));
  r.concatOrAppend(File("empty.go", ""));
  r.concatOrAppend(File("big.go", std::string(300000, 'x').c_str()));
  const ResponseAssembly empty;
  for (const ResponseAssembly* a : {static_cast<const ResponseAssembly*>(&r), &empty}) {
    std::string whole;
    ASSERT_FALSE(a->Serialize(whole).has_value());
    ResponseAssembly::Encoding enc;
    ASSERT_FALSE(a->Encode(enc).has_value());
    std::string joined;
    for (std::string_view p : enc.pieces) joined += p;
    EXPECT_EQ(joined, whole);
  }
}

}  // namespace
