// The printer walks the syntax tree and writes tokens with layout bytes for
// AlignCells: '\t' (indentation, hard cell ends), '\v' (alignment cell
// ends), '\f' (line break that ends alignment sections) and escape bytes
// around literal text. White space between tokens is queued and only written
// when the next token comes, so that comments met in between can be placed
// before, inside or after it as gofmt places them.
#include "gofmt/printer.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "gofmt/buildtag.h"
#include "gofmt/doccomment.h"
#include "gofmt/imports.h"
#include "gofmt/node_map.h"
#include "gofmt/out_text.h"
#include "gofmt/tabwriter.h"

namespace quarn::gofmt {

// Returns x itself when its spelling already stands, otherwise a view of buf, so the result lives
// no longer than x and buf and ends with the next change to buf. Prefix letters, exponent marks
// and the leading zeros of imaginary literals change; digits keep their case. "0X1P-2" becomes
// "0x1p-2" and "1E5" becomes "1e5".
std::string_view NormalizeNumber(std::string_view x, std::string& buf) {
  if (x.size() < 2) return x;
  char a = x[0], b = x[1];
  auto replace_last = [&](char from, char to) {
    size_t i = buf.rfind(from);
    if (i != std::string::npos) buf[i] = to;
  };
  // Hexadecimal comes before the exponent test because 'E' is a digit here: "0xE5" has no 'P' and
  // is returned as it stands, where the later branch would lower its 'E'.
  if (a == '0' && (b == 'X' || b == 'x')) {
    if (b == 'x' && x.find('P') == std::string_view::npos) return x;
    buf.assign(x);
    buf[1] = 'x';
    replace_last('P', 'p');
    return buf;
  }
  if (a == '0' && (b == 'o' || b == 'b')) return x;
  if (a == '0' && (b == 'O' || b == 'B')) {
    buf.assign(x);
    buf[1] = b == 'O' ? 'o' : 'b';
    return buf;
  }
  if (x.find('E') != std::string_view::npos) {
    buf.assign(x);
    replace_last('E', 'e');
    return buf;
  }
  // A decimal imaginary literal loses its leading zeros and underscores: "0_12i" gives "12i". The
  // search cannot fail, as the closing 'i' is neither '0' nor '_'; when nothing but zeros came
  // before it, as in "00i", the remaining "i" is written "0i".
  if (x.back() == 'i' && x.find_first_of(".e") == std::string_view::npos) {
    size_t i = x.find_first_not_of("0_");
    if (i == 0) return x;
    buf.assign(x.substr(i));
    if (buf == "i") buf = "0i";
    return buf;
  }
  return x;
}

namespace {

// Serves both as the limit against which list elements are measured and as the answer of
// DistanceFrom and NumLines when lines are unknown or differ. It lies far above the 100 columns of
// a one-line function, so such an answer always rules that layout out.
constexpr int kInfinity = 1000000;
constexpr int kNoOffset = 0x7fffffff;  // beyond any source offset
// Two line breaks in a row make one blank line, so longer gaps in the source shrink to a single
// blank line.
constexpr int kMaxNewlines = 2;

// The sum of the natural logarithms of a list's element sizes, taken only
// when asked for: most lists never need their geometric mean, and a
// logarithm costs more than the rest of a list's layout. The logarithms are added in the order the sizes came, so the
// sum is the one a running total gives.
class LogSum {
 public:
  // The first 16 sizes stay in the object and later ones go to more_, where the 17th is more_[0].
  // Sizes must be positive, since Sum takes their logarithm; ExprList adds a size only when it is
  // above zero.
  void Add(int size) {
    if (n_ < kInline) {
      inline_[n_] = size;
    } else {
      more_.push_back(size);
    }
    n_++;
  }
  void Clear() {
    n_ = summed_ = 0;
    sum_ = 0;
    more_.clear();
  }
  // Carries on after the sizes already summed, so a second call takes logarithms only of those
  // added since the first. Clear has to reset summed_ together with n_ for that to hold.
  double Sum() {
    for (; summed_ < n_; summed_++) {
      int size = summed_ < kInline ? inline_[summed_] : more_[summed_ - kInline];
      sum_ += std::log(static_cast<double>(size));
    }
    return sum_;
  }

 private:
  static constexpr size_t kInline = 16;
  int inline_[kInline];
  std::vector<int> more_;
  size_t n_ = 0, summed_ = 0;
  double sum_ = 0;
};

// Apart from the two indentation kinds and kIgnore, the values are the very bytes WriteByte is
// given. kIndent and kUnindent change indent_ and write nothing. kIgnore marks a cancelled entry,
// which keeps its place so that the indices of the entries behind it stay right during a scan.
enum WsKind : uint8_t {
  kIgnore = 0,
  kBlank = ' ',
  kVTabWs = '\v',
  kNewline = '\n',
  kFormfeedWs = '\f',
  kIndent = 'i',
  kUnindent = 'u',
};

// The white space queued before the next item: a few entries as a rule,
// kept inline; a long run (many line breaks and unindents) goes to the
// heap.
class WsQueue {
 public:
  WsQueue() = default;
  // Until the first Grow, data_ points into inline_ of this same object, so a memberwise copy
  // would refer to the storage of the object it was copied from.
  WsQueue(const WsQueue&) = delete;
  WsQueue& operator=(const WsQueue&) = delete;

  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  void clear() { size_ = 0; }
  WsKind& operator[](size_t i) { return data_[i]; }
  WsKind operator[](size_t i) const { return data_[i]; }
  WsKind* begin() { return data_; }
  WsKind* end() { return data_ + size_; }
  const WsKind* begin() const { return data_; }
  const WsKind* end() const { return data_ + size_; }
  void push_back(WsKind w) {
    if (size_ == cap_) [[unlikely]]
      Grow();
    data_[size_++] = w;
  }
  // Drops the first n entries.
  void EraseFront(size_t n) {
    if (n == size_) {
      size_ = 0;
      return;
    }
    // The two ranges may overlap, hence memmove. n must not exceed size_, or the remaining count
    // would wrap around.
    std::memmove(data_, data_ + n, size_ - n);
    size_ -= n;
  }

 private:
  static constexpr size_t kInline = 32;
  // Doubles the capacity. The entries are copied before heap_ takes the new block, because that
  // assignment frees the old block to which data_ may still point. size_ can serve as the byte
  // count since a WsKind takes one byte. The larger block is kept when the queue is cleared.
  [[gnu::noinline]] void Grow() {
    std::unique_ptr<WsKind[]> b = std::make_unique_for_overwrite<WsKind[]>(cap_ * 2);
    std::memcpy(b.get(), data_, size_);
    heap_ = std::move(b);
    data_ = heap_.get();
    cap_ *= 2;
  }

