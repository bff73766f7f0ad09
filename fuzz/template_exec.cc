// libFuzzer target: the template engine with the plug-in's whole function
// map. Every input is parsed as a template; one that parses is executed
// against the context record of a fixed proto file and against a small
// JSON-like map. Each step must give a result or an error starting with
// "template: ", never a crash, a hang or a sanitizer report.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <string>
#include <string_view>

#include "big_stack.h"
#include "encoder/ast.h"
#include "fixture_file.h"
#include "helpers/helpers.h"
#include "json_data.h"
#include "protoval/protoval.h"
#include "tmpl/template.h"
#include "value/value.h"

namespace {

using quarn::value::Value;

// Functions left out: they reach the network or are slow by design (key
// generation, password hashing), so they would only measure the machine.
constexpr const char* kLeftOut[] = {
    "getHostByName", "genPrivateKey", "genCA", "genCAWithKey", "genSelfSignedCert", "genSelfSignedCertWithKey",
    "genSignedCert", "genSignedCertWithKey", "bcrypt", "htpasswd", "derivePassword",
};

constexpr const char* kJsonData = R"({
  "Name": "shop", "Count": 3, "Ratio": 2.5, "Neg": -7, "Yes": true, "No": false, "Null": null,
  "List": [1, "two", 3.5, true, null, {"k": "v"}, ["a", "b"]],
  "Strings": ["b", "a", "c", "a"],
  "Map": {"a": 1, "b": "x", "c": [1, 2], "d": {"e": {"f": "deep"}}},
  "Empty": {}, "EmptyList": [], "Text": "Hello, World_foo-bar BazQux 日本"
})";

struct Fixed {
  quarn::tmpl::FuncMap funcs;
  Value ast;
  Value map;
};

const Fixed& Data() {
  static const Fixed* fixed = [] {
    auto* f = new Fixed;
    f->funcs = quarn::helpers::ProtoHelpersFuncMap();
    for (const char* name : kLeftOut) f->funcs.erase(name);

    const auto& file = quarn::fuzz::FixtureFile();
    quarn::helpers::InitPathMap(file);
    quarn::encoder::Ast ast;
    ast.BuildDate = quarn::encoder::Time{1700000000123456789, 3600, "CET"};
    ast.BuildHostname = "host";
    ast.BuildUser = "user";
    ast.GoPWD = "example.com/shop";
    ast.PWD = "/src/example.com/shop";
    ast.DestinationDir = ".";
    ast.File = quarn::protoval::Wrap(file);
    ast.RawFilename = "{{.File.Name}}.tmpl";
    ast.Filename = "shop/v1/shop.proto.tmpl";
    ast.TemplateDir = "templates";
    ast.Service = quarn::protoval::Wrap(file.service(0));
    const auto* enumList =
        quarn::value::SliceOf(quarn::protoval::TypeOf(google::protobuf::EnumDescriptorProto::descriptor()));
    ast.Enum = quarn::value::MakeSlice(enumList, {quarn::protoval::Wrap(file.enum_type(0))});
    f->ast = quarn::encoder::AstValue(std::move(ast));

    std::string error;
    if (!quarn::jsondata::Decode(kJsonData, f->map, error)) std::abort();
    f->map.MapSet(Value::String("File"), quarn::protoval::Wrap(file));
    f->map.MapSet(Value::String("Service"), quarn::protoval::Wrap(file.service(0)));
    f->map.MapSet(Value::String("Message"), quarn::protoval::Wrap(file.message_type(0)));
    f->map.MapSet(Value::String("Field"), quarn::protoval::Wrap(file.message_type(0).field(0)));
    f->map.MapSet(Value::String("Method"), quarn::protoval::Wrap(file.service(0).method(0)));
    return f;
  }();
  return *fixed;
}

void CheckError(const quarn::tmpl::Error& err) {
  if (err && err->rfind("template: ", 0) != 0) std::abort();
}

void Run(std::string_view text) {
  const Fixed& d = Data();
  quarn::tmpl::Template t("fuzz.tmpl");
  if (auto err = t.Funcs(d.funcs)) std::abort();
  auto parsed = t.Parse(text);
  CheckError(parsed);
  if (parsed) return;
  for (const Value* data : {&d.ast, &d.map}) {
    std::string out;
    CheckError(t.Execute(*data, out));
  }
  // The store lives for the process; inputs must not see each other's.
  auto& store = quarn::helpers::globalStore();
  std::lock_guard<std::mutex> lock(store.mu);
  store.store.clear();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  Data();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  quarn::fuzz::RunOnBigStack([&] { Run(text); });
  return 0;
}
