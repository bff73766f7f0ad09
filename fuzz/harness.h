// What the fuzz targets and the robustness tests run on one input: a
// template through the engine with the plug-in's function map, Go source
// through the formatter, request bytes through decoding and dispatch. Each
// returns what happened instead of ending the process, so that an input
// can only fail by crashing, hanging or tripping a sanitizer.
#pragma once

#include <google/protobuf/descriptor.pb.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "assets/assets.h"
#include "base/run_context.h"
#include "base/text.h"
#include "driver/params.h"
#include "driver/response.h"
#include "driver/run.h"
#include "encoder/ast.h"
#include "encoder/encoder.h"
#include "fixture_file.h"
#include "gofmt/gofmt.h"
#include "helpers/comments.h"
#include "helpers/gonames.h"
#include "helpers/helpers.h"
#include "json_data.h"
#include "protoval/protoval.h"
#include "tmpl/template.h"
#include "value/value.h"

namespace quarn::fuzz {

namespace pb = google::protobuf;
using value::Value;

// A problem of the harness or an invariant that an input broke: the
// fuzzer turns it into a crash with the reason.
[[noreturn]] inline void Broken(const char* why) {
  std::fprintf(stderr, "harness: %s\n", why);
  std::abort();
}

// The store lives for the process; inputs must not see each other's.
inline void ClearStore() {
  auto& store = helpers::globalStore();
  std::lock_guard<std::mutex> lock(store.mu);
  store.store.clear();
}

// ---- Templates ----

struct TemplateData {
  tmpl::FuncMap funcs;
  helpers::CommentIndex comments;  // of the fixture file, for the comment helpers
  Value ast;                       // the context record of the fixture file and its first service
  Value map;                       // a JSON-like map that also carries descriptor records
};

// Functions left out of fuzzing: they reach the network or are slow by
// design (key generation, password hashing), so they would only measure
// the machine.
inline constexpr const char* kLeftOut[] = {
    "getHostByName", "genPrivateKey",        "genCA",  "genCAWithKey", "genSelfSignedCert", "genSelfSignedCertWithKey",
    "genSignedCert", "genSignedCertWithKey", "bcrypt", "htpasswd",     "derivePassword",
};

inline constexpr const char* kJsonData = R"({
  "Name": "shop", "Count": 3, "Ratio": 2.5, "Neg": -7, "Yes": true, "No": false, "Null": null,
  "List": [1, "two", 3.5, true, null, {"k": "v"}, ["a", "b"]],
  "Strings": ["b", "a", "c", "a"],
  "Map": {"a": 1, "b": "x", "c": [1, 2], "d": {"e": {"f": "deep"}}},
  "Empty": {}, "EmptyList": [], "Text": "Hello, World_foo-bar BazQux \u65e5\u672c"
})";

inline const TemplateData& Templates() {
  static const TemplateData* fixed = [] {
    auto* f = new TemplateData;
    f->funcs = helpers::ProtoHelpersFuncMap();
    for (const char* name : kLeftOut) f->funcs.erase(name);

    const auto& file = FixtureFile();
    f->comments = helpers::CommentIndex(file);
    for (auto& [name, fn] : helpers::ScopedFuncs({&f->comments, nullptr})) f->funcs[name] = fn;
    encoder::Ast ast;
    ast.BuildDate = catalogue::Time{
        .unixSeconds = 1700000000, .nanos = 123456789, .offsetSeconds = 3600, .zone = "CET"};
    ast.BuildHostname = "host";
    ast.BuildUser = "user";
    ast.GoPWD = "example.com/shop";
    ast.PWD = "/src/example.com/shop";
    ast.DestinationDir = ".";
    ast.File = protoval::Wrap(file);
    ast.RawFilename = "{{.File.Name}}.tmpl";
    ast.Filename = "shop/v1/shop.proto.tmpl";
    ast.TemplateDir = "templates";
    ast.Service = protoval::Wrap(file.service(0));
    const auto* enumList = value::SliceOf(protoval::TypeOf(pb::EnumDescriptorProto::descriptor()));
    ast.Enum = value::MakeSlice(enumList, {protoval::Wrap(file.enum_type(0))});
    f->ast = encoder::AstValue(std::move(ast));

    std::string error;
    if (!jsondata::Decode(kJsonData, f->map, error)) Broken("fixed JSON data does not decode");
    f->map.MapSet(Value::String("File"), protoval::Wrap(file));
    f->map.MapSet(Value::String("Service"), protoval::Wrap(file.service(0)));
    f->map.MapSet(Value::String("Message"), protoval::Wrap(file.message_type(0)));
    f->map.MapSet(Value::String("Field"), protoval::Wrap(file.message_type(0).field(0)));
    f->map.MapSet(Value::String("Method"), protoval::Wrap(file.service(0).method(0)));
    return f;
  }();
  return *fixed;
}

