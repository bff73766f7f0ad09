// Host record types that helpers return: HttpOption. (The descriptor
// lookups return the registry's records, registry/records.h.)
#pragma once

#include <string>
#include <vector>

#include "helpers/gonames.h"
#include "helpers/http.h"
#include "value/value.h"

namespace quarn::helpers {

// helpers.HttpOption: Path, Method, Body, Additional ([]*HttpOption, null
// without additional bindings).
const value::Type* HttpOptionType();
// A reference to a new record holding `o`.
value::Value NewHttpOption(HttpOption o);

// helpers.GoFile: ImportPath, Imports and ErrorImports ([]*helpers.GoImport:
// Name, Path), ErrorTypes ([]string) and the operations Type(full name),
// Service(name) and Local(used names, base) of the plan; Type fails on a
// name it does not know.
const value::Type* GoFileType();
value::Value NewGoFile(GoFilePlan plan);

}  // namespace quarn::helpers
