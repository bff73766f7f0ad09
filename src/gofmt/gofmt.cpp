#include "gofmt/gofmt.h"

#include "gofmt/format.h"

namespace quarn::gofmt {

Result Source(std::string_view src) {
  Formatted f = Format(src, FormatOptions{});
  Result r;
  r.ok = f.ok;
  r.text = std::move(f.text);
  r.error = std::move(f.error);
  return r;
}

}  // namespace quarn::gofmt
