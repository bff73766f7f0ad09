// The general-purpose template function catalogue: text, list, dictionary,
// arithmetic, encoding, date, version and crypto functions for template
// authors, one family per file. Its names are a constant table and each
// function is made when first asked for; the plug-in's function map takes
// its entries over its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tmpl/template.h"
#include "value/value.h"

namespace quarn::catalogue {

// What the families register into (value::Def): every function, or, with
// `only` set, only the functions of that name (no other is made). The
// functions in the order the families register them; a later entry of a
// name replaces an earlier one when they are put into a map.
struct Table {
  std::string_view only;  // empty: every function
  std::vector<value::Value> entries;
  bool Wants(std::string_view name) const { return only.empty() || name == only; }
  void insert_or_assign(std::string_view, value::Value fn) { entries.push_back(std::move(fn)); }
};

// The catalogue's names, one entry per name, as a constant table: listing
// or finding a name makes no function.
size_t Count();
std::string_view NameAt(size_t i);
// The function of entry i: made when first asked for (thread-safe, the
// family that registers the name last makes it), then the same value for
// the process.
const value::Value& FunctionAt(size_t i);

// Puts every catalogue function into `m`, replacing entries of equal name.
void AddTo(tmpl::FuncMap& m);

// The catalogue by name: every function, in a map built on first use
// (thread-safe) and never changed afterwards.
const tmpl::FuncMap& Catalogue();

// For the check of the constant table against the families: the families
// in registration order, and for each entry the family that makes it.
using Family = void (*)(Table&);
std::span<const Family> Families();
size_t FamilyOf(size_t entry);

}  // namespace quarn::catalogue
