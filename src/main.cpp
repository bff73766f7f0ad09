// protoc-gen-quarn: one CodeGeneratorRequest on standard input, one
// CodeGeneratorResponse on standard output.
#include <csignal>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "base/cli.h"
#include "base/log.h"
#include "base/pool.h"
#include "driver/run.h"
#include "encoder/encoder.h"
#include "fetch/fetch.h"
#include "gofmt/gofmt.h"
#include "helpers/gonames.h"
#include "registry/registry.h"

namespace {

namespace driver = quarn::driver;
namespace encoder = quarn::encoder;

// An encoder's outcome as the driver takes it: a listing failure is the
// run's fatal line, a template error its abort, an unsafe output name an
// error exit.
driver::Rendered ToDriver(encoder::Rendered r) {
  driver::Rendered out;
  out.files = std::move(r.files);
  for (encoder::Finished& f : r.finished) out.finished.push_back({f.done, f.ok, std::move(f.error)});
  if (r.failure) {
    driver::Stop::Kind kind = driver::Stop::Kind::kAbort;
    if (r.failure->kind == encoder::Failure::Kind::kListing) kind = driver::Stop::Kind::kFatal;
    if (r.failure->kind == encoder::Failure::Kind::kOutputName) kind = driver::Stop::Kind::kError;
    out.stop = driver::Stop{kind, std::move(r.failure->text), std::move(r.failure->error)};
  }
  return out;
}

// Each call creates one template encoder and renders all of its templates.
class EncoderRenderer final : public driver::Renderer {
 public:
  driver::Rendered RenderFile(const quarn::base::RunContext& run, const driver::FileDescriptorProto& file) override {
    return ToDriver(encoder::NewGenericTemplateBasedEncoder(run, &file)->Files());
  }
  driver::Rendered RenderService(const quarn::base::RunContext& run, const driver::ServiceDescriptorProto& service,
                                 const driver::FileDescriptorProto& file) override {
    return ToDriver(encoder::NewGenericServiceTemplateBasedEncoder(run, &service, &file)->Files());
  }
  // Every encoder of the run side by side, outputs formatted as soon as
  // they are rendered.
  void RenderAll(const quarn::base::RunContext& run, const std::vector<driver::EncoderJob>& jobs,
                 const driver::Formatter& format, const std::function<bool(size_t, driver::Rendered)>& take) override {
    std::vector<encoder::EncoderSpec> specs;
    specs.reserve(jobs.size());
    for (const driver::EncoderJob& j : jobs) specs.push_back({j.file, j.service, j.serviceIndex, j.source});
    encoder::Finisher finish;
    if (format) {
      finish = [&format](std::string& content, std::string& error) {
        driver::FormatOutcome o = format(content);
        if (!o.ok) {
          error = std::move(o.error);
          return false;
        }
        content = std::move(o.text);
        return true;
      };
    }
    encoder::RenderAll(run, specs, finish,
                       [&](size_t i, encoder::Rendered r) { return take(i, ToDriver(std::move(r))); });
  }
};

constexpr const char* kUsage =
    "Usage: protoc --plugin=protoc-gen-quarn --quarn_out=DIR [--quarn_opt=PARAMETERS] FILE.proto...\n"
    "\n"
    "protoc-gen-quarn is a protoc plug-in: protoc starts it and passes a request on\n"
    "standard input. It renders Go code from templates (the built-in ones, chosen by\n"
    "components=quarn|grpc|http|chi|gorilla, or those of template_dir=DIR).\n"
    "\n"
    "See README.md of protoc-gen-quarn for the parameters and the template functions.\n";

}  // namespace

int main(int argc, char** argv) {
  if (auto status = quarn::base::AnswerInfoFlag(argc, argv, "protoc-gen-quarn", kUsage)) return *status;
  // A reader that goes away must show up as a write error, not a signal.
  std::signal(SIGPIPE, SIG_IGN);

  EncoderRenderer renderer;
  driver::RunHooks hooks;
  hooks.renderer = &renderer;
  hooks.indexGoPackages = [](const driver::CodeGeneratorRequest& req) {
    std::vector<const driver::FileDescriptorProto*> files;
    for (const driver::FileDescriptorProto& f : req.proto_file()) files.push_back(&f);
    return std::make_shared<const quarn::helpers::GoPackages>(quarn::helpers::GoPackages::Build(files));
  };
  hooks.format = [](std::string_view src) {
    quarn::gofmt::Result r = quarn::gofmt::Source(src);
    return driver::FormatOutcome{r.ok, std::move(r.text), std::move(r.error)};
  };
  hooks.clone = [](const std::string& repo, const std::string& dir) {
    return quarn::fetch::clone(repo, dir).value_or(std::string());
  };
  hooks.packageClause = [](std::string_view src) {
    quarn::gofmt::PackageClause c = quarn::gofmt::ReadPackageClause(src);
    return c.ok ? c.name : std::string();
  };
  // Single-package mode: loaded once, then read-only; the run context holds
  // it for the encoders. Its diagnostic lines are log lines. Like the
  // request it indexes, it is kept to the end: the process exits without
  // spending time on freeing it.
  hooks.loadRegistry = [](const driver::CodeGeneratorRequest& req) -> driver::RegistryLoad {
    static std::shared_ptr<const quarn::registry::Registry>* kept = nullptr;
    auto registry = std::make_shared<quarn::registry::Registry>();
    std::optional<std::string> err = registry->Load(req, [](const std::string& line) { quarn::base::LogLine(line); });
    if (err) return *err;
    kept = new std::shared_ptr<const quarn::registry::Registry>(std::move(registry));
    return *kept;
  };
  hooks.largeStack = true;
  // The run's thread renders and formats too: it gets a large stack.
  quarn::base::RunOnLargeStack(quarn::base::kLargeStackBytes, [&] { driver::Run(0, 1, hooks); });
}
