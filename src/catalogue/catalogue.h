// The general-purpose template function catalogue: text, list, dictionary,
// arithmetic, encoding, date, version and crypto functions for template
// authors, one family per file. Built once; the plug-in's function map
// takes its entries over its own.
#pragma once

#include <string>
#include <vector>

#include "tmpl/template.h"
#include "value/value.h"

namespace quarn::catalogue {

// The functions in the order the families register them (value::Def adds
// through insert_or_assign), each under its own name: a later entry of a
// name replaces an earlier one when they are put into a map.
struct Table {
  std::vector<value::Value, value::ForeverAllocator<value::Value>> entries;
  void insert_or_assign(const std::string& name, value::Value fn) { entries.push_back(std::move(fn)); }
};

// Every catalogue function. Built on first use (thread-safe) and never
// changed afterwards; the functions live for the process.
const Table& Functions();

// Puts every catalogue function into `m`, replacing entries of equal name.
void AddTo(tmpl::FuncMap& m);

// The catalogue by name: the functions of Functions(), in a map built on
// first use (thread-safe) and never changed afterwards.
const tmpl::FuncMap& Catalogue();

}  // namespace quarn::catalogue
