/*
 * Normalises the build constraints in formatted Go output. FixBuildLines gets the offsets of the
 * constraint lines, parses them into an Expr tree (from the //go:build line if there is one,
 * otherwise from the // +build lines), prints the tree as a fresh block near the top and drops the
 * old lines. The offsets refer to `out` as it is passed in, so everything is read from it before
 * it is changed. The text still carries kEscape bytes around its comments, which is why the
 * helpers skip them on reading and FixBuildLines adds them on writing.
 */
#include "gofmt/buildtag.h"

#include <algorithm>
#include <memory>

#include "gofmt/tabwriter.h"

namespace quarn::gofmt {
namespace {

bool IsSpaceTab(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (IsSpaceTab(s.front()) || s.front() == '\r' || s.front() == '\n')) s.remove_prefix(1);
  while (!s.empty() && (IsSpaceTab(s.back()) || s.back() == '\r' || s.back() == '\n')) s.remove_suffix(1);
  return s;
}

// A constraint expression.
struct Expr {
  // kTag uses only `tag`, kNot only `x`, and kAnd and kOr both `x` and `y`.
  enum Kind { kTag, kNot, kAnd, kOr } kind;
  std::string tag;
  // Shared because PushNot puts nodes of the old tree into the new one. Nodes are not modified
  // once built, so sharing them is harmless.
  std::shared_ptr<Expr> x, y;
};
using ExprPtr = std::shared_ptr<Expr>;

ExprPtr Tag(std::string t) { return std::make_shared<Expr>(Expr{Expr::kTag, std::move(t), nullptr, nullptr}); }
ExprPtr Not(ExprPtr x) { return std::make_shared<Expr>(Expr{Expr::kNot, {}, std::move(x), nullptr}); }
ExprPtr Bin(Expr::Kind k, ExprPtr x, ExprPtr y) {
  return std::make_shared<Expr>(Expr{k, {}, std::move(x), std::move(y)});
}

// Bytes from 0x80 up are accepted undecoded, so non-ASCII letters in UTF-8 pass as part of a tag.
bool IsTagChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
         static_cast<unsigned char>(c) >= 0x80;
}

// Parser of //go:build expressions: || over && over ! over (...) and tags.
class GoBuildParser {
 public:
  // Keeps a view, so the text must outlive the parser; the resulting tree holds its own copies of
  // the tags.
  explicit GoBuildParser(std::string_view s) : s_(s) {}
  // Text after a complete expression is ignored, provided the token right
  // after it is one (gofmt reads "a b" as "a" but rejects "a,b").
  ExprPtr Parse() {
    ExprPtr e = Or();
    if (!e) return nullptr;
    Skip();
    if (i_ == s_.size()) return e;
    std::string_view rest = s_.substr(i_);
    if (rest[0] == '(' || rest[0] == ')' || rest[0] == '!' || IsTagChar(rest[0]) || rest.substr(0, 2) == "&&" ||
        rest.substr(0, 2) == "||")
      return e;
    return nullptr;
  }

 private:
  void Skip() {
    while (i_ < s_.size() && IsSpaceTab(s_[i_])) ++i_;
  }
  // Skips blanks first, and a mismatch does not undo that: only the blanks are consumed then.
  bool Eat(std::string_view t) {
    Skip();
    if (s_.substr(i_, t.size()) == t) {
      i_ += t.size();
      return true;
    }
    return false;
  }
  // Lowest precedence, since its operands come from And: "a || b && c" becomes a || (b && c).
  // Chains lean left, and a missing operand, as in "a ||", makes the whole parse fail with
  // nullptr.
  ExprPtr Or() {
    ExprPtr x = And();
    while (x && Eat("||")) {
      ExprPtr y = And();
      if (!y) return nullptr;
      x = Bin(Expr::kOr, x, y);
    }
    return x;
  }
  ExprPtr And() {
    ExprPtr x = Unary();
    while (x && Eat("&&")) {
      ExprPtr y = Unary();
      if (!y) return nullptr;
      x = Bin(Expr::kAnd, x, y);
    }
    return x;
  }
  ExprPtr Unary() {
    if (Eat("!")) {
      // Blanks are skipped before the test so that "! !a" is refused just like "!!a".
      Skip();
      if (i_ < s_.size() && s_[i_] == '!') return nullptr;  // no double negation
      ExprPtr x = Unary();
      return x ? Not(x) : nullptr;
    }
    if (Eat("(")) {
      ExprPtr x = Or();
      if (!x || !Eat(")")) return nullptr;
      return x;
    }
    Skip();
    size_t b = i_;
    while (i_ < s_.size() && IsTagChar(s_[i_])) ++i_;
    if (i_ == b) return nullptr;
    return Tag(std::string(s_.substr(b, i_ - b)));
  }
  std::string_view s_;
  size_t i_ = 0;
};

