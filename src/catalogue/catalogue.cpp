#include "catalogue/catalogue.h"

#include "catalogue/families.h"

namespace quarn::catalogue {

namespace {

// The families in registration order.
enum FamilyId : uint8_t {
  kStrings,
  kLists,
  kMath,
  kDefaults,
  kDicts,
  kTypes,
  kPaths,
  kEncodings,
  kJson,
  kRegex,
  kEnv,
  kRandom,
  kSemver,
  kUrls,
  kDates,
  kCrypto,
  kKeys,
  kCerts,
};
constexpr Family kFamilies[] = {AddStrings, AddLists,     AddMath,  AddDefaults, AddDicts, AddTypes,
                                AddPaths,   AddEncodings, AddJson,  AddRegex,    AddEnv,   AddRandom,
                                AddSemver,  AddUrls,      AddDates, AddCrypto,   AddKeys,  AddCerts};

// Every name with the family that registers it last (whose function a map
// of all of them holds), in order of first registration. The catalogue
// test checks it against what the families register.
struct Entry {
  std::string_view name;
  FamilyId family;
};
constexpr Entry kEntries[] = {
    {"hello", kStrings},
    {"trimSuffix", kStrings},
    {"trimPrefix", kStrings},
    {"trim", kStrings},
    {"trimall", kStrings},
    {"trimAll", kStrings},
    {"replace", kStrings},
    {"contains", kStrings},
    {"hasPrefix", kStrings},
    {"hasSuffix", kStrings},
    {"join", kStrings},
    {"upper", kStrings},
    {"lower", kStrings},
    {"title", kStrings},
    {"untitle", kStrings},
    {"swapcase", kStrings},
    {"camelcase", kStrings},
    {"snakecase", kStrings},
    {"kebabcase", kStrings},
    {"abbrev", kStrings},
    {"abbrevboth", kStrings},
    {"trunc", kStrings},
    {"substr", kStrings},
    {"repeat", kStrings},
    {"nospace", kStrings},
    {"initials", kStrings},
    {"wrap", kStrings},
    {"wrapWith", kStrings},
    {"quote", kStrings},
    {"squote", kStrings},
    {"cat", kStrings},
    {"indent", kStrings},
    {"nindent", kStrings},
    {"plural", kStrings},
    {"split", kStrings},
    {"splitn", kStrings},
    {"splitList", kStrings},
    {"sortAlpha", kStrings},
    {"shuffle", kStrings},
    {"toString", kStrings},
    {"toStrings", kStrings},
    {"list", kLists},
    {"tuple", kLists},
    {"first", kLists},
    {"mustFirst", kLists},
    {"last", kLists},
    {"mustLast", kLists},
    {"append", kLists},
    {"push", kLists},
    {"mustAppend", kLists},
    {"mustPush", kLists},
    {"uniq", kLists},
    {"mustUniq", kLists},
    {"prepend", kLists},
    {"mustPrepend", kLists},
    {"rest", kLists},
    {"mustRest", kLists},
    {"initial", kLists},
    {"mustInitial", kLists},
    {"reverse", kLists},
    {"mustReverse", kLists},
    {"compact", kLists},
    {"mustCompact", kLists},
    {"without", kLists},
    {"mustWithout", kLists},
    {"has", kLists},
    {"mustHas", kLists},
    {"slice", kLists},
    {"mustSlice", kLists},
    {"chunk", kLists},
    {"mustChunk", kLists},
    {"concat", kLists},
    {"add", kMath},
    {"add1", kMath},
    {"sub", kMath},
    {"mul", kMath},
    {"div", kMath},
    {"mod", kMath},
    {"max", kMath},
    {"biggest", kMath},
    {"min", kMath},
    {"until", kMath},
    {"untilStep", kMath},
    {"seq", kMath},
    {"randInt", kMath},
    {"atoi", kMath},
    {"int", kMath},
    {"int64", kMath},
    {"float64", kMath},
    {"toDecimal", kMath},
    {"maxf", kMath},
    {"minf", kMath},
    {"floor", kMath},
    {"ceil", kMath},
    {"round", kMath},
    {"default", kDefaults},
    {"empty", kDefaults},
    {"coalesce", kDefaults},
    {"all", kDefaults},
    {"any", kDefaults},
    {"ternary", kDefaults},
    {"fail", kDefaults},
    {"dict", kDicts},
    {"get", kDicts},
    {"set", kDicts},
    {"unset", kDicts},
    {"hasKey", kDicts},
    {"pluck", kDicts},
    {"keys", kDicts},
    {"values", kDicts},
    {"pick", kDicts},
    {"omit", kDicts},
    {"merge", kDicts},
    {"mustMerge", kDicts},
    {"mergeOverwrite", kDicts},
    {"mustMergeOverwrite", kDicts},
    {"dig", kDicts},
    {"typeOf", kTypes},
    {"typeIs", kTypes},
    {"typeIsLike", kTypes},
    {"kindOf", kTypes},
    {"kindIs", kTypes},
    {"deepEqual", kTypes},
    {"deepCopy", kTypes},
    {"mustDeepCopy", kTypes},
    {"base", kPaths},
    {"dir", kPaths},
    {"clean", kPaths},
    {"ext", kPaths},
    {"isAbs", kPaths},
    {"osBase", kPaths},
    {"osDir", kPaths},
    {"osClean", kPaths},
    {"osExt", kPaths},
    {"osIsAbs", kPaths},
    {"b64enc", kEncodings},
    {"b32enc", kEncodings},
    {"b64dec", kEncodings},
    {"b32dec", kEncodings},
    {"sha1sum", kEncodings},
    {"sha256sum", kEncodings},
    {"adler32sum", kEncodings},
    {"toJson", kJson},
    {"mustToJson", kJson},
    {"toPrettyJson", kJson},
    {"mustToPrettyJson", kJson},
    {"toRawJson", kJson},
    {"mustToRawJson", kJson},
    {"fromJson", kJson},
    {"mustFromJson", kJson},
    {"regexMatch", kRegex},
    {"mustRegexMatch", kRegex},
    {"regexFind", kRegex},
    {"mustRegexFind", kRegex},
    {"regexFindAll", kRegex},
    {"mustRegexFindAll", kRegex},
    {"regexReplaceAll", kRegex},
    {"mustRegexReplaceAll", kRegex},
    {"regexReplaceAllLiteral", kRegex},
    {"mustRegexReplaceAllLiteral", kRegex},
    {"regexSplit", kRegex},
    {"mustRegexSplit", kRegex},
    {"regexQuoteMeta", kRegex},
    {"env", kEnv},
    {"expandenv", kEnv},
    {"randAlphaNum", kRandom},
    {"randAlpha", kRandom},
    {"randAscii", kRandom},
    {"randNumeric", kRandom},
    {"randBytes", kRandom},
    {"uuidv4", kRandom},
    {"bcrypt", kRandom},
    {"htpasswd", kRandom},
    {"addf", kRandom},
    {"add1f", kRandom},
    {"subf", kRandom},
    {"mulf", kRandom},
    {"divf", kRandom},
    {"semver", kSemver},
    {"semverCompare", kSemver},
    {"urlParse", kUrls},
    {"urlJoin", kUrls},
    {"now", kDates},
    {"date", kDates},
    {"dateInZone", kDates},
    {"date_in_zone", kDates},
    {"htmlDate", kDates},
    {"htmlDateInZone", kDates},
    {"dateModify", kDates},
    {"date_modify", kDates},
    {"mustDateModify", kDates},
    {"must_date_modify", kDates},
    {"ago", kDates},
    {"duration", kDates},
    {"durationRound", kDates},
    {"toDate", kDates},
    {"mustToDate", kDates},
    {"unixEpoch", kDates},
    {"derivePassword", kCrypto},
    {"encryptAES", kCrypto},
    {"decryptAES", kCrypto},
    {"getHostByName", kCrypto},
    {"genPrivateKey", kKeys},
    {"genCA", kCerts},
    {"genCAWithKey", kCerts},
    {"genSelfSignedCert", kCerts},
    {"genSelfSignedCertWithKey", kCerts},
    {"genSignedCert", kCerts},
    {"genSignedCertWithKey", kCerts},
    {"buildCustomCert", kCerts},
};
constexpr size_t kCount = std::size(kEntries);

// The function of entry i: the last that its family registers under its
// name, as a map of all would hold it.
value::Value MakeEntry(size_t i) {
  Table t{.only = kEntries[i].name, .entries = {}};
  kFamilies[kEntries[i].family](t);
  return t.entries.empty() ? value::Value() : t.entries.back();
}

value::FuncSlots& Made() {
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
