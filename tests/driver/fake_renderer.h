// A Renderer double for the run's tests: records every encoder it is asked
// to create and returns the files configured for it.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "driver/run.h"

namespace quarn::driver::testing {

class FakeRenderer final : public Renderer {
 public:
  // One created encoder: "file:<file>" or "service:<file>/<service>".
  std::vector<std::string> calls;
  std::vector<std::string> templateDirs;
  std::vector<bool> debugs;
  std::vector<std::string> destinationDirs;
  // Files returned for an encoder key (as in `calls`).
  std::map<std::string, std::vector<std::pair<std::string, std::string>>> files;

  Rendered RenderFile(const base::RunContext& run, const FileDescriptorProto& file) override {
    return Record("file:" + file.name(), run.settings);
  }
  Rendered RenderService(const base::RunContext& run, const ServiceDescriptorProto& service,
                         const FileDescriptorProto& file) override {
    return Record("service:" + file.name() + "/" + service.name(), run.settings);
  }

 private:
  Rendered Record(const std::string& key, const base::RunSettings& settings) {
    calls.push_back(key);
    templateDirs.push_back(settings.templateDir);
    debugs.push_back(settings.debug);
    destinationDirs.push_back(settings.destinationDir);
    Rendered out;
    for (const auto& [name, content] : files[key]) {
      ResponseFile f;
      f.set_name(name);
      f.set_content(content);
      out.files.push_back(std::move(f));
    }
    return out;
  }
};

// A request over files given as "name:Service1,Service2" ("name:" for none).
inline CodeGeneratorRequest MakeRequest(const std::vector<std::string>& protoFiles,
                                        const std::vector<std::string>& toGenerate, const std::string& parameter = "") {
  CodeGeneratorRequest req;
  for (const std::string& n : toGenerate) req.add_file_to_generate(n);
  if (!parameter.empty()) req.set_parameter(parameter);
  for (const std::string& entry : protoFiles) {
    FileDescriptorProto* f = req.add_proto_file();
    size_t colon = entry.find(':');
    f->set_name(entry.substr(0, colon));
    std::string services = colon == std::string::npos ? "" : entry.substr(colon + 1);
    size_t start = 0;
    while (start < services.size()) {
      size_t comma = services.find(',', start);
      if (comma == std::string::npos) comma = services.size();
      f->add_service()->set_name(services.substr(start, comma - start));
      start = comma + 1;
    }
  }
  return req;
}

}  // namespace quarn::driver::testing
