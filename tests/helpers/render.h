// Renders one template text with the full function map, for table tests.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "helpers/helpers.h"
#include "tmpl/template.h"
#include "value/value.h"

namespace quarn::helpers::testing {

struct Rendered {
  std::string out;
  std::string error;  // empty on success
};

// `scoped`: functions laid over the map for this execution (ScopedFuncs).
inline Rendered Render(std::string_view text, const value::Value& data = {}, const tmpl::FuncMap* scoped = nullptr) {
  Rendered r;
  tmpl::Template t("t");
  if (auto err = t.Funcs(ProtoHelpersFuncMap())) {
    r.error = *err;
    return r;
  }
  if (auto err = t.Parse(text)) {
    r.error = *err;
    return r;
  }
  if (auto err = t.Execute(data, r.out, scoped)) r.error = *err;
  return r;
}

// A map[string]interface{} from name/value pairs, as template data.
inline value::Value Data(std::initializer_list<std::pair<std::string, value::Value>> entries) {
  value::Value m = value::MakeMap(value::MapOf(value::StringType(), value::EmptyInterface()));
  for (const auto& [k, v] : entries) m.MapSet(value::Value::String(k), v);
  return m;
}

// One case: a template, and either its output or a part of its error.
struct Case {
  std::string text;
  std::string want;
  std::string error = {};
};

inline void Check(const Case& c, const value::Value& data, const std::string& where,
                  const tmpl::FuncMap* scoped = nullptr) {
  Rendered r = Render(c.text, data, scoped);
  if (c.error.empty()) {
    if (!r.error.empty()) ADD_FAILURE() << where << ": " << c.text << "\n  unexpected error: " << r.error;
    else if (r.out != c.want)
      ADD_FAILURE() << where << ": " << c.text << "\n  got:  " << r.out << "\n  want: " << c.want;
  } else if (r.error.find(c.error) == std::string::npos) {
    ADD_FAILURE() << where << ": " << c.text << "\n  error: " << r.error << "\n  want part: " << c.error
                  << "\n  output: " << r.out;
  }
}

}  // namespace quarn::helpers::testing
