/*
 * Turns the comma-separated key=value parameter into run settings and log messages. One pass only
 * judges the last `paths` item and can stop the run; the other walks the items in order, writes
 * the settings and collects a message for each item it objects to, without stopping. Both cut the
 * string with the same splitter, whose pieces are views into the caller's string, so values are
 * copied when stored. The run may parse the parameter while it decodes the request, but logs the
 * messages only after the `paths` check has passed.
 */
#include "driver/params.h"

#include "base/quote.h"
#include "base/url.h"

namespace quarn::driver {
namespace {

// Empty pieces are kept: "a,,b" gives "a", "" and "b", and an empty string gives one empty piece,
// so the result has at least one element and parts[0] is valid for callers.
std::vector<std::string_view> Split(std::string_view s, char sep) {
  std::vector<std::string_view> out;
  size_t start = 0;
  while (true) {
    size_t at = s.find(sep, start);
    if (at == std::string_view::npos) {
      out.push_back(s.substr(start));
      return out;
    }
    out.push_back(s.substr(start, at - start));
    start = at + 1;
  }
}

std::string InvalidValue(std::string_view key, std::string_view value) {
  std::string line = "Err: invalid value for ";
  line += key;
  line += ": ";
  line += base::Quote(value);
  return line;
}

// "t"/"true" turn the flag on; "f"/"false" leave it as it is; anything else
// is reported and leaves it as it is.
void ApplyFlag(std::string_view key, std::string_view value, bool& flag, std::vector<std::string>& lines) {
  std::string lower(value);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (lower == "t" || lower == "true") {
    flag = true;
  } else if (lower != "f" && lower != "false") {
    lines.push_back(InvalidValue(key, value));
  }
}

}  // namespace

std::optional<std::string> CheckPathsParameter(std::string_view parameter) {
  // Unset differs from empty: without a `paths` item the check passes, while "paths" or "paths="
  // sets an empty value and fails.
  std::optional<std::string_view> paths;
  for (std::string_view item : Split(parameter, ',')) {
    size_t eq = item.find('=');
    std::string_view key = item.substr(0, eq);
    std::string_view value = eq == std::string_view::npos ? std::string_view{} : item.substr(eq + 1);
    if (key == "paths") paths = value;
  }
  if (!paths || *paths == "import" || *paths == "source_relative") return std::nullopt;
  return "Unknown path type " + base::Quote(*paths) + ": want \"import\" or \"source_relative\".";
}

std::vector<std::string> ApplyParameters(std::string_view parameter, base::RunSettings& settings) {
  std::vector<std::string> lines;
  // Without this return, the single empty piece from Split would be reported as an unknown
  // parameter, as the one after a trailing comma is.
  if (parameter.empty()) return lines;
  for (std::string_view item : Split(parameter, ',')) {
    std::vector<std::string_view> parts = Split(item, '=');
    std::string_view key = parts[0];
    bool hasValue = parts.size() > 1;
    // Text after a second "=" is dropped.
    std::string_view value = hasValue ? parts[1] : std::string_view{};

    enum class Kind { kText, kUrl, kFlag, kComponents, kPaths, kUnknown };
    Kind kind = Kind::kUnknown;
    std::string* text = nullptr;
    bool* flag = nullptr;
    if (key == "template_dir") {
      kind = Kind::kText, text = &settings.templateDir;
    } else if (key == "template_repo") {
      kind = Kind::kUrl, text = &settings.templateRepo;
    } else if (key == "destination_dir") {
      kind = Kind::kText, text = &settings.destinationDir;
    } else if (key == "debug") {
      kind = Kind::kFlag, flag = &settings.debug;
    } else if (key == "all") {
      kind = Kind::kFlag, flag = &settings.all;
    } else if (key == "file-mode") {
      kind = Kind::kFlag, flag = &settings.fileMode;
    } else if (key == "single-package-mode") {
      kind = Kind::kFlag, flag = &settings.singlePackageMode;
    } else if (key == "components") {
      kind = Kind::kComponents;
    } else if (key == "paths") {
      kind = Kind::kPaths;
    }

    if (kind == Kind::kUnknown) {
      lines.push_back("Err: unknown parameter: " + base::Quote(item));
      continue;
    }
    // Skipped before the missing-value test, so a bare "paths" gets no message here.
    if (kind == Kind::kPaths) continue;  // checked by pass 1
    if (!hasValue) {
      // A recognised key given without "=": reported like a bad value,
      // and the setting stays as it is.
      lines.push_back(InvalidValue(key, value));
      continue;
    }
    switch (kind) {
      case Kind::kText:
        *text = std::string(value);
        break;
      case Kind::kUrl:
        // The line shows the location with its password masked.
        if (!base::ParseUrl(value).ok) lines.push_back(InvalidValue(key, base::RedactPassword(value)));
        *text = std::string(value);
        break;
      case Kind::kFlag:
        ApplyFlag(key, value, *flag, lines);
        break;
      // The whole value is checked as one URL before it is cut at "|". The list replaces that of
      // an earlier item, and "components=" leaves one empty name.
      case Kind::kComponents: {
        if (!base::ParseUrl(value).ok) lines.push_back(InvalidValue(key, value));
        settings.components.clear();
        for (std::string_view name : Split(value, '|')) settings.components.emplace_back(name);
        break;
      }
      default:
        break;
    }
  }
  return lines;
}

ParsedParameters ParseParameters(std::string_view parameter) {
  ParsedParameters p;
  // Kept so that the run can compare it with the request's parameter and parse again only when
  // they differ.
  p.parameter = std::string(parameter);
  p.lines = ApplyParameters(parameter, p.settings);
  return p;
}

}  // namespace quarn::driver