// "// +build a,b c": fields are ORed, comma-separated terms ANDed.
ExprPtr ParsePlusBuild(std::string_view line) {
  // Trace for "// +build linux,!cgo darwin": the marker goes first, then "+build", leaving two
  // fields that give (linux && !cgo) || darwin. With no fields at all the result is nullptr, which
  // the caller treats as unparsable.
  line = Trim(line.substr(2));  // a line IsPlusBuildLine accepted
  line = Trim(line.substr(6));  // "+build"
  ExprPtr x;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && IsSpaceTab(line[i])) ++i;
    if (i >= line.size()) break;
    size_t b = i;
    while (i < line.size() && !IsSpaceTab(line[i])) ++i;
    std::string_view field = line.substr(b, i - b);
    ExprPtr f;
    size_t k = 0;
    // The <= lets a trailing comma produce one more, empty term: for "a," k reaches 2, the field's
    // size, and the field reads as a && ignore.
    while (k <= field.size()) {
      size_t c = field.find(',', k);
      std::string_view term = field.substr(k, c == std::string_view::npos ? std::string_view::npos : c - k);
      // A term that is no tag stands for the tag "ignore" (so "!!x" and "!"
      // do, and "!x" for a bad x is "!ignore").
      ExprPtr t;
      if (term.substr(0, 2) == "!!" || term == "!") {
        t = Tag("ignore");
      } else {
        bool neg = !term.empty() && term[0] == '!';
        if (neg) term.remove_prefix(1);
        bool valid = !term.empty();
        for (char ch : term)
          if (!IsTagChar(ch)) valid = false;
        t = Tag(valid ? std::string(term) : "ignore");
        if (neg) t = Not(t);
      }
      f = f ? Bin(Expr::kAnd, f, t) : t;
      if (c == std::string_view::npos) break;
      k = c + 1;
    }
    x = x ? Bin(Expr::kOr, x, f) : f;
  }
  return x;
}

std::string String(const ExprPtr& e);

std::string Operand(const ExprPtr& e, Expr::Kind parent) {
  // Mixed operators get parentheses even where precedence makes them redundant, so b && c under an
  // || prints as "a || (b && c)". Operands of the same kind print flat.
  bool wrap = (parent == Expr::kAnd && e->kind == Expr::kOr) || (parent == Expr::kOr && e->kind == Expr::kAnd);
  return wrap ? "(" + String(e) + ")" : String(e);
}

std::string String(const ExprPtr& e) {
  switch (e->kind) {
    case Expr::kTag:
      return e->tag;
    case Expr::kNot:
      if (e->x->kind == Expr::kTag || e->x->kind == Expr::kNot) return "!" + String(e->x);
      return "!(" + String(e->x) + ")";
    case Expr::kAnd:
      return Operand(e->x, Expr::kAnd) + " && " + Operand(e->y, Expr::kAnd);
    case Expr::kOr:
      return Operand(e->x, Expr::kOr) + " || " + Operand(e->y, Expr::kOr);
  }
  return {};
}

