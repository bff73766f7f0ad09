/*
 * Runs the formatter with its default options and moves the outcome into a Result, adding a count
 * of further errors.
 */
#include "gofmt/gofmt.h"

#include <string>

#include "gofmt/format.h"

namespace quarn::gofmt {

Result Source(std::string_view src) {
  Formatted f = Format(src, FormatOptions{});
  Result r;
  r.ok = f.ok;
  r.text = std::move(f.text);
  r.error = std::move(f.error);
  // go/format's text for several errors.
  if (f.more_errors > 0) r.error += " (and " + std::to_string(f.more_errors) + " more errors)";
  return r;
}

}  // namespace quarn::gofmt
