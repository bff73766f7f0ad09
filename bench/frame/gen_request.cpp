// Writes a CodeGeneratorRequest of N proto files (default 1000) to standard
// output. Every file declares messages, enums and source locations but no
// service, so the plug-in's dispatch renders nothing for it.
#include <google/protobuf/compiler/plugin.pb.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/frame/request.h"

int main(int argc, char** argv) {
  int files = argc > 1 ? std::atoi(argv[1]) : 1000;
  std::string bytes = quarn::bench::FrameRequest(files).SerializeAsString();
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(1, bytes.data() + done, bytes.size() - done);
    if (n <= 0) return 1;
    done += static_cast<size_t>(n);
  }
  return 0;
}
