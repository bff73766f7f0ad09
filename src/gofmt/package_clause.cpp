// ReadPackageClause: the package name and the comments up to it.
//
// The parse itself happens in parser.cpp, through the plain-typed function
// below, so that this file needs only gofmt.h.
#include <string>
#include <vector>

#include "gofmt/gofmt.h"

namespace quarn::gofmt::internal {
// Defined in parser.cpp. Fills `name` and, per comment group, its comments'
// texts and the line of its first comment; or sets `error`.
bool ReadPackageClauseParts(std::string_view src, std::string* name, std::vector<std::vector<std::string>>* groups,
                            std::vector<int>* lines, std::string* error);
}  // namespace quarn::gofmt::internal

namespace quarn::gofmt {

PackageClause ReadPackageClause(std::string_view src) {
  PackageClause out;
  std::vector<std::vector<std::string>> groups;
  std::vector<int> lines;
  out.ok = internal::ReadPackageClauseParts(src, &out.name, &groups, &lines, &out.error);
  for (size_t i = 0; i < groups.size(); ++i) {
    ClauseComments g;
    g.lines = std::move(groups[i]);
    g.line = lines[i];
    out.comments.push_back(std::move(g));
  }
  return out;
}

}  // namespace quarn::gofmt
