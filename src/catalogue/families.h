// Internal: each family file adds its functions to the catalogue table.
#pragma once

#include <string>
#include <string_view>

#include "tmpl/template.h"
#include "value/func.h"
#include "value/value.h"

namespace quarn::catalogue {

void AddStrings(tmpl::FuncMap& m);
void AddLists(tmpl::FuncMap& m);
void AddMath(tmpl::FuncMap& m);
void AddDefaults(tmpl::FuncMap& m);
void AddDicts(tmpl::FuncMap& m);
void AddTypes(tmpl::FuncMap& m);
void AddPaths(tmpl::FuncMap& m);
void AddEncodings(tmpl::FuncMap& m);
void AddJson(tmpl::FuncMap& m);
void AddRegex(tmpl::FuncMap& m);
void AddEnv(tmpl::FuncMap& m);
void AddRandom(tmpl::FuncMap& m);
void AddSemver(tmpl::FuncMap& m);
void AddUrls(tmpl::FuncMap& m);
void AddDates(tmpl::FuncMap& m);
void AddCrypto(tmpl::FuncMap& m);
void AddKeys(tmpl::FuncMap& m);
void AddCerts(tmpl::FuncMap& m);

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