  WsKind inline_[kInline];
  WsKind* data_ = inline_;
  size_t size_ = 0;
  size_t cap_ = kInline;
  std::unique_ptr<WsKind[]> heap_;
};

// kCommaTerm asks for a comma after the last element when the closing bracket stands on a later
// line. kNoIndent leaves the indentation of continuation lines to the caller.
enum ListMode : int { kCommaTerm = 1, kNoIndent = 2 };

// kFuncParam prints parentheses and the two others print brackets. kTypeTParam alone needs the
// extra comma that keeps a type parameter list from reading as an array length.
enum ParamMode : int { kFuncParam, kFuncTParam, kTypeTParam };

// Bits toggled by Printer::Mode around a closing brace. They hold back the blank or the line break
// that would otherwise follow a comment standing before that brace.
enum ModeBits : int { kNoExtraBlank = 1, kNoExtraLinebreak = 2 };

struct SPos {
  int offset = -1;
  int line = 0;
  int col = 0;
  bool valid() const { return line > 0; }
};

int NLimit(int n) { return n > kMaxNewlines ? kMaxNewlines : n; }

bool IsBinary(const Expr* x) { return x && x->kind == NodeKind::BinaryExpr; }

// For types in signatures, where parentheses carry no meaning. Conditions go through StripParens
// instead, which may have to keep a pair.
const Expr* StripParensAlways(const Expr* x) {
  while (auto* p = As<ParenExpr>(x)) x = p->x;
  return x;
}

// T and pkg.T count as type names. An array, map, struct or instantiated type such as T[int] does
// not.
bool IsTypeName(const Expr* x) {
  if (As<Ident>(x)) return true;
  if (auto* s = As<SelectorExpr>(x)) return IsTypeName(s->x);
  return false;
}

// Whether x holds a composite literal of a named type outside parentheses
// (such a literal would read as the block of an if, for or switch).
bool HasBareTypedLiteral(const Node* n);

bool HasBareTypedLiteralList(const List<Expr*>& l) {
  for (auto* e : l)
    if (HasBareTypedLiteral(e)) return true;
  return false;
}

bool HasBareTypedLiteralStmts(const List<Stmt*>& l) {
  for (auto* s : l)
    if (HasBareTypedLiteral(s)) return true;
  return false;
}

// Searches the tree downwards and stops at a parenthesized expression, whose parentheses already
// protect what they hold. A composite literal is judged by its own type and its elements are not
// searched. Null gives false, so optional operands are passed without a check. In f(T{}) the
// answer is true, because call arguments are searched as well.
bool HasBareTypedLiteral(const Node* n) {
  if (!n) return false;
  switch (n->kind) {
    case NodeKind::ParenExpr:
      return false;
    case NodeKind::CompositeLit:
      return IsTypeName(static_cast<const CompositeLit*>(n)->type);
    case NodeKind::SelectorExpr:
      return HasBareTypedLiteral(static_cast<const SelectorExpr*>(n)->x);
    case NodeKind::IndexExpr: {
      auto* x = static_cast<const IndexExpr*>(n);
      return HasBareTypedLiteral(x->x) || HasBareTypedLiteral(x->index);
    }
    case NodeKind::IndexListExpr: {
      auto* x = static_cast<const IndexListExpr*>(n);
      return HasBareTypedLiteral(x->x) || HasBareTypedLiteralList(x->indices);
    }
    case NodeKind::SliceExpr: {
      auto* x = static_cast<const SliceExpr*>(n);
      return HasBareTypedLiteral(x->x) || HasBareTypedLiteral(x->low) || HasBareTypedLiteral(x->high) ||
             HasBareTypedLiteral(x->max);
    }
    case NodeKind::TypeAssertExpr: {
      auto* x = static_cast<const TypeAssertExpr*>(n);
      return HasBareTypedLiteral(x->x) || HasBareTypedLiteral(x->type);
    }
    case NodeKind::CallExpr: {
      auto* x = static_cast<const CallExpr*>(n);
      return HasBareTypedLiteral(x->fun) || HasBareTypedLiteralList(x->args);
    }
    case NodeKind::StarExpr:
      return HasBareTypedLiteral(static_cast<const StarExpr*>(n)->x);
    case NodeKind::UnaryExpr:
      return HasBareTypedLiteral(static_cast<const UnaryExpr*>(n)->x);
    case NodeKind::BinaryExpr: {
      auto* x = static_cast<const BinaryExpr*>(n);
      return HasBareTypedLiteral(x->x) || HasBareTypedLiteral(x->y);
    }
    case NodeKind::KeyValueExpr: {
      auto* x = static_cast<const KeyValueExpr*>(n);
      return HasBareTypedLiteral(x->key) || HasBareTypedLiteral(x->value);
    }
    case NodeKind::FuncLit:
      return HasBareTypedLiteral(static_cast<const FuncLit*>(n)->body);
    // Statements of function literals count too.
    case NodeKind::BlockStmt:
      return HasBareTypedLiteralStmts(static_cast<const BlockStmt*>(n)->list);
    case NodeKind::DeclStmt:
      if (auto* g = As<GenDecl>(static_cast<const DeclStmt*>(n)->decl)) {
        for (const Spec* sp : g->specs)
          if (auto* v = As<ValueSpec>(sp); v && HasBareTypedLiteralList(v->values)) return true;
      }
      return false;
    case NodeKind::LabeledStmt:
      return HasBareTypedLiteral(static_cast<const LabeledStmt*>(n)->stmt);
    case NodeKind::ExprStmt:
      return HasBareTypedLiteral(static_cast<const ExprStmt*>(n)->x);
    case NodeKind::SendStmt: {
      auto* x = static_cast<const SendStmt*>(n);
      return HasBareTypedLiteral(x->chan) || HasBareTypedLiteral(x->value);
    }
    case NodeKind::IncDecStmt:
      return HasBareTypedLiteral(static_cast<const IncDecStmt*>(n)->x);
    case NodeKind::AssignStmt: {
      auto* x = static_cast<const AssignStmt*>(n);
      return HasBareTypedLiteralList(x->lhs) || HasBareTypedLiteralList(x->rhs);
    }
    case NodeKind::GoStmt:
      return HasBareTypedLiteral(static_cast<const GoStmt*>(n)->call);
    case NodeKind::DeferStmt:
      return HasBareTypedLiteral(static_cast<const DeferStmt*>(n)->call);
    case NodeKind::ReturnStmt:
      return HasBareTypedLiteralList(static_cast<const ReturnStmt*>(n)->results);
    case NodeKind::IfStmt: {
      auto* x = static_cast<const IfStmt*>(n);
      return HasBareTypedLiteral(x->init) || HasBareTypedLiteral(x->cond) || HasBareTypedLiteral(x->body) ||
             HasBareTypedLiteral(x->else_stmt);
    }
    case NodeKind::CaseClause: {
      auto* x = static_cast<const CaseClause*>(n);
      return HasBareTypedLiteralList(x->list) || HasBareTypedLiteralStmts(x->body);
    }
    case NodeKind::SwitchStmt: {
      auto* x = static_cast<const SwitchStmt*>(n);
      return HasBareTypedLiteral(x->init) || HasBareTypedLiteral(x->tag) || HasBareTypedLiteral(x->body);
    }
    case NodeKind::TypeSwitchStmt: {
      auto* x = static_cast<const TypeSwitchStmt*>(n);
      return HasBareTypedLiteral(x->init) || HasBareTypedLiteral(x->assign) || HasBareTypedLiteral(x->body);
    }
    case NodeKind::CommClause: {
      auto* x = static_cast<const CommClause*>(n);
      return HasBareTypedLiteral(x->comm) || HasBareTypedLiteralStmts(x->body);
    }
    case NodeKind::SelectStmt:
      return HasBareTypedLiteral(static_cast<const SelectStmt*>(n)->body);
    case NodeKind::ForStmt: {
      auto* x = static_cast<const ForStmt*>(n);
      return HasBareTypedLiteral(x->init) || HasBareTypedLiteral(x->cond) || HasBareTypedLiteral(x->post) ||
             HasBareTypedLiteral(x->body);
    }
    case NodeKind::RangeStmt: {
      auto* x = static_cast<const RangeStmt*>(n);
      return HasBareTypedLiteral(x->key) || HasBareTypedLiteral(x->value) || HasBareTypedLiteral(x->x) ||
             HasBareTypedLiteral(x->body);
    }
    default:
      return false;
  }
}

// Takes off one pair at a time and stops at the pair that directly guards a typed literal. ((a ==
// b)) becomes a == b, while ((T{} == x)) keeps its inner pair: for the outer one the search ends
// at the inner parentheses and finds nothing.
const Expr* StripParens(const Expr* x) {
  if (auto* p = As<ParenExpr>(x)) {
    if (!HasBareTypedLiteral(p->x)) return StripParens(p->x);
  }
  return x;
}

// Whether x can be nothing but a type or constraint element: a type literal, a ~T term, or a
// binary expression with such a part on either side. x must not be null, since its kind is read at
// once.
bool IsTypeElem(const Expr* x) {
  switch (x->kind) {
    case NodeKind::ArrayType:
    case NodeKind::StructType:
    case NodeKind::FuncType:
    case NodeKind::InterfaceType:
    case NodeKind::MapType:
    case NodeKind::ChanType:
      return true;
    case NodeKind::UnaryExpr:
      return static_cast<const UnaryExpr*>(x)->op == Token::Tilde;
    case NodeKind::BinaryExpr: {
      auto* b = static_cast<const BinaryExpr*>(x);
      return IsTypeElem(b->x) || IsTypeElem(b->y);
    }
    case NodeKind::ParenExpr:
      return IsTypeElem(static_cast<const ParenExpr*>(x)->x);
    default:
      return false;
  }
}

// Whether a parameter name followed by x could be read as an ordinary expression. P *T looks like
// a product and P *T | U like a product combined with U, so both give true; P *[]int and P *T |
// ~int can only be types and give false.
bool CombinesWithName(const Expr* x) {
  if (auto* s = As<StarExpr>(x)) return !IsTypeElem(s->x);
  if (auto* b = As<BinaryExpr>(x)) return CombinesWithName(b->x) && !IsTypeElem(b->y);
  return false;
}

inline int Prec(Token t) { return Precedence(t); }

using WalkCache = NodeMap<uint8_t>;

// Operator spacing: which precedence levels a binary expression mixes
// (bit 0: 4, bit 1: 5) and the strongest operator pair that must keep a
// blank between its tokens (bits 2 and up: 0, 4 or 5). Memoized: nested
// operands are asked again at every level.
uint8_t WalkBinary(const BinaryExpr* e, WalkCache& cache) {
  if (const uint8_t* known = cache.Find(e)) return *known;
  // The result depends on the node alone and not on the depth at which it is printed, which is why
  // one cache entry per node is enough.
  int prec = Prec(e->op);
  bool has4 = prec == 4, has5 = prec == 5;
  int max_problem = 0;
  auto merge = [&](uint8_t r) {
    has4 = has4 || (r & 1);
    has5 = has5 || (r & 2);
    max_problem = std::max(max_problem, r >> 2);
  };
  // Operands join the walk only as far as they belong to the same run of operators. On the left an
  // equal precedence continues the run, as in a + b + c; on the right the operator must bind more
  // strongly. Parenthesized operands are other nodes and end the walk.
  if (auto* l = As<BinaryExpr>(e->x)) {
    if (Prec(l->op) >= prec) merge(WalkBinary(l, cache));
  }
  if (auto* r = As<BinaryExpr>(e->y)) {
    if (Prec(r->op) > prec) merge(WalkBinary(r, cache));
  } else if (As<StarExpr>(e->y)) {
    // Written without a blank, a / *p would open a comment. In the same way & followed by & or ^
    // would form another operator, as would two plus or two minus signs. The number kept is the
    // precedence of the operator that needs the blank.
    if (e->op == Token::Quo) max_problem = 5;
  } else if (auto* u = As<UnaryExpr>(e->y)) {
    Token a = e->op, b = u->op;
    if ((a == Token::Quo && b == Token::Mul) || (a == Token::And && (b == Token::And || b == Token::Xor))) {
      max_problem = 5;
    } else if ((a == Token::Add && b == Token::Add) || (a == Token::Sub && b == Token::Sub)) {
      if (max_problem < 4) max_problem = 4;
    }
  }
  // a*b + c mixes both levels and packs to 1 | 2 = 3. a / *p has level 5 and a problem of 5, which
  // packs to 2 | 5 << 2 = 22.
  uint8_t res = static_cast<uint8_t>((has4 ? 1 : 0) | (has5 ? 2 : 0) | (max_problem << 2));
  cache.Put(e, res);
  return res;
}

// Operators with a precedence below the result get blanks around them. a + b*c mixes levels 4 and
// 5, so at depth 1 the result is 5 and only the + is spaced; at depth 2 it is 4 and the text is
// a+b*c. A lone a * b gives 6 at depth 1. Since the result is at least 4, comparisons and logical
// operators are always spaced.
int Cutoff(const BinaryExpr* e, int depth, WalkCache& cache) {
  uint8_t r = WalkBinary(e, cache);
  int max_problem = r >> 2;
  bool has4 = r & 1, has5 = r & 2;
  if (max_problem > 0) return max_problem + 1;
  if (has4 && has5) return depth == 1 ? 5 : 4;
  return depth == 1 ? 6 : 4;
}

// Gives 0 when x continues a chain of the same precedence, so that the operators of a + b + c are
// all laid out at one depth, and 1 when x starts a tighter group.
int DiffPrec(const Expr* x, int prec) {
  auto* b = As<BinaryExpr>(x);
  if (!b || prec != Prec(b->op)) return 1;
  return 0;
}

// Parentheses already show the grouping, so what they hold is printed one depth less tightly,
// though never below depth 1.
int ReduceDepth(int depth) { return depth > 1 ? depth - 1 : 1; }

// Whether next, written directly after prev, would scan as part of one longer token: 1 and '.'
// make a float, '<' and '-' an arrow, '/' and '*' a comment. ItemOf then puts a blank between
// them.
bool MayCombine(Token prev, char next) {
  switch (prev) {
    case Token::Int:
      return next == '.';
    case Token::Add:
      return next == '+';
    case Token::Sub:
      return next == '-';
    case Token::Quo:
      return next == '*';
    case Token::Lss:
      return next == '-' || next == '<';
    case Token::And:
      return next == '&' || next == '^';
    default:
      return false;
  }
}

// Go ends a statement at a line break after these tokens. While the last item written is one of
// them, comments holding a line break are held back and source line breaks are not copied. Names
// and literals pass true for this themselves.
bool ImpliesSemi(Token t) {
  switch (t) {
    case Token::Break:
    case Token::Continue:
    case Token::Fallthrough:
    case Token::Return:
    case Token::Inc:
    case Token::Dec:
    case Token::RParen:
    case Token::RBrack:
    case Token::RBrace:
      return true;
    default:
      return false;
  }
}

std::string_view TrimRight(std::string_view s) {
  size_t e = s.size();
  while (e > 0 && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r' || s[e - 1] == '\n' || s[e - 1] == '\f' ||
                   s[e - 1] == '\v'))
    --e;
  return s.substr(0, e);
}

// Counts every control byte as blank. The cast keeps the bytes of non-ASCII characters, negative
// where char is signed, from passing as blank.
bool IsBlank(std::string_view s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) > ' ') return false;
  return true;
}

// Only white space and stars can belong to the prefix, so identical words at the start of two
// lines are not taken for indentation.
std::string_view CommonPrefix(std::string_view a, std::string_view b) {
  size_t i = 0;
  while (i < a.size() && i < b.size() && a[i] == b[i] && (static_cast<unsigned char>(a[i]) <= ' ' || a[i] == '*')) ++i;
  return a.substr(0, i);
}

// Re-indents the inner lines of a /*-style comment relative to its opening
// line, removing the white space (and a vertical line of stars) they share.
void StripCommonPrefix(std::vector<std::string>& lines) {
  if (lines.size() <= 1) return;
  std::string prefix;
  bool prefix_set = false;
  if (lines.size() > 2) {
    // Inner lines alone decide the prefix at first, as the last line often holds just the closing
    // mark. Blank ones are emptied and left out, or a line without indentation would shorten the
    // prefix for the others.
    for (size_t i = 1; i + 1 < lines.size(); ++i) {
      if (IsBlank(lines[i])) {
        lines[i].clear();
      } else {
        if (!prefix_set) {
          prefix = lines[i];
          prefix_set = true;
        }
        prefix = std::string(CommonPrefix(prefix, lines[i]));
      }
    }
  }
  if (!prefix_set) {
    const std::string& last = lines.back();
    prefix = std::string(CommonPrefix(last, last));
  }
  bool stars = false;
  size_t star = prefix.find('*');
  if (star != std::string::npos) {
    prefix.resize(star);
    if (!prefix.empty() && prefix.back() == ' ') prefix.pop_back();
    stars = true;
  } else {
    const std::string& first = lines[0];
    if (IsBlank(std::string_view(first).substr(2))) {
      size_t i = prefix.size();
      for (int n = 0; n < 3 && i > 0 && prefix[i - 1] == ' '; ++n) --i;
      if (i == prefix.size() && i > 0 && prefix[i - 1] == '\t') --i;
      prefix.resize(i);
    } else {
      std::string suffix;
      size_t n = 2;
      while (n < first.size() && static_cast<unsigned char>(first[n]) <= ' ') ++n;
      if (n > 2 && first[2] == '\t') {
        suffix = first.substr(2, n - 2);
      } else {
        suffix = "  " + first.substr(2, n - 2);
      }
      if (prefix.size() >= suffix.size() && prefix.compare(prefix.size() - suffix.size(), suffix.size(), suffix) == 0)
        prefix.resize(prefix.size() - suffix.size());
    }
  }
  std::string& last = lines.back();
  size_t close = last.find("*/");
  // A last line with only the closing mark is rebuilt, so the mark lines up with the opening one
  // or with the stars. If text comes before the mark, the line counts as text and may shorten the
  // prefix.
  if (close != std::string::npos && IsBlank(std::string_view(last).substr(0, close))) {
    last = prefix + (stars ? " */" : "*/");
  } else {
    prefix = std::string(CommonPrefix(prefix, last));
  }
  for (size_t i = 1; i < lines.size(); ++i) {
    if (!lines[i].empty()) lines[i].erase(0, std::min(prefix.size(), lines[i].size()));
  }
}

bool IsDirectiveStart(std::string_view text) { return text.substr(0, 7) == "//line "; }

class Printer;

inline constexpr size_t kLineChunk = 16;

// State shared by a printer and the printers it starts to measure nodes.
struct Shared {
  // Positions are asked for their line several times per token. The line
  // of every kLineChunk-th offset (from 1), from which a position's line is
  // at most a few line starts on, and the line starts with a sentinel after
  // them: a few bytes per line, not per byte.
  std::unique_ptr<uint32_t[]> chunk_line;
  size_t chunks = 0;
  // Lines count from 1 and this array from 0, so starts[line - 1] is where a line begins and
  // starts[line] where the next one does.
  std::unique_ptr<Pos[]> starts;
  // Keyed by the node alone, without the limit it was measured against: a node must be asked with
  // one and the same limit, because the first answer is given again.
  NodeMap<int> sizes;
  WalkCache walks;
  std::vector<std::unique_ptr<Printer>> spare;  // measuring printers for reuse
};

class Printer {
 public:
  // With raw set, the printer only measures and keeps no text. The position tables are taken from
  // shared here as plain pointers, so they have to be filled before a printer is made and stay in
  // place while it lives.
  Printer(std::string_view src, const LineTable& lines, Shared& shared, bool raw)
      : src_(src),
        lines_(lines),
        shared_(shared),
        raw_(raw),
        chunk_line_(shared.chunk_line.get()),
        chunks_(shared.chunks),
        starts_(shared.starts.get()) {
    if (!raw) out_.Reserve(src.size() + src.size() / 4 + 64);
  }

