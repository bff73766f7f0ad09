// The default templates of the embedded store, parsed at build time
// (tools/embed-trees writes the table from the store with the run's parser
// and function table): a run with the default templates lexes and parses
// none of them. Internal to the encoder and its tests.
#pragma once

#include <cstddef>
#include <string_view>

#include "tmpl/tree.h"

namespace quarn::encoder::defaults {

// One template of the store, by the name the listing gives it: its text
// parsed as the set "/" + name, and its name (query-unescaped) parsed as the
// set `name`; null where that parse fails (the run parses it and reports
// the error).
struct DefaultParse {
  std::string_view name;
  const tmpl::StaticParse* body;
  const tmpl::StaticParse* fileName;
};

// Every file of the store, in the root's listing order.
extern const DefaultParse kDefaults[];
extern const size_t kDefaultCount;

// The entry for `name`, or null.
inline const DefaultParse* FindDefault(std::string_view name) {
  for (size_t i = 0; i < kDefaultCount; i++)
    if (kDefaults[i].name == name) return &kDefaults[i];
  return nullptr;
}

}  // namespace quarn::encoder::defaults
