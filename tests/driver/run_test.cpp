// The whole run in a child process: exit status, standard output and the
// standard-error lines for each way a run can end.
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "fake_renderer.h"
#include "google/api/annotations.pb.h"
#include "support/process.h"

namespace {

namespace fs = std::filesystem;
using quarn::driver::CodeGeneratorRequest;
using quarn::driver::CodeGeneratorResponse;
using quarn::driver::FormatOutcome;
using quarn::driver::RunHooks;
using quarn::driver::testing::FakeRenderer;
using quarn::driver::testing::MakeRequest;

struct Outcome {
  int status = -1;
  std::string out;
  std::vector<std::string> lines;  // standard error, log prefixes removed
  std::string rawErr;
};

class RunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::path(QUARN_TEST_TMP) / ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "tmp");
  }

  // Runs the plug-in's run on `input` in a child process.
  Outcome RunChild(const std::string& input, const RunHooks& hooks, std::map<std::string, std::string> env = {},
                   bool readOnlyOut = false) {
    quarn::test::ChildOptions options;
    options.dir = dir_;
    options.input = input;
    options.readOnlyStdout = readOnlyOut;
    if (env.count("TMPDIR") == 0) env["TMPDIR"] = (dir_ / "tmp").string();
    for (const auto& [k, v] : env) options.env.emplace_back(k, v);
    quarn::test::ChildResult r = quarn::test::RunChild([&] { quarn::driver::Run(0, 1, hooks); }, options);
    return {r.status, r.out, quarn::test::LogMessages(r.err), r.err};
  }

  std::vector<std::string> TmpEntries() {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_ / "tmp")) names.push_back(e.path().filename().string());
    return names;
  }

  fs::path dir_;
};

std::string Serialized(const CodeGeneratorRequest& req) { return req.SerializeAsString(); }

FormatOutcome MarkFormatted(std::string_view src) { return {true, "// fmt\n" + std::string(src), ""}; }

struct ExitCase {
  const char* what;
  std::string input;
  int status;
  std::vector<std::string> lines;
};

TEST_F(RunTest, InputAndParameterExits) {
  std::string valid = Serialized(MakeRequest({"a.proto:S"}, {"a.proto"}, "template_dir=t"));
  const std::string wire = "protoc-gen-go: error:parsing input proto:proto: cannot parse invalid wire-format data";
  const ExitCase cases[] = {
      {"empty input", "", 1, {"protoc-gen-go: error:no files to generate"}},
      {"garbage", "\xff\xff\xff\xff garbage", 1, {wire}},
      {"truncated in a length-delimited field", valid.substr(0, valid.size() - 3), 1, {wire}},
      {"truncated inside a tag", std::string("\x0a", 1), 1, {wire}},
      {"group end without start", std::string("\x0c", 1), 1, {wire}},
      {"no files to generate, only a parameter",
       Serialized(MakeRequest({"a.proto:S"}, {}, "debug=true")),
       1,
       {"protoc-gen-go: error:no files to generate"}},
      {"bad paths ends the run before pass 2",
       Serialized(MakeRequest({"a.proto:"}, {"a.proto"}, "foo=1,paths=x")),
       1,
       {"protoc-gen-go: error:Unknown path type \"x\": want \"import\" or \"source_relative\"."}},
      {"bare paths",
       Serialized(MakeRequest({"a.proto:"}, {"a.proto"}, "paths")),
       1,
       {"protoc-gen-go: error:Unknown path type \"\": want \"import\" or \"source_relative\"."}},
      {"unknown keys are lines, the run goes on",
       Serialized(MakeRequest({"a.proto:"}, {"a.proto"}, "plugins=grpc,Mfoo.proto=example/foo,paths=import")),
       0,
       {"Err: unknown parameter: \"plugins=grpc\"", "Err: unknown parameter: \"Mfoo.proto=example/foo\""}},
  };
  for (const ExitCase& c : cases) {
    FakeRenderer renderer;
    RunHooks hooks;
    hooks.renderer = &renderer;
    Outcome o = RunChild(c.input, hooks);
    EXPECT_EQ(o.status, c.status) << c.what;
    EXPECT_EQ(o.lines, c.lines) << c.what << "\n" << o.rawErr;
    EXPECT_EQ(o.out, "") << c.what;
  }
}

