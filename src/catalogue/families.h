// Internal: each family file adds its functions to the catalogue table.
#pragma once

#include <string>
#include <string_view>

#include "catalogue/catalogue.h"
#include "value/func.h"
#include "value/value.h"

namespace quarn::catalogue {

void AddStrings(Table& m);
void AddLists(Table& m);
void AddMath(Table& m);
void AddDefaults(Table& m);
void AddDicts(Table& m);
void AddTypes(Table& m);
void AddPaths(Table& m);
void AddEncodings(Table& m);
void AddJson(Table& m);
void AddRegex(Table& m);
void AddEnv(Table& m);
void AddRandom(Table& m);
void AddSemver(Table& m);
void AddUrls(Table& m);
void AddDates(Table& m);
void AddCrypto(Table& m);
void AddKeys(Table& m);
void AddCerts(Table& m);

// Standard padded base64 with Go's rules (line breaks skipped); on failure
// `error` holds Go's text ("illegal base64 data at input byte N").
std::string GoBase64Decode(std::string_view src, std::string& error);

using value::Def;
using value::Int;  // Go's int

// Kind name for messages, as reflect sees a value passed as interface{}:
// "invalid" for the absent value and for an empty dynamic value.
inline std::string_view KindOf(const value::Value& v) {
  if (v.kind() == value::Kind::Interface) return value::KindName(value::Kind::Invalid);
  return value::KindName(v.kind());
}

}  // namespace quarn::catalogue
