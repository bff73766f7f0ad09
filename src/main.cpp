// protoc-gen-quarn: one CodeGeneratorRequest on standard input, one
// CodeGeneratorResponse on standard output.
#include <csignal>
#include <string>
#include <utility>

#include "driver/run.h"
#include "encoder/encoder.h"
#include "fetch/fetch.h"
#include "gofmt/gofmt.h"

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
  hooks.clone = [](const std::string& repo, const std::string& dir) {
    return quarn::fetch::clone(repo, dir).value_or(std::string());
  };
  driver::Run(0, 1, hooks);
}
