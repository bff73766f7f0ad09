// The dispatch over proto_file: which encoders are made, in which order,
// with which arguments, and how their files merge.
#include <gtest/gtest.h>

#include "fake_renderer.h"

namespace {

using quarn::base::RunContext;
using quarn::base::RunSettings;
using quarn::driver::Dispatch;
using quarn::driver::ResponseAssembly;
using quarn::driver::testing::FakeRenderer;
using quarn::driver::testing::MakeRequest;

// One run of Dispatch: protoFiles and toGenerate go to MakeRequest as they are, and calls lists
// the keys FakeRenderer must have recorded, in order. what is printed when a case fails.
struct ModeCase {
  const char* what;
  bool all, fileMode;
  std::vector<std::string> protoFiles;
  std::vector<std::string> toGenerate;
  std::vector<std::string> calls;
};

TEST(Dispatch, ModesAndOrder) {
  // No case lists dep.proto in toGenerate, so a call for its service Dep in any mode would fail
  // the test. none.proto has an empty service list, which is where the modes differ.
  const std::vector<std::string> files = {"dep.proto:Dep", "a.proto:S1,S2", "none.proto:", "b.proto:T"};
  // The first three cases name the files in the reverse of their proto_file order, so calls that
  // followed file_to_generate would come out as b before a and fail.
  const ModeCase cases[] = {
      {"per service, in proto_file and declaration order",
       false,
       false,
       files,
       {"b.proto", "none.proto", "a.proto"},
       {"service:a.proto/S1", "service:a.proto/S2", "service:b.proto/T"}},
      {"all: one encoder per file, services or not",
       true,
       false,
       files,
       {"b.proto", "none.proto", "a.proto"},
       {"file:a.proto", "file:none.proto", "file:b.proto"}},
      {"file-mode: files without services are skipped",
       false,
       true,
       files,
       {"b.proto", "none.proto", "a.proto"},
       {"file:a.proto", "file:b.proto"}},
      {"all wins over file-mode", true, true, files, {"none.proto"}, {"file:none.proto"}},
      {"files without services yield nothing", false, false, files, {"none.proto"}, {}},
      {"names matching no proto_file are ignored, duplicates count once",
       false,
       false,
       files,
       {"missing.proto", "b.proto", "b.proto"},
       {"service:b.proto/T"}},
  };
  // FakeRenderer appends to its lists, so each case needs a new one, or calls of earlier cases
  // would be counted again.
  for (const ModeCase& c : cases) {
    RunContext run;
    run.settings.all = c.all;
    run.settings.fileMode = c.fileMode;
    FakeRenderer renderer;
    ResponseAssembly response;
    Dispatch(MakeRequest(c.protoFiles, c.toGenerate), run, renderer, response);
    EXPECT_EQ(renderer.calls, c.calls) << c.what;
  }
}

TEST(Dispatch, PassesSettingsAndMergesInEncoderOrder) {
  RunContext run;
  RunSettings& settings = run.settings;
  settings.templateDir = "/tmp/gen-1";
  settings.debug = true;
  settings.destinationDir = "out";
  FakeRenderer renderer;
  // S1 and S2 both give a.pb.go, and S1 and T both give x.go, so one merge happens within a proto
  // file and one across two.
  renderer.files["service:a.proto/S1"] = {{"a.pb.go", "package a\n"}, {"x.go", "X1"}};
  renderer.files["service:a.proto/S2"] = {{"a.pb.go", "// second\n"}, {"y.go", "Y"}};
  renderer.files["service:b.proto/T"] = {{"x.go", "X2"}};
  ResponseAssembly response;
  Dispatch(MakeRequest({"a.proto:S1,S2", "b.proto:T"}, {"a.proto", "b.proto"}), run, renderer, response);

  // Without this check, a run that made no encoder would skip the loop and its expectations.
  ASSERT_EQ(renderer.calls.size(), 3u);
  for (size_t i = 0; i < renderer.calls.size(); i++) {
    EXPECT_EQ(renderer.templateDirs[i], "/tmp/gen-1");
    EXPECT_TRUE(renderer.debugs[i]);
    EXPECT_EQ(renderer.destinationDirs[i], "out");
  }
  const auto& out = response.response();
  ASSERT_EQ(out.file_size(), 3);
  EXPECT_EQ(out.file(0).name(), "a.pb.go");
  EXPECT_EQ(out.file(0).content(), "package a\n// second\n");
  EXPECT_EQ(out.file(1).name(), "x.go");
  // T's X2 is appended to the x.go that S1 opened. The file keeps its second place, although y.go
  // was added between the two pieces.
  EXPECT_EQ(out.file(1).content(), "X1X2");
  EXPECT_EQ(out.file(2).name(), "y.go");
}

}  // namespace