TEST_F(RunTest, DecoderErrorsNameTheProblem) {
  // A required field of descriptor.proto left unset.
  CodeGeneratorRequest req = MakeRequest({"a.proto:"}, {"a.proto"});
  req.mutable_proto_file(0)->mutable_options()->add_uninterpreted_option()->add_name()->set_name_part("x");
  Outcome o = RunChild(req.SerializePartialAsString(), RunHooks{});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.lines,
            (std::vector<std::string>{"protoc-gen-go: error:parsing input proto:proto: required field "
                                      "proto_file[0].options.uninterpreted_option[0].name[0].is_extension not set"}));

  // Invalid UTF-8 in a proto3 string of a known option: one line, no log of
  // protobuf's own.
  CodeGeneratorRequest bad = MakeRequest({"a.proto:S"}, {"a.proto"});
  auto* method = bad.mutable_proto_file(0)->mutable_service(0)->add_method();
  method->mutable_options()->MutableExtension(google::api::http)->set_get("/v1/\xff");
  std::string bytes;
  bad.SerializePartialToString(&bytes);
  o = RunChild(bytes, RunHooks{});
  EXPECT_EQ(o.status, 1);
  ASSERT_EQ(o.lines.size(), 1u) << o.rawErr;
  EXPECT_EQ(o.lines[0].rfind("protoc-gen-go: error:parsing input proto:proto: ", 0), 0u) << o.lines[0];
  EXPECT_NE(o.lines[0].find("google.api.HttpRule.get"), std::string::npos) << o.lines[0];
}

TEST_F(RunTest, SuccessfulRuns) {
  {
    // Files without services: the empty response, zero bytes.
    FakeRenderer renderer;
    RunHooks hooks;
    hooks.renderer = &renderer;
    hooks.format = MarkFormatted;
    Outcome o = RunChild(Serialized(MakeRequest({"a.proto:", "b.proto:"}, {"a.proto", "b.proto"})), hooks);
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out.size(), 0u);
    EXPECT_EQ(o.rawErr, "");
  }
  {
    // Rendered files are merged, formatted and written as one response.
    FakeRenderer renderer;
    renderer.files["service:a.proto/S"] = {{"a.pb.go", "package a\n"}, {"e.go", ""}};
    renderer.files["service:a.proto/T"] = {{"a.pb.go", "var x = 1\n"}};
    RunHooks hooks;
    hooks.renderer = &renderer;
    hooks.format = MarkFormatted;
    Outcome o = RunChild(Serialized(MakeRequest({"a.proto:S,T"}, {"a.proto"})), hooks);
    EXPECT_EQ(o.status, 0) << o.rawErr;
    CodeGeneratorResponse resp;
    ASSERT_TRUE(resp.ParseFromString(o.out));
    ASSERT_EQ(resp.file_size(), 2);
    EXPECT_EQ(resp.file(0).name(), "a.pb.go");
    EXPECT_EQ(resp.file(0).content(), "// fmt\npackage a\nvar x = 1\n");
    EXPECT_EQ(resp.file(1).content(), "// fmt\n");
    EXPECT_FALSE(resp.has_error());
  }
}

TEST_F(RunTest, FinishExits) {
  FakeRenderer renderer;
  renderer.files["service:a.proto/S"] = {{"a.pb.go", "package a\npackage b\n"}};
  std::string input = Serialized(MakeRequest({"a.proto:S"}, {"a.proto"}));
  RunHooks hooks;
  hooks.renderer = &renderer;
  hooks.format = [](std::string_view) { return FormatOutcome{false, "", "2:1: expected 'IDENT', found 'package'"}; };
  Outcome o = RunChild(input, hooks);
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out, "");
  // The line quotes the whole unformatted content, newlines included.
  EXPECT_EQ(o.rawErr.substr(20),
            "protoc-gen-go: error:failed to format output: package a\npackage b\n:2:1: expected 'IDENT', found "
            "'package'\n");

  hooks.format = MarkFormatted;
  o = RunChild(input, hooks, {}, /*readOnlyOut=*/true);
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.lines, (std::vector<std::string>{
                         "protoc-gen-go: error:failed to write output proto:write /dev/stdout: bad file descriptor"}));
}

