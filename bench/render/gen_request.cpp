// Writes a CodeGeneratorRequest of N proto files (default 1000), each with
// one service of four methods (unary, server-, client- and bidirectional
// streaming, two with HTTP rules), for a default run of the plug-in.
#include <google/api/annotations.pb.h>
#include <google/protobuf/compiler/plugin.pb.h>

#include <cstdlib>
#include <string>

#include "bench/frame/request.h"

int main(int argc, char** argv) {
  int files = argc > 1 ? std::atoi(argv[1]) : 1000;
  auto req = quarn::bench::FrameRequest(files);
  for (auto& f : *req.mutable_proto_file()) {
    auto* s = f.add_service();
    s->set_name("GreeterService");
    std::string pkg = "." + f.package() + ".";
    const char* names[] = {"SayHello", "ListHellos", "Upload", "Chat"};
    for (int m = 0; m < 4; m++) {
      auto* md = s->add_method();
      md->set_name(names[m]);
      md->set_input_type(pkg + "Message" + std::to_string(m));
      md->set_output_type(pkg + "Message" + std::to_string(m + 4));
      if (m == 1 || m == 3) md->set_server_streaming(true);
      if (m >= 2) md->set_client_streaming(true);
      if (m < 2) {
        google::api::HttpRule* rule = md->mutable_options()->MutableExtension(google::api::http);
        rule->set_get("/v1/" + std::string(names[m]) + "/{field_0}");
        auto* extra = rule->add_additional_bindings();
        extra->set_post("/v1/" + std::string(names[m]));
        extra->set_body("*");
      }
    }
  }
  return quarn::bench::WriteRequest(req) ? 0 : 1;
}
