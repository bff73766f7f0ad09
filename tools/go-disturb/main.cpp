// go-disturb: writes Go source from standard input (or the named file) with
// its white space disturbed, for differential tests of the formatter.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>

#include "disturb.h"

int main(int argc, char** argv) {
  std::ostringstream buf;
  if (argc > 1) {
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "go-disturb: cannot open %s\n", argv[1]);
      return 1;
    }
    buf << in.rdbuf();
  } else {
    buf << std::cin.rdbuf();
  }
  std::string out = quarn::godisturb::Disturb(buf.str());
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}