TEST_F(RunTest, TemplateRepository) {
  std::string repoOnly = Serialized(MakeRequest({"a.proto:S"}, {"a.proto"}, "template_repo=https://example.com/t.git"));

  // Without a fetcher the clone fails; the directory made for it is removed.
  {
    RunHooks hooks;
    Outcome o = RunChild(repoOnly, hooks);
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.lines,
              (std::vector<std::string>{
                  "protoc-gen-go: error:failed to clone repo:fetching template repositories is not built yet"}));
    EXPECT_TRUE(TmpEntries().empty());
  }
  // A fetch into gen-<n> (mode 0700); the encoders see that directory; it is
  // removed after the response is written.
  {
    FakeRenderer renderer;
    RunHooks hooks;
    hooks.renderer = &renderer;
    std::string tmp = (dir_ / "tmp").string();
    hooks.clone = [tmp](const std::string& repo, const std::string& dir) -> std::string {
      static const std::regex name(R"(gen-\d+)");
      if (fs::path(dir).parent_path() != tmp || !std::regex_match(fs::path(dir).filename().string(), name)) {
        return "unexpected directory " + dir;
      }
      if ((fs::status(dir).permissions() & fs::perms::all) != fs::perms::owner_all) return "mode is not 0700";
      if (repo != "https://example.com/t.git") return "unexpected repo " + repo;
      std::ofstream(fs::path(dir) / "x.go.tmpl") << "package x\n";
      return "";
    };
    // The double reports the template directory it was given as the content.
    struct DirEcho final : quarn::driver::Renderer {
      quarn::driver::Rendered RenderFile(const quarn::base::RunContext&,
                                         const quarn::driver::FileDescriptorProto&) override {
        return {};
      }
      quarn::driver::Rendered RenderService(const quarn::base::RunContext& run,
                                            const quarn::driver::ServiceDescriptorProto&,
                                            const quarn::driver::FileDescriptorProto&) override {
        const std::string& dir = run.settings.templateDir;
        quarn::driver::ResponseFile f;
        f.set_name("dir.txt");
        f.set_content(dir + (fs::exists(fs::path(dir) / "x.go.tmpl") ? " fetched" : " empty"));
        return {{f}, std::nullopt, {}};
      }
    } echo;
    hooks.renderer = &echo;
    // TMPDIR as users write it; the directory's path comes out clean.
    Outcome o = RunChild(repoOnly, hooks, {{"TMPDIR", tmp + "//"}});
    EXPECT_EQ(o.status, 0) << o.rawErr;
    CodeGeneratorResponse resp;
    ASSERT_TRUE(resp.ParseFromString(o.out));
    ASSERT_EQ(resp.file_size(), 1);
    EXPECT_EQ(resp.file(0).content().rfind(tmp + "/gen-", 0), 0u) << resp.file(0).content();
    EXPECT_NE(resp.file(0).content().find(" fetched"), std::string::npos);
    EXPECT_TRUE(TmpEntries().empty());
  }
  // A template directory wins: nothing is made or fetched.
  {
    RunHooks hooks;
    hooks.clone = [](const std::string&, const std::string&) { return std::string("must not be called"); };
    Outcome o = RunChild(
        Serialized(MakeRequest({"a.proto:S"}, {"a.proto"}, "template_dir=d,template_repo=https://example.com/t.git")),
        hooks);
    EXPECT_EQ(o.status, 0) << o.rawErr;
    EXPECT_TRUE(TmpEntries().empty());
  }
  // The temporary directory cannot be made.
  {
    Outcome o = RunChild(repoOnly, RunHooks{}, {{"TMPDIR", (dir_ / "missing").string()}});
    EXPECT_EQ(o.status, 1);
    ASSERT_EQ(o.lines.size(), 1u);
    static const std::regex want(
        R"(protoc-gen-go: error:failed to create tmp dir:mkdir .*/missing/gen-\d+: no such file or directory)");
    EXPECT_TRUE(std::regex_match(o.lines[0], want)) << o.lines[0];
  }
}

// Sets or clears the immutable attribute; false where the file system or
// the process's privileges do not allow it.
bool SetImmutable(const std::string& path, bool on) {
  int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) return false;
  int flags = 0;
  bool ok = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  if (ok) {
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    ok = ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  }
  close(fd);
  return ok;
}

