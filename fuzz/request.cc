// libFuzzer target: the plug-in's request handling on arbitrary bytes taken
// as a serialized CodeGeneratorRequest. The bytes are decoded as the run
// decodes them (and must be accepted or rejected exactly as the plain
// decoder does), the parameter string fills fresh run settings, and the
// dispatch hands every file to render to encoders over the embedded
// templates; the outputs are merged, formatted and serialized.
//
// The run's own exits end the process, so this target drives the same
// pieces without them: an encoder is created as the run creates it (which
// rebuilds the comment index), and its templates are rendered here, a
// template error counting as an outcome instead of an exit. Template
// directories and repositories named in the parameters are ignored: the
// fuzzer must not read or fetch what the input names.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "assets/assets.h"
#include "base/settings.h"
#include "base/text.h"
#include "big_stack.h"
#include "driver/params.h"
#include "driver/response.h"
#include "driver/run.h"
#include "encoder/ast.h"
#include "encoder/encoder.h"
#include "gofmt/gofmt.h"
#include "helpers/helpers.h"
#include "protoval/protoval.h"
#include "tmpl/template.h"

namespace {

namespace pb = google::protobuf;
using quarn::driver::ResponseFile;

struct Embedded {
  std::string name;
  std::unique_ptr<quarn::tmpl::Template> body;
};

const std::vector<Embedded>& Templates() {
  static const std::vector<Embedded>* all = [] {
    auto* out = new std::vector<Embedded>;
    auto dir = quarn::assets::Assets().Open("/");
    if (dir.err) std::abort();
    auto entries = dir.value->Readdir(-1);
    if (entries.err) std::abort();
    for (const quarn::assets::FileInfo* entry : entries.value) {
      std::string stored(entry->Name());
      std::string name = stored;
      if (auto decoded = quarn::base::Base64Decode(stored)) name = *decoded;
      auto file = quarn::assets::Assets().Open("/" + stored);
      if (file.err) std::abort();
      auto text = quarn::assets::ReadAll(*file.value);
      if (text.err) std::abort();
      auto t = std::make_unique<quarn::tmpl::Template>("/" + name);
      if (t->Funcs(quarn::helpers::ProtoHelpersFuncMap()) || t->Parse(text.value)) std::abort();
      out->push_back({name, std::move(t)});
    }
    return out;
  }();
  return *all;
}

bool Selected(const std::string& name, const std::vector<std::string>& components) {
  for (const std::string& c : components) {
    if (c == "all" || name.find("_" + c + ".pb.go.tmpl") != std::string::npos) return true;
  }
  return false;
}

// Renders the embedded templates of one encoder, in list order.
std::vector<ResponseFile> Render(const quarn::encoder::GenericTemplateBasedEncoder& e) {
  std::vector<ResponseFile> files;
  for (const Embedded& t : Templates()) {
    if (!Selected(t.name, quarn::base::Settings().components)) continue;
    quarn::encoder::Ast ast;
    ast.BuildDate = quarn::encoder::Time{1700000000000000000, 0, "UTC"};
    ast.BuildHostname = "host";
    ast.BuildUser = "user";
    ast.PWD = "/src";
    ast.DestinationDir = e.destinationDir;
    ast.File = quarn::protoval::Wrap(*e.file);
    ast.RawFilename = t.name;
    const auto* serviceType = quarn::protoval::TypeOf(pb::ServiceDescriptorProto::descriptor());
    ast.Service = e.service ? quarn::protoval::Wrap(*e.service) : quarn::value::Value::Nil(serviceType);
    const auto* enumList = quarn::value::SliceOf(quarn::protoval::TypeOf(pb::EnumDescriptorProto::descriptor()));
    std::vector<quarn::value::Value> refs;
    for (const auto* en : e.enums) refs.push_back(quarn::protoval::Wrap(*en));
    ast.Enum = refs.empty() ? quarn::value::Value::Nil(enumList) : quarn::value::MakeSlice(enumList, std::move(refs));

    quarn::tmpl::Template nameTmpl("");
    if (nameTmpl.Funcs(quarn::helpers::ProtoHelpersFuncMap())) std::abort();
    if (nameTmpl.Parse(t.name)) std::abort();
    std::string rendered;
    if (nameTmpl.Execute(quarn::encoder::AstValue(ast), rendered)) continue;
    ast.Filename = rendered;
    std::string content;
    if (t.body->Execute(quarn::encoder::AstValue(std::move(ast)), content)) continue;
    ResponseFile f;
    f.set_name(rendered.size() >= 5 ? rendered.substr(0, rendered.size() - 5) : std::string());
    f.set_content(std::move(content));
    files.push_back(std::move(f));
  }
  return files;
}

class FuzzRenderer final : public quarn::driver::Renderer {
 public:
  std::vector<ResponseFile> RenderFile(const std::string& templateDir, const pb::FileDescriptorProto& file,
                                       bool debug, const std::string& destinationDir) override {
    return Render(*quarn::encoder::NewGenericTemplateBasedEncoder(templateDir, &file, debug, destinationDir));
  }
  std::vector<ResponseFile> RenderService(const std::string& templateDir, const pb::ServiceDescriptorProto& service,
                                          const pb::FileDescriptorProto& file, bool debug,
                                          const std::string& destinationDir) override {
    return Render(
        *quarn::encoder::NewGenericServiceTemplateBasedEncoder(templateDir, &service, &file, debug, destinationDir));
  }
};

void Run(const std::string& bytes) {
  quarn::driver::CodeGeneratorRequest req, plain;
  auto err = quarn::driver::DecodeRequest(bytes, req, quarn::driver::RunFileNeed());
  auto plainErr = quarn::driver::DecodeRequest(bytes, plain);
  if (err.has_value() != plainErr.has_value() || (err && *err != *plainErr)) std::abort();
  if (err || req.file_to_generate_size() == 0) return;
  if (quarn::driver::CheckPathsParameter(req.parameter())) return;

  quarn::base::RunSettings& settings = quarn::base::Settings();
  settings = quarn::base::RunSettings{};
  quarn::driver::ApplyParameters(req.parameter(), settings);
  settings.templateDir.clear();
  settings.templateRepo.clear();
  settings.debug = false;

  FuzzRenderer renderer;
  quarn::driver::ResponseAssembly response;
  quarn::driver::Dispatch(req, settings, renderer, response);
  response.FormatAll([](std::string_view src) {
    quarn::gofmt::Result r = quarn::gofmt::Source(src);
    return quarn::driver::FormatOutcome{r.ok, std::move(r.text), std::move(r.error)};
  });
  std::string out;
  response.Serialize(out);

  auto& store = quarn::helpers::globalStore();
  std::lock_guard<std::mutex> lock(store.mu);
  store.store.clear();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  Templates();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string bytes(reinterpret_cast<const char*>(data), size);
  quarn::fuzz::RunOnBigStack([&] { Run(bytes); });
  return 0;
}
