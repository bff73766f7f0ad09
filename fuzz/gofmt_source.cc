// libFuzzer target: the whole Go formatter (parse, import sorting, build
// constraints, doc comments, printing, fragments) and the package-clause
// reader on arbitrary bytes. Every input must give formatted text or an
// error "line:column: message".
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "big_stack.h"
#include "gofmt/gofmt.h"

namespace {

bool PositionedError(const std::string& error) {
  // "line:column: message"; a //line directive before the error makes it
  // "file:line[:column]: message", as gofmt prints it.
  size_t i = 0;
  auto digits = [&] {
    size_t start = i;
    while (i < error.size() && error[i] >= '0' && error[i] <= '9') ++i;
    return i > start;
  };
  auto at = [&](size_t from) {
    i = from;
    if (!digits()) return false;
    if (i < error.size() && error[i] == ':' && i + 1 < error.size() && error[i + 1] >= '0' && error[i + 1] <= '9') {
      ++i;
      if (!digits()) return false;
    }
    return i + 1 < error.size() && error[i] == ':' && error[i + 1] == ' ';
  };
  if (at(0)) return true;
  size_t colon = error.find(':');
  return colon != std::string::npos && colon > 0 && at(colon + 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view src(reinterpret_cast<const char*>(data), size);
  quarn::fuzz::RunOnBigStack([&] {
    quarn::gofmt::Result r = quarn::gofmt::Source(src);
    if (!r.ok && !PositionedError(r.error)) std::abort();
    quarn::gofmt::PackageClause c = quarn::gofmt::ReadPackageClause(src);
    if (!c.ok && !PositionedError(c.error)) std::abort();
  });
  return 0;
}
