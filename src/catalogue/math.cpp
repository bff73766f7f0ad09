// Integer arithmetic over the catalogue's integer conversion; wraps on
// overflow as Go's int64 does.
#include <cstdint>

#include "catalogue/families.h"

namespace quarn::catalogue {

using value::Value;
using value::Variadic;

namespace {

int64_t Wrap(uint64_t u) { return static_cast<int64_t>(u); }

}  // namespace

void AddMath(tmpl::FuncMap& m) {
  Def(m, "add", [](Variadic<Value> xs) -> value::Int64 {
    uint64_t sum = 0;
    for (const Value& x : xs) sum += static_cast<uint64_t>(value::ToInt64(x));
    return Wrap(sum);
  });
  Def(m, "add1", [](const Value& x) -> value::Int64 {
    return Wrap(static_cast<uint64_t>(value::ToInt64(x)) + 1);
  });
}

}  // namespace quarn::catalogue
