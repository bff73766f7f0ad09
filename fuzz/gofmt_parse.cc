// libFuzzer target: the Go scanner and parser on arbitrary bytes. Every
// input must give a tree or a syntax error inside the text, never a crash,
// a hang or a sanitizer report.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "gofmt/parser.h"

using namespace quarn::gofmt;

namespace {

void Check(const ParseResult& r) {
  if (!r.ok) {
    // The error lies within the text parsed, at a real line and column.
    if (r.error.pos < 0 || r.error.pos > static_cast<Pos>(r.src.size()) || r.error.at.line < 1 ||
        r.error.at.column < 1 || r.error.message.empty()) {
      std::abort();
    }
    return;
  }
  if (r.file == nullptr) std::abort();
  const Pos size = static_cast<Pos>(r.src.size());
  for (const Decl* d : r.file->decls) {
    Pos p = NodePos(d), e = NodeEnd(d);
    if (p < 0 || e < p || e > size) std::abort();
  }
  for (const CommentGroup* g : r.file->comments) {
    if (NodePos(g) < 0 || NodeEnd(g) > size) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view src(reinterpret_cast<const char*>(data), size);
  Check(ParseSource(src));
  ParseResult clause = ParsePackageClause(src);
  if (clause.ok && clause.file->name == nullptr) std::abort();
  return 0;
}
