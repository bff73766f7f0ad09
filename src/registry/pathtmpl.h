// HTTP path templates of google.api.http bindings:
//
//   Template = "/" [ Segments ] [ ":" Verb ]
//   Segments = Segment { "/" Segment }
//   Segment  = "*" | "**" | LITERAL | "{" FieldPath [ "=" Segments ] "}"
//
// "**" may only be the last segment (also inside the last variable); a
// variable holds no variable. "/" alone is the root path. An empty field
// path ("{}", "{=a/*}") parses; the registry rejects it with its own text.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quarn::registry {

struct PathSegment {
  enum class Kind { Literal, Wildcard, DeepWildcard, Variable };
  Kind kind = Kind::Literal;
  std::string literal;    // Literal: its text
  std::string fieldPath;  // Variable: the dotted field path
  // Variable: the segments it matches; empty for "{name}", which matches
  // one "*" (Pattern gives it as such).
  std::vector<PathSegment> pattern;

  // The segments a variable matches, "{name}" as one "*".
  const std::vector<PathSegment>& Pattern() const;

  // "literal", "wildcard", "deep-wildcard" or "variable".
  std::string_view KindName() const;
  // The segment as canonical text ("{name=*}" for "{name}").
  std::string String() const;
};

struct PathTemplate {
  std::string text;  // as written
  std::vector<PathSegment> segments;
  std::string verb;                 // without the ":"; empty when none
  std::vector<std::string> fields;  // field paths of the variables in order

  // Canonical text: "/" and the segments joined by "/", variables always
  // with their pattern, then ":" and the verb.
  std::string String() const;
};

// Parses `text`; the error names the pattern and the problem.
std::optional<std::string> ParsePathTemplate(std::string_view text, PathTemplate& out);

}  // namespace quarn::registry
