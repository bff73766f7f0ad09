#include "catalogue/catalogue.h"

#include "catalogue/families.h"

namespace quarn::catalogue {

const tmpl::FuncMap& Catalogue() {
  static const tmpl::FuncMap* table = [] {
    auto* m = new tmpl::FuncMap;
    m->reserve(256);  // about the number of functions: no rehashing while it fills
    AddStrings(*m);
    AddLists(*m);
    AddMath(*m);
    AddDefaults(*m);
    AddDicts(*m);
    AddTypes(*m);
    AddPaths(*m);
    AddEncodings(*m);
    AddJson(*m);
    AddRegex(*m);
    AddEnv(*m);
    AddRandom(*m);
    AddSemver(*m);
    AddUrls(*m);
    AddDates(*m);
    AddCrypto(*m);
    AddKeys(*m);
    AddCerts(*m);
    for (const auto& [name, fn] : *m) fn.SetImmortal();
    return m;
  }();
  return *table;
}

}  // namespace quarn::catalogue