  // Back to the state of a new measuring printer.
  void Reset() {
    // The limit is not reset, as NodeSize sets it before each use, nor are the comment fields:
    // measuring printers are given no comments, so sizes leave them out and BodySize adds them
    // separately.
    out_.clear();
    measured_ = trailing_blanks_ = 0;
    measured_newline_ = false;
    base_indent_ = indent_ = level_ = mode_ = 0;
    ws_.clear();
    pos_ = last_ = SPos{0, 1, 1};
    out_line_ = out_col_ = 1;
    last_tok_ = prev_item_ = last_item_ = Token::Illegal;
    implied_semi_ = false;
    line_ptr_ = nullptr;
    after_multiline_ = false;
  }

  // The groups are taken strictly from front to back, so they must come in source order, and the
  // list must outlive the printing.
  void SetComments(const List<CommentGroup*>* groups) {
    groups_ = groups;
    cindex_ = 0;
    NextComment();
  }
  void SetBaseIndent(int n) { base_indent_ = n; }

  // The text aligned, with its build lines put in step when `build_lines`.
  std::string Aligned(bool build_lines) {
    if (!build_lines || (go_build_.empty() && plus_build_.empty())) return AlignCellsInPlace(out_.data(), out_.size());
    // The recorded build line offsets refer to the text before alignment, so the build lines have
    // to be put right first. Alignment works in the buffer itself, and the output cannot be used
    // again afterwards.
    std::string text = out_.str();
    FixBuildLines(text, go_build_, plus_build_);
    return AlignCellsInPlace(text.data(), text.size());
  }

  void PrintFileNode(const File& f) {
    // Setting the position first lets the package keyword flush the comments that stand before it.
    // The last line break is only queued and reaches the text through Finish.
    SetPos(f.package);
    Tok(Token::Package);
    Ws(kBlank);
    PrintIdent(f.name);
    DeclList(f.decls);
    Ws(kNewline);
    Finish();
  }

  // Ends the printing with a position beyond any source offset, so that the comments still waiting
  // and the queued white space are written. Without it, white space queued after the last item
  // would be lost.
  void Finish() {
    if (Decided()) return;
    SPos inf{kNoOffset, kNoOffset, kInfinity};
    Flush(inf, Token::Eof);
  }

  // n must be a declaration, a statement or an expression: whatever is not one of the first two is
  // cast to Expr, so specs and fields must not be passed.
  void PrintNode(const Node* n) {
    switch (n->kind) {
      case NodeKind::FuncDecl:
      case NodeKind::GenDecl:
      case NodeKind::BadDecl:
        Decl_(static_cast<const Decl*>(n));
        break;
      default:
        if (IsStmtKind(n->kind)) {
          Stmt_(static_cast<const Stmt*>(n), false);
        } else {
          Expr_(static_cast<const Expr*>(n));
        }
    }
    Finish();
  }

  // What a measuring printer has written: its length less trailing blanks
  // (they are trimmed from output), and whether it holds a newline.
  size_t measured_size() const { return measured_ - trailing_blanks_; }
  bool measured_newline() const { return measured_newline_; }
  // A measuring printer stops writing once the text holds a line break or
  // outgrows `limit`: the size it gives is "too large" then, whatever
  // follows (trailing blanks are only ever added to the text's length).
  void SetLimit(size_t limit) { limit_ = limit; }
  bool Decided() const { return raw_ && (measured_newline_ || measured_ - trailing_blanks_ > limit_); }

 private:
  // Relies on the statement kinds standing together in NodeKind, from BadStmt to RangeStmt.
  static bool IsStmtKind(NodeKind k) { return k >= NodeKind::BadStmt && k <= NodeKind::RangeStmt; }

  // ---- positions
  [[gnu::always_inline]] int LineOf(Pos p) const {
    // Positions come mostly in order: first the line of the last one.
    if (static_cast<uint32_t>(p - line_begin_) < line_len_) return static_cast<int>(last_line_);
    return FindLine(p);
  }
  [[gnu::noinline]] int FindLine(Pos p) const {
    // The table gives the line of the chunk's first offset, and the loop walks on from there until
    // the next line starts after p; the sentinel ends the walk on the last line. Offsets beyond
    // the table take a binary search, where the number of starts not above p is the line. The line
    // found is remembered for the next lookup.
    size_t c = static_cast<size_t>(p) / kLineChunk;
    if (c >= chunks_) [[unlikely]] {
      const std::vector<Pos>& st = lines_.starts();
      return static_cast<int>(std::upper_bound(st.begin(), st.end(), p) - st.begin());
    }
    uint32_t line = chunk_line_[c];
    while (starts_[line] <= p) ++line;  // starts_[line] begins line + 1
    last_line_ = line;
    line_begin_ = starts_[line - 1];
    line_len_ = static_cast<uint32_t>(starts_[line] - line_begin_);
    return static_cast<int>(line);
  }
  [[gnu::always_inline]] SPos PosFor(Pos p) const {
    if (!IsValid(p)) return {};
    // The unsigned comparison tests both ends at once: a position before the line wraps to a huge
    // number. With the initial length of 0 the test fails, so the first lookup goes to FindLine.
    if (static_cast<uint32_t>(p - line_begin_) < line_len_) {
      return {p, static_cast<int>(last_line_), p - line_begin_ + 1};
    }
    int line = FindLine(p);
    return {p, line, static_cast<int>(p - starts_[line - 1]) + 1};
  }
  int LineFor(Pos p) const { return IsValid(p) ? LineOf(p) : 0; }
  [[gnu::always_inline]] void SetPos(Pos p) {
    // An invalid position leaves pos_ alone, so a token without one follows on from the last.
    if (IsValid(p)) pos_ = PosFor(p);
  }

  // ---- comments
  void NextComment() {
    // Keeps the next group's offset and whether it holds a line break at hand, as CommentBefore
    // asks for them with nearly every item. Empty groups are skipped, so comment_->list[0] exists
    // whenever comment_ is set.
    while (groups_ && cindex_ < groups_->size()) {
      CommentGroup* g = (*groups_)[cindex_++];
      if (!g->list.empty()) {
        comment_ = g;
        comment_offset_ = g->list[0]->slash;
        comment_newline_ = HaveNewline(g);
        return;
      }
    }
    comment_ = nullptr;
    comment_offset_ = kNoOffset;
  }
  bool HaveNewline(const CommentGroup* g) const {
    int line = LineFor(g->list[0]->slash);
    for (int i = 0; i < g->list.size(); ++i) {
      const Comment* c = g->list[i];
      if (i > 0 && LineFor(c->slash) != line) return true;
      std::string_view t = c->text;
      if (t.size() >= 2 && (t[1] == '/' || t.find('\n') != std::string_view::npos)) return true;
    }
    return false;
  }
  // After an item that implies a semicolon, a comment with a line break would end the statement
  // early, so it waits until a line break is queued and Ws clears implied_semi_. With no comment
  // left the offset is kNoOffset, which is below no position, not even the one Finish uses.
  bool CommentBefore(const SPos& next) const {
    return comment_offset_ < next.offset && (!implied_semi_ || !comment_newline_);
  }

  // Total text size of the comments before `next`, without consuming them.
  int CommentSizeBefore(const SPos& next) {
    // NextComment changes all four comment fields, so all four are put back afterwards; otherwise
    // the comments merely measured here would never be printed.
    int size = 0;
    auto saved_index = cindex_;
    auto* saved_comment = comment_;
    int saved_offset = comment_offset_;
    bool saved_nl = comment_newline_;
    while (CommentBefore(next)) {
      for (auto* c : comment_->list) size += static_cast<int>(c->text.size());
      NextComment();
    }
    cindex_ = saved_index;
    comment_ = saved_comment;
    comment_offset_ = saved_offset;
    comment_newline_ = saved_nl;
    return size;
  }

  // ---- low level output
  // A measuring printer keeps no text, only what NodeSize asks: the nested
  // measurements of deep nodes would otherwise hold every level's text
  // (and indentation) at once.
  void Put(size_t n, char c) {
    if (!raw_) {
      out_.Append(n, c);
      return;
    }
    measured_ += n;
    // Blanks and tabs at the end are counted apart, because measured_size leaves them out. Any
    // other byte turns them into inner blanks, which do count.
    if (c == ' ' || c == '\t') {
      trailing_blanks_ += n;
    } else if (n > 0) {
      trailing_blanks_ = 0;
      if (c == '\n') measured_newline_ = true;
    }
  }
  void Put(std::string_view s) {
    if (!raw_) {
      out_.Append(s);
      return;
    }
    measured_ += s.size();
    size_t e = s.size();
    while (e > 0 && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
    if (e == 0) {
      trailing_blanks_ += s.size();
      return;
    }
    trailing_blanks_ = s.size() - e;
    if (std::memchr(s.data(), '\n', e) != nullptr) measured_newline_ = true;
  }
  bool Empty() const { return raw_ ? measured_ == 0 : out_.empty(); }

  void WriteIndent() {
    int n = base_indent_ + indent_;
    if (n > 0) Put(static_cast<size_t>(n), '\t');
    pos_.offset += n;
    pos_.col += n;
    out_col_ += n;
  }

  void WriteByte(char ch, int n) {
    // Indentation is written only when something follows on the line, so empty lines hold no tabs.
    if (out_col_ == 1 && ch != '\n' && ch != '\f') WriteIndent();
    // After a literal that spans lines nothing on its last line aligns:
    // separators become blanks.
    if (after_multiline_ && (ch == '\t' || ch == '\v')) ch = ' ';
    if (raw_) {
      // The layout bytes are counted as the line break and tab they stand for, so that a form feed
      // is noticed as a line break too.
      char c = ch == '\f' ? '\n' : ch == '\v' ? '\t' : ch;
      Put(static_cast<size_t>(n), c);
    } else {
      out_.Append(static_cast<size_t>(n), ch);
    }
    pos_.offset += n;
    if (ch == '\n' || ch == '\f') {
      pos_.line += n;
      out_line_ += n;
      pos_.col = 1;
      out_col_ = 1;
      after_multiline_ = false;
      return;
    }
    pos_.col += n;
    out_col_ += n;
  }

  // WriteByte(' ', 1), inline.
  void WriteBlank() {
    if (out_col_ == 1) WriteIndent();
    if (raw_) {
      ++measured_;
      ++trailing_blanks_;
    } else {
      out_.Push(' ');
    }
    ++pos_.offset;
    ++pos_.col;
    ++out_col_;
  }

  void WriteString(const SPos& pos, std::string_view s, bool lit) {
    // The indentation goes first because WriteIndent advances pos_. Taking over the source
    // position before it would shift that position by the width of the tabs.
    if (out_col_ == 1) WriteIndent();
    if (pos.valid()) pos_ = pos;
    if (!lit) {
      WriteToken(s);
      return;
    }
    WriteLiteral(s);
  }

  // Keywords, operators and names: they hold no blanks and no line breaks.
  void WriteToken(std::string_view s) {
    if (!raw_) {
      out_.Append(s);
    } else if (!s.empty()) {
      measured_ += s.size();
      trailing_blanks_ = 0;
    }
    int n = static_cast<int>(s.size());
    pos_.offset += n;
    pos_.col += n;
    out_col_ += n;
    last_ = pos_;
  }

  [[gnu::noinline]] void WriteLiteral(std::string_view s) {
    // The escape bytes are not counted in any column, and a measuring printer leaves them out, so
    // a size is that of the plain text.
    if (!raw_) out_.Push(kEscape);
    Put(s);
    int nlines = 0;
    size_t li = 0;
    for (const char* q = static_cast<const char*>(std::memchr(s.data(), '\n', s.size())); q;
         q = static_cast<const char*>(std::memchr(q + 1, '\n', s.size() - (q + 1 - s.data())))) {
      ++nlines;
      li = static_cast<size_t>(q - s.data());
    }
    pos_.offset += static_cast<int>(s.size());
    if (nlines > 0) {
      after_multiline_ = true;
      pos_.line += nlines;
      out_line_ += nlines;
      // The column after the text counts from its last line break. For the six bytes "`a\nbc`" the
      // break is at index 2 and the column becomes 6 - 2 = 4, right after the three bytes of the
      // last line.
      int c = static_cast<int>(s.size() - li);
      pos_.col = c;
      out_col_ = c;
    } else {
      pos_.col += static_cast<int>(s.size());
      out_col_ += static_cast<int>(s.size());
    }
    if (!raw_) out_.Push(kEscape);
    last_ = pos_;
  }

  // Writes the first n entries and drops them. The rest stay queued, which lets a comment go
  // between two parts of the queue.
  void WriteWhitespace(size_t n) {
    for (size_t i = 0; i < n; ++i) {
      WsKind ch = ws_[i];
      switch (ch) {
        case kIgnore:
          break;
        case kIndent:
          ++indent_;
          break;
        case kUnindent:
          if (--indent_ < 0) indent_ = 0;
          break;
        case kNewline:
        case kFormfeedWs:
          if (i + 1 < n && ws_[i + 1] == kUnindent) {
            // A line break followed by an unindent: unindent first, and end
            // the section so that a label does not widen earlier lines.
            ws_[i] = kUnindent;
            ws_[i + 1] = kFormfeedWs;
            // Looks at the swapped pair again from its unindent. At index 0 the decrement wraps
            // around and the loop's increment brings it back to 0.
            --i;
            continue;
          }
          WriteByte(static_cast<char>(ch), 1);
          break;
        default:
          WriteByte(static_cast<char>(ch), 1);
      }
    }
    ws_.EraseFront(n);
  }

  // ---- comments between tokens
  void WriteCommentPrefix(const SPos& pos, const SPos& next, const Comment* prev, Token tok) {
    // A comment that opens the text needs nothing before it.
    if (Empty()) return;
    if (pos.valid() && pos.line == last_.line && (!prev || prev->text[1] != '/')) {
      // On the line of the last item: separate it by at least one blank.
      bool has_sep = false;
      if (!prev) {
        size_t j = 0;
        bool found = false;
        for (size_t i = 0; i < ws_.size(); ++i) {
          WsKind ch = ws_[i];
          // Blanks up to the first line break or unindent are cancelled, since the separator below
          // replaces them. A queued cell end stays and serves as the separator itself. What comes
          // before the stopping entry is written now, and the rest waits until after the comment.
          if (ch == kBlank) {
            ws_[i] = kIgnore;
            continue;
          }
          if (ch == kVTabWs) {
            has_sep = true;
            continue;
          }
          if (ch == kIndent) continue;
          j = i;
          found = true;
          break;
        }
        WriteWhitespace(found ? j : 0);
      }
      if (!has_sep) {
        // With the next item on the same line the comment sits inside the code and gets a blank.
        // Otherwise it trails its line, and the tab puts it into a column with the trailing
        // comments of neighbouring lines.
        char sep = pos.line == next.line ? ' ' : '\t';
        WriteByte(sep, 1);
      }
    } else {
      bool dropped_linebreak = false;
      {
        size_t j = 0;
        bool found = false;
        for (size_t i = 0; i < ws_.size(); ++i) {
          WsKind ch = ws_[i];
          bool stop = true;
          switch (ch) {
            case kBlank:
            case kVTabWs:
              ws_[i] = kIgnore;
              stop = false;
              break;
            case kIndent:
              stop = false;
              break;
            case kUnindent:
              // An unindent normally stays behind the comment, which thus keeps the inner
              // indentation. It goes ahead when another unindent follows, or when the comment
              // stands in the same column as the next token and that token is no closing brace: a
              // comment right above a case then lines up with it.
              if (i + 1 < ws_.size() && ws_[i + 1] == kUnindent) {
                stop = false;
              } else if (tok != Token::RBrace && pos.col == next.col) {
                stop = false;
              }
              break;
            case kNewline:
            case kFormfeedWs:
              // The queued line break is cancelled because the breaks before the comment are
              // counted from the source below.
              ws_[i] = kIgnore;
              if (!prev) dropped_linebreak = true;
              break;
            default:
              break;
          }
          if (stop) {
            j = i;
            found = true;
            break;
          }
        }
        WriteWhitespace(found ? j : 0);
      }
      int n = 0;
      // Distance in source lines from the last item to the comment. Outside any indentation, a
      // line break dropped above adds one: a comment directly below a declaration has n = 1,
      // becomes 2 and is set off by a blank line. After a // comment there must be at least one
      // break, or the two would run together.
      if (pos.valid() && last_.valid()) {
        n = pos.line - last_.line;
        if (n < 0) n = 0;
      }
      if (indent_ == 0 && dropped_linebreak) ++n;
      if (n == 0 && prev && prev->text[1] == '/') n = 1;
      if (n > 0) WriteByte('\f', NLimit(n));
    }
  }

  void WriteComment(const Comment* c, std::string_view text) {
    SPos pos = PosFor(c->slash);
    int saved_indent = indent_;
    bool line_directive = IsDirectiveStart(text) && (!pos.valid() || pos.col == 1);
    if (line_directive) indent_ = 0;  // a line directive must stay at the margin
    if (text[1] == '/') {
      if (!raw_) {
        // The offset is taken before the text is written, and Aligned passes it to FixBuildLines.
        // A measuring printer has no output to which an offset could refer.
        if (IsGoBuildLine(text)) {
          go_build_.push_back(out_.size());
        } else if (IsPlusBuildLine(text)) {
          plus_build_.push_back(out_.size());
        }
      }
      WriteString(pos, TrimRight(text), true);
    } else {
      std::vector<std::string> lines;
      size_t start = 0;
      while (true) {
        size_t e = text.find('\n', start);
        lines.emplace_back(text.substr(start, e == std::string_view::npos ? std::string_view::npos : e - start));
        if (e == std::string_view::npos) break;
        start = e + 1;
      }
      if (pos.valid() && pos.col == 1 && indent_ > 0) {
        for (size_t i = 1; i < lines.size(); ++i) lines[i] = "   " + lines[i];
      }
      StripCommonPrefix(lines);
      for (size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) {
          // Each line is written as a literal of its own, so it receives the current indentation.
          // From the second line on the position is the running one, as the comment's start no
          // longer fits.
          WriteByte('\f', 1);
          pos = pos_;
        }
        if (!lines[i].empty()) WriteString(pos, TrimRight(lines[i]), true);
      }
    }
    if (line_directive) indent_ = saved_indent;
  }

