// protoc-gen-quarn: one CodeGeneratorRequest on standard input, one
// CodeGeneratorResponse on standard output.
#include <csignal>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "base/log.h"
#include "driver/run.h"
#include "encoder/encoder.h"
#include "gofmt/gofmt.h"
#include "registry/registry.h"

namespace {

namespace driver = quarn::driver;
namespace encoder = quarn::encoder;

// An encoder's outcome as the driver takes it: a listing failure is the
// run's fatal line, a template error its abort.
driver::Rendered ToDriver(encoder::Rendered r) {
  driver::Rendered out;
  out.files = std::move(r.files);
  if (r.failure) {
    bool listing = r.failure->kind == encoder::Failure::Kind::kListing;
    out.stop = driver::Stop{listing ? driver::Stop::Kind::kFatal : driver::Stop::Kind::kAbort,
                            std::move(r.failure->text), ""};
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
};

}  // namespace

int main() {
  // A reader that goes away must show up as a write error, not a signal.
  std::signal(SIGPIPE, SIG_IGN);

  EncoderRenderer renderer;
  driver::RunHooks hooks;
  hooks.renderer = &renderer;
  hooks.format = [](std::string_view src) {
    quarn::gofmt::Result r = quarn::gofmt::Source(src);
    return driver::FormatOutcome{r.ok, std::move(r.text), std::move(r.error)};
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
  driver::Run(0, 1, hooks);
}
