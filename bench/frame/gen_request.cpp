// Writes a CodeGeneratorRequest of N proto files (default 1000) to standard
// output. Every file declares messages, enums and source locations but no
// service, so the plug-in's dispatch renders nothing for it.
#include <google/protobuf/compiler/plugin.pb.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/frame/request.h"

int main(int argc, char** argv) {
  int files = argc > 1 ? std::atoi(argv[1]) : 1000;
  return quarn::bench::WriteRequest(quarn::bench::FrameRequest(files)) ? 0 : 1;
}
