#include "catalogue/catalogue.h"

#include "catalogue/families.h"

namespace quarn::catalogue {

const Table& Functions() {
  static const Table* table = [] {
    value::ForeverFuncs forever;
    auto* t = new Table;
    t->entries.reserve(256);  // about the number of functions: no reallocation while it fills
    AddStrings(*t);
    AddLists(*t);
    AddMath(*t);
    AddDefaults(*t);
    AddDicts(*t);
    AddTypes(*t);
    AddPaths(*t);
    AddEncodings(*t);
    AddJson(*t);
    AddRegex(*t);
    AddEnv(*t);
    AddRandom(*t);
    AddSemver(*t);
    AddUrls(*t);
    AddDates(*t);
    AddCrypto(*t);
    AddKeys(*t);
    AddCerts(*t);
    return t;
  }();
  return *table;
}

void AddTo(tmpl::FuncMap& m) {
  for (const value::Value& fn : Functions().entries) m.insert_or_assign(fn.AsFunc()->name(), fn);
}

const tmpl::FuncMap& Catalogue() {
  static const tmpl::FuncMap* map = [] {
    auto* m = new tmpl::FuncMap;
    m->reserve(Functions().entries.size());
    AddTo(*m);
    return m;
  }();
  return *map;
}

}  // namespace quarn::catalogue
