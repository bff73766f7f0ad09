// String functions.
#include <string>
#include <string_view>

#include "catalogue/families.h"
#include "catalogue/textcase.h"

namespace quarn::catalogue {

using value::Value;

void AddStrings(tmpl::FuncMap& m) {
  Def(m, "trimSuffix", [](std::string_view suffix, std::string_view s) {
    return std::string(s.ends_with(suffix) ? s.substr(0, s.size() - suffix.size()) : s);
  });
  Def(m, "trimPrefix", [](std::string_view prefix, std::string_view s) {
    return std::string(s.starts_with(prefix) ? s.substr(prefix.size()) : s);
  });
  Def(m, "replace", [](std::string_view old, std::string_view repl, std::string_view s) {
    return ReplaceAll(s, old, repl);
  });
  Def(m, "contains", [](std::string_view substr, std::string_view s) {
    return s.find(substr) != std::string_view::npos;
  });
  Def(m, "hasPrefix", [](std::string_view prefix, std::string_view s) { return s.starts_with(prefix); });
  Def(m, "hasSuffix", [](std::string_view suffix, std::string_view s) { return s.ends_with(suffix); });
  Def(m, "join", [](std::string_view sep, const Value& v) {
    std::string out;
    bool first = true;
    for (const auto& part : value::ToStringList(v)) {
      if (!first) out.append(sep);
      out.append(part);
      first = false;
    }
    return out;
  });
  Def(m, "upper", [](std::string_view s) { return UpperString(s); });
  Def(m, "lower", [](std::string_view s) { return LowerString(s); });
  Def(m, "camelcase", [](std::string_view s) { return CamelConvert(s); });
  Def(m, "snakecase", [](std::string_view s) { return ConnectorConvert(s, U'_'); });
  Def(m, "kebabcase", [](std::string_view s) { return ConnectorConvert(s, U'-'); });
  Def(m, "toString", [](const Value& v) { return value::ToText(v); });
  Def(m, "toStrings", [](const Value& v) { return value::ToStringList(v); });
  Def(m, "hello", [] { return std::string("Hello!"); });
}

}  // namespace quarn::catalogue
