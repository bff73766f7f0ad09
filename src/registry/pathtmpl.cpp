/*
 * Parses HTTP path templates into a tree of segments and writes such trees back as canonical text.
 * Run scans the whole text for braces and the verb's colon, then passes the path to ParseSegments,
 * which splits it at "/" and calls ParseSegment on each piece; a variable sends its own pattern
 * back through ParseSegments. A last pass checks where "**" stands and collects the field paths.
 * An error comes back as the message in the optional, nullopt means success, and after an error
 * the output may be partly filled.
 */
#include "registry/pathtmpl.h"

#include "base/quote.h"

namespace quarn::registry {

namespace {

bool IsHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool IsIdentStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool IsIdentChar(char c) { return IsIdentStart(c) || (c >= '0' && c <= '9'); }

// RFC 3986 path characters, less "*" (wildcards are whole segments) and the
// template's own "{", "}" and "/".
bool IsLiteralChar(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  switch (c) {
    case '-':
    case '.':
    case '_':
    case '~':
    case '!':
    case '$':
    case '&':
    case '\'':
    case '(':
    case ')':
    case '+':
    case ',':
    case ';':
    case '=':
    case ':':
    case '@':
      return true;
    default:
      return false;
  }
}

// Keeps a view of the text, not a copy, so the text must outlive the parser.
class Parser {
 public:
  explicit Parser(std::string_view text) : text_(text) {}

  std::optional<std::string> Run(PathTemplate& out) {
    // Clears whatever an earlier parse left in `out`. The text is stored before the first check,
    // so it is there even when parsing fails.
    out = PathTemplate{};
    out.text = std::string(text_);
    if (text_.empty() || text_[0] != '/') return Fail("it must begin with \"/\"");

    // Braces first: the positions of top-level "/" and ":" follow from them.
    size_t lastColon = std::string_view::npos;
    int depth = 0;
    for (size_t i = 0; i < text_.size(); i++) {
      char c = text_[i];
      if (c == '{') {
        if (depth > 0) return Fail("nested variables are not allowed");
        depth = 1;
      } else if (c == '}') {
        if (depth == 0) return Fail("unbalanced \"}\"");
        depth = 0;
      } else if (depth == 0 && c == '/') {
        // A "/" after a colon shows that the colon belonged to an earlier segment: "/a:b/c" has no
        // verb, while "/a:b/c:get" has the verb "get" and keeps "a:b" as a literal. Colons inside
        // braces are not looked at.
        lastColon = std::string_view::npos;
      } else if (depth == 0 && c == ':') {
        lastColon = i;
      }
    }
    if (depth > 0) return Fail("unbalanced \"{\"");

    std::string_view path = text_;
    if (lastColon != std::string_view::npos) {
      std::string_view verb = text_.substr(lastColon + 1);
      if (verb.empty()) return Fail("empty verb after \":\"");
      for (char c : verb) {
        // "%" passes here because CheckEscapes judges it together with the two characters after
        // it.
        if (c != '%' && !IsLiteralChar(c)) return Fail("invalid verb " + base::Quote(verb));
      }
      if (auto err = CheckEscapes(verb)) return err;
      out.verb = std::string(verb);
      path = text_.substr(0, lastColon);
    }

    // "/" alone (or "/:verb") is the root path.
    if (path.size() == 1) return std::nullopt;
    if (auto err = ParseSegments(path.substr(1), true, out.segments)) return err;

    // "**" only at the very end.
    size_t variables = 0;
    for (const PathSegment& s : out.segments) variables += s.kind == PathSegment::Kind::Variable;
    out.fields.reserve(variables);
    for (size_t i = 0; i < out.segments.size(); i++) {
      const PathSegment& s = out.segments[i];
      bool last = i + 1 == out.segments.size();
      if (s.kind == PathSegment::Kind::Variable) {
        out.fields.push_back(s.fieldPath);
        for (size_t j = 0; j < s.pattern.size(); j++) {
          if (s.pattern[j].kind == PathSegment::Kind::DeepWildcard && !(last && j + 1 == s.pattern.size())) {
            return Fail("\"**\" must be the last segment");
          }
        }
      } else if (s.kind == PathSegment::Kind::DeepWildcard && !last) {
        return Fail("\"**\" must be the last segment");
      }
    }
    return std::nullopt;
  }

 private:
  std::string Fail(const std::string& why) const { return "invalid path template " + base::Quote(text_) + ": " + why; }

  std::optional<std::string> CheckEscapes(std::string_view s) const {
    for (size_t i = 0; i < s.size(); i++) {
      if (s[i] != '%') continue;
      // The length test comes first and keeps the two lookups inside the view: "%4" has size 2 and
      // fails at 0 + 2 >= 2, while "%41" goes on to the digit tests.
      if (i + 2 >= s.size() || !IsHex(s[i + 1]) || !IsHex(s[i + 2])) {
        return Fail("\"%\" not followed by two hexadecimal digits in " + base::Quote(s));
      }
    }
    return std::nullopt;
  }

