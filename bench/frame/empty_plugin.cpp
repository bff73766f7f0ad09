// The baseline of the whole-process comparison: reads standard input to its
// end and writes the empty response (zero bytes), nothing else.
#include <unistd.h>

int main() {
  static char buf[1 << 16];
  while (true) {
    ssize_t n = ::read(0, buf, sizeof buf);
    if (n == 0) return 0;
    if (n < 0) return 1;
  }
}
