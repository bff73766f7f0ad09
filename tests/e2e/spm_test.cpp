// Single-package mode through the real protoc: the registry's records as
// templates print them, a gateway template whose Go output compiles and
// runs, every load failure, and the lookups with and without the registry.
#include <google/protobuf/descriptor.pb.h>

#include <cstdlib>

#include "harness.h"

namespace {

using namespace quarn::e2e;
using google::protobuf::compiler::CodeGeneratorRequest;

const fs::path kSpm = fs::path(QUARN_FIXTURE_DIR) / "spm";
const std::string kLoadFailed = "protoc-gen-go: error:registry: failed to load the request:";

class SinglePackage : public E2E {
 protected:
  // The request protoc would send for `files`, from its descriptor set.
  CodeGeneratorRequest RequestFor(const std::vector<std::string>& files, const std::string& parameter) {
    return RequestIn(kSpm, files, parameter);
  }
};

// Every field and operation of the records, for a package split over three
// files that import three Go packages all named "common".
TEST_F(SinglePackage, RecordsAsTemplatesSeeThem) {
  const std::vector<std::string> files = {"shop/v1/catalog.proto", "shop/v1/order.proto", "shop/v1/legacy.proto"};
  Outcome o = ProtocIn(kSpm, files,
                       "single-package-mode=true,all=true,template_dir=" + (kSpm / "templates/dump").string());
  ASSERT_EQ(o.status, 0) << o.rawErr;
  EXPECT_EQ(o.rawErr, "");
  EXPECT_EQ(Written(),
            (std::vector<std::string>{"shop/v1/catalog_dump.go", "shop/v1/legacy_dump.go", "shop/v1/order_dump.go"}));
  for (const std::string& name : Written()) {
    EXPECT_EQ(ReadFile(dir_ / "out" / name), ReadFile(kSpm / "golden" / name)) << name;
  }
}

// Eight templates render side by side over the same records (the run for
// the TSan build): each gives what the single dump template gives.
TEST_F(SinglePackage, TemplatesReadTheRegistryTogether) {
  const std::string dump = ReadFile(kSpm / "templates/dump" / "{{trimSuffix \".proto\" .File.Name}}_dump.go.tmpl");
  std::vector<std::pair<std::string, std::string>> files;
  for (char c = 'a'; c < 'i'; c++) files.push_back({std::string(1, c) + "/{{.File.Name}}.go.tmpl", dump});
  Outcome o = ProtocIn(kSpm, {"shop/v1/order.proto", "shop/v1/catalog.proto"},
                       "single-package-mode=true,all=true,template_dir=" + Templates(files));
  ASSERT_EQ(o.status, 0) << o.rawErr;
  EXPECT_EQ(o.rawErr, "");
  for (char c = 'a'; c < 'i'; c++) {
    for (const char* name : {"order", "catalog"}) {
      std::string file = std::string(1, c) + "/shop/v1/" + name + ".proto.go";
      EXPECT_EQ(ReadFile(dir_ / "out" / file), ReadFile(kSpm / "golden/shop/v1" / (std::string(name) + "_dump.go")))
          << file;
    }
  }
}

// A gateway written against the records: message types, routes and a
// decoder per binding. Its Go output passes go vet and its behaviour test.
TEST_F(SinglePackage, GatewayTemplateCompiles) {
  if (std::system("go version >/dev/null 2>&1") != 0) GTEST_SKIP() << "no Go toolchain";
  Outcome o = ProtocIn(kSpm, {"gw/v1/shelf.proto", "gw/v1/library.proto", "gw/v1/archive.proto"},
                       "single-package-mode=true,all=true,template_dir=" + (kSpm / "templates/gateway").string());
  ASSERT_EQ(o.status, 0) << o.rawErr;
  fs::path mod = dir_ / "mod";
  fs::copy(kSpm / "gomod", mod, fs::copy_options::recursive);
  for (const std::string& name : Written()) fs::copy(dir_ / "out" / name, mod / "library" / fs::path(name).filename());
  fs::create_directories(dir_ / "go");
  const std::string go = (dir_ / "go").string();
  std::vector<std::pair<std::string, const char*>> env = {
      {"GOCACHE", nullptr}, {"GOPATH", nullptr}, {"HOME", nullptr},     {"GOFLAGS", "-mod=mod"},
      {"GOPROXY", "off"},   {"GOSUMDB", "off"},  {"GO111MODULE", "on"}, {"GOTOOLCHAIN", "local"},
      {"GOWORK", "off"},    {"CGO_ENABLED", "0"}};
  const std::string cache = go + "/cache", path = go + "/path", home = go + "/home";
  env[0].second = cache.c_str();
  env[1].second = path.c_str();
  env[2].second = home.c_str();
  for (const char* cmd : {"vet", "test"}) {
    Outcome r = Exec({"sh", "-c", "cd '" + mod.string() + "' && go " + cmd + " ./..."}, "", env);
    EXPECT_EQ(r.status, 0) << "go " << cmd << ":\n" << r.rawErr << r.out;
  }
}

struct LoadFailure {
  std::vector<std::string> files;
  std::string error;
  std::string diagnostic = {};  // the registry's own line before the exit
};

// Each load failure through protoc, and the same request fed to the plug-in
// directly: status 1, the exact line, nothing on standard output.
TEST_F(SinglePackage, LoadFailures) {
  const LoadFailure cases[] = {
      {{"fail/pkga.proto", "fail/pkgb.proto"}, "inconsistent package names: alpha beta_v1"},
      {{"fail/badext.proto"},
       "extension is uint64; want an HttpRule",
       "Err: registry: cannot read the google.api.http annotation of S.M: extension is uint64; want an HttpRule"},
      {{"fail/nopattern.proto"}, "No pattern specified in google.api.HttpRule: M"},
      {{"fail/getbody.proto"}, "must not set request body when http method is GET: M"},
      {{"fail/deletebody.proto"},
       "must not set request body when http method is DELETE except allow_delete_body option is true: M"},
      {{"fail/streaming.proto"}, "cannot use path parameter in client streaming"},
      {{"fail/nofield.proto"}, "no field \"sub.missing\" found in Req"},
      {{"fail/nofieldbody.proto"}, "no field \"nope\" found in Req"},
      {{"fail/nofieldresponse.proto"}, "no field \"sub.nope\" found in Res"},
      {{"fail/notaggregate.proto"}, "not an aggregate type: id in id.x"},
      {{"fail/emptypath.proto"}, "invalid field access list for "},
      {{"fail/aggregate.proto"}, "aggregate type TYPE_MESSAGE in parameter of S.M: sub"},
      {{"fail/repeatedbody.proto"}, "repeated field not allowed in field path: tags in tags"},
      {{"fail/repeatedresponse.proto"}, "repeated field not allowed in field path: items in items"},
      {{"fail/nested.proto"}, "additional_binding in additional_binding not allowed: S.M"},
      {{"fail/badtemplate.proto"}, "invalid path template \"/v1/{id\": unbalanced \"{\""},
      // Within a method the main binding's checks come first.
      {{"fail/order.proto"}, "must not set request body when http method is GET: M"},
  };
  for (const LoadFailure& c : cases) {
    const std::string what = c.files[0];
    std::vector<std::string> want;
    if (!c.diagnostic.empty()) want.push_back(c.diagnostic);
    want.push_back(kLoadFailed + c.error);

    fs::remove_all(dir_ / "out");
    Outcome o = ProtocIn(kSpm, c.files, "single-package-mode=true");
    EXPECT_EQ(o.status, 1) << what;
    std::vector<std::string> viaProtoc = want;
    viaProtoc.push_back(kPluginFailed);
    EXPECT_EQ(o.lines, viaProtoc) << what;
    EXPECT_TRUE(Written().empty()) << what;

    Outcome direct = Plugin(RequestFor(c.files, "single-package-mode=true").SerializeAsString());
    EXPECT_EQ(direct.status, 1) << what;
    EXPECT_EQ(direct.out, "") << what;
    EXPECT_EQ(direct.lines, want) << what;
  }
}

// Requests protoc never sends: a name to generate that no proto_file entry
// has, and a method type that no file defines.
TEST_F(SinglePackage, LoadFailuresOfHandMadeRequests) {
  CodeGeneratorRequest req = RequestFor({"fail/aggregate.proto"}, "single-package-mode=true");
  req.add_file_to_generate("fail/missing.proto");
  // The first file fails first; alone, the missing one does.
  Outcome o = Plugin(req.SerializeAsString());
  EXPECT_EQ(o.lines, (std::vector<std::string>{kLoadFailed + "aggregate type TYPE_MESSAGE in parameter of S.M: sub"}));
  req.clear_file_to_generate();
  req.add_file_to_generate("fail/missing.proto");
  o = Plugin(req.SerializeAsString());
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(o.lines, (std::vector<std::string>{kLoadFailed + "no such file: fail/missing.proto"}));

  // Without the mode such a name is ignored.
  req.set_parameter("");
  o = Plugin(req.SerializeAsString());
  EXPECT_EQ(o.status, 0) << o.rawErr;

  req = RequestFor({"fail/getbody.proto"}, "single-package-mode=true");
  for (auto& file : *req.mutable_proto_file()) {
    if (file.name() != "fail/getbody.proto") continue;
    file.mutable_service(0)->mutable_method(0)->set_output_type(".fail.getbody.Gone");
  }
  o = Plugin(req.SerializeAsString());
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(o.lines, (std::vector<std::string>{kLoadFailed + "no message found: .fail.getbody.Gone"}));
}

struct LookupCase {
  std::string opt;  // besides template_dir
  std::string text;
  int status;
  std::string want;  // the output, or a part of standard error
};

TEST_F(SinglePackage, LookupsWithAndWithoutTheRegistry) {
  const std::string spm = "single-package-mode=true";
  const LookupCase cases[] = {
      {spm, "{{eq (getMessageType nil \".shop.v1.Order\") (getMessageType .File \"shop.v1.Order\")}}", 0, "true"},
      {spm, "{{(getMessageType .File \".common.Money\").File.GoPkg}}", 0, "\"example.com/x/common\""},
      {spm, "{{getMessageType .File \"Order\"}}", 2, "error calling getMessageType: no message found: Order"},
      {spm, "{{getMessageType .File \".Order.Line\"}}", 2,
       "error calling getMessageType: no message found: .Order.Line"},
      {spm, "{{(getProtoFile \"common/y/types.proto\").GoPkg.Alias}}", 0, "common_0"},
      {spm, "{{urlHasVarsFromMessage \"/v1/{shop}\" (getMessageType nil \".shop.v1.GetOrderRequest\")}}", 0, "true"},
      {spm, "{{getProtoFile \"types.proto\"}}", 2, "error calling getProtoFile: no such file given: types.proto"},
      {"", "{{getProtoFile \"shop/v1/order.proto\"}}", 0, "<nil>"},
      {"", "{{(getMessageType .File \".elsewhere.Order\").Name}} {{getMessageType .File \"Order.Line\"}}", 0,
       "Order <nil>"},
  };
  for (const LookupCase& c : cases) {
    fs::remove_all(dir_ / "out");
    std::string tpl = Templates({{"out.go.tmpl", "package p\n\nconst x = `" + c.text + "`\n"}});
    std::string opt = "file-mode=true,template_dir=" + tpl + (c.opt.empty() ? "" : "," + c.opt);
    Outcome o = ProtocIn(kSpm, {"shop/v1/order.proto"}, opt);
    if (c.status == 0) {
      EXPECT_EQ(o.status, 0) << c.text << "\n" << o.rawErr;
      EXPECT_EQ(ReadFile(dir_ / "out" / "out.go"), "package p\n\nconst x = `" + c.want + "`\n") << c.text;
    } else {
      EXPECT_EQ(o.status, 1) << c.text;
      EXPECT_NE(o.rawErr.find("Plugin failed with status code 2."), std::string::npos) << o.rawErr;
      EXPECT_NE(o.rawErr.find(c.want), std::string::npos) << c.text << "\n" << o.rawErr;
    }
  }
}

}  // namespace