  std::pair<bool, bool> WriteCommentSuffix(bool needs_linebreak) {
    // Writes what is left of the queue after the last comment. Blanks are dropped, indentation
    // changes are kept, and at most one line break survives, if one is needed. When one is needed
    // and none was queued, it is added. The second result tells the caller that a form feed was
    // dropped, so that its own line breaks end the alignment section instead.
    bool wrote_newline = false, dropped_ff = false;
    for (auto& ch : ws_) {
      switch (ch) {
        case kBlank:
        case kVTabWs:
          ch = kIgnore;
          break;
        case kIndent:
        case kUnindent:
          break;
        case kNewline:
        case kFormfeedWs:
          if (needs_linebreak) {
            needs_linebreak = false;
            wrote_newline = true;
          } else {
            if (ch == kFormfeedWs) dropped_ff = true;
            ch = kIgnore;
          }
          break;
        default:
          break;
      }
    }
    WriteWhitespace(ws_.size());
    if (needs_linebreak) {
      WriteByte('\n', 1);
      wrote_newline = true;
    }
    return {wrote_newline, dropped_ff};
  }

  bool ContainsLinebreak() const {
    for (WsKind w : ws_)
      if (w == kNewline || w == kFormfeedWs) return true;
    return false;
  }

  std::pair<bool, bool> IntersperseComments(const SPos& next, Token tok) {
    const Comment* last = nullptr;
    bool phantom = false;  // the last group came out empty
    while (CommentBefore(next)) {
      const CommentGroup* g = comment_;
      bool reformatted = false;
      // ItemOf sets last_tok_ before it flushes, so this is the token about to be written: a
      // comment directly before the import keyword is not reformatted.
      if (last_tok_ != Token::Import && PosFor(g->list[0]->slash).col == 1 &&
          NodeEnd(g->list.back()) + 1 == next.offset) {
        // A comment group at the left margin, one byte (a line break, as a
        // rule) before the next token: a doc comment, reformatted.
        std::vector<std::string> doc;
        if (ReformatDocComment(*g, doc)) {
          reformatted = true;
          const Comment* first = g->list[0];
          SPos fpos = PosFor(first->slash);
          for (size_t k = 0; k < doc.size(); ++k) {
            // Every rewritten line stands where the group's first comment
            // stood; each after the first goes on a line of its own.
            if (k == 0) {
              WriteCommentPrefix(fpos, next, last, tok);
            } else {
              WriteByte('\f', 1);
            }
            WriteComment(first, doc[k]);
            last = first;
          }
          if (doc.empty()) {
            // Nothing is left of the group: the next token takes its place,
            // with the line breaks a comment there would have before it.
            WriteCommentPrefix(PosFor(g->list[0]->slash), next, last, tok);
            phantom = true;
            NextComment();
            continue;
          }
          phantom = false;
          last = g->list.back();
          // The rewritten text may have more or fewer lines than the source. Setting the position
          // to the group's end in the source keeps the distance to the next token right.
          pos_ = PosFor(NodeEnd(last));
          last_ = pos_;
        }
      }
      if (!reformatted) {
        phantom = false;
        for (const Comment* c : g->list) {
          WriteCommentPrefix(PosFor(c->slash), next, last, tok);
          WriteComment(c, c->text);
          last = c;
        }
      }
      NextComment();
    }
    if (last && !phantom) {
      bool needs_linebreak = false;
      if (!(mode_ & kNoExtraBlank) && last->text[1] == '*' && LineFor(last->slash) == next.line &&
          tok != Token::Comma && (tok != Token::RParen || prev_item_ == Token::LParen) &&
          (tok != Token::RBrack || prev_item_ == Token::LBrack)) {
        if (ContainsLinebreak() && !(mode_ & kNoExtraLinebreak) && level_ == 0) {
          needs_linebreak = true;
        } else {
          WriteByte(' ', 1);
        }
      }
      // A // comment runs to the end of its line, so without a break the next token would become
      // part of it. The end of the file and a closing brace take a break as well, unless the mode
      // forbids it for the brace.
      if (last->text[1] == '/' || tok == Token::Eof || (tok == Token::RBrace && !(mode_ & kNoExtraLinebreak)))
        needs_linebreak = true;
      return WriteCommentSuffix(needs_linebreak);
    }
    if (phantom) {
      auto r = WriteCommentSuffix(false);
      // The group vanished, so the position moves on to the next token; otherwise the lines it
      // took up in the source would be written as line breaks.
      if (pos_.line < next.line) pos_ = next;
      return r;
    }
    WriteWhitespace(ws_.size());
    return {false, false};
  }

  std::pair<bool, bool> Flush(const SPos& next, Token tok) {
    if (CommentBefore(next)) return IntersperseComments(next, tok);
    WriteWhitespace(ws_.size());
    return {false, false};
  }

  // ---- items
  void Ws(WsKind w) {
    if (w == kIgnore) return;
    ws_.push_back(w);
    // A queued line break settles the pending semicolon, which frees the comments held back by
    // CommentBefore. Clearing last_tok_ records that white space separates the next token, so
    // MayCombine has nothing to guard.
    if (w == kNewline || w == kFormfeedWs) implied_semi_ = false;
    last_tok_ = Token::Illegal;
  }
  // The bits are toggled, so calls come in pairs with equal bits, as around a closing brace.
  // Setting a bit that is already set would clear it.
  void Mode(int bits) { mode_ ^= bits; }

  // Writes one token or literal text.
  void Item(std::string_view data, bool lit, bool implies_semi, Token tok, bool is_token) {
    if (lit) {
      ItemOf<true, false>(data, implies_semi, tok);
    } else if (is_token) {
      ItemOf<false, true>(data, implies_semi, tok);
    } else {
      ItemOf<false, false>(data, implies_semi, tok);
    }
  }
  // Item for each kind of text: literal text or not, token or name.
  template <bool kLit, bool kIsToken>
  void ItemOf(std::string_view data, bool implies_semi, Token tok) {
    // Once the size is settled, items are dropped together with their white space. The tree is
    // still walked to its end, but nothing more is measured.
    if (Decided()) {
      ws_.clear();
      return;
    }
    prev_item_ = last_item_;
    last_item_ = tok;
    if (kIsToken && !data.empty() && MayCombine(last_tok_, data[0])) {
      ws_.clear();
      ws_.push_back(kBlank);
    }
    last_tok_ = tok;
    // A copy is needed because writing comments moves pos_ to their positions. WriteString gets
    // the copy and returns to the item's own position.
    SPos next = pos_;
    // Without white space or comments to write, nothing moves before the
    // item; a single blank is the common case of white space.
    if (ws_.empty() ? CommentBefore(next) || line_ptr_ : !OnlyBlank() || CommentBefore(next) || line_ptr_) {
      WriteBefore(next);
    } else if (!ws_.empty()) {
      ws_.clear();
      WriteBlank();
    }
    WriteString(next, data, kLit);
    implied_semi_ = implies_semi;
  }

  bool OnlyBlank() const { return ws_.size() == 1 && ws_[0] == kBlank; }

  // What goes before an item at `next`: queued white space, comments and
  // the line breaks of the source.
  [[gnu::noinline]] void WriteBefore(const SPos& next) {
    auto [wrote_newline, dropped_ff] = Flush(next, last_tok_);
    if (!implied_semi_) {
      // SetPos has already moved pos_ to the item, so n is above zero only when a comment written
      // in between has set pos_ to an earlier line. These are the source line breaks between
      // comment and item. After an item that implies a semicolon none are added, since they would
      // end the statement.
      int n = NLimit(next.line - pos_.line);
      // One break is already out, so two more would make two blank lines.
      if (wrote_newline && n == kMaxNewlines) n = kMaxNewlines - 1;
      if (n > 0) WriteByte(dropped_ff ? '\f' : '\n', n);
    }
    if (line_ptr_) {
      *line_ptr_ = out_line_;
      line_ptr_ = nullptr;
    }
  }

  void Tok(Token t) { ItemOf<false, true>(TokenString(t), ImpliesSemi(t), t); }
  void PrintIdent(const Ident* id) {
    SetPos(id->name_pos);
    ItemOf<false, false>(id->name, true, Token::Ident);
  }
  void Lit(const BasicLit* x) {
    SetPos(x->value_pos);
    std::string buf;
    std::string_view v = x->value;
    if (x->kind == Token::Int || x->kind == Token::Float || x->kind == Token::Imag) v = NormalizeNumber(v, buf);
    Item(v, true, true, x->kind, false);
  }
  void Text(std::string_view s) { Item(s, true, true, Token::String, false); }