// A temporary directory that cannot be removed: the response is complete on
// standard output all the same, then the error exit.
TEST_F(RunTest, RemovalFailureComesAfterTheWrite) {
  std::string probe = (dir_ / "probe").string();
  std::ofstream(probe).close();
  if (!SetImmutable(probe, true)) GTEST_SKIP() << "immutable files are not available here";
  SetImmutable(probe, false);

  FakeRenderer renderer;
  renderer.files["service:a.proto/S"] = {{"a.pb.go", "package a\n"}};
  RunHooks hooks;
  hooks.renderer = &renderer;
  hooks.clone = [](const std::string&, const std::string& dir) {
    std::string stuck = dir + "/stuck";
    std::ofstream(stuck).close();
    return SetImmutable(stuck, true) ? std::string() : std::string("cannot make the file immutable");
  };
  Outcome o = RunChild(Serialized(MakeRequest({"a.proto:S"}, {"a.proto"}, "template_repo=https://example.com/t.git")),
                       hooks);
  std::vector<std::string> left = TmpEntries();
  for (const std::string& name : left) SetImmutable((dir_ / "tmp" / name / "stuck").string(), false);
  EXPECT_EQ(o.status, 1);
  CodeGeneratorResponse resp;
  ASSERT_TRUE(resp.ParseFromString(o.out));
  ASSERT_EQ(resp.file_size(), 1);
  EXPECT_EQ(resp.file(0).content(), "package a\n");
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(o.lines, (std::vector<std::string>{"protoc-gen-go: error:failed to remove tmp dir:remove " +
                                               (dir_ / "tmp" / left[0]).string() + ": operation not permitted"}));
}

// An encoder that stops the run (a listing failure, a template error): the
// encoders after it are not made, nothing is written, and the temporary
// directory is gone before the last line.
TEST_F(RunTest, StopsFromAnEncoder) {
  using quarn::driver::Stop;
  struct Case {
    const char* what;
    Stop stop;
    int status;
    std::string err;  // standard error without the log prefix
  };
  const Case cases[] = {
      {"listing failure",
       {Stop::Kind::kFatal, "cannot get templates from \"d\": lstat d: gone", ""},
       1,
       "cannot get templates from \"d\": lstat d: gone\n"},
      {"template error",
       {Stop::Kind::kAbort, "template: x:1: boom", ""},
       2,
       "panic: template: x:1: boom\n\n[the template run was aborted; no response was written]\n"},
  };
  for (const Case& c : cases) {
    struct Stopping final : quarn::driver::Renderer {
      Stop stop;
      int made = 0;
      quarn::driver::Rendered RenderFile(const quarn::base::RunContext&,
                                         const quarn::driver::FileDescriptorProto&) override {
        return {};
      }
      quarn::driver::Rendered RenderService(const quarn::base::RunContext& run,
                                            const quarn::driver::ServiceDescriptorProto&,
                                            const quarn::driver::FileDescriptorProto&) override {
        if (++made > 1) std::abort();  // the run must stop at the first
        if (!fs::exists(run.settings.templateDir)) std::abort();
        return {{}, stop, {}};
      }
    } renderer;
    renderer.stop = c.stop;
    RunHooks hooks;
    hooks.renderer = &renderer;
    hooks.clone = [](const std::string&, const std::string& dir) {
      std::ofstream(dir + "/x.go.tmpl") << "x";
      return std::string();
    };
    Outcome o = RunChild(
        Serialized(MakeRequest({"a.proto:S,T"}, {"a.proto"}, "template_repo=https://example.com/t.git")), hooks);
    EXPECT_EQ(o.status, c.status) << c.what;
    EXPECT_EQ(o.out, "") << c.what;
    std::string err = std::regex_replace(o.rawErr, std::regex(R"(^\d{4}/\d\d/\d\d \d\d:\d\d:\d\d )"), "");
    EXPECT_EQ(err, c.err) << c.what;
    EXPECT_TRUE(TmpEntries().empty()) << c.what;
  }
}

