#include "gofmt/format.h"
#include "gofmt/imports.h"
#include "gofmt/parser.h"
#include "gofmt/printer.h"

namespace quarn::gofmt {
namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::string_view TrimSpace(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && (IsSpace(s[b]) || s[b] == '\v' || s[b] == '\f')) ++b;
  while (e > b && (IsSpace(s[e - 1]) || s[e - 1] == '\v' || s[e - 1] == '\f')) --e;
  return s.substr(b, e - b);
}

}  // namespace

Formatted Format(std::string_view src, const FormatOptions& opts) {
  Formatted res;
  // The result lives only here, within the lifetime of `src`.
  ParseResult r = opts.allow_fragments ? ParseSource(src, true) : ParseFile(src, true);
  if (!r.ok) {
    res.error = r.error.Text();
    res.more_errors = r.error_count > 1 ? r.error_count - 1 : 0;
    res.remapped = r.error.remapped;
    res.remapped_file = r.error.filename;
    if (r.errors.empty()) res.errors.push_back({res.error, res.remapped, res.remapped_file});
    for (const SyntaxError& e : r.errors) res.errors.push_back({e.Text(), e.remapped, e.filename});
    return res;
  }
  if (r.form == SourceForm::kFile) {
    SortImports(*r.file, r.src, r.lines);
    res.text = PrintFile(*r.file, r.src, r.lines);
    res.ok = true;
    return res;
  }
  if (opts.sort_fragment_imports) SortImports(*r.file, r.src, r.lines);

  // A fragment keeps the white space around it and the indentation of its
  // first line of code (tabs count; spaces alone count as one tab).
  size_t i = 0, j = 0;
  while (j < src.size() && IsSpace(src[j])) {
    if (src[j] == '\n') i = j + 1;
    ++j;
  }
  int indent = 0;
  bool has_space = false;
  for (size_t k = i; k < j; ++k) {
    if (src[k] == ' ') has_space = true;
    if (src[k] == '\t') ++indent;
  }
  if (indent == 0 && has_space) indent = 1;

  int cfg_indent = r.form == SourceForm::kStmts ? indent - 1 : indent;
  // Build constraint lines are left as written: without a package clause
  // they constrain nothing, and moving them would put them above the
  // wrapper's clause (gofmt's own output is corrupt then).
  std::string printed = PrintFile(*r.file, r.src, r.lines, cfg_indent, false);
  int strip_indent = cfg_indent < 0 ? 0 : cfg_indent;
  std::string_view body = printed;
  if (r.form == SourceForm::kDecls) {
    size_t skip = static_cast<size_t>(strip_indent) + std::string_view("package p\n").size();
    body = skip <= body.size() ? body.substr(skip) : std::string_view();
  } else {
    size_t skip = 2 * static_cast<size_t>(strip_indent) + std::string_view("package p\n\nfunc _() {").size();
    body = skip <= body.size() ? body.substr(skip) : std::string_view();
    if (body.size() >= 2) body = body.substr(0, body.size() - 2);  // the wrapper's "}\n"
  }
  body = TrimSpace(body);
  if (body.empty()) {
    res.ok = true;
    res.text = std::string(src);
    return res;
  }
  std::string out(src.substr(0, i));
  out.append(static_cast<size_t>(indent), '\t');
  out.append(body);
  size_t e = src.size();
  while (e > 0 && IsSpace(src[e - 1])) --e;
  out.append(src.substr(e));
  res.ok = true;
  res.text = std::move(out);
  return res;
}

}  // namespace quarn::gofmt