  // The line is stored when the next item is written, not at this call, because queued line breaks
  // come out first. p must stay valid until then. LinesFrom then tells how many output lines have
  // followed that line.
  void RecordLine(int* p) { line_ptr_ = p; }
  int LinesFrom(int line) const { return out_line_ - line; }

  // Queues the line breaks from the current position to source line `line`, at least min and at
  // most two, after ws, which opens an indentation where one is due. With new_section the first
  // break is a form feed and counts double. One break gives 1, or 2 in a new section, and no break
  // gives 0, so callers read a result above 1 as the end of an alignment section.
  int Linebreak(int line, int min, WsKind ws, bool new_section) {
    int n = NLimit(line - pos_.line);
    if (n < min) n = min;
    int nbreaks = 0;
    if (n > 0) {
      Ws(ws);
      if (new_section) {
        Ws(kFormfeedWs);
        --n;
        nbreaks = 2;
      }
      nbreaks += n;
      for (; n > 0; --n) Ws(kNewline);
    }
    return nbreaks;
  }

  // ---- sizes
  // The printed size of a name, a one-line string or rune literal, or a
  // key: value pair of them, as a measuring printer would find it (it
  // writes them as they are, with ": " between key and value), or -1.
  static int SimpleSize(const Node* n) {
    switch (n->kind) {
      case NodeKind::Ident:
        return static_cast<int>(static_cast<const Ident*>(n)->name.size());
      case NodeKind::BasicLit: {
        auto* x = static_cast<const BasicLit*>(n);
        if (x->kind != Token::String && x->kind != Token::Char) return -1;
        if (x->value.size() > kInfinity || x->value.find('\n') != std::string_view::npos) return -1;
        return static_cast<int>(x->value.size());
      }
      case NodeKind::KeyValueExpr: {
        auto* x = static_cast<const KeyValueExpr*>(n);
        // A pair within a pair is left to a real measurement, which also keeps this function from
        // recursing more than one level.
        if (x->key->kind == NodeKind::KeyValueExpr || x->value->kind == NodeKind::KeyValueExpr) return -1;
        int k = SimpleSize(x->key), v = k < 0 ? -1 : SimpleSize(x->value);
        return v < 0 ? -1 : k + 2 + v;
      }
      default:
        return -1;
    }
  }

  int NodeSize(const Node* n, int max_size) {
    // Returns the size of n printed on one line, or max_size + 1 when it is wider or holds a line
    // break. Names and simple literals are answered at once, and other nodes are printed by a
    // measuring printer. Comments inside the node do not count.
    if (const int* known = shared_.sizes.Find(n)) return *known;
    if (int simple = SimpleSize(n); simple >= 0) {
      int size = simple <= max_size ? simple : max_size + 1;
      shared_.sizes.Put(n, size);
      return size;
    }
    // The entry for "too large" goes in first and is replaced only if the measurement fits, so a
    // node that is too wide or breaks its line keeps it.
    int size = max_size + 1;
    shared_.sizes.Put(n, size);
    std::unique_ptr<Printer> sub;
    if (shared_.spare.empty()) {
      sub = std::make_unique<Printer>(src_, lines_, shared_, true);
    } else {
      sub = std::move(shared_.spare.back());
      shared_.spare.pop_back();
      sub->Reset();
    }
    sub->SetLimit(static_cast<size_t>(max_size));
    sub->PrintNode(n);
    size_t e = sub->measured_size();
    if (e <= static_cast<size_t>(max_size) && !sub->measured_newline()) {
      size = static_cast<int>(e);
      shared_.sizes.Put(n, size);
    }
    // Measurements nest, as printing a node may ask for the sizes of its parts. Each level takes
    // its own printer out of spare and hands it back when done, so there are only as many as the
    // deepest nesting needed.
    shared_.spare.push_back(std::move(sub));
    return size;
  }

  int BodySize(const BlockStmt* b, int max_size) {
    Pos p1 = b->lbrace, p2 = b->rbrace;
    // Braces on different lines in the source, or more than five statements, rule out a one-line
    // body without measuring anything.
    if (IsValid(p1) && IsValid(p2) && LineFor(p1) != LineFor(p2)) return max_size + 1;
    if (b->list.size() > 5) return max_size + 1;
    // Starts with the comments before the closing brace, which the statement sizes leave out.
    // Between statements 2 is added for "; ".
    int size = CommentSizeBefore(PosFor(p2));
    for (int i = 0; i < b->list.size(); ++i) {
      if (size > max_size) break;
      if (i > 0) size += 2;
      size += NodeSize(b->list[i], max_size);
    }
    return size;
  }

  int DistanceFrom(Pos start, int start_col) const {
    // Gives the printed width since start_col while the source is still on the line of start. A
    // header spread over several lines gets kInfinity, which keeps the body from being joined to
    // it.
    if (IsValid(start) && pos_.valid() && LineFor(start) == pos_.line) return out_col_ - start_col;
    return kInfinity;
  }

  int NumLines(const Node* n) const {
    Pos a = NodePos(n), b = NodeEnd(n);
    if (IsValid(a) && IsValid(b)) return LineFor(b) - LineFor(a) + 1;
    return kInfinity;
  }

  // ---- expressions
  void IdentList(const List<Ident*>& names, bool indent) {
    ExprList(kNoPos, names, 1, indent ? 0 : kNoIndent, kNoPos, false);
  }

  // A list of expressions, or of names (Ident).
  template <class T>
  void ExprList(Pos prev0, const List<T*>& list, int depth, int mode, Pos next0, bool incomplete) {
    if (list.empty()) return;
    SPos prev = PosFor(prev0);
    SPos next = PosFor(next0);
    int line = LineFor(NodePos(list[0]));
    int end_line = LineFor(NodeEnd(list.back()));
    // When the opening position and all elements share one source line, nothing can break or align
    // and the elements follow one another with commas. Callers that pass no opening position
    // always take the longer way below.
    if (prev.valid() && prev.line == line && line == end_line) {
      for (int i = 0; i < list.size(); ++i) {
        if (i > 0) {
          SetPos(NodePos(list[i]));
          Tok(Token::Comma);
          Ws(kBlank);
        }
        Expr0(list[i], depth);
      }
      return;
    }
    // ws holds the indentation not yet opened. The first line break queues it and sets ws to
    // kIgnore, so kIgnore at the end means that an unindent is owed. With kNoIndent it is kIgnore
    // from the start, and the mode is checked before unindenting.
    WsKind ws = (mode & kNoIndent) ? kIgnore : kIndent;
    int prev_break = -1;
    if (prev.valid() && prev.line < line && Linebreak(line, 0, ws, true) > 0) {
      ws = kIgnore;
      prev_break = 0;
    }
    int size = 0;
    LogSum lnsum;
    int count = 0;
    int prev_line = prev.line;
    for (int i = 0; i < list.size(); ++i) {
      const Expr* x = list[i];
      line = LineFor(NodePos(x));
      bool use_ff = true;
      int prev_size = size;
      auto* pair = As<KeyValueExpr>(x);
      // Sizes count only between known positions. A node's size is the
      // same whenever it is asked (every node is measured against one
      // limit), so it is not asked in vain.
      size = 0;
      if (prev.valid() && next.valid()) {
        size = NodeSize(x, kInfinity);
        if (size > kInfinity) {
          size = 0;
        } else if (pair) {
          // For a pair the key is what gets aligned, so its width is compared. The whole pair must
          // still fit on one line, or its size stays 0 and the next break ends the section.
          size = NodeSize(pair->key, kInfinity);
        }
      }
      if (prev_size > 0 && size > 0) {
        const int small = 40;
        // Decides whether the alignment goes on. Two sizes up to 40 always stay together; beyond
        // that the size is compared with the geometric mean of the section so far. After sizes of
        // 10, a size of 50 gives a ratio of 5, which is at least 2.5 and starts a new section;
        // after sizes of 20, one of 45 gives 2.25 and stays.
        if (count == 0 || (prev_size <= small && size <= small)) {
          use_ff = false;
        } else {
          const double r = 2.5;
          double geomean = std::exp(lnsum.Sum() / count);
          double ratio = size / geomean;
          use_ff = r * ratio <= 1 || r <= ratio;
        }
      }
      bool needs_linebreak = 0 < prev_line && prev_line < line;
      if (i > 0) {
        if (!needs_linebreak) SetPos(NodePos(x));
        Tok(Token::Comma);
        bool needs_blank = true;
        if (needs_linebreak) {
          // prev_break + 1 < i means that the previous element did not start its line. Lines with
          // several elements have no common columns, so the section ends there.
          int nbreaks = Linebreak(line, 0, ws, use_ff || prev_break + 1 < i);
          if (nbreaks > 0) {
            ws = kIgnore;
            prev_break = i;
            needs_blank = false;
          }
          // A new section, or a blank line, starts the mean afresh, since it should describe only
          // the lines aligned together.
          if (nbreaks > 1) {
            lnsum.Clear();
            count = 0;
          }
        }
        if (needs_blank) Ws(kBlank);
      }
      // A pair that starts its own line puts a cell end after the colon instead of a blank, which
      // brings the values of neighbouring lines into one column.
      if (list.size() > 1 && pair && size > 0 && needs_linebreak) {
        Expr_(pair->key);
        SetPos(pair->colon);
        Tok(Token::Colon);
        Ws(kVTabWs);
        Expr_(pair->value);
      } else {
        Expr0(x, depth);
      }
      if (size > 0) {
        lnsum.Add(size);
        ++count;
      }
      prev_line = line;  // where the element starts
    }
    // Go needs a comma before a line break in front of the closing bracket. The unindent is queued
    // ahead of that break so that the bracket lines up with the line that opened the list.
    if ((mode & kCommaTerm) && next.valid() && pos_.line < next.line) {
      Tok(Token::Comma);
      if (ws == kIgnore && !(mode & kNoIndent)) Ws(kUnindent);
      Ws(kFormfeedWs);
      return;
    }
    if (ws == kIgnore && !(mode & kNoIndent)) Ws(kUnindent);
    (void)incomplete;
  }

  void Expr_(const Expr* x) { Expr1(x, kLowestPrec, 1); }
  void Expr0(const Expr* x, int depth) { Expr1(x, kLowestPrec, depth); }

  void BinaryExpr_(const BinaryExpr* x, int prec1, int cutoff, int depth) {
    int prec = Prec(x->op);
    if (prec < prec1) {
      // Never happens for parsed code: parentheses are kept as nodes.
      Tok(Token::LParen);
      Expr0(x, ReduceDepth(depth));
      Tok(Token::RParen);
      return;
    }
    bool print_blank = prec < cutoff;
    WsKind ws = kIndent;
    // The left operand may have the same precedence, while the right one is asked for a higher one
    // below, as operators group to the left. DiffPrec keeps a chain like a + b + c at one depth.
    Expr1(x->x, prec, depth + DiffPrec(x->x, prec));
    if (print_blank) Ws(kBlank);
    int xline = pos_.line;
    int yline = LineFor(NodePos(x->y));
    SetPos(x->op_pos);
    Tok(x->op);
    // A line break between the operands is always put after the operator, since Go would end the
    // statement if the left operand closed its line. The break replaces the blank, and the
    // indentation it opens is closed after the right operand.
    if (xline != yline && xline > 0 && yline > 0) {
      if (Linebreak(yline, 1, ws, true) > 0) {
        ws = kIgnore;
        print_blank = false;
      }
    }
    if (print_blank) Ws(kBlank);
    Expr1(x->y, prec + 1, depth + 1);
    if (ws == kIgnore) Ws(kUnindent);
  }

  // Returns whether the selector moved to a new line and so opened an indentation. For a method
  // call it is left open so that the arguments are indented as well, and the CallExpr case closes
  // it after the parenthesis. The break follows the period, where no semicolon is implied.
  bool SelectorExpr_(const SelectorExpr* x, int depth, bool is_method) {
    Expr1(x->x, kHighestPrec, depth);
    Tok(Token::Period);
    int line = LineFor(x->sel->name_pos);
    if (pos_.valid() && pos_.line < line) {
      Ws(kIndent);
      Ws(kNewline);
      PrintIdent(x->sel);
      if (!is_method) Ws(kUnindent);
      return true;
    }
    PrintIdent(x->sel);
    return false;
  }

  bool PossibleSelectorExpr(const Expr* x, int prec1, int depth) {
    if (auto* s = As<SelectorExpr>(x)) return SelectorExpr_(s, depth, true);
    Expr1(x, prec1, depth);
    return false;
  }

