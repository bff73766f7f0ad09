// The plug-in's libm, loaded on first use. A run of the default templates
// calls none of its functions (the formatter takes logarithms only when a
// list's sizes need their geometric mean; round() and float parsing are
// template functions few templates call), while loading libm.so.6 at
// start-up costs about 0.1 ms of a 2 ms run. These definitions stand in for
// the five functions the program takes from libm, and the link
// (--as-needed) then leaves libm out of the program's libraries; each call
// goes to libm's own function, so the results are libm's.
#include <dlfcn.h>

#include <string>

#include "base/log.h"

namespace {

struct Libm {
  double (*exp)(double);
  double (*log)(double);
  double (*pow)(double, double);
  int (*fegetround)();
  int (*fesetround)(int);
};

template <class F>
F Symbol(void* lib, const char* name) {
  void* f = dlsym(lib, name);
  if (f == nullptr) quarn::base::Fatal(std::string("protoc-gen-quarn: libm.so.6 has no ") + name);
  return reinterpret_cast<F>(f);
}

const Libm& Loaded() {
  static const Libm libm = [] {
    void* lib = dlopen("libm.so.6", RTLD_NOW | RTLD_LOCAL);
    if (lib == nullptr) quarn::base::Fatal(std::string("protoc-gen-quarn: cannot load libm.so.6: ") + dlerror());
    return Libm{Symbol<double (*)(double)>(lib, "exp"), Symbol<double (*)(double)>(lib, "log"),
                Symbol<double (*)(double, double)>(lib, "pow"), Symbol<int (*)()>(lib, "fegetround"),
                Symbol<int (*)(int)>(lib, "fesetround")};
  }();
  return libm;
}

}  // namespace

extern "C" {
double exp(double x) noexcept { return Loaded().exp(x); }
double log(double x) noexcept { return Loaded().log(x); }
double pow(double x, double y) noexcept { return Loaded().pow(x, y); }
int fegetround() noexcept { return Loaded().fegetround(); }
int fesetround(int mode) noexcept { return Loaded().fesetround(mode); }
}
