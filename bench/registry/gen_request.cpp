// Writes the registry benchmark's request of N files (default 1000) with
// the given parameter string to standard output.
#include <cstdlib>
#include <string>

#include "bench/registry/request.h"

int main(int argc, char** argv) {
  int files = argc > 1 ? std::atoi(argv[1]) : 1000;
  std::string parameter = argc > 2 ? argv[2] : "";
  return quarn::bench::WriteRequest(quarn::bench::RegistryRequest(files, parameter)) ? 0 : 1;
}