  // prec1 is the weakest precedence the surroundings accept, and depth only steers the blanks
  // around operators and slice colons: the deeper, the tighter.
  void Expr1(const Expr* expr, int prec1, int depth) {
    switch (expr->kind) {
      case NodeKind::Ident:
        // The commonest expression sets its own position.
        PrintIdent(static_cast<const Ident*>(expr));
        return;
      case NodeKind::SelectorExpr:
      case NodeKind::IndexExpr:
      case NodeKind::IndexListExpr:
      case NodeKind::SliceExpr:
      case NodeKind::TypeAssertExpr:
      case NodeKind::KeyValueExpr:
        break;  // printed from their first operand, which starts where they start
      case NodeKind::CallExpr:
        if (As<FuncType>(static_cast<const CallExpr*>(expr)->fun)) SetPos(NodePos(expr));
        break;  // otherwise as above
      default:
        SetPos(NodePos(expr));
    }
    switch (expr->kind) {
      case NodeKind::BadExpr:
        Text("BadExpr");
        break;
      case NodeKind::Ident:
        PrintIdent(static_cast<const Ident*>(expr));
        break;
      case NodeKind::BinaryExpr: {
        auto* x = static_cast<const BinaryExpr*>(expr);
        if (depth < 1) depth = 1;
        BinaryExpr_(x, prec1, Cutoff(x, depth, shared_.walks), depth);
        break;
      }
      case NodeKind::KeyValueExpr: {
        auto* x = static_cast<const KeyValueExpr*>(expr);
        Expr_(x->key);
        SetPos(x->colon);
        Tok(Token::Colon);
        Ws(kBlank);
        Expr_(x->value);
        break;
      }
      case NodeKind::StarExpr: {
        auto* x = static_cast<const StarExpr*>(expr);
        Tok(Token::Mul);
        Expr_(x->x);
        break;
      }
      case NodeKind::UnaryExpr: {
        auto* x = static_cast<const UnaryExpr*>(expr);
        Tok(x->op);
        Expr1(x->x, kUnaryPrec, depth);
        break;
      }
      case NodeKind::BasicLit:
        Lit(static_cast<const BasicLit*>(expr));
        break;
      case NodeKind::FuncLit: {
        auto* x = static_cast<const FuncLit*>(expr);
        SetPos(x->type->func_pos);
        Tok(Token::Func);
        // Read after the keyword is out, because pending line breaks and indentation are written
        // only along with it and change the column. The keyword's four bytes are then taken off.
        int start_col = out_col_ - 4;
        Signature(x->type);
        FuncBody(DistanceFrom(x->type->func_pos, start_col), kBlank, x->body);
        break;
      }
      case NodeKind::ParenExpr: {
        auto* x = static_cast<const ParenExpr*>(expr);
        // Of several nested pairs only the innermost is printed: ((x)) becomes (x).
        if (As<ParenExpr>(x->x)) {
          Expr0(x->x, depth);
        } else {
          Tok(Token::LParen);
          Expr0(x->x, ReduceDepth(depth));
          SetPos(x->rparen);
          Tok(Token::RParen);
        }
        break;
      }
      case NodeKind::SelectorExpr:
        SelectorExpr_(static_cast<const SelectorExpr*>(expr), depth, false);
        break;
      case NodeKind::TypeAssertExpr: {
        auto* x = static_cast<const TypeAssertExpr*>(expr);
        Expr1(x->x, kHighestPrec, depth);
        Tok(Token::Period);
        SetPos(x->lparen);
        Tok(Token::LParen);
        if (x->type) {
          Expr_(x->type);
        } else {
          Tok(Token::Type);
        }
        SetPos(x->rparen);
        Tok(Token::RParen);
        break;
      }
      case NodeKind::IndexExpr: {
        auto* x = static_cast<const IndexExpr*>(expr);
        Expr1(x->x, kHighestPrec, 1);
        SetPos(x->lbrack);
        Tok(Token::LBrack);
        // One level deeper, so that an index prints tight: a[i+1] at depth 1 has its index at
        // depth 2, where Cutoff gives 4.
        Expr0(x->index, depth + 1);
        SetPos(x->rbrack);
        Tok(Token::RBrack);
        break;
      }
      case NodeKind::IndexListExpr: {
        auto* x = static_cast<const IndexListExpr*>(expr);
        Expr1(x->x, kHighestPrec, 1);
        SetPos(x->lbrack);
        Tok(Token::LBrack);
        ExprList(x->lbrack, x->indices, depth + 1, kCommaTerm, x->rbrack, false);
        SetPos(x->rbrack);
        Tok(Token::RBrack);
        break;
      }
      case NodeKind::SliceExpr: {
        auto* x = static_cast<const SliceExpr*>(expr);
        Expr1(x->x, kHighestPrec, 1);
        SetPos(x->lbrack);
        Tok(Token::LBrack);
        const Expr* idx[3] = {x->low, x->high, x->max};
        int n = x->max ? 3 : 2;
        bool needs_blanks = false;
        // Blanks around the colons appear when at least two bounds are given and one is a binary
        // expression: s[a+1 : b] gets them, while s[a+1:] and s[a:b] do not. In deeper expressions
        // they are left out.
        if (depth <= 1) {
          int count = 0;
          bool binaries = false;
          for (int i = 0; i < n; ++i) {
            if (idx[i]) {
              ++count;
              if (IsBinary(idx[i])) binaries = true;
            }
          }
          needs_blanks = count > 1 && binaries;
        }
        for (int i = 0; i < n; ++i) {
          if (i > 0) {
            if (idx[i - 1] && needs_blanks) Ws(kBlank);
            Tok(Token::Colon);
            if (idx[i] && needs_blanks) Ws(kBlank);
          }
          if (idx[i]) Expr0(idx[i], depth + 1);
        }
        SetPos(x->rbrack);
        Tok(Token::RBrack);
        break;
      }
      case NodeKind::CallExpr: {
        auto* x = static_cast<const CallExpr*>(expr);
        // With several arguments the commas need to stand out, so operators inside are printed
        // tight: f(a + b) but f(a+b, c).
        if (x->args.size() > 1) ++depth;
        bool was_indented;
        // Without these parentheses the arguments after a function type would read as its result
        // list.
        if (As<FuncType>(x->fun)) {
          Tok(Token::LParen);
          was_indented = PossibleSelectorExpr(x->fun, kHighestPrec, depth);
          Tok(Token::RParen);
        } else {
          was_indented = PossibleSelectorExpr(x->fun, kHighestPrec, depth);
        }
        SetPos(x->lparen);
        Tok(Token::LParen);
        // The list ends at the "..." and gets no closing comma of its own, since one between the
        // last argument and the "..." would be wrong. It is added after the "..." when the
        // parenthesis stands on a later line.
        if (IsValid(x->ellipsis)) {
          ExprList(x->lparen, x->args, depth, 0, x->ellipsis, false);
          SetPos(x->ellipsis);
          Tok(Token::Ellipsis);
          if (IsValid(x->rparen) && LineFor(x->ellipsis) < LineFor(x->rparen)) {
            Tok(Token::Comma);
            Ws(kFormfeedWs);
          }
        } else {
          ExprList(x->lparen, x->args, depth, kCommaTerm, x->rparen, false);
        }
        SetPos(x->rparen);
        Tok(Token::RParen);
        if (was_indented) Ws(kUnindent);
        break;
      }
      case NodeKind::CompositeLit: {
        auto* x = static_cast<const CompositeLit*>(expr);
        if (x->type) Expr1(x->type, kHighestPrec, depth);
        ++level_;
        SetPos(x->lbrace);
        Tok(Token::LBrace);
        ExprList(x->lbrace, x->elts, 1, kCommaTerm, x->rbrace, x->incomplete);
        int mode = kNoExtraLinebreak;
        if (!x->elts.empty()) mode |= kNoExtraBlank;
        // The pair changes nothing by itself. A comment before the closing brace is written after
        // the indent and before the unindent, so it is indented even when no element opened an
        // indentation.
        Ws(kIndent);
        Ws(kUnindent);
        Mode(mode);
        SetPos(x->rbrace);
        Tok(Token::RBrace);
        Mode(mode);
        --level_;
        break;
      }
      case NodeKind::Ellipsis: {
        auto* x = static_cast<const Ellipsis*>(expr);
        Tok(Token::Ellipsis);
        if (x->elt) Expr_(x->elt);
        break;
      }
      case NodeKind::ArrayType: {
        auto* x = static_cast<const ArrayType*>(expr);
        Tok(Token::LBrack);
        if (x->len) Expr_(x->len);
        Tok(Token::RBrack);
        Expr_(x->elt);
        break;
      }
      case NodeKind::StructType: {
        auto* x = static_cast<const StructType*>(expr);
        Tok(Token::Struct);
        FieldList_(x->fields, true, x->incomplete);
        break;
      }
      case NodeKind::FuncType: {
        auto* x = static_cast<const FuncType*>(expr);
        Tok(Token::Func);
        Signature(x);
        break;
      }
      case NodeKind::InterfaceType: {
        auto* x = static_cast<const InterfaceType*>(expr);
        Tok(Token::Interface);
        FieldList_(x->methods, false, x->incomplete);
        break;
      }
      case NodeKind::MapType: {
        auto* x = static_cast<const MapType*>(expr);
        Tok(Token::Map);
        Tok(Token::LBrack);
        Expr_(x->key);
        Tok(Token::RBrack);
        Expr_(x->value);
        break;
      }
      case NodeKind::ChanType: {
        auto* x = static_cast<const ChanType*>(expr);
        if (x->dir == kChanBoth) {
          Tok(Token::Chan);
        } else if (x->dir == kChanRecv) {
          Tok(Token::Arrow);
          Tok(Token::Chan);
        } else {
          Tok(Token::Chan);
          SetPos(x->arrow);
          Tok(Token::Arrow);
        }
        Ws(kBlank);
        Expr_(x->value);
        break;
      }
      default:
        Text("BadExpr");
        break;
    }
  }

  // ---- signatures and field lists
  void Signature(const FuncType* sig) {
    if (sig->type_params) Parameters(sig->type_params, kFuncTParam);
    if (sig->params) {
      Parameters(sig->params, kFuncParam);
    } else {
      Tok(Token::LParen);
      Tok(Token::RParen);
    }
    const FieldList* res = sig->results;
    int n = res ? res->NumFields() : 0;
    if (n > 0) {
      Ws(kBlank);
      // A single result without a name needs no parentheses: func() (int) is printed as func()
      // int.
      if (n == 1 && res->list[0]->names.empty()) {
        Expr_(StripParensAlways(res->list[0]->type));
        return;
      }
      Parameters(res, kFuncParam);
    }
  }

  void Parameters(const FieldList* fields, int mode) {
    Token open = mode != kFuncParam ? Token::LBrack : Token::LParen;
    Token close = mode != kFuncParam ? Token::RBrack : Token::RParen;
    SetPos(fields->opening);
    Tok(open);
    if (!fields->list.empty()) {
      int prev_line = LineFor(fields->opening);
      // Works as ws does in ExprList: kIgnore at the end means that an indentation was opened and
      // must be closed.
      WsKind ws = kIndent;
      for (int i = 0; i < fields->list.size(); ++i) {
        const Field* par = fields->list[i];
        int beg = LineFor(NodePos(par));
        int end = LineFor(NodeEnd(par->type));
        bool needs_linebreak = 0 < prev_line && prev_line < beg;
        if (i > 0) {
          if (!needs_linebreak) SetPos(NodePos(par));
          Tok(Token::Comma);
        }
        if (needs_linebreak && Linebreak(beg, 0, ws, true) > 0) {
          ws = kIgnore;
        } else if (i > 0) {
          Ws(kBlank);
        }
        if (!par->names.empty()) {
          IdentList(par->names, ws == kIndent);
          Ws(kBlank);
        }
        Expr_(StripParensAlways(par->type));
        // The end of the type counts, not its start, so a parameter that follows a type spread
        // over several lines on its last line causes no break.
        prev_line = end;
      }
      int closing = LineFor(fields->closing);
      if (0 < prev_line && prev_line < closing) {
        Tok(Token::Comma);
        Linebreak(closing, 0, kIgnore, true);
      } else if (mode == kTypeTParam && fields->NumFields() == 1 &&
                 CombinesWithName(StripParensAlways(fields->list[0]->type))) {
        // [P *T] or [P *T | U] would read as an array length: a comma keeps
        // it a type parameter list.
        Tok(Token::Comma);
      }
      if (ws == kIgnore) Ws(kUnindent);
    }
    SetPos(fields->closing);
    Tok(close);
  }

  static int IdentListSize(const List<Ident*>& list, int max_size) {
    int size = 0;
    for (int i = 0; i < list.size(); ++i) {
      if (i > 0) size += 2;
      std::string_view s = list[i]->name;
      // Counts characters rather than bytes by skipping the continuation bytes of UTF-8, and adds
      // 2 for each ", ". It stops once max_size is reached, as the exact sum no longer matters.
      for (char c : s)
        if ((static_cast<unsigned char>(c) & 0xc0) != 0x80) ++size;
      if (size >= max_size) break;
    }
    return size;
  }

  // Allows one field without tag or comment whose type prints in at most 30 bytes, or 29 when it
  // has names because of the blank between. A type that is wider or breaks its line measures 31
  // and fails.
  bool IsOneLineFieldList(const List<Field*>& list) {
    if (list.size() != 1) return false;
    const Field* f = list[0];
    if (f->tag || f->comment) return false;
    const int max_size = 30;
    int names = IdentListSize(f->names, max_size);
    if (names > 0) names = 1;
    int type = NodeSize(f->type, max_size);
    return names + type <= max_size;
  }