TEST_F(RunTest, SinglePackageRegistrySeam) {
  RunHooks hooks;
  hooks.loadRegistry = [](const CodeGeneratorRequest&) { return std::string("no such file: x.proto"); };
  Outcome o = RunChild(Serialized(MakeRequest({"a.proto:S"}, {"a.proto"}, "single-package-mode=true")), hooks);
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(
      o.lines,
      (std::vector<std::string>{"protoc-gen-go: error:registry: failed to load the request:no such file: x.proto"}));
  o = RunChild(Serialized(MakeRequest({"a.proto:S"}, {"a.proto"})), hooks);
  EXPECT_EQ(o.status, 0) << "the registry is loaded only in single-package mode";
}

}  // namespace

namespace {

// Standard input read to its end, as ReadAll copies it and as Input maps a
// regular file: pipes and files of any size, a file read from an offset,
// and a directory.
TEST(ReadAll, PipesAndFilesOfAnySize) {
  struct Case {
    size_t size;
    size_t offset;  // bytes of a file already read by someone else
  };
  for (Case c : {Case{0, 0}, Case{1, 0}, Case{65535, 0}, Case{65536, 0}, Case{65537, 0}, Case{300001, 0},
                 Case{300001, 5}, Case{300001, 4096}, Case{10, 10}}) {
    std::string data(c.size, '\0');
    for (size_t i = 0; i < c.size; i++) data[i] = static_cast<char>(i * 7 + i / 251);
    const std::string want = data.substr(c.offset);
    for (bool pipe : {true, false}) {
      if (pipe && c.offset > 0) continue;
      for (bool mapped : {false, true}) {
        int fd;
        pid_t writer = -1;
        std::string path = std::string(QUARN_TEST_TMP) + "/readall.bin";
        if (pipe) {
          int fds[2];
          ASSERT_EQ(::pipe(fds), 0);
          writer = fork();
          if (writer == 0) {
            close(fds[0]);
            quarn::driver::WriteAll(fds[1], data);
            _exit(0);
          }
          close(fds[1]);
          fd = fds[0];
        } else {
          { std::ofstream(path, std::ios::binary) << data; }
          fd = open(path.c_str(), O_RDONLY);
          ASSERT_EQ(lseek(fd, static_cast<off_t>(c.offset), SEEK_SET), static_cast<off_t>(c.offset));
        }
        std::string what = std::to_string(c.size) + "@" + std::to_string(c.offset) + (pipe ? " pipe" : " file") +
                           (mapped ? " Input" : " ReadAll");
        if (mapped) {
          quarn::driver::Input in;
          EXPECT_FALSE(in.Read(fd).has_value()) << what;
          EXPECT_TRUE(in.bytes() == want) << what << ": got " << in.bytes().size() << " bytes";
          // Consumed to the end, as a read leaves it.
          char more;
          EXPECT_EQ(read(fd, &more, 1), 0) << what;
          in.Release();
          EXPECT_TRUE(in.bytes().empty()) << what;
        } else {
          std::string got = "stale";
          EXPECT_FALSE(quarn::driver::ReadAll(fd, got).has_value()) << what;
          EXPECT_TRUE(got == want) << what << ": got " << got.size() << " bytes";
        }
        close(fd);
        if (writer > 0) waitpid(writer, nullptr, 0);
      }
    }
  }
  // A mapped file truncated by someone else while it is read: an error
  // line, not a crash.
  {
    std::string path = std::string(QUARN_TEST_TMP) + "/shrinks.bin";
    { std::ofstream(path, std::ios::binary) << std::string(3 * 4096, 'x'); }
    EXPECT_EXIT(
        {
          int fd = open(path.c_str(), O_RDONLY);
          quarn::driver::Input in;
          if (in.Read(fd)) _exit(3);
          if (truncate(path.c_str(), 0) != 0) _exit(4);
          volatile char last = in.bytes().back();
          (void)last;
          _exit(5);
        },
        testing::ExitedWithCode(1),
        "protoc-gen-go: error:reading input:read /dev/stdin: the file was truncated while it was read");
  }
  // A directory cannot be read.
  int dir = open(QUARN_TEST_TMP, O_RDONLY | O_DIRECTORY);
  std::string got;
  EXPECT_EQ(quarn::driver::ReadAll(dir, got).value_or(""), "read /dev/stdin: is a directory");
  quarn::driver::Input in;
  EXPECT_EQ(in.Read(dir).value_or(""), "read /dev/stdin: is a directory");
  close(dir);
}

}  // namespace