// Negations pushed down to the tags.
ExprPtr PushNot(const ExprPtr& e, bool neg) {
  switch (e->kind) {
    case Expr::kTag:
      return neg ? Not(e) : e;
    case Expr::kNot:
      return PushNot(e->x, !neg);
    case Expr::kAnd:
    case Expr::kOr: {
      Expr::Kind k = e->kind;
      if (neg) k = k == Expr::kAnd ? Expr::kOr : Expr::kAnd;
      return Bin(k, PushNot(e->x, neg), PushNot(e->y, neg));
    }
  }
  return e;
}

// Flattens nested nodes of kind `k` into their operands, left to right; any other node is a single
// operand.
void Split(const ExprPtr& e, Expr::Kind k, std::vector<ExprPtr>& out) {
  if (e->kind == k) {
    Split(e->x, k, out);
    Split(e->y, k, out);
  } else {
    out.push_back(e);
  }
}

// The // +build lines for `x`; false when x has no such form.
bool PlusBuildLines(const ExprPtr& x, std::vector<std::string>& lines) {
  ExprPtr e = PushNot(x, false);
  std::vector<ExprPtr> ands;
  Split(e, Expr::kAnd, ands);
  // Lines, each an OR of ANDs of literals.
  std::vector<std::vector<std::vector<std::string>>> split;
  for (const auto& a : ands) {
    std::vector<ExprPtr> ors;
    Split(a, Expr::kOr, ors);
    std::vector<std::vector<std::string>> line;
    for (const auto& o : ors) {
      std::vector<ExprPtr> lits;
      Split(o, Expr::kAnd, lits);
      std::vector<std::string> terms;
      for (const auto& l : lits) {
        if (l->kind == Expr::kTag) {
          terms.push_back(l->tag);
        } else if (l->kind == Expr::kNot && l->x->kind == Expr::kTag) {
          terms.push_back("!" + l->x->tag);
        } else {
          return false;
        }
      }
      line.push_back(std::move(terms));
    }
    split.push_back(std::move(line));
  }
  bool single = true;
  for (const auto& l : split)
    if (l.size() != 1) single = false;
  // Without any || the operands fit on one line as comma-separated terms: linux && !cgo gives "//
  // +build linux,!cgo" rather than two lines.
  if (single && split.size() > 1) {
    std::vector<std::string> all;
    for (const auto& l : split) all.insert(all.end(), l[0].begin(), l[0].end());
    split = {{all}};
  }
  for (const auto& l : split) {
    std::string s = "// +build";
    for (const auto& o : l) {
      s += ' ';
      for (size_t i = 0; i < o.size(); ++i) s += (i ? "," : "") + o[i];
    }
    lines.push_back(std::move(s));
  }
  return true;
}

// A form feed counts as a line break in this text too, so blank-line tests have to go through
// here.
bool IsNL(char c) { return c == '\n' || c == '\f'; }

// The output line starting at `pos`, its line break included.
std::string_view LineAt(const std::string& out, size_t pos) {
  size_t e = pos;
  while (e < out.size() && !IsNL(out[e])) ++e;
  if (e < out.size()) ++e;
  return std::string_view(out).substr(pos, e - pos);
}

// The comment text at `pos` without its escape bytes (an indented comment
// gives its indentation only, which parses as no constraint).
std::string CommentTextAt(const std::string& out, size_t pos) {
  if (pos < out.size() && out[pos] == kEscape) ++pos;
  size_t e = pos;
  while (e < out.size() && out[e] != kEscape && !IsNL(out[e])) ++e;
  return out.substr(pos, e - pos);
}

// Appends whole lines, never making two blank lines in a row.
void AppendLines(std::string& x, std::string_view y) {
  // Drops one leading break when `x` is empty or already ends in two: "a\n\n" plus "\nb\n" gives
  // "a\n\nb\n". This closes the gap left where a constraint line was cut out.
  if (!y.empty() && IsNL(y[0]) && (x.empty() || (x.size() >= 2 && IsNL(x.back()) && IsNL(x[x.size() - 2]))))
    y.remove_prefix(1);
  x.append(y);
}

}  // namespace

