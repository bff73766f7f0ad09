#include "gofmt/doccomment.h"

namespace quarn::gofmt {

bool ReformatDocComment(const CommentGroup& group, std::vector<std::string>& lines) {
  (void)group;
  (void)lines;
  return false;
}

}  // namespace quarn::gofmt