  void FieldList_(const FieldList* fields, bool is_struct, bool incomplete) {
    Pos lbrace = fields->opening, rbrace = fields->closing;
    const List<Field*>& list = fields->list;
    // A comment waiting before the closing brace forces the long form, as a line break may be
    // needed after it. Otherwise braces on one source line give {} for an empty list, or { x int }
    // for a single short field.
    bool has_comments = incomplete || CommentBefore(PosFor(rbrace));
    bool one_line = IsValid(lbrace) && IsValid(rbrace) && LineFor(lbrace) == LineFor(rbrace);
    if (!has_comments && one_line) {
      if (list.empty()) {
        SetPos(lbrace);
        Tok(Token::LBrace);
        SetPos(rbrace);
        Tok(Token::RBrace);
        return;
      }
      if (IsOneLineFieldList(list)) {
        SetPos(lbrace);
        Tok(Token::LBrace);
        Ws(kBlank);
        const Field* f = list[0];
        if (is_struct) {
          for (int i = 0; i < f->names.size(); ++i) {
            if (i > 0) {
              Tok(Token::Comma);
              Ws(kBlank);
            }
            PrintIdent(f->names[i]);
          }
          if (!f->names.empty()) Ws(kBlank);
          Expr_(f->type);
        } else if (!f->names.empty()) {
          PrintIdent(f->names[0]);
          Signature(static_cast<const FuncType*>(f->type));
        } else {
          Expr_(f->type);
        }
        Ws(kBlank);
        SetPos(rbrace);
        Tok(Token::RBrace);
        return;
      }
    }
    Ws(kBlank);
    SetPos(lbrace);
    Tok(Token::LBrace);
    Ws(kIndent);
    if (has_comments || !list.empty()) Ws(kFormfeedWs);
    if (is_struct) {
      // A single field has nothing to align with, so blanks separate its parts instead of cell
      // ends.
      WsKind sep = list.size() == 1 ? kBlank : kVTabWs;
      int line = 0;
      for (int i = 0; i < list.size(); ++i) {
        const Field* f = list[i];
        // A field that took more than one output line ends the alignment section, so its width
        // does not move the columns of the fields after it. line was stored when that field's
        // first item was written.
        if (i > 0) Linebreak(LineFor(NodePos(f)), 1, kIgnore, LinesFrom(line) > 0);
        int extra_tabs = 0;
        RecordLine(&line);
        if (!f->names.empty()) {
          IdentList(f->names, false);
          Ws(sep);
          Expr_(f->type);
          extra_tabs = 1;
        } else {
          Expr_(f->type);
          extra_tabs = 2;
        }
        if (f->tag) {
          if (!f->names.empty() && sep == kVTabWs) Ws(sep);
          Ws(sep);
          Lit(f->tag);
          extra_tabs = 0;
        }
        // The comment itself comes from the comment list with the next flush; here only the cells
        // the field did not fill are closed, so that comments share one column. After a name and
        // type one is missing, after an embedded type two, and after a tag none.
        if (f->comment) {
          for (; extra_tabs > 0; --extra_tabs) Ws(sep);
        }
      }
    } else {
      int line = 0;
      for (int i = 0; i < list.size(); ++i) {
        const Field* f = list[i];
        if (i > 0) Linebreak(LineFor(NodePos(f)), 1, kIgnore, LinesFrom(line) > 0);
        RecordLine(&line);
        // A named element is a method, and its type is cast to FuncType unchecked. The signature
        // is printed without the func keyword.
        if (!f->names.empty()) {
          PrintIdent(f->names[0]);
          Signature(static_cast<const FuncType*>(f->type));
        } else {
          Expr_(f->type);
        }
      }
    }
    // The unindent stands before the break, so a comment ahead of the closing brace is still
    // written with the indentation of the fields.
    Ws(kUnindent);
    Ws(kFormfeedWs);
    SetPos(rbrace);
    Tok(Token::RBrace);
  }

  // ---- statements
  void StmtList(const List<Stmt*>& list, int nindent, bool next_is_rbrace) {
    if (nindent > 0) Ws(kIndent);
    int line = 0;
    int i = 0;
    // Empty statements are not printed, but they count here: a label
    // followed by some keeps its own ";".
    int n = list.size();
    for (const Stmt* s : list) {
      if (s->kind == NodeKind::EmptyStmt) continue;
      // Each statement starts on a line of its own. The alignment section ends at the first
      // statement, in bodies without indentation of their own, and after a statement that took
      // several lines, so trailing comments align only along runs of one-line statements.
      if (!Empty()) Linebreak(LineFor(NodePos(s)), 1, kIgnore, i == 0 || nindent == 0 || LinesFrom(line) > 0);
      RecordLine(&line);
      Stmt_(s, next_is_rbrace && i == n - 1);
      // A label stands on its own line before its statement. Moving the stored line on by one for
      // each label keeps a labeled one-line statement from counting as one of several lines.
      for (const Stmt* t = s; auto* lt = As<LabeledStmt>(t); t = lt->stmt) ++line;
      ++i;
    }
    if (nindent > 0) Ws(kUnindent);
  }

  void Block(const BlockStmt* b, int nindent) {
    SetPos(b->lbrace);
    Tok(Token::LBrace);
    StmtList(b->list, nindent, true);
    Linebreak(LineFor(b->rbrace), 1, kIgnore, true);
    SetPos(b->rbrace);
    Tok(Token::RBrace);
  }

  void ControlClause(bool is_for, const Stmt* init, const Expr* expr, const Stmt* post) {
    Ws(kBlank);
    bool needs_blank = false;
    // Without init and post the semicolons go away, so for ; x; {} becomes for x {}.
    if (!init && !post) {
      if (expr) {
        Expr_(StripParens(expr));
        needs_blank = true;
      }
    } else {
      if (init) Stmt_(init, false);
      Tok(Token::Semicolon);
      Ws(kBlank);
      if (expr) {
        Expr_(StripParens(expr));
        needs_blank = true;
      }
      // A for clause needs both semicolons even when nothing follows the second. The blank queued
      // after it already separates the brace, so needs_blank is cleared to avoid a second one.
      if (is_for) {
        Tok(Token::Semicolon);
        Ws(kBlank);
        needs_blank = false;
        if (post) {
          Stmt_(post, false);
          needs_blank = true;
        }
      }
    }
    if (needs_blank) Ws(kBlank);
  }

  // Whether results spread over several lines need an indentation of their own. They do when one
  // starts on a later line than the previous one ended, or when more than one spans lines. In a
  // return of a multi-line call followed by nil on its last line neither holds, and the call is
  // not moved in.
  bool IndentList(const List<Expr*>& list) const {
    if (list.size() < 2) return false;
    int b = LineFor(NodePos(list[0]));
    int e = LineFor(NodeEnd(list.back()));
    if (!(0 < b && b < e)) return false;
    int n = 0;
    int line = b;
    for (const Expr* x : list) {
      int xb = LineFor(NodePos(x)), xe = LineFor(NodeEnd(x));
      if (line < xb) return true;
      if (xb < xe) ++n;
      line = xe;
    }
    return n > 1;
  }

  // next_is_rbrace says that a closing brace follows directly. It matters for a label without a
  // statement and is therefore passed on to whatever may end in one.
  void Stmt_(const Stmt* stmt, bool next_is_rbrace) {
    SetPos(NodePos(stmt));
    switch (stmt->kind) {
      case NodeKind::BadStmt:
        Text("BadStmt");
        break;
      case NodeKind::DeclStmt:
        Decl_(static_cast<const DeclStmt*>(stmt)->decl);
        break;
      case NodeKind::EmptyStmt:
        break;
      case NodeKind::LabeledStmt: {
        auto* s = static_cast<const LabeledStmt*>(stmt);
        // Puts the label one level further out than the statements around it; the indentation is
        // restored after the colon.
        Ws(kUnindent);
        PrintIdent(s->label);
        SetPos(s->colon);
        Tok(Token::Colon);
        Ws(kIndent);
        if (auto* e = As<EmptyStmt>(s->stmt)) {
          // Before a closing brace a label may stand alone. Elsewhere its empty statement needs a
          // semicolon, or the label would attach to the statement that follows.
          if (!next_is_rbrace) {
            Ws(kNewline);
            SetPos(e->semicolon);
            Tok(Token::Semicolon);
            break;
          }
        } else {
          Linebreak(LineFor(NodePos(s->stmt)), 1, kIgnore, true);
        }
        Stmt_(s->stmt, next_is_rbrace);
        break;
      }
      case NodeKind::ExprStmt:
        Expr0(static_cast<const ExprStmt*>(stmt)->x, 1);
        break;
      case NodeKind::SendStmt: {
        auto* s = static_cast<const SendStmt*>(stmt);
        Expr0(s->chan, 1);
        Ws(kBlank);
        SetPos(s->arrow);
        Tok(Token::Arrow);
        Ws(kBlank);
        Expr0(s->value, 1);
        break;
      }
      case NodeKind::IncDecStmt: {
        auto* s = static_cast<const IncDecStmt*>(stmt);
        Expr0(s->x, 2);
        SetPos(s->tok_pos);
        Tok(s->tok);
        break;
      }
      case NodeKind::AssignStmt: {
        auto* s = static_cast<const AssignStmt*>(stmt);
        int depth = 1;
        // With several values on both sides operators print tight so that the commas stand out: a
        // = x + 1, but a, b = x+1, y.
        if (s->lhs.size() > 1 && s->rhs.size() > 1) ++depth;
        ExprList(NodePos(s), s->lhs, depth, 0, s->tok_pos, false);
        Ws(kBlank);
        SetPos(s->tok_pos);
        Tok(s->tok);
        Ws(kBlank);
        ExprList(s->tok_pos, s->rhs, depth, 0, kNoPos, false);
        break;
      }
      case NodeKind::GoStmt:
        Tok(Token::Go);
        Ws(kBlank);
        Expr_(static_cast<const GoStmt*>(stmt)->call);
        break;
      case NodeKind::DeferStmt:
        Tok(Token::Defer);
        Ws(kBlank);
        Expr_(static_cast<const DeferStmt*>(stmt)->call);
        break;
      case NodeKind::ReturnStmt: {
        auto* s = static_cast<const ReturnStmt*>(stmt);
        Tok(Token::Return);
        if (!s->results.empty()) {
          Ws(kBlank);
          if (IndentList(s->results)) {
            // The indentation is opened before the first result and closed after the last, so
            // continuation lines inside the results get it too; kNoIndent keeps ExprList from
            // adding another.
            Ws(kIndent);
            ExprList(kNoPos, s->results, 1, kNoIndent, kNoPos, false);
            Ws(kUnindent);
          } else {
            ExprList(kNoPos, s->results, 1, 0, kNoPos, false);
          }
        }
        break;
      }
      case NodeKind::BranchStmt: {
        auto* s = static_cast<const BranchStmt*>(stmt);
        Tok(s->tok);
        if (s->label) {
          Ws(kBlank);
          PrintIdent(s->label);
        }
        break;
      }
      case NodeKind::BlockStmt:
        Block(static_cast<const BlockStmt*>(stmt), 1);
        break;
      case NodeKind::IfStmt: {
        auto* s = static_cast<const IfStmt*>(stmt);
        Tok(Token::If);
        ControlClause(false, s->init, s->cond, nullptr);
        Block(s->body, 1);
        if (s->else_stmt) {
          Ws(kBlank);
          Tok(Token::Else);
          Ws(kBlank);
          if (As<BlockStmt>(s->else_stmt) || As<IfStmt>(s->else_stmt)) {
            Stmt_(s->else_stmt, next_is_rbrace);
          } else {
            Tok(Token::LBrace);
            Ws(kIndent);
            Ws(kFormfeedWs);
            Stmt_(s->else_stmt, true);
            Ws(kUnindent);
            Ws(kFormfeedWs);
            Tok(Token::RBrace);
          }
        }
        break;
      }
      case NodeKind::CaseClause: {
        auto* s = static_cast<const CaseClause*>(stmt);
        if (!s->list.empty()) {
          Tok(Token::Case);
          Ws(kBlank);
          ExprList(NodePos(s), s->list, 1, 0, s->colon, false);
        } else {
          Tok(Token::Default);
        }
        SetPos(s->colon);
        Tok(Token::Colon);
        StmtList(s->body, 1, next_is_rbrace);
        break;
      }
      case NodeKind::SwitchStmt: {
        auto* s = static_cast<const SwitchStmt*>(stmt);
        Tok(Token::Switch);
        ControlClause(false, s->init, s->tag, nullptr);
        // No indentation for the body: case clauses line up with the switch, and each clause
        // indents its own statements.
        Block(s->body, 0);
        break;
      }
      case NodeKind::TypeSwitchStmt: {
        auto* s = static_cast<const TypeSwitchStmt*>(stmt);
        Tok(Token::Switch);
        if (s->init) {
          Ws(kBlank);
          Stmt_(s->init, false);
          Tok(Token::Semicolon);
        }
        Ws(kBlank);
        Stmt_(s->assign, false);
        Ws(kBlank);
        Block(s->body, 0);
        break;
      }
      case NodeKind::CommClause: {
        auto* s = static_cast<const CommClause*>(stmt);
        if (s->comm) {
          Tok(Token::Case);
          Ws(kBlank);
          Stmt_(s->comm, false);
        } else {
          Tok(Token::Default);
        }
        SetPos(s->colon);
        Tok(Token::Colon);
        StmtList(s->body, 1, next_is_rbrace);
        break;
      }
      case NodeKind::SelectStmt: {
        auto* s = static_cast<const SelectStmt*>(stmt);
        Tok(Token::Select);
        Ws(kBlank);
        const BlockStmt* body = s->body;
        // An empty select stays select {} on one line, while Block would put the closing brace on
        // a line of its own. A comment inside needs the long form.
        if (body->list.empty() && !CommentBefore(PosFor(body->rbrace))) {
          SetPos(body->lbrace);
          Tok(Token::LBrace);
          SetPos(body->rbrace);
          Tok(Token::RBrace);
        } else {
          Block(body, 0);
        }
        break;
      }
      case NodeKind::ForStmt: {
        auto* s = static_cast<const ForStmt*>(stmt);
        Tok(Token::For);
        ControlClause(true, s->init, s->cond, s->post);
        Block(s->body, 1);
        break;
      }
      case NodeKind::RangeStmt: {
        auto* s = static_cast<const RangeStmt*>(stmt);
        Tok(Token::For);
        Ws(kBlank);
        if (s->key) {
          Expr_(s->key);
          if (s->value) {
            SetPos(NodePos(s->value));
            Tok(Token::Comma);
            Ws(kBlank);
            Expr_(s->value);
          }
          Ws(kBlank);
          SetPos(s->tok_pos);
          Tok(s->tok);
          Ws(kBlank);
        }
        Tok(Token::Range);
        Ws(kBlank);
        Expr_(StripParens(s->x));
        Ws(kBlank);
        Block(s->body, 1);
        break;
      }
      default:
        Text("BadStmt");
        break;
    }
  }

