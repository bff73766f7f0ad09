// protoc-gen-quarn: one CodeGeneratorRequest on standard input, one
// CodeGeneratorResponse on standard output.
#include <csignal>
#include <memory>
#include <string>
#include <vector>

#include "driver/run.h"
#include "encoder/encoder.h"
#include "fetch/fetch.h"
#include "gofmt/gofmt.h"

namespace {

// Each call creates one template encoder and renders all of its templates.
class EncoderRenderer final : public quarn::driver::Renderer {
 public:
  std::vector<quarn::driver::ResponseFile> RenderFile(const std::string& templateDir,
                                                      const quarn::driver::FileDescriptorProto& file, bool debug,
                                                      const std::string& destinationDir) override {
    return quarn::encoder::NewGenericTemplateBasedEncoder(templateDir, &file, debug, destinationDir)->Files();
  }
  std::vector<quarn::driver::ResponseFile> RenderService(const std::string& templateDir,
                                                         const quarn::driver::ServiceDescriptorProto& service,
                                                         const quarn::driver::FileDescriptorProto& file, bool debug,
                                                         const std::string& destinationDir) override {
    return quarn::encoder::NewGenericServiceTemplateBasedEncoder(templateDir, &service, &file, debug, destinationDir)
        ->Files();
  }
};

}  // namespace

int main() {
  // A reader that goes away must show up as a write error, not a signal.
  std::signal(SIGPIPE, SIG_IGN);

  quarn::driver::RunHooks hooks;
  static EncoderRenderer renderer;
  hooks.renderer = &renderer;
  hooks.format = [](std::string_view src) {
    quarn::gofmt::Result r = quarn::gofmt::Source(src);
    return quarn::driver::FormatOutcome{r.ok, std::move(r.text), std::move(r.error)};
  };
  hooks.clone = [](const std::string& repo, const std::string& dir) {
    return quarn::fetch::clone(repo, dir).value_or(std::string());
  };
  quarn::driver::Run(0, 1, hooks);
}
