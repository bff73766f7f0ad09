// Host record types that helpers return: HttpOption. (The descriptor
// lookups return the registry's records, registry/records.h.)
#pragma once

#include <string>
#include <vector>

#include "helpers/http.h"
#include "value/value.h"

namespace quarn::helpers {

// helpers.HttpOption: Path, Method, Body, Additional ([]*HttpOption, null
// without additional bindings).
const value::Type* HttpOptionType();
// A reference to a new record holding `o`.
value::Value NewHttpOption(HttpOption o);

}  // namespace quarn::helpers
