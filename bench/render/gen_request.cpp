// Writes a CodeGeneratorRequest of N proto files (default 1000), each with
// one service of four methods (unary, server-, client- and bidirectional
// streaming, two with HTTP rules), for a default run of the plug-in. A
// second argument replaces the parameter string.
#include <google/api/annotations.pb.h>
#include <google/protobuf/compiler/plugin.pb.h>

#include <cstdlib>
#include <string>

#include "bench/frame/request.h"

int main(int argc, char** argv) {
  int files = argc > 1 ? std::atoi(argv[1]) : 1000;
  auto req = quarn::bench::FrameRequest(files);
  if (argc > 2) req.set_parameter(argv[2]);
  quarn::bench::AddGreeterServices(req, [](google::protobuf::MethodOptions& opts, const std::string& name) {
    google::api::HttpRule* rule = opts.MutableExtension(google::api::http);
    rule->set_get("/v1/" + name + "/{field_0}");
    auto* extra = rule->add_additional_bindings();
    extra->set_post("/v1/" + name);
    extra->set_body("*");
  });
  return quarn::bench::WriteRequest(req) ? 0 : 1;
}
