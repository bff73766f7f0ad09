// Doc comment reformatting (headings, lists, code blocks, directives).
#pragma once

#include <string>
#include <vector>

#include "gofmt/ast.h"

namespace quarn::gofmt {

// Rewrites a doc comment group into its canonical lines, each a complete
// "//" comment or one line of a block comment. Returns false when the group
// is kept as it is.
bool ReformatDocComment(const CommentGroup& group, std::vector<std::string>& lines);

}  // namespace quarn::gofmt