struct TemplateOutcome {
  tmpl::Error parse;
  tmpl::Error exec[2];  // against the context record, then the map
  std::string out[2];
};

// Every error of the engine starts with "template: ".
inline bool EngineError(const tmpl::Error& err) { return !err || err->rfind("template: ", 0) == 0; }

inline TemplateOutcome RunTemplate(std::string_view text) {
  const TemplateData& d = Templates();
  TemplateOutcome o;
  tmpl::Template t("fuzz.tmpl");
  if (t.Funcs(d.funcs)) Broken("the function map does not install");
  o.parse = t.Parse(text);
  if (!EngineError(o.parse)) Broken("parse error without the engine's prefix");
  if (!o.parse) {
    const Value* data[2] = {&d.ast, &d.map};
    for (int i = 0; i < 2; i++) {
      o.exec[i] = t.Execute(*data[i], o.out[i]);
      if (!EngineError(o.exec[i])) Broken("execution error without the engine's prefix");
    }
  }
  ClearStore();
  return o;
}

// ---- Go source ----

inline bool PositionedError(const std::string& error) {
  // "line:column: message"; a //line directive before the error makes it
  // "file:line[:column]: message", as gofmt prints it.
  size_t i = 0;
  auto digits = [&] {
    size_t start = i;
    while (i < error.size() && error[i] >= '0' && error[i] <= '9') ++i;
    return i > start;
  };
  auto at = [&](size_t from) {
    i = from;
    if (!digits()) return false;
    if (i < error.size() && error[i] == ':' && i + 1 < error.size() && error[i + 1] >= '0' && error[i + 1] <= '9') {
      ++i;
      if (!digits()) return false;
    }
    return i + 1 < error.size() && error[i] == ':' && error[i + 1] == ' ';
  };
  if (at(0)) return true;
  size_t colon = error.find(':');
  return colon != std::string::npos && colon > 0 && at(colon + 1);
}

inline gofmt::Result RunGo(std::string_view src) {
  gofmt::Result r = gofmt::Source(src);
  if (!r.ok && !PositionedError(r.error)) Broken("formatter error without line:column");
  gofmt::PackageClause c = gofmt::ReadPackageClause(src);
  if (!c.ok && !PositionedError(c.error)) Broken("package clause error without line:column");
  return r;
}

// ---- Requests ----
//
// The run's own exits end the process, so requests go through the same
// pieces without them: an encoder is created as the run creates it (with
// its comment index), and its embedded templates are rendered
// here, a template error counting as an outcome instead of an exit.
// Template directories and repositories named in the parameters are
// ignored: an input must not make the harness read or fetch anything.

struct Embedded {
  std::string name;
  std::unique_ptr<tmpl::Template> body;
};

inline const std::vector<Embedded>& EmbeddedTemplates() {
  static const std::vector<Embedded>* all = [] {
    auto* out = new std::vector<Embedded>;
    auto dir = assets::Assets().Open("/");
    if (dir.err) Broken("cannot open the embedded store");
    auto entries = dir.value->Readdir(-1);
    if (entries.err) Broken("cannot list the embedded store");
    for (const assets::FileInfo* entry : entries.value) {
      std::string stored(entry->Name());
      std::string name = stored;
      if (auto decoded = base::Base64Decode(stored)) name = *decoded;
      auto file = assets::Assets().Open("/" + stored);
      if (file.err) Broken("cannot open an embedded template");
      auto text = assets::ReadAll(*file.value);
      if (text.err) Broken("cannot read an embedded template");
      auto t = std::make_unique<tmpl::Template>("/" + name);
      if (t->Funcs(helpers::ProtoHelpersFuncMap()) || t->Parse(text.value))
        Broken("an embedded template does not parse");
      out->push_back({name, std::move(t)});
    }
    return out;
  }();
  return *all;
}

inline bool Selected(const std::string& name, const std::vector<std::string>& components) {
  for (const std::string& c : components) {
    if (c == "all" || name.find("_" + c + ".pb.go.tmpl") != std::string::npos) return true;
  }
  return false;
}

struct RequestOutcome {
  std::optional<std::string> decodeError;
  int rendered = 0;        // files rendered
  int templateErrors = 0;  // templates that stopped with an error
  std::optional<driver::Failure> format;
  std::optional<driver::Failure> serialize;
};

