/*
 * Derives Go package and identifier names from descriptors and dotted or snake_case strings, and
 * splits and joins string lists. The two normalising functions convert the case first and then let
 * FormatID fix the "ID" spelling, choosing the rule from the original name. The functions keep no
 * state.
 */
#include "helpers/naming.h"

#include "base/utf8.h"
#include "catalogue/textcase.h"

namespace quarn::helpers {

namespace cat = quarn::catalogue;

std::string GoPkg(const google::protobuf::FileDescriptorProto& f) {
  if (f.has_options() && f.options().has_go_package() && !f.options().go_package().empty())
    return f.options().go_package();
  if (f.has_package()) return f.package();
  return {};
}

// An alias stays attached: "x/v1;foo" gives "v1;foo". Without a slash the whole package is
// returned.
std::string GoPkgLastElement(const google::protobuf::FileDescriptorProto& f) {
  std::string pkg = GoPkg(f);
  auto slash = pkg.rfind('/');
  return slash == std::string::npos ? pkg : pkg.substr(slash + 1);
}

std::string ShortType(std::string_view s) {
  auto dot = s.rfind('.');
  return std::string(dot == std::string_view::npos ? s : s.substr(dot + 1));
}

// "a.b.c" gives "b"; a leading dot makes the first part empty, so ".a.b" gives "a".
std::string GetPackageTypeName(std::string_view s) {
  auto first = s.find('.');
  if (first == std::string_view::npos) return {};
  std::string_view rest = s.substr(first + 1);
  return std::string(rest.substr(0, rest.find('.')));
}

// The first matching rule wins. With "user_ids" and "UserIds" three characters are cut and "IDs"
// appended, giving "UserIDs"; "id_x_id" with "IdXId" changes only at the front, to "IDXId".
std::string FormatID(std::string_view base, std::string_view formatted) {
  if (formatted.empty()) return {};
  auto ends = [&](std::string_view suffix) {
    return base.size() >= suffix.size() && base.substr(base.size() - suffix.size()) == suffix;
  };
  // Each cut below is guarded so that it never takes more than `formatted`
  // holds.
  if (base == "id") return "ID";
  if (base.starts_with("id_")) return "ID" + std::string(formatted.substr(std::min<std::size_t>(2, formatted.size())));
  if (ends("_id"))
    return std::string(formatted.substr(0, formatted.size() - std::min<std::size_t>(2, formatted.size()))) + "ID";
  if (ends("_ids"))
    return std::string(formatted.substr(0, formatted.size() - std::min<std::size_t>(3, formatted.size()))) + "IDs";
  return std::string(formatted);
}

std::string GoNormalize(std::string_view s) { return FormatID(s, cat::CamelConvert(s)); }

std::string LowerGoNormalize(std::string_view s) { return FormatID(s, cat::LowerFirstLetter(cat::CamelConvert(s))); }

std::vector<std::string> SplitArray(std::string_view sep, std::string_view s) {
  std::vector<std::string> out;
  // An empty separator is found at position 0 every time, so the loop further down would never
  // advance.
  if (sep.empty()) {
    while (!s.empty()) {
      std::size_t n = base::DecodeRune(s).size;
      out.emplace_back(s.substr(0, n));
      s.remove_prefix(n);
    }
    return out;
  }
  while (true) {
    auto pos = s.find(sep);
    std::string_view part = s.substr(0, pos);
    if (!part.empty()) out.emplace_back(part);
    // Leaving before the cut matters, as npos plus the separator's length would wrap around.
    if (pos == std::string_view::npos) break;
    s.remove_prefix(pos + sep.size());
  }
  return out;
}

std::string JoinQuotes(const std::vector<std::string>& list) {
  std::string out = "\"";
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (i > 0) out += "\", \"";
    out += list[i];
  }
  out += "\"";
  return out;
}

}  // namespace quarn::helpers
