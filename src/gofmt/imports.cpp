#include "gofmt/imports.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/quote.h"
#include "base/unicode.h"
#include "base/utf8.h"

namespace quarn::gofmt {

namespace {

constexpr std::u32string_view kIllegal = U"!\"#$%&'()*,:;<=>?[\\]^{|}`\uFFFD";

// The ASCII characters an import path may hold: graphic, not blank, not
// in kIllegal.
constexpr std::array<bool, 128> kPathAscii = [] {
  std::array<bool, 128> a{};
  for (int c = '!'; c < 0x7f; ++c) a[c] = true;
  for (char32_t c : kIllegal)
    if (c < 128) a[c] = false;
  return a;
}();

}  // namespace

bool ValidImportPath(std::string_view path) {
  if (path.empty()) return false;
  while (!path.empty()) {
    unsigned char c = static_cast<unsigned char>(path[0]);
    if (c < 0x80) {
      if (!kPathAscii[c]) return false;
      path.remove_prefix(1);
      continue;
    }
    base::DecodedRune d = base::DecodeRune(path);
    if (!base::IsGraphic(d.r) || base::IsSpace(d.r) || kIllegal.find(d.r) != std::u32string_view::npos) return false;
    path.remove_prefix(d.size);
  }
  return true;
}

bool UnquoteImportPath(std::string_view lit, std::string& path) {
  if (lit.size() >= 2 && lit.front() == '"' && lit.back() == '"') {
    std::string_view body = lit.substr(1, lit.size() - 2);
    bool plain = true;
    for (char c : body) {
      if (c == '\\' || c == '"' || c == '\n' || static_cast<unsigned char>(c) >= 0x80) {
        plain = false;
        break;
      }
    }
    if (plain) {
      path.assign(body);
      return true;
    }
  }
  return base::Unquote(lit, path);
}

namespace {

// The import path's value (the literal as written when it does not unquote).
std::string Unquote(std::string_view v) {
  std::string out;
  if (!UnquoteImportPath(v, out)) return std::string(v);
  return out;
}

struct Key {
  std::string path, name, comment;
};

Key KeyOf(const ImportSpec* s) {
  Key k;
  k.path = Unquote(s->path->value);
  if (s->name) k.name = std::string(s->name->name);
  if (s->comment && !s->comment->list.empty()) {
    for (int i = 0; i < s->comment->list.size(); ++i) {
      std::string_view t = s->comment->list[i]->text;
      // The comment's text without markers, as the sort key.
      if (t.size() >= 2 && t[1] == '/') t = t.substr(2);
      else if (t.size() >= 4) t = t.substr(2, t.size() - 4);
      if (!k.comment.empty()) k.comment.push_back('\n');
      k.comment.append(t);
    }
  }
  return k;
}

// The path of a literal that needs no unquoting (as UnquoteImportPath
// takes it), or nothing.
std::optional<std::string_view> PlainPath(const BasicLit* lit) {
  std::string_view v = lit->value;
  if (v.size() < 2 || v.front() != '"' || v.back() != '"') return std::nullopt;
  std::string_view body = v.substr(1, v.size() - 2);
  for (char c : body)
    if (c == '\\' || c == '"' || c == '\n' || static_cast<unsigned char>(c) >= 0x80) return std::nullopt;
  return body;
}

// Whether the imports are in strictly increasing order of path and name,
// plain paths only (false when unsure).
bool InOrder(ImportSpec* const* imps, int n) {
  for (int i = 0; i + 1 < n; ++i) {
    std::optional<std::string_view> a = PlainPath(imps[i]->path), b = PlainPath(imps[i + 1]->path);
    if (!a || !b) return false;
    if (*a != *b) {
      if (*a > *b) return false;
      continue;
    }
    std::string_view na = imps[i]->name ? imps[i]->name->name : std::string_view();
    std::string_view nb = imps[i + 1]->name ? imps[i + 1]->name->name : std::string_view();
    if (!(na < nb)) return false;
  }
  return true;
}

void SortRun(File& file, LineTable& lines, ImportSpec** imps, int n, std::vector<ImportSpec*>& out) {
  if (n <= 1) {
    for (int i = 0; i < n; ++i) out.push_back(imps[i]);
    return;
  }
  struct Span {
    Pos start, end;
  };
  std::vector<Span> pos(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) pos[static_cast<size_t>(i)] = {NodePos(imps[i]), NodeEnd(imps[i])};
  Pos run_begin = pos.front().start, run_end = pos.back().end;
  Pos beg = lines.LineStart(lines.Line(run_begin));
  int end_line = lines.Line(run_end);
  Pos end = end_line == lines.LineCount() ? run_end : lines.LineStart(end_line + 1);
  int first = file.comments.size(), last = -1;
  for (int i = 0; i < file.comments.size(); ++i) {
    CommentGroup* g = file.comments[i];
    if (NodeEnd(g) >= end) break;
    if (beg <= NodePos(g)) {
      first = std::min(first, i);
      last = std::max(last, i);
    }
  }
  if (first > last && InOrder(imps, n)) {
    // Nothing to move: the sort would keep the order and drop nothing;
    // only the positions it sets are set.
    for (int i = 0; i < n; ++i) {
      ImportSpec* s = imps[i];
      s->path->value_pos = pos[static_cast<size_t>(i)].start;
      s->end_pos = pos[static_cast<size_t>(i)].end;
      out.push_back(s);
    }
    return;
  }
  // Comments travel with their import: one on the import's line before it
  // stays before it; any other goes after the import it follows.
  std::vector<int> imp_line(static_cast<size_t>(n));
  for (int k = 0; k < n; ++k) {
    imp_line[static_cast<size_t>(k)] = lines.Line(pos[static_cast<size_t>(k)].start);
  }
  std::unordered_map<ImportSpec*, std::vector<CommentGroup*>> attached;
  std::unordered_map<ImportSpec*, std::vector<Comment*>> before;
  int imp_index = 0;
  for (int i = first; i <= last; ++i) {
    CommentGroup* g = file.comments[i];
    int gl = lines.Line(NodePos(g));
    int own = -1;
    for (int k = 0; k < n; ++k)
      if (imp_line[static_cast<size_t>(k)] == gl && NodePos(g) < pos[static_cast<size_t>(k)].start) own = k;
    if (own >= 0) {
      for (Comment* c : g->list) before[imps[own]].push_back(c);
      continue;
    }
    while (imp_index + 1 < n && pos[static_cast<size_t>(imp_index + 1)].start <= NodePos(g)) ++imp_index;
    attached[imps[imp_index]].push_back(g);
  }
  std::vector<std::pair<Key, ImportSpec*>> keyed;
  for (int i = 0; i < n; ++i) keyed.emplace_back(KeyOf(imps[i]), imps[i]);
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
    if (a.first.path != b.first.path) return a.first.path < b.first.path;
    if (a.first.name != b.first.name) return a.first.name < b.first.name;
    return a.first.comment < b.first.comment;
  });
  std::vector<ImportSpec*> deduped;
  for (size_t i = 0; i < keyed.size(); ++i) {
    bool drop = false;
    if (i + 1 < keyed.size()) {
      const Key& a = keyed[i].first;
      const Key& b = keyed[i + 1].first;
      // Only an import without line comment may go: nothing is lost.
      drop = a.path == b.path && a.name == b.name && keyed[i].second->comment == nullptr;
    }
    if (drop) {
      lines.MergeLine(lines.Line(NodePos(keyed[i].second)));
    } else {
      deduped.push_back(keyed[i].second);
    }
  }
  for (size_t i = 0; i < deduped.size(); ++i) {
    ImportSpec* s = deduped[i];
    if (s->name) s->name->name_pos = pos[i].start;
    s->path->value_pos = pos[i].start;
    s->end_pos = pos[i].end;
    auto it = attached.find(s);
    if (it != attached.end()) {
      for (CommentGroup* g : it->second)
        for (Comment* c : g->list) c->slash = pos[i].end;
    }
    auto b = before.find(s);
    if (b != before.end()) {
      // Just before the import's new place (at the left margin that is the
      // previous line's end, where gofmt leaves such a comment too).
      for (Comment* c : b->second) c->slash = pos[i].start > 0 ? pos[i].start - 1 : 0;
    }
    out.push_back(s);
  }
  if (last >= first) {
    std::stable_sort(file.comments.begin() + first, file.comments.begin() + last + 1,
                     [](const CommentGroup* a, const CommentGroup* b) { return NodePos(a) < NodePos(b); });
  }
}

}  // namespace