class HarnessRenderer final : public driver::Renderer {
 public:
  explicit HarnessRenderer(RequestOutcome& o) : o_(o) {}

  driver::Rendered RenderFile(const base::RunContext& run, const pb::FileDescriptorProto& file) override {
    return Render(*encoder::NewGenericTemplateBasedEncoder(run, &file));
  }
  driver::Rendered RenderService(const base::RunContext& run, const pb::ServiceDescriptorProto& service,
                                 const pb::FileDescriptorProto& file) override {
    return Render(*encoder::NewGenericServiceTemplateBasedEncoder(run, &service, &file));
  }

 private:
  driver::Rendered Render(const encoder::GenericTemplateBasedEncoder& e) {
    std::shared_ptr<const encoder::FileView> view = e.View();
    driver::Rendered out;
    std::vector<driver::ResponseFile>& files = out.files;
    for (const Embedded& t : EmbeddedTemplates()) {
      if (!Selected(t.name, e.run->settings.components)) continue;
      encoder::Ast ast;
      ast.BuildDate = catalogue::Time{.unixSeconds = 1700000000, .nanos = 0, .offsetSeconds = 0, .zone = "UTC"};
      ast.BuildHostname = "host";
      ast.BuildUser = "user";
      ast.PWD = "/src";
      ast.DestinationDir = e.destinationDir;
      ast.File = protoval::Wrap(*e.file);
      ast.RawFilename = t.name;
      const auto* serviceType = protoval::TypeOf(pb::ServiceDescriptorProto::descriptor());
      ast.Service = e.service ? protoval::Wrap(*e.service) : Value::Nil(serviceType);
      const auto* enumList = value::SliceOf(protoval::TypeOf(pb::EnumDescriptorProto::descriptor()));
      std::vector<Value> refs;
      for (const auto& en : view->file->enum_type()) refs.push_back(protoval::Wrap(en));
      ast.Enum = refs.empty() ? Value::Nil(enumList) : value::MakeSlice(enumList, std::move(refs));

      tmpl::Template nameTmpl("");
      if (nameTmpl.Funcs(helpers::ProtoHelpersFuncMap()) || nameTmpl.Parse(t.name))
        Broken("a template name does not parse");
      std::string rendered;
      std::string content;
      if (nameTmpl.Execute(encoder::AstValue(ast), rendered, view->scopedFuncs)) {
        o_.templateErrors++;
        continue;
      }
      ast.Filename = rendered;
      if (t.body->Execute(encoder::AstValue(std::move(ast)), content, view->scopedFuncs)) {
        o_.templateErrors++;
        continue;
      }
      o_.rendered++;
      driver::ResponseFile f;
      f.set_name(rendered.size() >= 5 ? rendered.substr(0, rendered.size() - 5) : std::string());
      f.set_content(std::move(content));
      files.push_back(std::move(f));
    }
    return out;
  }

  RequestOutcome& o_;
};

inline RequestOutcome RunRequest(const std::string& bytes) {
  RequestOutcome o;
  driver::CodeGeneratorRequest req, plain;
  o.decodeError = driver::DecodeRequest(bytes, req, driver::RunFileNeed());
  // The selective decoder must accept and reject exactly what the plain one does.
  std::optional<std::string> plainError = driver::DecodeRequest(bytes, plain);
  if (o.decodeError.has_value() != plainError.has_value() || (o.decodeError && *o.decodeError != *plainError)) {
    Broken("the selective decoder disagrees with the plain decoder");
  }
  if (o.decodeError || req.file_to_generate_size() == 0) return o;
  if (driver::CheckPathsParameter(req.parameter())) return o;

  base::RunContext run;
  base::RunSettings& settings = run.settings;
  driver::ApplyParameters(req.parameter(), settings);
  settings.templateDir.clear();
  settings.templateRepo.clear();
  settings.debug = false;
  std::vector<const pb::FileDescriptorProto*> files;
  for (const auto& f : req.proto_file()) files.push_back(&f);
  run.goPackages = std::make_shared<const helpers::GoPackages>(helpers::GoPackages::Build(files));

  HarnessRenderer renderer(o);
  driver::ResponseAssembly response;
  driver::Dispatch(req, run, renderer, response);
  o.format = response.FormatAll([](std::string_view src) {
    gofmt::Result r = gofmt::Source(src);
    return driver::FormatOutcome{r.ok, std::move(r.text), std::move(r.error)};
  });
  std::string out;
  o.serialize = response.Serialize(out);
  ClearStore();
  return o;
}

}  // namespace quarn::fuzz