bool IsGoBuildLine(std::string_view c) {
  if (c.substr(0, 10) != "//go:build") return false;
  c = Trim(c).substr(10);
  // The character after the ten-byte marker decides, so "//go:buildx" is no constraint, while a
  // bare "//go:build" is accepted here and fails later in the parser.
  return c.empty() || IsSpaceTab(c[0]);
}

bool IsPlusBuildLine(std::string_view c) {
  if (c.substr(0, 2) != "//") return false;
  c = Trim(c.substr(2));
  return c.substr(0, 6) == "+build" && (c.size() == 6 || IsSpaceTab(c[6]));
}

void FixBuildLines(std::string& out, const std::vector<size_t>& go_build, const std::vector<size_t>& plus_build) {
  if (go_build.empty() && plus_build.empty()) return;
  // The end of the leading comments: just after their last blank line.
  size_t insert = 0;
  for (size_t pos = 0;;) {
    bool blank = true;
    while (pos < out.size() && (out[pos] == ' ' || out[pos] == '\t')) ++pos;
    if (pos + 3 < out.size() && out[pos] == kEscape && out[pos + 1] == '/' && out[pos + 2] == '/') {
      blank = false;
      while (pos < out.size() && !IsNL(out[pos])) ++pos;
    }
    if (pos >= out.size() || !IsNL(out[pos])) break;
    ++pos;
    if (blank) insert = pos;
  }
  // A constraint that already stands higher up keeps its place. Element 0 is taken as the
  // earliest, so both lists must be in ascending order.
  if (!go_build.empty() && go_build[0] < insert) {
    insert = go_build[0];
  } else if (!plus_build.empty() && plus_build[0] < insert) {
    insert = plus_build[0];
  }

  ExprPtr x;
  if (go_build.empty()) {
    // Several // +build lines are ANDed; a single unusable one discards the whole expression.
    for (size_t pos : plus_build) {
      std::string text = CommentTextAt(out, pos);
      ExprPtr y = IsPlusBuildLine(text) ? ParsePlusBuild(text) : nullptr;
      if (!y) {
        x = nullptr;
        break;
      }
      x = x ? Bin(Expr::kAnd, x, y) : y;
    }
  } else if (go_build.size() == 1) {
    std::string text = CommentTextAt(out, go_build[0]);
    if (IsGoBuildLine(text)) x = GoBuildParser(std::string_view(text).substr(10)).Parse();
  }

  std::string block;
  // No expression means unparsable text or more than one //go:build line. The old lines are then
  // gathered unchanged, //go:build first.
  if (!x) {
    for (size_t pos : go_build) block.append(LineAt(out, pos));
    for (size_t pos : plus_build) block.append(LineAt(out, pos));
  } else {
    block += kEscape;
    block += "//go:build " + String(x);
    block += kEscape;
    block += '\n';
    // The // +build form is only written when the source already had such lines.
    if (!plus_build.empty()) {
      std::vector<std::string> lines;
      if (!PlusBuildLines(x, lines)) lines = {"// +build error: expression too complex for // +build lines"};
      for (const auto& l : lines) {
        block += kEscape;
        block += l;
        block += kEscape;
        block += '\n';
      }
    }
  }
  // Go requires a blank line after the constraints, which sets them apart from the package's doc
  // comment.
  block += '\n';

  std::vector<size_t> del(go_build);
  del.insert(del.end(), plus_build.begin(), plus_build.end());
  std::sort(del.begin(), del.end());
  std::string after;
  // `start` is the first byte not yet copied; each round copies up to the next old constraint line
  // and then jumps past it.
  size_t start = insert;
  for (size_t end : del) {
    if (end < start) continue;
    AppendLines(after, std::string_view(out).substr(start, end - start));
    start = end + LineAt(out, end).size();
  }
  AppendLines(after, std::string_view(out).substr(std::min(start, out.size())));
  if (after.size() >= 2 && IsNL(after.back()) && IsNL(after[after.size() - 2])) after.pop_back();
  // Cut only now, because `block` and `after` were built from offsets into the uncut text.
  out.resize(insert);
  out += block;
  out += after;
}

}  // namespace quarn::gofmt
