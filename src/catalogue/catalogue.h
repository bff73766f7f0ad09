// The general-purpose template function catalogue: text, list, dictionary,
// arithmetic, encoding, date, version and crypto functions for template
// authors, one family per file. Built once; the plug-in's function map
// copies it over its own entries.
#pragma once

#include "tmpl/template.h"

namespace quarn::catalogue {

// Every catalogue function by name. Built on first use (thread-safe) and
// never changed afterwards.
const tmpl::FuncMap& Catalogue();

}  // namespace quarn::catalogue