  // Segments separated by "/"; variables only where `top` (inside a
  // variable there are none, and no "/" inside braces at the top level).
  std::optional<std::string> ParseSegments(std::string_view s, bool top, std::vector<PathSegment>& out) const {
    size_t count = 1;
    for (char c : s) count += c == '/';
    out.reserve(count);
    size_t start = 0;
    int depth = 0;
    // Runs one step past the end so that the last segment is closed without a "/" after it. A
    // trailing "/" therefore yields an empty segment, which ParseSegment rejects.
    for (size_t i = 0; i <= s.size(); i++) {
      if (i < s.size()) {
        if (s[i] == '{') depth++;
        if (s[i] == '}') depth--;
        if (s[i] != '/' || depth > 0) continue;
      }
      std::string_view seg = s.substr(start, i - start);
      start = i + 1;
      PathSegment parsed;
      if (auto err = ParseSegment(seg, top, parsed)) return err;
      out.push_back(std::move(parsed));
    }
    return std::nullopt;
  }

  std::optional<std::string> ParseSegment(std::string_view seg, bool top, PathSegment& out) const {
    using K = PathSegment::Kind;
    if (seg.empty()) return Fail("empty segment");
    // Wildcards are matched as whole segments before the character check. "*" is not a literal
    // character, so "a*" fails below.
    if (seg == "*") {
      out.kind = K::Wildcard;
      return std::nullopt;
    }
    if (seg == "**") {
      out.kind = K::DeepWildcard;
      return std::nullopt;
    }
    bool braces = seg.find_first_of("{}") != std::string_view::npos;
    if (braces) {
      if (!top || seg.front() != '{' || seg.back() != '}') {
        return Fail("a variable must be a whole segment: " + base::Quote(seg));
      }
      std::string_view inner = seg.substr(1, seg.size() - 2);
      size_t eq = inner.find('=');
      std::string_view field = inner.substr(0, eq);
      if (auto err = CheckFieldPath(field)) return err;
      out.kind = K::Variable;
      out.fieldPath = std::string(field);
      // "{name}": an empty pattern, read as one "*".
      if (eq == std::string_view::npos) return std::nullopt;
      return ParseSegments(inner.substr(eq + 1), false, out.pattern);
    }
    for (char c : seg) {
      if (c == '%') continue;
      if (!IsLiteralChar(c)) {
        return Fail("invalid character " + base::Quote(std::string(1, c)) + " in segment " + base::Quote(seg));
      }
    }
    if (auto err = CheckEscapes(seg)) return err;
    out.kind = K::Literal;
    // Escapes stay as written: "%41" is checked but not decoded.
    out.literal = std::string(seg);
    return std::nullopt;
  }

  std::optional<std::string> CheckFieldPath(std::string_view field) const {
    if (field.empty()) return std::nullopt;
    size_t start = 0;
    // Runs one step past the end to check the last name as well. "a..b" and "a." both give an
    // empty name and fail.
    for (size_t i = 0; i <= field.size(); i++) {
      if (i < field.size() && field[i] != '.') continue;
      std::string_view ident = field.substr(start, i - start);
      bool ok = !ident.empty() && IsIdentStart(ident[0]);
      for (char c : ident) ok = ok && IsIdentChar(c);
      if (!ok) return Fail("invalid field path " + base::Quote(field));
      start = i + 1;
    }
    return std::nullopt;
  }

  std::string_view text_;
};

void AppendSegments(std::string& out, const std::vector<PathSegment>& segs) {
  for (size_t i = 0; i < segs.size(); i++) {
    if (i > 0) out += '/';
    out += segs[i].String();
  }
}

}  // namespace

const std::vector<PathSegment>& PathSegment::Pattern() const {
  // Allocated once and not freed, so the returned reference stays valid until the process ends.
  // Otherwise the reference is to the segment's own pattern and lives as long as the segment.
  static const std::vector<PathSegment>* one = new std::vector<PathSegment>{PathSegment{Kind::Wildcard, {}, {}, {}}};
  return pattern.empty() && kind == Kind::Variable ? *one : pattern;
}

std::string_view PathSegment::KindName() const {
  switch (kind) {
    case Kind::Literal:
      return "literal";
    case Kind::Wildcard:
      return "wildcard";
    case Kind::DeepWildcard:
      return "deep-wildcard";
    case Kind::Variable:
      return "variable";
  }
  return "";
}

// Recurses through AppendSegments for a variable's pattern. With an empty pattern that call adds
// nothing and the "*" stands alone, so "{name}" becomes "{name=*}".
std::string PathSegment::String() const {
  switch (kind) {
    case Kind::Literal:
      return literal;
    case Kind::Wildcard:
      return "*";
    case Kind::DeepWildcard:
      return "**";
    case Kind::Variable: {
      std::string out = "{" + fieldPath + "=";
      if (pattern.empty()) out += "*";
      AppendSegments(out, pattern);
      return out + "}";
    }
  }
  return "";
}

std::string PathTemplate::String() const {
  // A root path has no segments, so it comes out as "/" or, with a verb, as "/:verb".
  std::string out = "/";
  AppendSegments(out, segments);
  if (!verb.empty()) out += ":" + verb;
  return out;
}

std::optional<std::string> ParsePathTemplate(std::string_view text, PathTemplate& out) { return Parser(text).Run(out); }

}  // namespace quarn::registry
