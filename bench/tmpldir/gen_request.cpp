// Writes a CodeGeneratorRequest of N proto files (default 200), each with
// one service, for a file-mode run over the template directory DIR:
//   tmpldir_gen_request N DIR
#include <google/protobuf/compiler/plugin.pb.h>

#include <cstdlib>
#include <string>

#include "bench/frame/request.h"

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  auto req = quarn::bench::FrameRequest(std::atoi(argv[1]));
  req.set_parameter(std::string("template_dir=") + argv[2] + ",file-mode=true");
  quarn::bench::AddGreeterServices(req, [](google::protobuf::MethodOptions&, const std::string&) {});
  return quarn::bench::WriteRequest(req) ? 0 : 1;
}
