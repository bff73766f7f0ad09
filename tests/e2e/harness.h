// The end-to-end harness: the built plug-in as protoc runs it, and as a
// process fed raw bytes; exit status, what was written, standard-error lines.
#pragma once

#include <google/protobuf/compiler/plugin.pb.h>
#include <google/protobuf/descriptor.pb.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/files.h"
#include "support/process.h"

namespace quarn::e2e {

namespace fs = std::filesystem;

struct Outcome {
  int status = -1;
  std::string out;
  std::string rawErr;
  // Standard error by line, the plug-in's "YYYY/MM/DD HH:MM:SS " removed.
  std::vector<std::string> lines;
};

using quarn::test::ReadFile;

class E2E : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::path(QUARN_E2E_TMP) / ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "tmp");
  }

  // Runs argv with `input` on standard input and TMPDIR in the test's folder;
  // an environment entry with a null value is unset.
  Outcome Exec(const std::vector<std::string>& argv, const std::string& input,
               const std::vector<std::pair<std::string, const char*>>& env = {}) {
    quarn::test::ChildOptions options;
    options.dir = dir_;
    options.input = input;
    options.env.emplace_back("TMPDIR", (dir_ / "tmp").string());
    for (const auto& [name, value] : env) {
      options.env.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
    }
    quarn::test::ChildResult c = quarn::test::RunProgram(argv, options);
    // protoc's own lines carry no prefix; the plug-in's always do.
    return {c.status, c.out, c.err, quarn::test::LogMessages(c.err, "--quarn_out:")};
  }

  // protoc with the plug-in on fixtures, writing into out/.
  Outcome Protoc(const std::vector<std::string>& files, const std::string& opt,
                 const std::vector<std::pair<std::string, const char*>>& env = {}) {
    return ProtocIn(QUARN_FIXTURE_DIR, files, opt, env);
  }

  // The same with the fixtures under `root` (relative to the fixture folder
  // when not absolute).
  Outcome ProtocIn(const fs::path& root, const std::vector<std::string>& files, const std::string& opt,
                   const std::vector<std::pair<std::string, const char*>>& env = {}) {
    fs::create_directories(dir_ / "out");
    const std::string include = (fs::path(QUARN_FIXTURE_DIR) / root).string();
    std::vector<std::string> argv = {"protoc",
                                     "-I",
                                     QUARN_PROTO_DIR,
                                     "-I",
                                     include,
                                     "--plugin=protoc-gen-quarn=" QUARN_PLUGIN,
                                     "--quarn_out=" + (dir_ / "out").string()};
    if (!opt.empty()) argv.push_back("--quarn_opt=" + opt);
    argv.insert(argv.end(), files.begin(), files.end());
    return Exec(argv, "", env);
  }

  // The request protoc would send for `files` under `root` (relative to the
  // fixture folder when not absolute), from its descriptor set; with source
  // info of every file when asked.
  google::protobuf::compiler::CodeGeneratorRequest RequestIn(const fs::path& root,
                                                             const std::vector<std::string>& files,
                                                             const std::string& parameter, bool sourceInfo = false) {
    fs::path set = dir_ / "set.pb";
    std::vector<std::string> argv = {"protoc",
                                     "-I",
                                     QUARN_PROTO_DIR,
                                     "-I",
                                     (fs::path(QUARN_FIXTURE_DIR) / root).string(),
                                     "--include_imports",
                                     "--descriptor_set_out=" + set.string()};
    if (sourceInfo) argv.push_back("--include_source_info");
    argv.insert(argv.end(), files.begin(), files.end());
    Outcome o = Exec(argv, "");
    EXPECT_EQ(o.status, 0) << o.rawErr;
    google::protobuf::FileDescriptorSet fds;
    EXPECT_TRUE(fds.ParseFromString(ReadFile(set)));
    google::protobuf::compiler::CodeGeneratorRequest req;
    for (const std::string& f : files) req.add_file_to_generate(f);
    req.set_parameter(parameter);
    *req.mutable_proto_file() = fds.file();
    return req;
  }

  // Writes a template directory: relative path to template text.
  std::string Templates(const std::vector<std::pair<std::string, std::string>>& files) {
    fs::path root = dir_ / "tpl";
    fs::remove_all(root);
    fs::create_directories(root);
    for (const auto& [name, text] : files) {
      fs::create_directories((root / name).parent_path());
      std::ofstream(root / name, std::ios::binary) << text;
    }
    return root.string();
  }

  Outcome Plugin(const std::string& input) { return Exec({QUARN_PLUGIN}, input); }

  std::vector<std::string> Written() {
    std::vector<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(dir_ / "out")) {
      if (e.is_regular_file()) names.push_back(fs::relative(e.path(), dir_ / "out").string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  std::vector<std::string> TmpEntries() {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_ / "tmp")) names.push_back(e.path().filename().string());
    return names;
  }

  fs::path dir_;
};

inline const std::string kPluginFailed = "--quarn_out: protoc-gen-quarn: Plugin failed with status code 1.";

}  // namespace quarn::e2e
