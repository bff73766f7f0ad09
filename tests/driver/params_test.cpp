// Parameter handling: the `paths` check and the key loop.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/params.h"

namespace {

using quarn::base::RunSettings;
using quarn::driver::ApplyParameters;
using quarn::driver::CheckPathsParameter;

struct PathsCase {
  const char* parameter;
  const char* failure;  // nullptr: accepted
};

TEST(PathsParameter, FinalValueMustBeAPathType) {
  const PathsCase cases[] = {
      {"", nullptr},
      {"paths=import", nullptr},
      {"paths=source_relative", nullptr},
      {"paths=x,paths=import", nullptr},
      {"plugins=grpc,Mfoo.proto=example/foo", nullptr},
      {"debug=maybe,template_dir", nullptr},
      {"paths=x", "Unknown path type \"x\": want \"import\" or \"source_relative\"."},
      {"paths", "Unknown path type \"\": want \"import\" or \"source_relative\"."},
      {"paths=", "Unknown path type \"\": want \"import\" or \"source_relative\"."},
      {"paths=import,paths=Import", "Unknown path type \"Import\": want \"import\" or \"source_relative\"."},
      {"paths=a=b", "Unknown path type \"a=b\": want \"import\" or \"source_relative\"."},
      {"paths=\"q\"", "Unknown path type \"\\\"q\\\"\": want \"import\" or \"source_relative\"."},
  };
  for (const PathsCase& c : cases) {
    auto got = CheckPathsParameter(c.parameter);
    if (c.failure == nullptr) {
      EXPECT_FALSE(got.has_value()) << c.parameter << ": " << got.value_or("");
    } else {
      ASSERT_TRUE(got.has_value()) << c.parameter;
      EXPECT_EQ(*got, c.failure) << c.parameter;
    }
  }
}

RunSettings With(void (*edit)(RunSettings&)) {
  RunSettings s;
  if (edit != nullptr) edit(s);
  return s;
}

void ExpectSettingsEq(const RunSettings& want, const RunSettings& got, const std::string& ctx) {
  EXPECT_EQ(want.templateDir, got.templateDir) << ctx;
  EXPECT_EQ(want.templateRepo, got.templateRepo) << ctx;
  EXPECT_EQ(want.destinationDir, got.destinationDir) << ctx;
  EXPECT_EQ(want.debug, got.debug) << ctx;
  EXPECT_EQ(want.all, got.all) << ctx;
  EXPECT_EQ(want.fileMode, got.fileMode) << ctx;
  EXPECT_EQ(want.singlePackageMode, got.singlePackageMode) << ctx;
  EXPECT_EQ(want.components, got.components) << ctx;
}

struct KeyCase {
  const char* parameter;
  void (*edit)(RunSettings&);  // expected changes from the initial settings
  std::vector<std::string> lines;
};

TEST(ApplyParameters, KeysValuesAndMessages) {
  const KeyCase cases[] = {
      {"", nullptr, {}},
      {"debug=TRUE", [](RunSettings& s) { s.debug = true; }, {}},
      {"debug=T", [](RunSettings& s) { s.debug = true; }, {}},
      {"debug=t,all=True,file-mode=true,single-package-mode=tRuE",
       [](RunSettings& s) { s.debug = s.all = s.fileMode = s.singlePackageMode = true; },
       {}},
      {"debug=1", nullptr, {"Err: invalid value for debug: \"1\""}},
      {"debug=true,debug=false", [](RunSettings& s) { s.debug = true; }, {}},
      {"debug=F,debug=FALSE", nullptr, {}},
      {"all=yes", nullptr, {"Err: invalid value for all: \"yes\""}},
      {"file-mode=on", nullptr, {"Err: invalid value for file-mode: \"on\""}},
      {"single-package-mode=", nullptr, {"Err: invalid value for single-package-mode: \"\""}},
      {"debug=True=x", [](RunSettings& s) { s.debug = true; }, {}},
      {"template_dir=x,foo=bar", [](RunSettings& s) { s.templateDir = "x"; }, {"Err: unknown parameter: \"foo=bar\""}},
      {"template_dir=a=b", [](RunSettings& s) { s.templateDir = "a"; }, {}},
      {"template_dir=a,template_dir=b", [](RunSettings& s) { s.templateDir = "b"; }, {}},
      {"a=1,,b=2",
       nullptr,
       {"Err: unknown parameter: \"a=1\"", "Err: unknown parameter: \"\"", "Err: unknown parameter: \"b=2\""}},
      {"debug=true,", [](RunSettings& s) { s.debug = true; }, {"Err: unknown parameter: \"\""}},
      {"Debug=true", nullptr, {"Err: unknown parameter: \"Debug=true\""}},
      {"foo=bar=baz", nullptr, {"Err: unknown parameter: \"foo=bar=baz\""}},
      {"components=chi|http",
       [](RunSettings& s) {
         s.components = {"chi", "http"};
       },
       {}},
      {"components=", [](RunSettings& s) { s.components = {""}; }, {}},
      {"components=a||b|",
       [](RunSettings& s) {
         s.components = {"a", "", "b", ""};
       },
       {}},
      {"components=a,components=b", [](RunSettings& s) { s.components = {"b"}; }, {}},
      {"components=:x", [](RunSettings& s) { s.components = {":x"}; }, {"Err: invalid value for components: \":x\""}},
      {"template_repo=https://github.com/org/templates.git",
       [](RunSettings& s) { s.templateRepo = "https://github.com/org/templates.git"; },
       {}},
      {"template_repo=https://host:port/x",
       [](RunSettings& s) { s.templateRepo = "https://host:port/x"; },
       {"Err: invalid value for template_repo: \"https://host:port/x\""}},
      {"template_repo=a%zz",
       [](RunSettings& s) { s.templateRepo = "a%zz"; },
       {"Err: invalid value for template_repo: \"a%zz\""}},
      {"template_repo=a\tb",
       [](RunSettings& s) { s.templateRepo = "a\tb"; },
       {"Err: invalid value for template_repo: \"a\\tb\""}},
      // The password of a location that does not parse is masked in the
      // line, and kept in the setting.
      {"template_repo=https://alice:s3cret@host/t%zz.git",
       [](RunSettings& s) { s.templateRepo = "https://alice:s3cret@host/t%zz.git"; },
       {"Err: invalid value for template_repo: \"https://alice:xxxxx@host/t%zz.git\""}},
      {"template_repo=alice:s3cret@host/t\x01.git",
       [](RunSettings& s) { s.templateRepo = "alice:s3cret@host/t\x01.git"; },
       {"Err: invalid value for template_repo: \"alice:xxxxx@host/t\\x01.git\""}},
      {"destination_dir=out/gen", [](RunSettings& s) { s.destinationDir = "out/gen"; }, {}},
      {"destination_dir=", [](RunSettings& s) { s.destinationDir = ""; }, {}},
      {"paths=source_relative", nullptr, {}},
      {"paths", nullptr, {}},
      {"plugins=grpc,Mfoo.proto=example/foo",
       nullptr,
       {"Err: unknown parameter: \"plugins=grpc\"", "Err: unknown parameter: \"Mfoo.proto=example/foo\""}},
      {"import_path=x,import_prefix=y,annotate_code",
       nullptr,
       {"Err: unknown parameter: \"import_path=x\"", "Err: unknown parameter: \"import_prefix=y\"",
        "Err: unknown parameter: \"annotate_code\""}},
      // A recognised key without "=" is reported like a bad value and
      // changes nothing.
      {"debug", nullptr, {"Err: invalid value for debug: \"\""}},
      {"template_dir=x,template_dir",
       [](RunSettings& s) { s.templateDir = "x"; },
       {"Err: invalid value for template_dir: \"\""}},
      {"components", nullptr, {"Err: invalid value for components: \"\""}},
      {"template_repo", nullptr, {"Err: invalid value for template_repo: \"\""}},
      {"destination_dir", nullptr, {"Err: invalid value for destination_dir: \"\""}},
      {"all=\xff", nullptr, {"Err: invalid value for all: \"\\xff\""}},
  };
  for (const KeyCase& c : cases) {
    RunSettings got;
    std::vector<std::string> lines = ApplyParameters(c.parameter, got);
    ExpectSettingsEq(With(c.edit), got, c.parameter);
    EXPECT_EQ(lines, c.lines) << c.parameter;
  }
}

}  // namespace