  // ---- declarations
  static std::vector<bool> KeepTypeColumn(const List<Spec*>& list) {
    // Looks for runs of specs that have values and marks a whole run when one of its specs has a
    // type; the others then leave an empty type cell so that the = signs line up. For "a int = 1",
    // "b = 2" and "c" the run is the first two, giving true, true, false.
    std::vector<bool> m(static_cast<size_t>(list.size()), false);
    auto populate = [&](int i, int j, bool keep) {
      if (keep)
        for (; i < j; ++i) m[static_cast<size_t>(i)] = true;
    };
    int i0 = -1;
    bool keep = false;
    for (int i = 0; i < list.size(); ++i) {
      auto* t = static_cast<const ValueSpec*>(list[i]);
      if (!t->values.empty()) {
        if (i0 < 0) {
          i0 = i;
          keep = false;
        }
      } else if (i0 >= 0) {
        populate(i0, i, keep);
        i0 = -1;
      }
      if (t->type) keep = true;
    }
    if (i0 >= 0) populate(i0, list.size(), keep);
    return m;
  }

  void ValueSpec_(const ValueSpec* s, bool keep_type) {
    IdentList(s->names, false);
    // After the names come three cells: type, value and comment. Those not filled are closed
    // before a comment so that comments share a column: a name alone leaves three, a name with
    // type and value one.
    int extra_tabs = 3;
    if (s->type || keep_type) {
      Ws(kVTabWs);
      --extra_tabs;
    }
    if (s->type) Expr_(s->type);
    if (!s->values.empty()) {
      Ws(kVTabWs);
      Tok(Token::Assign);
      Ws(kBlank);
      ExprList(kNoPos, s->values, 1, 0, kNoPos, false);
      --extra_tabs;
    }
    if (s->comment) {
      for (; extra_tabs > 0; --extra_tabs) Ws(kVTabWs);
    }
  }

  // An import path is written double-quoted without escapes when it is a
  // valid path (no blanks, controls or punctuation that paths exclude).
  void ImportPath(const BasicLit* lit) {
    std::string path;
    if (lit->kind == Token::String && UnquoteImportPath(lit->value, path) && ValidImportPath(path)) {
      std::string q = "\"" + path + "\"";
      // The literal is written anew only if its spelling changes, for instance from back quotes to
      // double quotes. A path that cannot be unquoted or is not valid falls through and stays as
      // it was.
      if (q != lit->value) {
        SetPos(lit->value_pos);
        Item(q, true, true, Token::String, false);
        return;
      }
    }
    Lit(lit);
  }

  // n is the number of specs in the group: a type declared alone has a blank after its name, while
  // several use a cell end so that their types line up. do_indent lets a list of names outside
  // parentheses indent its continuation lines.
  void Spec_(const Spec* node, int n, bool do_indent) {
    switch (node->kind) {
      case NodeKind::ImportSpec: {
        auto* s = static_cast<const ImportSpec*>(node);
        if (s->name) {
          PrintIdent(s->name);
          Ws(kBlank);
        }
        ImportPath(s->path);
        SetPos(s->end_pos);
        break;
      }
      case NodeKind::ValueSpec: {
        auto* s = static_cast<const ValueSpec*>(node);
        IdentList(s->names, do_indent);
        if (s->type) {
          Ws(kBlank);
          Expr_(s->type);
        }
        if (!s->values.empty()) {
          Ws(kBlank);
          Tok(Token::Assign);
          Ws(kBlank);
          ExprList(kNoPos, s->values, 1, 0, kNoPos, false);
        }
        break;
      }
      case NodeKind::TypeSpec: {
        auto* s = static_cast<const TypeSpec*>(node);
        PrintIdent(s->name);
        if (s->type_params) Parameters(s->type_params, kTypeTParam);
        Ws(n == 1 ? kBlank : kVTabWs);
        if (IsValid(s->assign)) {
          Tok(Token::Assign);
          Ws(kBlank);
        }
        Expr_(s->type);
        break;
      }
      default:
        break;
    }
  }

  void GenDecl_(const GenDecl* d) {
    SetPos(NodePos(d));
    Tok(d->tok);
    Ws(kBlank);
    if (IsValid(d->lparen) || d->specs.size() > 1) {
      SetPos(d->lparen);
      Tok(Token::LParen);
      int n = d->specs.size();
      if (n > 0) {
        Ws(kIndent);
        Ws(kFormfeedWs);
        int line = 0;
        // Only const and var groups hold ValueSpecs, to which KeepTypeColumn and the cast below
        // convert unchecked. A single spec has nothing to align and takes the plain form of Spec_.
        if (n > 1 && (d->tok == Token::Const || d->tok == Token::Var)) {
          std::vector<bool> keep = KeepTypeColumn(d->specs);
          for (int i = 0; i < n; ++i) {
            const Spec* s = d->specs[i];
            if (i > 0) Linebreak(LineFor(NodePos(s)), 1, kIgnore, LinesFrom(line) > 0);
            RecordLine(&line);
            ValueSpec_(static_cast<const ValueSpec*>(s), keep[static_cast<size_t>(i)]);
          }
        } else {
          for (int i = 0; i < n; ++i) {
            const Spec* s = d->specs[i];
            if (i > 0) Linebreak(LineFor(NodePos(s)), 1, kIgnore, LinesFrom(line) > 0);
            RecordLine(&line);
            Spec_(s, n, false);
          }
        }
        Ws(kUnindent);
        Ws(kFormfeedWs);
      }
      SetPos(d->rparen);
      Tok(Token::RParen);
    } else if (!d->specs.empty()) {
      Spec_(d->specs[0], 1, true);
    }
  }

  void FuncBody(int header_size, WsKind sep, const BlockStmt* b) {
    if (!b) return;
    int saved_level = level_;
    // A function inside a composite literal starts its body at level 0, so comments there get
    // their line breaks as in any other body. Both ways out restore the level.
    level_ = 0;
    const int max_size = 100;
    // Header and body together may take 100 columns: a header of 30 with a body of 70 stays on one
    // line, a body of 71 goes to Block. The separator differs by caller: declarations pass a cell
    // end, which lines up the bodies of one-line functions on neighbouring lines.
    if (header_size + BodySize(b, max_size) <= max_size) {
      Ws(sep);
      SetPos(b->lbrace);
      Tok(Token::LBrace);
      if (!b->list.empty()) {
        Ws(kBlank);
        for (int i = 0; i < b->list.size(); ++i) {
          if (i > 0) {
            Tok(Token::Semicolon);
            Ws(kBlank);
          }
          Stmt_(b->list[i], i == b->list.size() - 1);
        }
        Ws(kBlank);
      }
      // Without this bit a comment before the closing brace would force a line break into the
      // one-line body. The second call toggles it back.
      Mode(kNoExtraLinebreak);
      SetPos(b->rbrace);
      Tok(Token::RBrace);
      Mode(kNoExtraLinebreak);
      level_ = saved_level;
      return;
    }
    if (sep != kIgnore) Ws(kBlank);
    Block(b, 1);
    level_ = saved_level;
  }

  void FuncDecl_(const FuncDecl* d) {
    SetPos(NodePos(d));
    Tok(Token::Func);
    Ws(kBlank);
    // As for function literals, read only after the keyword is written, since the line breaks and
    // indentation before it come out together with it.
    int start_col = out_col_ - 5;
    if (d->recv) {
      Parameters(d->recv, kFuncParam);
      Ws(kBlank);
    }
    PrintIdent(d->name);
    Signature(d->type);
    FuncBody(DistanceFrom(NodePos(d), start_col), kVTabWs, d->body);
  }

  void Decl_(const Decl* d) {
    switch (d->kind) {
      case NodeKind::BadDecl:
        Text("BadDecl");
        break;
      case NodeKind::GenDecl:
        GenDecl_(static_cast<const GenDecl*>(d));
        break;
      case NodeKind::FuncDecl:
        FuncDecl_(static_cast<const FuncDecl*>(d));
        break;
      default:
        break;
    }
  }

  static Token DeclToken(const Decl* d) {
    if (auto* g = As<GenDecl>(d)) return g->tok;
    if (As<FuncDecl>(d)) return Token::Func;
    return Token::Illegal;
  }
  static const CommentGroup* DeclDoc(const Decl* d) {
    if (auto* g = As<GenDecl>(d)) return g->doc;
    if (auto* f = As<FuncDecl>(d)) return f->doc;
    return nullptr;
  }

  void DeclList(const List<Decl*>& list) {
    Token tok = Token::Illegal;
    for (const Decl* d : list) {
      Token prev = tok;
      tok = DeclToken(d);
      if (!Empty()) {
        // A declaration of another kind than the one before, or one with a doc comment, is set off
        // by a blank line. Others need just a line break, though a blank line in the source is
        // kept. A function of several lines starts a new alignment section, so only short
        // neighbours are aligned.
        int min = (prev != tok || DeclDoc(d)) ? 2 : 1;
        Linebreak(LineFor(NodePos(d)), min, kIgnore, tok == Token::Func && NumLines(d) > 1);
      }
      Decl_(d);
    }
  }

  // ---- state
  std::string_view src_;
  const LineTable& lines_;
  Shared& shared_;
  bool raw_;
  // The position tables, at hand.
  const uint32_t* chunk_line_;
  size_t chunks_;
  const Pos* starts_;  // with a sentinel after the last
  // The line of the last position looked up, and its extent.
  mutable uint32_t last_line_ = 1;
  mutable Pos line_begin_ = 0;
  mutable uint32_t line_len_ = 0;
  OutText out_;
  size_t measured_ = 0, trailing_blanks_ = 0;  // measuring printers only
  size_t limit_ = kInfinity;
  bool measured_newline_ = false;
  int base_indent_ = 0;
  int indent_ = 0;
  // Depth of composite literals around the current item within the current function body. Above
  // zero, a comment before an item does not turn a queued line break into a required one.
  int level_ = 0;
  int mode_ = 0;
  WsQueue ws_;
  // The position in terms of the source: set from the nodes and advanced by whatever is written.
  // out_line_ and out_col_ count the output instead, and the two drift apart as soon as the layout
  // differs from the source.
  SPos pos_{0, 1, 1};
  // The value of pos_ right after the last item, not moved by white space. The distance to a
  // following comment is counted from here.
  SPos last_{0, 1, 1};
  int out_line_ = 1;
  int out_col_ = 1;
  bool after_multiline_ = false;               // a literal spanning lines ended on this line
  std::vector<size_t> go_build_, plus_build_;  // output offsets of build lines
  Token last_tok_ = Token::Illegal;
  Token prev_item_ = Token::Illegal;  // the one before it
  Token last_item_ = Token::Illegal;  // the last token or literal written
  bool implied_semi_ = false;
  int* line_ptr_ = nullptr;

  const List<CommentGroup*>* groups_ = nullptr;
  // Index of the group after comment_, not of comment_ itself.
  int cindex_ = 0;
  const CommentGroup* comment_ = nullptr;
  int comment_offset_ = kNoOffset;
  bool comment_newline_ = false;
};

}  // namespace

std::string PrintFile(const File& file, std::string_view src, const LineTable& lines, int indent, bool build_lines) {
  Shared shared;
  const std::vector<Pos>& starts = lines.starts();
  size_t n = starts.size();
  // One entry more than there are lines, for the sentinel that ends the line walks here and in
  // FindLine.
  shared.starts = std::make_unique_for_overwrite<Pos[]>(n + 1);
  std::copy(starts.begin(), starts.end(), shared.starts.get());
  shared.starts[n] = std::numeric_limits<Pos>::max();
  // Every offset up to the end (a position may be the end itself).
  shared.chunks = static_cast<size_t>(lines.Size()) / kLineChunk + 1;
  shared.chunk_line = std::make_unique_for_overwrite<uint32_t[]>(shared.chunks);
  uint32_t line = 1;
  for (size_t c = 0; c < shared.chunks; ++c) {
    Pos at = static_cast<Pos>(c * kLineChunk);
    while (shared.starts[line] <= at) ++line;
    shared.chunk_line[c] = line;
  }
  // Made only now because the constructor copies the table pointers and the chunk count out of
  // shared.
  Printer p(src, lines, shared, false);
  p.SetBaseIndent(indent);
  p.SetComments(&file.comments);
  p.PrintFileNode(file);
  return p.Aligned(build_lines);
}

}  // namespace quarn::gofmt
