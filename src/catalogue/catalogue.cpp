/*
 * Joins the constant name table to the family functions and makes template functions on demand.
 * FunctionAt asks the process-wide slots, whose maker MakeEntry runs the entry's family with a
 * Table limited to that one name. AddTo asks for each entry in turn, so it and Catalogue make the
 * whole catalogue.
 */
#include "catalogue/catalogue.h"

#include "catalogue/families.h"
#include "catalogue/names.h"

namespace quarn::catalogue {

namespace {

// Indexed by the family number in kEntries, so the order must match FamilyId; the assertion below
// checks only the length.
constexpr Family kFamilies[] = {AddStrings, AddLists,     AddMath,  AddDefaults, AddDicts, AddTypes,
                                AddPaths,   AddEncodings, AddJson,  AddRegex,    AddEnv,   AddRandom,
                                AddSemver,  AddUrls,      AddDates, AddCrypto,   AddKeys,  AddCerts};

static_assert(std::size(kFamilies) == kCerts + 1, "one function per family of FamilyId");

// The function of entry i: the last that its family registers under its
// name, as a map of all would hold it.
value::Value MakeEntry(size_t i) {
  Table t{.only = kEntries[i].name, .entries = {}};
  kFamilies[kEntries[i].family](t);
  return t.entries.empty() ? value::Value() : t.entries.back();
}

value::FuncSlots& Made() {
  // Never deleted, so references from FunctionAt stay valid until the process ends.
  static value::FuncSlots* made = new value::FuncSlots(kCount, &MakeEntry);
  return *made;
}

}  // namespace

size_t Count() { return kCount; }

std::string_view NameAt(size_t i) { return kEntries[i].name; }

size_t FamilyOf(size_t entry) { return kEntries[entry].family; }

std::span<const Family> Families() { return kFamilies; }

const value::Value& FunctionAt(size_t i) { return Made().Get(i); }

void AddTo(tmpl::FuncMap& m) {
  for (size_t i = 0; i < kCount; i++) m.insert_or_assign(std::string(kEntries[i].name), FunctionAt(i));
}

const tmpl::FuncMap& Catalogue() {
  static const tmpl::FuncMap* map = [] {
    auto* m = new tmpl::FuncMap;
    m->reserve(kCount);
    AddTo(*m);
    return m;
  }();
  return *map;
}

}  // namespace quarn::catalogue
