// The general-purpose template function catalogue: string, list and
// arithmetic functions with sprig-style names and rules. Built once; the
// plug-in's function map copies it over its own entries.
#pragma once

#include "tmpl/template.h"

namespace quarn::catalogue {

// Every catalogue function by name. Built on first use (thread-safe) and
// never changed afterwards.
const tmpl::FuncMap& Catalogue();

}  // namespace quarn::catalogue