void SortImports(File& file, std::string_view src, LineTable& lines) {
  (void)src;
  for (Decl* d : file.decls) {
    auto* g = As<GenDecl>(d);
    if (!g || g->tok != Token::Import) break;
    if (!IsValid(g->lparen)) continue;
    std::vector<ImportSpec*> imps;
    for (Spec* s : g->specs) imps.push_back(static_cast<ImportSpec*>(s));
    std::vector<ImportSpec*> out;
    // Runs of imports on consecutive lines, found before any is reordered.
    std::vector<size_t> starts;
    for (size_t j = 0; j < imps.size(); ++j) {
      if (j == 0 || lines.Line(NodePos(imps[j])) > 1 + lines.Line(NodeEnd(imps[j - 1]))) starts.push_back(j);
    }
    starts.push_back(imps.size());
    for (size_t r = 0; r + 1 < starts.size(); ++r) {
      SortRun(file, lines, imps.data() + starts[r], static_cast<int>(starts[r + 1] - starts[r]), out);
    }
    for (size_t k = 0; k < out.size(); ++k) g->specs[static_cast<int>(k)] = out[k];
    g->specs.Resize(static_cast<int>(out.size()));
    if (!out.empty()) {
      int last_line = lines.Line(NodePos(out.back()));
      int rparen_line = lines.Line(g->rparen);
      while (rparen_line > last_line + 1) {
        --rparen_line;
        lines.MergeLine(rparen_line);
      }
    }
  }
  // The file's list of every import follows the declarations' new order.
  int k = 0;
  for (Decl* d : file.decls) {
    auto* g = As<GenDecl>(d);
    if (!g || g->tok != Token::Import) continue;
    for (Spec* s : g->specs)
      if (k < file.imports.size()) file.imports[k++] = static_cast<ImportSpec*>(s);
  }
  file.imports.Resize(k);
}

}  // namespace quarn::gofmt
