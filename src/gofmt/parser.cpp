// The Go parser: builds the syntax tree of ast.h from the scanner's tokens.
#include "gofmt/parser.h"

#include <pthread.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/pool.h"
#include "gofmt/ast.h"
#include "gofmt/imports.h"
#include "gofmt/scanner.h"

namespace quarn::gofmt {

// ---------------------------------------------------------------------------
// Node extents.

int FieldList::NumFields() const {
  // A field without names stands for one parameter, result or embedded type, so it counts as one.
  // The list of (a, b int, c string) holds two fields and gives 3; ParseParameters relies on 0 to
  // spot an empty type parameter list.
  int n = 0;
  for (const Field* f : list) n += f->names.empty() ? 1 : f->names.size();
  return n;
}

// The offset of the node's first character, found by following the leftmost child down to a node
// that stores its own position: a.b[0](c) goes from call to index to selector to the identifier a.
// A null node gives kNoPos. Comment groups, value specs and assignments must have a first element
// here; the assignment without a left side that ParseForStmt makes for "for range x" is unwrapped
// into a RangeStmt before its position is asked for.
Pos NodePos(const Node* n) {
  if (n == nullptr) return kNoPos;
  switch (n->kind) {
    case NodeKind::Comment:
      return static_cast<const Comment*>(n)->slash;
    case NodeKind::CommentGroup:
      return NodePos(static_cast<const CommentGroup*>(n)->list.front());
    case NodeKind::Field: {
      auto f = static_cast<const Field*>(n);
      if (!f->names.empty()) return NodePos(f->names.front());
      if (f->type != nullptr) return NodePos(f->type);
      return kNoPos;
    }
    case NodeKind::FieldList: {
      auto f = static_cast<const FieldList*>(n);
      // A single result without parentheses, as ParseResult builds it, has no opening position, so
      // the list starts where its field does.
      if (IsValid(f->opening)) return f->opening;
      if (!f->list.empty()) return NodePos(f->list.front());
      return kNoPos;
    }
    case NodeKind::BadExpr:
      return static_cast<const BadExpr*>(n)->from;
    case NodeKind::Ident:
      return static_cast<const Ident*>(n)->name_pos;
    case NodeKind::Ellipsis:
      return static_cast<const Ellipsis*>(n)->ellipsis;
    case NodeKind::BasicLit:
      return static_cast<const BasicLit*>(n)->value_pos;
    case NodeKind::FuncLit:
      return NodePos(static_cast<const FuncLit*>(n)->type);
    case NodeKind::CompositeLit: {
      auto c = static_cast<const CompositeLit*>(n);
      // The inner literals of [][]int{{1}, {2}} carry no type of their own and start at their
      // brace.
      return c->type != nullptr ? NodePos(c->type) : c->lbrace;
    }
    case NodeKind::ParenExpr:
      return static_cast<const ParenExpr*>(n)->lparen;
    case NodeKind::SelectorExpr:
      return NodePos(static_cast<const SelectorExpr*>(n)->x);
    case NodeKind::IndexExpr:
      return NodePos(static_cast<const IndexExpr*>(n)->x);
    case NodeKind::IndexListExpr:
      return NodePos(static_cast<const IndexListExpr*>(n)->x);
    case NodeKind::SliceExpr:
      return NodePos(static_cast<const SliceExpr*>(n)->x);
    case NodeKind::TypeAssertExpr:
      return NodePos(static_cast<const TypeAssertExpr*>(n)->x);
    case NodeKind::CallExpr:
      return NodePos(static_cast<const CallExpr*>(n)->fun);
    case NodeKind::StarExpr:
      return static_cast<const StarExpr*>(n)->star;
    case NodeKind::UnaryExpr:
      return static_cast<const UnaryExpr*>(n)->op_pos;
    case NodeKind::BinaryExpr:
      return NodePos(static_cast<const BinaryExpr*>(n)->x);
    case NodeKind::KeyValueExpr:
      return NodePos(static_cast<const KeyValueExpr*>(n)->key);
    case NodeKind::ArrayType:
      return static_cast<const ArrayType*>(n)->lbrack;
    case NodeKind::StructType:
      return static_cast<const StructType*>(n)->struct_pos;
    case NodeKind::FuncType: {
      auto f = static_cast<const FuncType*>(n);
      // ParseMethodSpec builds the type of an interface method without a func keyword; such a type
      // starts at its parameter list.
      if (IsValid(f->func_pos) || f->params == nullptr) return f->func_pos;
      return NodePos(f->params);
    }
    case NodeKind::InterfaceType:
      return static_cast<const InterfaceType*>(n)->interface_pos;
    case NodeKind::MapType:
      return static_cast<const MapType*>(n)->map_pos;
    case NodeKind::ChanType:
      return static_cast<const ChanType*>(n)->begin;
    case NodeKind::BadStmt:
      return static_cast<const BadStmt*>(n)->from;
    case NodeKind::DeclStmt:
      return NodePos(static_cast<const DeclStmt*>(n)->decl);
    case NodeKind::EmptyStmt:
      return static_cast<const EmptyStmt*>(n)->semicolon;
    case NodeKind::LabeledStmt:
      return NodePos(static_cast<const LabeledStmt*>(n)->label);
    case NodeKind::ExprStmt:
      return NodePos(static_cast<const ExprStmt*>(n)->x);
    case NodeKind::SendStmt:
      return NodePos(static_cast<const SendStmt*>(n)->chan);
    case NodeKind::IncDecStmt:
      return NodePos(static_cast<const IncDecStmt*>(n)->x);
    case NodeKind::AssignStmt:
      return NodePos(static_cast<const AssignStmt*>(n)->lhs.front());
    case NodeKind::GoStmt:
      return static_cast<const GoStmt*>(n)->go;
    case NodeKind::DeferStmt:
      return static_cast<const DeferStmt*>(n)->defer;
    case NodeKind::ReturnStmt:
      return static_cast<const ReturnStmt*>(n)->return_pos;
    case NodeKind::BranchStmt:
      return static_cast<const BranchStmt*>(n)->tok_pos;
    case NodeKind::BlockStmt:
      return static_cast<const BlockStmt*>(n)->lbrace;
    case NodeKind::IfStmt:
      return static_cast<const IfStmt*>(n)->if_pos;
    case NodeKind::CaseClause:
      return static_cast<const CaseClause*>(n)->case_pos;
    case NodeKind::SwitchStmt:
      return static_cast<const SwitchStmt*>(n)->switch_pos;
    case NodeKind::TypeSwitchStmt:
      return static_cast<const TypeSwitchStmt*>(n)->switch_pos;
    case NodeKind::CommClause:
      return static_cast<const CommClause*>(n)->case_pos;
    case NodeKind::SelectStmt:
      return static_cast<const SelectStmt*>(n)->select_pos;
    case NodeKind::ForStmt:
      return static_cast<const ForStmt*>(n)->for_pos;
    case NodeKind::RangeStmt:
      return static_cast<const RangeStmt*>(n)->for_pos;
    case NodeKind::ImportSpec: {
      auto s = static_cast<const ImportSpec*>(n);
      return s->name != nullptr ? NodePos(s->name) : NodePos(s->path);
    }
    case NodeKind::ValueSpec:
      return NodePos(static_cast<const ValueSpec*>(n)->names.front());
    case NodeKind::TypeSpec:
      return NodePos(static_cast<const TypeSpec*>(n)->name);
    case NodeKind::BadDecl:
      return static_cast<const BadDecl*>(n)->from;
    case NodeKind::GenDecl:
      return static_cast<const GenDecl*>(n)->tok_pos;
    case NodeKind::FuncDecl:
      // ParseFuncDecl stores the func keyword's position in the type, so this is the start of the
      // whole declaration, before receiver and name. The doc comment is not part of the extent.
      return NodePos(static_cast<const FuncDecl*>(n)->type);
    case NodeKind::File:
      return static_cast<const File*>(n)->package;
  }
  return kNoPos;
}

namespace {
// Steps over a one-character closing token. An unset position stays unset, where a bare p + 1
// would make it look like a real offset.
Pos PlusOne(Pos p) { return IsValid(p) ? p + 1 : kNoPos; }
}  // namespace

// The offset just past the node's last character, found by following the last child that is
// present, so that NodeEnd - NodePos is the length in the source: an identifier foo at offset 10
// ends at 13. Bad nodes return the range they were given. A null node gives kNoPos.
Pos NodeEnd(const Node* n) {
  if (n == nullptr) return kNoPos;
  switch (n->kind) {
    case NodeKind::Comment: {
      auto c = static_cast<const Comment*>(n);
      return c->slash + static_cast<Pos>(c->text.size());
    }
    case NodeKind::CommentGroup:
      return NodeEnd(static_cast<const CommentGroup*>(n)->list.back());
    case NodeKind::Field: {
      auto f = static_cast<const Field*>(n);
      // The parts are tried from the last one written to the first: tag, type, names. The trailing
      // line comment lies outside the extent.
      if (f->tag != nullptr) return NodeEnd(f->tag);
      if (f->type != nullptr) return NodeEnd(f->type);
      if (!f->names.empty()) return NodeEnd(f->names.back());
      return kNoPos;
    }
    case NodeKind::FieldList: {
      auto f = static_cast<const FieldList*>(n);
      if (IsValid(f->closing)) return f->closing + 1;
      if (!f->list.empty()) return NodeEnd(f->list.back());
      return kNoPos;
    }
    case NodeKind::BadExpr:
      return static_cast<const BadExpr*>(n)->to;
    case NodeKind::Ident: {
      auto i = static_cast<const Ident*>(n);
      return i->name_pos + static_cast<Pos>(i->name.size());
    }
    case NodeKind::Ellipsis: {
      auto e = static_cast<const Ellipsis*>(n);
      // The "..." of an array length has no element type and ends after its three dots; that of a
      // variadic parameter ends with its type.
      return e->elt != nullptr ? NodeEnd(e->elt) : e->ellipsis + 3;
    }
    case NodeKind::BasicLit: {
      auto b = static_cast<const BasicLit*>(n);
      return b->value_pos + static_cast<Pos>(b->value.size());
    }
    case NodeKind::FuncLit:
      return NodeEnd(static_cast<const FuncLit*>(n)->body);
    case NodeKind::CompositeLit:
      return PlusOne(static_cast<const CompositeLit*>(n)->rbrace);
    case NodeKind::ParenExpr:
      return PlusOne(static_cast<const ParenExpr*>(n)->rparen);
    case NodeKind::SelectorExpr:
      return NodeEnd(static_cast<const SelectorExpr*>(n)->sel);
    case NodeKind::IndexExpr:
      return PlusOne(static_cast<const IndexExpr*>(n)->rbrack);
    case NodeKind::IndexListExpr:
      return PlusOne(static_cast<const IndexListExpr*>(n)->rbrack);
    case NodeKind::SliceExpr:
      return PlusOne(static_cast<const SliceExpr*>(n)->rbrack);
    case NodeKind::TypeAssertExpr:
      return PlusOne(static_cast<const TypeAssertExpr*>(n)->rparen);
    case NodeKind::CallExpr:
      return PlusOne(static_cast<const CallExpr*>(n)->rparen);
    case NodeKind::StarExpr:
      return NodeEnd(static_cast<const StarExpr*>(n)->x);
    case NodeKind::UnaryExpr:
      return NodeEnd(static_cast<const UnaryExpr*>(n)->x);
    case NodeKind::BinaryExpr:
      return NodeEnd(static_cast<const BinaryExpr*>(n)->y);
    case NodeKind::KeyValueExpr:
      return NodeEnd(static_cast<const KeyValueExpr*>(n)->value);
    case NodeKind::ArrayType:
      return NodeEnd(static_cast<const ArrayType*>(n)->elt);
    case NodeKind::StructType:
      return NodeEnd(static_cast<const StructType*>(n)->fields);
    case NodeKind::FuncType: {
      auto f = static_cast<const FuncType*>(n);
      return f->results != nullptr ? NodeEnd(f->results) : NodeEnd(f->params);
    }
    case NodeKind::InterfaceType:
      return NodeEnd(static_cast<const InterfaceType*>(n)->methods);
    case NodeKind::MapType:
      return NodeEnd(static_cast<const MapType*>(n)->value);
    case NodeKind::ChanType:
      return NodeEnd(static_cast<const ChanType*>(n)->value);
    case NodeKind::BadStmt:
      return static_cast<const BadStmt*>(n)->to;
    case NodeKind::DeclStmt:
      return NodeEnd(static_cast<const DeclStmt*>(n)->decl);
    case NodeKind::EmptyStmt: {
      auto e = static_cast<const EmptyStmt*>(n);
      // A semicolon that is not in the source has no width, so the statement ends where it starts;
      // a written one takes one character.
      return e->implicit ? e->semicolon : e->semicolon + 1;
    }
    case NodeKind::LabeledStmt:
      return NodeEnd(static_cast<const LabeledStmt*>(n)->stmt);
    case NodeKind::ExprStmt:
      return NodeEnd(static_cast<const ExprStmt*>(n)->x);
    case NodeKind::SendStmt:
      return NodeEnd(static_cast<const SendStmt*>(n)->value);
    case NodeKind::IncDecStmt:
      // Both ++ and -- are two characters long.
      return static_cast<const IncDecStmt*>(n)->tok_pos + 2;
    case NodeKind::AssignStmt:
      return NodeEnd(static_cast<const AssignStmt*>(n)->rhs.back());
    case NodeKind::GoStmt:
      return NodeEnd(static_cast<const GoStmt*>(n)->call);
    case NodeKind::DeferStmt:
      return NodeEnd(static_cast<const DeferStmt*>(n)->call);
    case NodeKind::ReturnStmt: {
      auto r = static_cast<const ReturnStmt*>(n);
      // A bare return ends after the six letters of the keyword.
      return r->results.empty() ? r->return_pos + 6 : NodeEnd(r->results.back());
    }
    case NodeKind::BranchStmt: {
      auto b = static_cast<const BranchStmt*>(n);
      if (b->label != nullptr) return NodeEnd(b->label);
      // Without a label the statement is just its keyword, so its spelling gives the length: break
      // at offset 40 ends at 45.
      return b->tok_pos + static_cast<Pos>(TokenString(b->tok).size());
    }
    case NodeKind::BlockStmt: {
      auto b = static_cast<const BlockStmt*>(n);
      // ParseBody leaves rbrace unset when the closing brace is missing. The block then ends with
      // its last statement or, when it has none, just after the opening brace.
      if (IsValid(b->rbrace)) return b->rbrace + 1;
      if (!b->list.empty()) return NodeEnd(b->list.back());
      return b->lbrace + 1;
    }
    case NodeKind::IfStmt: {
      auto s = static_cast<const IfStmt*>(n);
      return s->else_stmt != nullptr ? NodeEnd(s->else_stmt) : NodeEnd(s->body);
    }
    case NodeKind::CaseClause: {
      auto c = static_cast<const CaseClause*>(n);
      return c->body.empty() ? c->colon + 1 : NodeEnd(c->body.back());
    }
    case NodeKind::SwitchStmt:
      return NodeEnd(static_cast<const SwitchStmt*>(n)->body);
    case NodeKind::TypeSwitchStmt:
      return NodeEnd(static_cast<const TypeSwitchStmt*>(n)->body);
    case NodeKind::CommClause: {
      auto c = static_cast<const CommClause*>(n);
      return c->body.empty() ? c->colon + 1 : NodeEnd(c->body.back());
    }
    case NodeKind::SelectStmt:
      return NodeEnd(static_cast<const SelectStmt*>(n)->body);
    case NodeKind::ForStmt:
      return NodeEnd(static_cast<const ForStmt*>(n)->body);
    case NodeKind::RangeStmt:
      return NodeEnd(static_cast<const RangeStmt*>(n)->body);
    case NodeKind::ImportSpec: {
      auto s = static_cast<const ImportSpec*>(n);
      // SortRun moves an import by giving it the start and end of another import's place. From
      // then on the length of the path says nothing about where the import ends, so the stored end
      // wins; before sorting, the path literal's end is used.
      return IsValid(s->end_pos) ? s->end_pos : NodeEnd(s->path);
    }
    case NodeKind::ValueSpec: {
      auto s = static_cast<const ValueSpec*>(n);
      // Values, type and names come in this order from the end of the source text backwards, so
      // the first one present closes the spec: "x int = 1" ends with 1, "x int" with int, "A" in a
      // constant group with the name.
      if (!s->values.empty()) return NodeEnd(s->values.back());
      if (s->type != nullptr) return NodeEnd(s->type);
      return NodeEnd(s->names.back());
    }
    case NodeKind::TypeSpec:
      return NodeEnd(static_cast<const TypeSpec*>(n)->type);
    case NodeKind::BadDecl:
      return static_cast<const BadDecl*>(n)->to;
    case NodeKind::GenDecl: {
      auto d = static_cast<const GenDecl*>(n);
      // Only a declaration without parentheses gets past this line. ParseGenDecl gives it exactly
      // one spec, so the front spec is also the last.
      if (IsValid(d->rparen)) return d->rparen + 1;
      return d->specs.empty() ? kNoPos : NodeEnd(d->specs.front());
    }
    case NodeKind::FuncDecl: {
      auto d = static_cast<const FuncDecl*>(n);
      return d->body != nullptr ? NodeEnd(d->body) : NodeEnd(d->type);
    }
    case NodeKind::File: {
      auto f = static_cast<const File*>(n);
      return f->decls.empty() ? NodeEnd(f->name) : NodeEnd(f->decls.back());
    }
  }
  return kNoPos;
}

}  // namespace quarn::gofmt

// ---------------------------------------------------------------------------
// The parser.
//
// A recursive-descent parser with one token of look-ahead. It stops at the
// first syntax error it reports: gofmt prints its errors sorted by position
// and only the first one matters here. A parser error on the same line as an
// earlier (scanner) error is dropped, as gofmt drops such follow-on errors,
// and the earlier one stands.

namespace quarn::gofmt {
namespace {

// Thrown to end the parse from any depth and caught in ParseText. It carries nothing, because the
// reasons are already in the parser's error list.
struct Bailout {};

// The parser's scratch stack of nodes, from which lists are made: pushes
// are inline, growth is not.
class NodeStack {
 public:
  size_t size() const { return size_; }
  Node* operator[](size_t i) const { return data_[i]; }
  void push_back(Node* n) {
    if (size_ == cap_) [[unlikely]]
      Grow();
    data_[size_++] = n;
  }
  void resize(size_t n) { size_ = n; }  // only to shrink

 private:
  [[gnu::noinline]] void Grow() {
    // Capacity goes 64, 128, 256 and so on, so a push costs constant time on average. Only the
    // first size_ entries are copied; the rest of the new array stays uninitialised and must not
    // be read.
    size_t cap = cap_ == 0 ? 64 : cap_ * 2;
    std::unique_ptr<Node*[]> b = std::make_unique_for_overwrite<Node*[]>(cap);
    // On the first growth there is no old array yet, and memcpy must not be given a null source.
    if (size_ > 0) std::memcpy(static_cast<void*>(b.get()), data_.get(), size_ * sizeof(Node*));
    data_ = std::move(b);
    cap_ = cap;
  }

  std::unique_ptr<Node*[]> data_;
  size_t size_ = 0;
  size_t cap_ = 0;
};

// The line directive in effect at p, or nullptr.
const LineDirective* DirectiveAt(const std::vector<LineDirective>& d, Pos p) {
  if (d.empty() || !IsValid(p)) return nullptr;
  // Needs the directives in ascending order of offset. upper_bound finds the first one beyond p,
  // and the one before it applies. With directives at offsets 10 and 50, p = 30 gives the first, p
  // = 50 the second, and p = 5 none.
  auto it = std::upper_bound(d.begin(), d.end(), p, [](Pos v, const LineDirective& x) { return v < x.offset; });
  return it == d.begin() ? nullptr : &*(it - 1);
}

// An error with its position as gofmt reports it.
struct Reported {
  // Points into the parser's error list, so that list must not change while a Reported is in use.
  const ScanError* error;
  bool remapped;
  // A view of the directive's file name, empty when no directive applies. ParseText copies it into
  // a string before the parser that holds the directives is gone.
  std::string_view filename;
  int line;
  // 0 when the directive gave a line but no column; SyntaxError::Text then prints none.
  int column;
};

// Turns the offset of an error into the file, line and column to print. Without a directive these
// are the physical line and column; with one they are counted on from the values that the
// directive set.
Reported Report(const ScanError& e, const LineTable& lines, const std::vector<LineDirective>& dirs) {
  Position at = lines.At(e.pos);
  Reported r{&e, false, {}, at.line, at.column};
  if (const LineDirective* d = DirectiveAt(dirs, e.pos)) {
    int base = lines.Line(d->offset);
    r.remapped = true;
    r.filename = d->filename;
    r.line = d->line + (at.line - base);
    // A directive's column holds only for the line on which it takes effect: there the column is
    // the directive's plus the distance from its offset. On later lines the physical column
    // already set above stands.
    if (d->column == 0) {
      r.column = 0;
    } else if (at.line == base) {
      r.column = d->column + (e.pos - d->offset);
    }
  }
  return r;
}

// The lowest address of the calling thread's stack (0 when unknown), looked
// up once per thread, unless the thread runs on a stack of its own making.
uintptr_t StackLow() {
  if (uintptr_t switched = base::SwitchedStackLow()) return switched;
  // The result is cached for the thread, a failed lookup included: 0 is then returned on each
  // later call without asking again.
  thread_local uintptr_t low = [] {
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) != 0) return uintptr_t{0};
    void* addr = nullptr;
    size_t size = 0;
    int rc = pthread_attr_getstack(&attr, &addr, &size);
    // The attributes were filled in successfully above, so they are released whether or not
    // reading the stack from them worked.
    pthread_attr_destroy(&attr);
    return rc == 0 ? reinterpret_cast<uintptr_t>(addr) : uintptr_t{0};
  }();
  return low;
}

// Stack kept free below the deepest parser frame (for unwinding and for
// whatever the caller does next).
constexpr uintptr_t kStackReserve = 256 * 1024;

// Which additional forms ParseSimpleStmt accepts: none, a label ("L: stmt"), or a range clause
// ("k, v := range x").
enum class StmtMode { kBasic, kLabelOk, kRangeOk };

// Each parse method starts with t_ on the first token of its construct and leaves t_ on the first
// token after it, with comments already set aside. Lists are gathered on stack_ between Mark and
// PopList. The modes expr_lev_ and in_rhs_ are set by an outer construct, read deep inside
// ParsePrimaryExpr and ParseBinaryExpr, and put back by whoever changed them. Call Start before
// one of the two entry points, and use a parser for one parse.
class Parser {
 public:
  // The source, arena and line table are borrowed and must outlive the parser. The scanner gets
  // the address of errors_, so lexical and syntax errors land in one list.
  Parser(std::string_view src, Arena* arena, const LineTable* lines)
      : src_(src), arena_(arena), lines_(lines), scanner_(src, arena, &errors_) {
    uintptr_t low = StackLow();
    // Stacks grow downwards here, so a frame address below this floor means that too little is
    // left. When the stack's bounds are unknown the floor is 0, which no address is below, and the
    // depth limit alone guards the recursion.
    stack_floor_ = low != 0 ? low + kStackReserve : 0;
  }

  // Reads the first token. May bail out.
  void Start() { Next(); }

  File* ParseFile();
  // Only the package clause, for ReadPackageClause.
  Ident* ParsePackageClause();

  std::vector<ScanError>& errors() { return errors_; }
  const std::vector<LineDirective>& line_directives() const { return scanner_.line_directives(); }

  // After a stop: scans the next token, whose lexical error may sort
  // before the parser's (an inserted semicolon shares the position of the
  // comment after it).
  void ScanAhead() {
    if (t_.tok != Token::Eof) Next0();
  }
  std::vector<CommentGroup*>& comments() { return comments_; }
  CommentGroup* package_doc() const { return package_doc_; }
  Pos package_pos() const { return package_pos_; }

 private:
  // --- tokens and comments
  void Next0() { scanner_.Next(&t_); }
  void Next() {
    // Both comments describe the current token only and are lost with the next call. That is why
    // declarations save lead_comment_ before they consume anything, and read line_comment_
    // straight after ExpectSemi.
    lead_comment_ = nullptr;
    line_comment_ = nullptr;
    // The previous token's position decides whether a comment trails that token on its line.
    // Before the first token there is none, so a comment at the top of the file cannot become a
    // line comment.
    Pos prev = have_token_ ? t_.pos : kNoPos;
    have_token_ = true;
    Next0();
    if (t_.tok == Token::Comment) ReadComments(prev);
  }
  // The comments from the current token on, after the token at `prev`.
  [[gnu::noinline]] void ReadComments(Pos prev);
  Comment* ConsumeComment(int* endline);
  CommentGroup* ConsumeCommentGroup(int n, int* endline);
  // The line as gofmt counts it: after a line directive, from the
  // directive's line on.
  int Line(Pos p) const {
    // Grouping of comments and the one-error-per-line rule both go through here, so after a
    // directive they compare renumbered lines and not physical ones.
    int line = lines_->Line(p);
    if (const LineDirective* d = DirectiveAt(scanner_.line_directives(), p)) {
      line = d->line + (line - lines_->Line(d->offset));
    }
    return line;
  }

  // --- errors
  //
  // Error records a problem after which parsing goes on exactly as gofmt's
  // parser goes on (a token taken as the one expected, a bad node in place
  // of a wrong one), so that later errors match gofmt's too. Fail records
  // one after which gofmt skips ahead to a synchronisation point; parsing
  // stops there. An error on the line of the last one recorded is dropped,
  // and more than ten end the parse, as in gofmt.
  void Error(Pos pos, std::string msg) {
    if (!errors_.empty()) {
      if (Line(errors_.back().pos) == Line(pos)) return;
      // Tested after the same-line rule, so a dropped error does not end the parse. With eleven
      // errors stored, the next one on another line is not recorded and throws instead.
      if (errors_.size() > 10) throw Bailout{};
    }
    errors_.push_back({pos, std::move(msg)});
  }
  [[noreturn]] void Fail(Pos pos, std::string msg) {
    // Error may drop the message because the last one is on the same line. The parse ends all the
    // same, and the earlier error is then what gets reported.
    Error(pos, std::move(msg));
    throw Bailout{};
  }
  void ErrorExpected(Pos pos, std::string_view what) { Error(pos, ExpectedMessage(pos, what)); }
  [[noreturn]] void FailExpected(Pos pos, std::string_view what) { Fail(pos, ExpectedMessage(pos, what)); }
  // A placeholder for source that is no valid expression, from the first skipped character up to
  // `to`. It keeps callers free of null checks while parsing goes on. It does not reach the
  // printer, since ParseText hands out a tree only when no error was recorded.
  BadExpr* NewBadExpr(Pos from, Pos to) {
    BadExpr* b = New<BadExpr>();
    b->from = from;
    b->to = to;
    return b;
  }
  BadStmt* NewBadStmt(Pos from, Pos to) {
    BadStmt* b = New<BadStmt>();
    b->from = from;
    b->to = to;
    return b;
  }
  std::string ExpectedMessage(Pos pos, std::string_view what) {
    std::string msg = "expected ";
    msg += what;
    // The found token can be named only if the error is at the current one. An error about
    // something already parsed, such as "expected 1 expression" at the first element of a list,
    // has no "found" part.
    if (pos == t_.pos) {
      // The text "\n" marks a semicolon that the scanner put in at a line end; the message names
      // the newline, as no semicolon is to be seen in the source.
      if (t_.tok == Token::Semicolon && t_.lit == "\n") {
        msg += ", found newline";
      } else if (IsLiteral(t_.tok)) {
        msg += ", found ";
        msg += t_.lit;
      } else {
        msg += ", found '";
        msg += TokenString(t_.tok);
        msg += "'";
      }
    }
    return msg;
  }
  // Returns the position of the current token and consumes it even when it is the wrong one, after
  // recording the error. A caller that must know whether the token was really there, as ParseBody
  // does for "}", has to test t_ beforehand.
  Pos Expect(Token t) {
    Pos p = t_.pos;
    if (t_.tok != t) ExpectedToken(p, t);
    Next();
    return p;
  }
  [[gnu::noinline, gnu::cold]] void ExpectedToken(Pos p, Token t) {
    std::string what = "'";
    what += TokenString(t);
    what += "'";
    ErrorExpected(p, what);
  }
  Pos ExpectClosing(Token t, std::string_view context) {
    // Covers a list whose last element is followed by a line break, where the scanner has inserted
    // a semicolon before the closing token. The semicolon is skipped after the complaint, so the
    // closing token is still matched.
    if (t_.tok != t && t_.tok == Token::Semicolon && t_.lit == "\n") {
      Error(t_.pos, "missing ',' before newline in " + std::string(context));
      Next();
    }
    return Expect(t);
  }
  void ExpectSemi() {
    // A closing parenthesis or brace ends a statement or spec without a semicolon, as in "{ return
    // }". It is left in place for the construct that opened it.
    if (t_.tok == Token::RParen || t_.tok == Token::RBrace) return;
    if (t_.tok == Token::Comma) {
      // A ',' in place of a ';' is taken as one, with a complaint.
      ErrorExpected(t_.pos, "';'");
      Next();
      return;
    }
    if (t_.tok == Token::Semicolon) {
      Next();
      return;
    }
    ErrorExpected(t_.pos, "';'");
    // Skips to the next statement keyword: for "x y z" followed by a line with return, the error
    // is at y and parsing goes on at return.
    Advance(kStmtStart);
  }
  // Tells a list loop whether to go on. On true the caller calls Next to step over the comma; on
  // false t_ is the closing token.
  bool AtComma(std::string_view context, Token follow) {
    if (t_.tok == Token::Comma) return true;
    if (t_.tok != follow) {
      // The caller's Next then drops the offending token in place of the comma. In a call whose
      // last argument is followed by a newline, that token is the inserted semicolon, so the loop
      // sees ")" next and a single error is recorded.
      MissingComma(context);
      return true;  // as if the comma were there
    }
    return false;
  }
  [[gnu::noinline, gnu::cold]] void MissingComma(std::string_view context) {
    std::string msg = "missing ','";
    if (t_.tok == Token::Semicolon && t_.lit == "\n") msg += " before newline";
    msg += " in ";
    msg += context;
    Error(t_.pos, std::move(msg));
  }

  // --- resynchronisation after an error, as gofmt does it: skip to the
  // next token of the set, but stay put (at most ten times) where the last
  // skip ended, so that two callers may both synchronise at one token.
  enum SyncSet { kStmtStart, kDeclStart, kExprEnd };
  // The statement set holds keywords only, so a skip runs past statements that begin with a name.
  // The expression set holds separators and closing tokens, which lets the enclosing list carry on
  // after a bad element.
  static bool InSyncSet(SyncSet set, Token t) {
    switch (set) {
      case kStmtStart:
        switch (t) {
          case Token::Break:
          case Token::Const:
          case Token::Continue:
          case Token::Defer:
          case Token::Fallthrough:
          case Token::For:
          case Token::Go:
          case Token::Goto:
          case Token::If:
          case Token::Return:
          case Token::Select:
          case Token::Switch:
          case Token::Type:
          case Token::Var:
            return true;
          default:
            return false;
        }
      case kDeclStart:
        return t == Token::Const || t == Token::Type || t == Token::Var;
      case kExprEnd:
        switch (t) {
          case Token::Comma:
          case Token::Colon:
          case Token::Semicolon:
          case Token::RParen:
          case Token::RBrack:
          case Token::RBrace:
            return true;
          default:
            return false;
        }
    }
    return false;
  }
  void Advance(SyncSet set) {
    for (; t_.tok != Token::Eof; Next()) {
      if (!InSyncSet(set, t_.tok)) continue;
      // This position was the last stop too. Stopping here again is allowed ten times; after that
      // neither test holds and the token is skipped, so that callers which consume nothing at a
      // stop cannot loop forever.
      if (t_.pos == sync_pos_ && sync_count_ < 10) {
        ++sync_count_;
        return;
      }
      // A stop further on than the last one is progress: it is remembered and the count starts
      // anew.
      if (t_.pos > sync_pos_) {
        sync_pos_ = t_.pos;
        sync_count_ = 0;
        return;
      }
    }
  }

  // --- nesting guard: a depth limit, and a stack check for builds and
  // threads whose frames or stacks would not hold kMaxNesting levels.
  struct Nest {
    // Counts one level for the lifetime of the object. When Fail throws from this constructor the
    // destructor does not run and depth_ stays raised; this has no effect, because the exception
    // ends the parse.
    explicit Nest(Parser* p) : p_(p) {
      if (++p_->depth_ > kMaxNesting || reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) < p_->stack_floor_) {
        p_->Fail(p_->t_.pos, "exceeded max nesting depth");
      }
    }
    ~Nest() { --p_->depth_; }
    Parser* p_;
  };
  // A loop that builds a left-deep chain (a + b + c, x.f().g[i]) adds one
  // level per link: the tree is as deep as a nesting, and whoever walks it
  // recursively needs the same bound.
  struct Chain {
    explicit Chain(Parser* p) : p_(p) {}
    void Link() {
      // Counted before the check, because a Chain is fully built when Link throws: its destructor
      // runs and takes back exactly the links that were added to depth_.
      ++links_;
      if (++p_->depth_ > kMaxNesting) p_->Fail(p_->t_.pos, "exceeded max nesting depth");
    }
    ~Chain() { p_->depth_ -= links_; }
    Parser* p_;
    int links_ = 0;
  };

  // --- list building on a shared scratch stack
  size_t Mark() const { return stack_.size(); }
  void Push(Node* n) { stack_.push_back(n); }
  template <class T>
  List<T*> PopList(size_t mark) {
    // Copies the nodes pushed since `mark` into the arena, in order of pushing, and cuts the stack
    // back to it. Inner lists must be popped before the outer list gets its next element. For f(a,
    // g(b, c), d), a is at 0, b and c are pushed above it and popped into g's arguments, then the
    // call g and d follow, and f pops three. Each node above the mark must really be a T, since
    // the cast is not checked.
    List<T*> l;
    size_t n = stack_.size() - mark;
    if (n > 0) {
      l.items = static_cast<T**>(arena_->Allocate(sizeof(T*) * n, alignof(T*)));
      for (size_t i = 0; i < n; ++i) l.items[i] = static_cast<T*>(stack_[mark + i]);
      l.count = static_cast<int32_t>(n);
    }
    stack_.resize(mark);
    return l;
  }
  template <class T>
  List<T*> One(T* x) {
    List<T*> l;
    l.items = static_cast<T**>(arena_->Allocate(sizeof(T*), alignof(T*)));
    l.items[0] = x;
    l.count = 1;
    return l;
  }
  template <class T>
  T* New() {
    // Nodes belong to the arena, which ParseText puts into the ParseResult. Nothing frees them one
    // by one, and pointers between them hold as long as that arena does.
    return arena_->New<T>();
  }

  // --- identifiers and lists
  Ident* NewIdent(Pos pos, std::string_view name) {
    Ident* id = New<Ident>();
    id->name_pos = pos;
    id->name = name;
    return id;
  }
  Ident* ParseIdent();
  List<Ident*> ParseIdentList();
  List<Expr*> ParseExprList();
  List<Expr*> ParseList(bool in_rhs);

  // --- types
  Expr* ParseType();
  // Gives nullptr, with nothing consumed, when the current token cannot start a type. Callers use
  // this both for optional types and to find out which construct they are in; ParseType is the
  // form that reports an error instead.
  Expr* TryIdentOrType();
  Expr* ParseTypeName(Ident* ident);
  // A possibly qualified type name with its type arguments, if any.
  Expr* ParseQualifiedIdent(Ident* ident) {
    Expr* typ = ParseTypeName(ident);
    if (t_.tok == Token::LBrack) typ = ParseTypeInstance(typ);
    return typ;
  }
  Expr* ParseTypeInstance(Expr* typ);
  Expr* PackIndexExpr(Expr* x, Pos lbrack, List<Expr*> args, Pos rbrack);
  Expr* ParseArrayType(Pos lbrack, Expr* len);
  void ParseArrayFieldOrTypeInstance(Ident* x, Ident** name, Expr** typ);
  Field* ParseFieldDecl();
  StructType* ParseStructType();
  Expr* ParsePointerType();
  Expr* ParseDotsType();
  struct Param {
    Ident* name;
    Expr* type;
  };
  Param ParseParamDecl(Ident* name, bool type_sets_ok);
  List<Field*> ParseParameterList(Ident* name0, Expr* typ0, Token closing);
  void ParseParameters(bool accept_tparams, FieldList** tparams, FieldList** params);
  FieldList* ParseResult();
  FuncType* ParseFuncType();
  Field* ParseMethodSpec();
  Expr* EmbeddedElem(Expr* x);
  Expr* EmbeddedTerm();
  InterfaceType* ParseInterfaceType();
  MapType* ParseMapType();
  ChanType* ParseChanType();
  void ParseGenericType(TypeSpec* spec, Pos lbrack, Ident* name0, Expr* typ0);

  // --- expressions
  Expr* ParseFuncTypeOrLit();
  Expr* ParseOperand();
  Expr* ParseSelector(Expr* x);
  Expr* ParseTypeAssertion(Expr* x);
  Expr* ParseIndexOrSliceOrInstance(Expr* x);
  CallExpr* ParseCallOrConversion(Expr* fun);
  Expr* ParseValue();
  Expr* ParseElement();
  CompositeLit* ParseLiteralValue(Expr* type);
  Expr* ParsePrimaryExpr(Expr* x);
  Expr* ParseUnaryExpr();
  Expr* ParseBinaryExpr(Expr* x, int prec1, bool check);
  Expr* ParseExpr() { return ParseBinaryExpr(nullptr, kLowestPrec + 1, true); }
  Expr* ParseRhs() {
    // While in_rhs_ is set, ParseBinaryExpr reads "=" as a mistyped "==". The old value is put
    // back because right-hand sides nest inside statements that need the other setting.
    bool old = in_rhs_;
    in_rhs_ = true;
    Expr* x = CheckExpr(ParseExpr());
    in_rhs_ = old;
    return x;
  }
  // Where a type may stand too (conversions, builtins' arguments).
  Expr* ParseRhsOrType() {
    bool old = in_rhs_;
    in_rhs_ = true;
    Expr* x = CheckExprOrType(ParseExpr());
    in_rhs_ = old;
    return x;
  }
  // x must be an expression, not a type.
  Expr* CheckExpr(Expr* x);
  // x may be a type, but not an array type with "..." length.
  Expr* CheckExprOrType(Expr* x);

  // --- statements
  Stmt* ParseSimpleStmt(StmtMode mode, bool* is_range);
  CallExpr* ParseCallExpr(const char* call_type);
  Stmt* ParseGoStmt();
  Stmt* ParseDeferStmt();
  Stmt* ParseReturnStmt();
  Stmt* ParseBranchStmt(Token tok);
  Expr* MakeExpr(Stmt* s, std::string_view want);
  void ParseIfHeader(Stmt** init, Expr** cond);
  IfStmt* ParseIfStmt();
  CaseClause* ParseCaseClause(bool type_switch);
  bool IsTypeSwitchGuard(Stmt* s);
  Stmt* ParseSwitchStmt();
  CommClause* ParseCommClause();
  Stmt* ParseSelectStmt();
  Stmt* ParseForStmt();
  Stmt* ParseStmt();
  List<Stmt*> ParseStmtList();
  BlockStmt* ParseBody();
  BlockStmt* ParseBlockStmt() { return ParseBody(); }

  // --- declarations
  Spec* ParseImportSpec(CommentGroup* doc);
  Spec* ParseValueSpec(CommentGroup* doc, Token keyword, int iota);
  Spec* ParseTypeSpec(CommentGroup* doc);
  GenDecl* ParseGenDecl(Token keyword);
  FuncDecl* ParseFuncDecl();
  Decl* ParseDecl();

  // Token texts and names in the tree may refer to this text, so ParseText keeps it in the result
  // or has the caller keep it alive.
  std::string_view src_;
  Arena* arena_;
  const LineTable* lines_;
  std::vector<ScanError> errors_;
  Scanner scanner_;
  TokenInfo t_;  // the current token, as the scanner gives it

  // The comment group that ends on the line just before the current token; it becomes the doc of a
  // declaration, spec or field starting there.
  CommentGroup* lead_comment_ = nullptr;
  // The comment group on the line of the token before the current one; it becomes the trailing
  // comment of a spec or field.
  CommentGroup* line_comment_ = nullptr;
  // Every group met so far in source order, whether or not a node also refers to it. The File
  // takes its comment list from here.
  std::vector<CommentGroup*> comments_;
  std::vector<Comment*> comment_scratch_;
  // Buffers of parameter lists, kept for reuse (lists nest: one each).
  std::vector<std::vector<Param>> param_buffers_;
  CommentGroup* package_doc_ = nullptr;
  Pos package_pos_ = kNoPos;
  bool have_token_ = false;  // whether a token was read before (for line comments)

  NodeStack stack_;
  std::vector<ImportSpec*> imports_;
  // Below 0 in the header of an if, switch or for, where "x {" opens the statement's block and is
  // no composite literal. Brackets, parentheses and literal braces raise it by one, so inside them
  // it is 0 or more and literals are allowed again: "if x == (T{1}) {" goes from -1 to 0 for the
  // parenthesis and back.
  int expr_lev_ = 0;
  // Whether a value is being parsed, so that "=" cannot be an assignment. It is false for the left
  // side of a statement, where "=" has to end the expression list.
  bool in_rhs_ = false;
  // Open Nest levels plus the links of all open Chains, checked against kMaxNesting.
  int depth_ = 0;
  uintptr_t stack_floor_ = 0;
  // Where Advance last stopped, and with sync_count_ how often it has stopped there again.
  Pos sync_pos_ = kNoPos;
  int sync_count_ = 0;
};

// ---------------------------------------------------------------------------
// Tokens and comments.

Comment* Parser::ConsumeComment(int* endline) {
  *endline = Line(t_.pos);
  if (t_.lit.size() > 1 && t_.lit[1] == '*') {
    for (char c : t_.lit)
      if (c == '\n') ++*endline;
  }
  Comment* c = New<Comment>();
  c->slash = t_.pos;
  c->text = t_.lit;
  Next0();
  return c;
}

// Consumes the comments that follow one another with at most n line breaks
// between one's end and the next one's start.
CommentGroup* Parser::ConsumeCommentGroup(int n, int* endline) {
  // The group is collected above this mark and copied into the arena in one piece, so the vector's
  // memory serves one group after another.
  size_t mark = comment_scratch_.size();
  *endline = Line(t_.pos);
  while (t_.tok == Token::Comment && Line(t_.pos) <= *endline + n) {
    comment_scratch_.push_back(ConsumeComment(endline));
  }
  CommentGroup* g = New<CommentGroup>();
  g->list = List<Comment*>::Of(*arena_, comment_scratch_.data() + mark, comment_scratch_.size() - mark);
  comment_scratch_.resize(mark);
  comments_.push_back(g);
  return g;
}

void Parser::ReadComments(Pos prev) {
  // 0 stands for no previous token.
  int prev_line = IsValid(prev) ? Line(prev) : 0;
  CommentGroup* comment = nullptr;
  int endline = 0;
  if (Line(t_.pos) == prev_line) {
    // On the line of the previous token: a line comment if the next token
    // is on another line.
    comment = ConsumeCommentGroup(0, &endline);
    if (Line(t_.pos) != endline || t_.tok == Token::Eof) line_comment_ = comment;
  }
  // Forgets the end of the group taken above. Without this, a comment trailing the previous token
  // would also become the lead comment of a token on the next line.
  endline = -1;
  while (t_.tok == Token::Comment) comment = ConsumeCommentGroup(1, &endline);
  // A group that ends on the line just before the next token leads it.
  if (endline + 1 == Line(t_.pos)) lead_comment_ = comment;
}

// ---------------------------------------------------------------------------
// Identifiers and lists.

Ident* Parser::ParseIdent() {
  if (t_.tok == Token::Ident) {
    Ident* id = NewIdent(t_.pos, t_.lit);
    Next();
    return id;
  }
  // Expect consumes the wrong token, and a name "_" at its position takes the place of the missing
  // one. Callers thus get an identifier in either case.
  Pos pos = t_.pos;
  Expect(Token::Ident);
  return NewIdent(pos, "_");
}

List<Ident*> Parser::ParseIdentList() {
  size_t mark = Mark();
  Push(ParseIdent());
  while (t_.tok == Token::Comma) {
    Next();
    Push(ParseIdent());
  }
  return PopList<Ident>(mark);
}

List<Expr*> Parser::ParseExprList() {
  // Parses one or more expressions. Each is checked not to be a bare type, and a comma must be
  // followed by a further expression, so a trailing comma is an error here.
  size_t mark = Mark();
  Push(CheckExpr(ParseExpr()));
  while (t_.tok == Token::Comma) {
    Next();
    Push(CheckExpr(ParseExpr()));
  }
  return PopList<Expr>(mark);
}

List<Expr*> Parser::ParseList(bool in_rhs) {
  bool old = in_rhs_;
  // False for left sides, where "=" must stay an assignment; true for values, where it can only be
  // a slip for "==".
  in_rhs_ = in_rhs;
  List<Expr*> l = ParseExprList();
  in_rhs_ = old;
  return l;
}

// ---------------------------------------------------------------------------
// Types.

Expr* Parser::ParseType() {
  Expr* t = TryIdentOrType();
  if (t == nullptr) {
    Pos pos = t_.pos;
    ErrorExpected(pos, "type");
    // Stops at a comma or closing token, so that a parameter, type argument or map key that is no
    // type spoils only itself. The bad node covers what was skipped.
    Advance(kExprEnd);
    return NewBadExpr(pos, t_.pos);
  }
  return t;
}

Expr* Parser::ParseTypeName(Ident* ident) {
  // A caller that had to read the name before it could tell a type from something else passes it
  // in; nullptr means that it is still to be read.
  if (ident == nullptr) ident = ParseIdent();
  if (t_.tok == Token::Period) {
    Next();
    SelectorExpr* s = New<SelectorExpr>();
    s->x = ident;
    s->sel = ParseIdent();
    return s;
  }
  return ident;
}

Expr* Parser::PackIndexExpr(Expr* x, Pos lbrack, List<Expr*> args, Pos rbrack) {
  // One argument makes an IndexExpr, since x[a] looks the same for an index and for a type
  // argument. Two or more can only be type arguments and make an IndexListExpr. With none the
  // index stays null; ParseTypeInstance reports that case.
  if (args.size() <= 1) {
    IndexExpr* e = New<IndexExpr>();
    e->x = x;
    e->lbrack = lbrack;
    e->index = args.empty() ? nullptr : args[0];
    e->rbrack = rbrack;
    return e;
  }
  IndexListExpr* e = New<IndexListExpr>();
  e->x = x;
  e->lbrack = lbrack;
  e->indices = args;
  e->rbrack = rbrack;
  return e;
}

Expr* Parser::ParseTypeInstance(Expr* typ) {
  Pos opening = Expect(Token::LBrack);
  ++expr_lev_;
  size_t mark = Mark();
  while (t_.tok != Token::RBrack && t_.tok != Token::Eof) {
    Push(ParseType());
    // A comma may be followed directly by "]", as in M[K, V,]: the loop condition ends the list
    // there.
    if (!AtComma("type argument list", Token::RBrack)) break;
    Next();
  }
  --expr_lev_;
  List<Expr*> list = PopList<Expr>(mark);
  Pos closing = ExpectClosing(Token::RBrack, "type argument list");
  if (list.empty()) ErrorExpected(closing, "type argument list");
  return PackIndexExpr(typ, opening, list, closing);
}

Expr* Parser::ParseArrayType(Pos lbrack, Expr* len) {
  // A length given by the caller was read while it was still open whether this is an array, as in
  // ParseTypeSpec. Otherwise it is read here: "..." makes an Ellipsis, and a "]" at once leaves
  // the length null, which means a slice.
  if (len == nullptr) {
    ++expr_lev_;
    if (t_.tok == Token::Ellipsis) {
      Ellipsis* e = New<Ellipsis>();
      e->ellipsis = t_.pos;
      len = e;
      Next();
    } else if (t_.tok != Token::RBrack) {
      len = ParseRhs();
    }
    --expr_lev_;
  }
  if (t_.tok == Token::Comma) {
    // Trailing commas belong in type parameter lists, not here.
    Error(t_.pos, "unexpected comma; expecting ]");
    Next();
  }
  Expect(Token::RBrack);
  ArrayType* a = New<ArrayType>();
  a->lbrack = lbrack;
  a->len = len;
  a->elt = ParseType();
  return a;
}

// After a field name: "[" starts either an array type or the type
// arguments of an embedded generic type. *name is set to nullptr for the
// latter.
void Parser::ParseArrayFieldOrTypeInstance(Ident* x, Ident** name, Expr** typ) {
  // Decides by what follows the closing bracket. "a []T" has no arguments and is a slice; "a [n]T"
  // has one argument and then a type, so it is an array; "G[T]" has one argument and no type after
  // it, and "G[K, V]" has two, so both are instantiated types. The arguments are parsed as
  // expressions or types, because a length and a type argument are not yet told apart.
  Pos lbrack = Expect(Token::LBrack);
  size_t mark = Mark();
  if (t_.tok != Token::RBrack) {
    ++expr_lev_;
    Push(ParseRhsOrType());
    while (t_.tok == Token::Comma) {
      Next();
      Push(ParseRhsOrType());
    }
    --expr_lev_;
  }
  List<Expr*> args = PopList<Expr>(mark);
  Pos rbrack = Expect(Token::RBrack);
  if (args.empty()) {
    ArrayType* a = New<ArrayType>();
    a->lbrack = lbrack;
    a->elt = ParseType();
    *name = x;
    *typ = a;
    return;
  }
  if (args.size() == 1) {
    // The deciding step for a single argument: a type here is the element type of an array.
    // nullptr consumes nothing and leaves the instantiated type as the only reading.
    Expr* elt = TryIdentOrType();
    if (elt != nullptr) {
      ArrayType* a = New<ArrayType>();
      a->lbrack = lbrack;
      a->len = args[0];
      a->elt = elt;
      *name = x;
      *typ = a;
      return;
    }
  }
  *name = nullptr;
  *typ = PackIndexExpr(x, lbrack, args, rbrack);
}

Field* Parser::ParseFieldDecl() {
  // Saved first, because reading the field's first token clears it.
  CommentGroup* doc = lead_comment_;
  List<Ident*> names;
  Expr* typ = nullptr;
  if (t_.tok == Token::Ident) {
    Ident* name = ParseIdent();
    // After a lone name these tokens leave no room for a field type, so the name itself is the
    // type: T, T with a tag, or pkg.T.
    if (t_.tok == Token::Period || t_.tok == Token::String || t_.tok == Token::Semicolon || t_.tok == Token::RBrace) {
      // Embedded type.
      typ = name;
      if (t_.tok == Token::Period) typ = ParseQualifiedIdent(name);
    } else {
      size_t mark = Mark();
      Push(name);
      while (t_.tok == Token::Comma) {
        Next();
        Push(ParseIdent());
      }
      bool single = Mark() - mark == 1;
      if (single && t_.tok == Token::LBrack) {
        // Takes the name off the stack again. It may turn out to be the type in G[T], and is made
        // a field name below only if it comes back as one.
        stack_.resize(mark);
        Ident* n = nullptr;
        ParseArrayFieldOrTypeInstance(name, &n, &typ);
        if (n != nullptr) names = One(n);
      } else {
        names = PopList<Ident>(mark);
        typ = ParseType();
      }
    }
  } else {
    // Embedded, possibly generic or pointer type.
    typ = ParseType();
  }
  BasicLit* tag = nullptr;
  if (t_.tok == Token::String) {
    tag = New<BasicLit>();
    tag->value_pos = t_.pos;
    tag->kind = Token::String;
    tag->value = t_.lit;
    Next();
  }
  // The comment at the end of the line comes after the semicolon, inserted or written, so the
  // semicolon has to be consumed before line_comment_ is read below.
  ExpectSemi();
  Field* f = New<Field>();
  f->doc = doc;
  f->names = names;
  f->type = typ;
  f->tag = tag;
  f->comment = line_comment_;
  return f;
}

StructType* Parser::ParseStructType() {
  Pos pos = Expect(Token::Struct);
  Pos lbrace = Expect(Token::LBrace);
  // The loop below goes on while a token can begin a field: a name, "*" or "(". Any other token
  // ends it and is then either the closing brace or reported by Expect.
  size_t mark = Mark();
  while (t_.tok == Token::Ident || t_.tok == Token::Mul || t_.tok == Token::LParen) Push(ParseFieldDecl());
  List<Field*> list = PopList<Field>(mark);
  Pos rbrace = Expect(Token::RBrace);
  StructType* s = New<StructType>();
  s->struct_pos = pos;
  FieldList* fl = New<FieldList>();
  fl->opening = lbrace;
  fl->list = list;
  fl->closing = rbrace;
  s->fields = fl;
  return s;
}

Expr* Parser::ParsePointerType() {
  Pos star = Expect(Token::Mul);
  StarExpr* s = New<StarExpr>();
  s->star = star;
  s->x = ParseType();
  return s;
}

Expr* Parser::ParseDotsType() {
  Pos pos = Expect(Token::Ellipsis);
  Ellipsis* e = New<Ellipsis>();
  e->ellipsis = pos;
  e->elt = ParseType();
  return e;
}

Parser::Param Parser::ParseParamDecl(Ident* name, bool type_sets_ok) {
  // Reads one entry as far as it can be told on its own. A lone identifier comes back as a name
  // without type, since "a" may be a name in (a, b int) or a type in (a, b); ParseParameterList
  // decides once it has the whole list. Both fields null means that nothing usable was read.
  Param f{nullptr, nullptr};
  Token tok = t_.tok;
  if (name != nullptr) {
    tok = Token::Ident;  // the name was read already
  } else if (type_sets_ok && t_.tok == Token::Tilde) {
    f.type = EmbeddedElem(nullptr);
    return f;
  }
  switch (tok) {
    case Token::Ident:
      f.name = name != nullptr ? name : ParseIdent();
      switch (t_.tok) {
        case Token::Ident:
        case Token::Mul:
        case Token::Arrow:
        case Token::Func:
        case Token::Chan:
        case Token::Map:
        case Token::Struct:
        case Token::Interface:
        case Token::LParen:
          f.type = ParseType();
          break;
        case Token::LBrack: {
          Ident* n = nullptr;
          // For "p [n]T" the name comes back in n; for the unnamed type G[T] n is nullptr, and
          // f.name is cleared with it.
          ParseArrayFieldOrTypeInstance(f.name, &n, &f.type);
          f.name = n;
          break;
        }
        case Token::Ellipsis:
          f.type = ParseDotsType();
          return f;
        case Token::Period:
          // What looked like a name was the package of a qualified type such as pkg.T, so the
          // entry has no name.
          f.type = ParseQualifiedIdent(f.name);
          f.name = nullptr;
          break;
        // A named constraint such as "P ~int".
        case Token::Tilde:
          if (type_sets_ok) {
            f.type = EmbeddedElem(nullptr);
            return f;
          }
          break;
        // In "P|Q" the identifier is the first term of a union and not a name. ParseParameterList
        // then complains that the type parameter is unnamed.
        case Token::Or:
          if (type_sets_ok) {
            f.type = EmbeddedElem(f.name);
            f.name = nullptr;
            return f;
          }
          break;
        default:
          break;
      }
      break;
    case Token::Mul:
    case Token::Arrow:
    case Token::Func:
    case Token::LBrack:
    case Token::Chan:
    case Token::Map:
    case Token::Struct:
    case Token::Interface:
    case Token::LParen:
      f.type = ParseType();
      break;
    case Token::Ellipsis:
      f.type = ParseDotsType();
      return f;
    default:
      ErrorExpected(t_.pos, "')'");
      Advance(kExprEnd);
  }
  // Goes on with a constraint whose first term was read as an ordinary type, as in "P *A | B".
  // Outside type parameter lists "|" is left alone and ends up as a missing comma.
  if (type_sets_ok && t_.tok == Token::Or && f.type != nullptr) f.type = EmbeddedElem(f.type);
  return f;
}

List<Field*> Parser::ParseParameterList(Ident* name0, Expr* typ0, Token closing) {
  // The closing token also tells the kind of list: "]" means type parameters, which may have
  // unions and ~ terms and must all be named.
  bool tparams = closing == Token::RBrack;
  bool type_sets_ok = tparams;
  Pos pos = name0 != nullptr ? name0->name_pos : t_.pos;

  struct Buffer {
    std::vector<std::vector<Param>>& pool;
    std::vector<Param> v;
    // Takes a vector that an earlier list has finished with, to reuse its memory. A function type
    // inside a parameter list finds the pool without its parent's buffer and so gets one of its
    // own. The destructor hands the buffer back, also when a Bailout passes through.
    explicit Buffer(std::vector<std::vector<Param>>& p) : pool(p) {
      if (!pool.empty()) {
        v = std::move(pool.back());
        pool.pop_back();
      }
    }
    ~Buffer() {
      v.clear();
      pool.push_back(std::move(v));
    }
  } buffer(param_buffers_);
  std::vector<Param>& list = buffer.v;
  int named = 0;  // parameters with both a name and a type
  // A name already read by the caller counts as the start of an entry even if t_ is on the closing
  // token by now.
  while (name0 != nullptr || (t_.tok != closing && t_.tok != Token::Eof)) {
    Param par;
    if (typ0 != nullptr) {
      // ParseTypeSpec has already taken the first constraint apart from its name; a union may
      // still continue after it.
      if (type_sets_ok) typ0 = EmbeddedElem(typ0);
      par = {name0, typ0};
    } else {
      par = ParseParamDecl(name0, type_sets_ok);
    }
    // The values passed in belong to the first entry only.
    name0 = nullptr;
    typ0 = nullptr;
    if (par.name != nullptr || par.type != nullptr) {
      list.push_back(par);
      if (par.name != nullptr && par.type != nullptr) ++named;
    }
    if (!AtComma("parameter list", closing)) break;
    Next();
  }
  if (list.empty()) return {};

  if (named == 0) {
    // Only types (a lone name is a type name).
    for (Param& p : list) {
      if (p.name != nullptr) {
        p.type = p.name;
        p.name = nullptr;
      }
    }
    if (tparams) Error(pos, "all type parameters must be named");
  } else if (named != static_cast<int>(list.size())) {
    // Some named: all must be; a name without type takes the next type.
    bool ok = true;
    Pos missing = pos;
    Expr* typ = nullptr;
    // Goes from the back so that a name without type meets the type it shares first. For (a, b
    // int, c string): c has string, b has int, and a takes int, the same node that b points to.
    for (size_t i = list.size(); i-- > 0;) {
      Param& p = list[i];
      if (p.type != nullptr) {
        typ = p.type;
        if (p.name == nullptr) {
          // A type without a name among named ones, as in (a int, string). The name "_" fills the
          // gap so that the grouping below has a name for each entry.
          ok = false;
          missing = NodePos(p.type);
          p.name = NewIdent(NodePos(typ), "_");
        }
      } else if (typ != nullptr) {
        p.type = typ;
      } else {
        // A name with no type anywhere after it, such as b in (a int, b).
        ok = false;
        missing = p.name->name_pos;
        BadExpr* b = New<BadExpr>();
        b->from = p.name->name_pos;
        b->to = t_.pos;
        p.type = b;
      }
    }
    if (!ok) {
      if (tparams) {
        Error(missing, "all type parameters must be named");
      } else {
        Error(pos, "mixed named and unnamed parameters");
      }
    }
  }

  size_t mark = Mark();
  if (named == 0) {
    for (Param& p : list) {
      Field* f = New<Field>();
      f->type = p.type;
      Push(f);
    }
    return PopList<Field>(mark);
  }
  // Group consecutive names that share one type expression.
  size_t i = 0;
  // Types are compared by node and not by spelling. In (a, b int, c int) a and b share one node
  // and form one field, while c has its own int and forms another, so the result keeps the way the
  // source was written.
  while (i < list.size()) {
    size_t j = i;
    while (j < list.size() && list[j].type == list[i].type) ++j;
    Field* f = New<Field>();
    f->type = list[i].type;
    // A second mark above the fields gathered so far: the names are popped into their own list
    // before the field itself is pushed.
    size_t nmark = Mark();
    for (size_t k = i; k < j; ++k) Push(list[k].name);
    f->names = PopList<Ident>(nmark);
    Push(f);
    i = j;
  }
  return PopList<Field>(mark);
}

void Parser::ParseParameters(bool accept_tparams, FieldList** tparams, FieldList** params) {
  // Cleared up front, so that callers may test it when there is no type parameter list. The
  // argument may be nullptr only when accept_tparams is false.
  if (tparams != nullptr) *tparams = nullptr;
  if (accept_tparams && t_.tok == Token::LBrack) {
    Pos opening = t_.pos;
    Next();
    List<Field*> list = ParseParameterList(nullptr, nullptr, Token::RBrack);
    Pos rbrack = Expect(Token::RBrack);
    FieldList* fl = New<FieldList>();
    fl->opening = opening;
    fl->list = list;
    fl->closing = rbrack;
    // "[]" has been consumed as a list without parameters. It is reported and then treated as if
    // it were not there.
    if (fl->NumFields() == 0) {
      Error(rbrack, "empty type parameter list");
    } else {
      *tparams = fl;
    }
  }
  Pos opening = Expect(Token::LParen);
  List<Field*> fields;
  if (t_.tok != Token::RParen) fields = ParseParameterList(nullptr, nullptr, Token::RParen);
  Pos rparen = Expect(Token::RParen);
  FieldList* fl = New<FieldList>();
  fl->opening = opening;
  fl->list = fields;
  fl->closing = rparen;
  *params = fl;
}

FieldList* Parser::ParseResult() {
  // Parenthesised results follow the parameter grammar, names included. A single bare type is
  // wrapped into a list whose opening and closing stay unset, by which it can be told from "(T)".
  // No type at all gives nullptr.
  if (t_.tok == Token::LParen) {
    FieldList* results = nullptr;
    ParseParameters(false, nullptr, &results);
    return results;
  }
  Expr* typ = TryIdentOrType();
  if (typ == nullptr) return nullptr;
  Field* f = New<Field>();
  f->type = typ;
  FieldList* fl = New<FieldList>();
  fl->list = One(f);
  return fl;
}

FuncType* Parser::ParseFuncType() {
  Pos pos = Expect(Token::Func);
  FieldList* tparams = nullptr;
  FieldList* params = nullptr;
  ParseParameters(true, &tparams, &params);
  if (tparams != nullptr) Error(NodePos(tparams), "function type must have no type parameters");
  FuncType* f = New<FuncType>();
  f->func_pos = pos;
  f->params = params;
  f->results = ParseResult();
  return f;
}

Field* Parser::ParseMethodSpec() {
  // Saved before the method's name is consumed, which clears it.
  CommentGroup* doc = lead_comment_;
  List<Ident*> idents;
  Expr* typ = nullptr;
  Expr* x = ParseTypeName(nullptr);
  if (Ident* ident = As<Ident>(x)) {
    if (t_.tok == Token::LBrack) {
      // A generic method (not allowed) or an embedded instantiated type.
      Pos lbrack = t_.pos;
      Next();
      ++expr_lev_;
      // Read as an expression, because "m[P any]" and "G[T]" both begin with a name in the
      // bracket. A plain name followed by neither "," nor "]" starts type parameters; anything
      // else is the first type argument of an embedded type.
      Expr* e = ParseExpr();
      --expr_lev_;
      Ident* name0 = As<Ident>(e);
      if (name0 != nullptr && t_.tok != Token::Comma && t_.tok != Token::RBrack) {
        // Methods take no type parameters; parse them, then complain.
        FieldList* tparams = New<FieldList>();
        tparams->opening = lbrack;
        tparams->list = ParseParameterList(name0, nullptr, Token::RBrack);
        tparams->closing = Expect(Token::RBrack);
        Error(lbrack, "interface method must have no type parameters");
        FieldList* params = nullptr;
        ParseParameters(false, nullptr, &params);
        FuncType* ft = New<FuncType>();
        ft->type_params = tparams;
        ft->params = params;
        ft->results = ParseResult();
        Field* f = New<Field>();
        f->doc = doc;
        f->names = One(ident);
        f->type = ft;
        return f;
      }
      size_t mark = Mark();
      Push(e);
      // The first argument is on the stack already. On a comma, further types are added up to the
      // closing bracket, and a trailing comma is accepted.
      if (AtComma("type argument list", Token::RBrack)) {
        ++expr_lev_;
        Next();
        while (t_.tok != Token::RBrack && t_.tok != Token::Eof) {
          Push(ParseType());
          if (!AtComma("type argument list", Token::RBrack)) break;
          Next();
        }
        --expr_lev_;
      }
      List<Expr*> list = PopList<Expr>(mark);
      Pos rbrack = ExpectClosing(Token::RBrack, "type argument list");
      typ = PackIndexExpr(ident, lbrack, list, rbrack);
    } else if (t_.tok == Token::LParen) {
      // An ordinary method.
      FieldList* params = nullptr;
      ParseParameters(false, nullptr, &params);
      FuncType* ft = New<FuncType>();
      ft->params = params;
      ft->results = ParseResult();
      // A name in the field marks a method. ParseInterfaceType looks at this to decide whether a
      // union may follow.
      idents = One(ident);
      typ = ft;
    } else {
      typ = x;  // embedded type
    }
  } else {
    // Embedded qualified type, possibly instantiated.
    typ = x;
    if (t_.tok == Token::LBrack) typ = ParseTypeInstance(typ);
  }
  Field* f = New<Field>();
  f->doc = doc;
  f->names = idents;
  f->type = typ;
  return f;
}

Expr* Parser::EmbeddedElem(Expr* x) {
  // x is the first term if the caller has read it already. Further terms are joined to the left: A
  // | B | C becomes (A | B) | C.
  if (x == nullptr) x = EmbeddedTerm();
  while (t_.tok == Token::Or) {
    BinaryExpr* b = New<BinaryExpr>();
    b->op_pos = t_.pos;
    b->op = Token::Or;
    Next();
    b->x = x;
    b->y = EmbeddedTerm();
    x = b;
  }
  return x;
}

Expr* Parser::EmbeddedTerm() {
  if (t_.tok == Token::Tilde) {
    UnaryExpr* u = New<UnaryExpr>();
    u->op_pos = t_.pos;
    u->op = Token::Tilde;
    Next();
    u->x = ParseType();
    return u;
  }
  Expr* t = TryIdentOrType();
  if (t == nullptr) {
    Pos pos = t_.pos;
    ErrorExpected(pos, "~ term or type");
    // As in ParseType, the skip ends at a separator or closing token and a bad node covers the
    // gap, so the result is not null.
    Advance(kExprEnd);
    return NewBadExpr(pos, t_.pos);
  }
  return t;
}

InterfaceType* Parser::ParseInterfaceType() {
  Pos pos = Expect(Token::Interface);
  Pos lbrace = Expect(Token::LBrace);
  size_t mark = Mark();
  while (true) {
    if (t_.tok == Token::Ident) {
      Field* f = ParseMethodSpec();
      // An element without names is embedded and may go on as a union, as in "A | B"; a method may
      // not.
      if (f->names.empty()) f->type = EmbeddedElem(f->type);
      // Has to come before line_comment_ is read, as in ParseFieldDecl.
      ExpectSemi();
      f->comment = line_comment_;
      Push(f);
    } else if (t_.tok == Token::Tilde) {
      Expr* typ = EmbeddedElem(nullptr);
      ExpectSemi();
      Field* f = New<Field>();
      f->type = typ;
      f->comment = line_comment_;
      Push(f);
    } else if (Expr* t = TryIdentOrType()) {
      Expr* typ = EmbeddedElem(t);
      ExpectSemi();
      Field* f = New<Field>();
      f->type = typ;
      f->comment = line_comment_;
      Push(f);
    } else {
      // Nothing here can start an element: either the closing brace, or a stray token that the
      // Expect below reports.
      break;
    }
  }
  List<Field*> list = PopList<Field>(mark);
  Pos rbrace = Expect(Token::RBrace);
  InterfaceType* it = New<InterfaceType>();
  it->interface_pos = pos;
  FieldList* fl = New<FieldList>();
  fl->opening = lbrace;
  fl->list = list;
  fl->closing = rbrace;
  it->methods = fl;
  return it;
}

MapType* Parser::ParseMapType() {
  Pos pos = Expect(Token::Map);
  Expect(Token::LBrack);
  MapType* m = New<MapType>();
  m->map_pos = pos;
  m->key = ParseType();
  Expect(Token::RBrack);
  m->value = ParseType();
  return m;
}

ChanType* Parser::ParseChanType() {
  ChanType* c = New<ChanType>();
  c->begin = t_.pos;
  c->dir = kChanBoth;
  if (t_.tok == Token::Chan) {
    Next();
    // An arrow after chan makes it send-only, "chan<- T". The other branch starts with the arrow
    // and is receive-only, "<-chan T". `begin` is the first token of either form.
    if (t_.tok == Token::Arrow) {
      c->arrow = t_.pos;
      Next();
      c->dir = kChanSend;
    }
  } else {
    c->arrow = Expect(Token::Arrow);
    Expect(Token::Chan);
    c->dir = kChanRecv;
  }
  c->value = ParseType();
  return c;
}

Expr* Parser::TryIdentOrType() {
  // Element types, fields and parameters come back through here for their own types, so this one
  // guard bounds chains like [][][]T.
  Nest nest(this);
  switch (t_.tok) {
    case Token::Ident: {
      Expr* typ = ParseTypeName(nullptr);
      if (t_.tok == Token::LBrack) typ = ParseTypeInstance(typ);
      return typ;
    }
    case Token::LBrack: {
      Pos lbrack = Expect(Token::LBrack);
      return ParseArrayType(lbrack, nullptr);
    }
    case Token::Struct:
      return ParseStructType();
    case Token::Mul:
      return ParsePointerType();
    case Token::Func:
      return ParseFuncType();
    case Token::Interface:
      return ParseInterfaceType();
    case Token::Map:
      return ParseMapType();
    case Token::Chan:
    case Token::Arrow:
      return ParseChanType();
    case Token::LParen: {
      ParenExpr* p = New<ParenExpr>();
      p->lparen = t_.pos;
      Next();
      p->x = ParseType();
      p->rparen = Expect(Token::RParen);
      return p;
    }
    default:
      return nullptr;
  }
}

// ---------------------------------------------------------------------------
// Expressions.

Expr* Parser::ParseFuncTypeOrLit() {
  FuncType* typ = ParseFuncType();
  // Without a body this is a plain function type, as in the conversion func()(x).
  if (t_.tok != Token::LBrace) return typ;
  // A function literal may stand in a statement header, where expr_lev_ is negative; its body must
  // not inherit that. Headers inside the body set -1 for themselves and restore this value.
  ++expr_lev_;
  BlockStmt* body = ParseBody();
  --expr_lev_;
  FuncLit* f = New<FuncLit>();
  f->type = typ;
  f->body = body;
  return f;
}

Expr* Parser::ParseOperand() {
  switch (t_.tok) {
    case Token::Ident:
      return ParseIdent();
    case Token::Int:
    case Token::Float:
    case Token::Imag:
    case Token::Char:
    case Token::String: {
      BasicLit* b = New<BasicLit>();
      b->value_pos = t_.pos;
      b->kind = t_.tok;
      b->value = t_.lit;
      Next();
      return b;
    }
    case Token::LParen: {
      ParenExpr* p = New<ParenExpr>();
      p->lparen = t_.pos;
      Next();
      ++expr_lev_;
      p->x = ParseRhsOrType();  // a type may be parenthesized too
      --expr_lev_;
      p->rparen = Expect(Token::RParen);
      return p;
    }
    case Token::Func:
      return ParseFuncTypeOrLit();
    default:
      break;
  }
  if (Expr* typ = TryIdentOrType()) return typ;  // a composite literal type or a conversion
  Pos pos = t_.pos;
  ErrorExpected(pos, "operand");
  // Skips to a statement keyword, since no separator after a missing operand can be relied on. The
  // bad node spans from the error to there.
  Advance(kStmtStart);
  return NewBadExpr(pos, t_.pos);
}

Expr* Parser::ParseSelector(Expr* x) {
  SelectorExpr* s = New<SelectorExpr>();
  s->x = x;
  s->sel = ParseIdent();
  return s;
}

Expr* Parser::ParseTypeAssertion(Expr* x) {
  TypeAssertExpr* t = New<TypeAssertExpr>();
  t->x = x;
  t->lparen = Expect(Token::LParen);
  // Leaves the type null, which is how IsTypeSwitchAssert recognises x.(type).
  if (t_.tok == Token::Type) {
    Next();  // x.(type) of a type switch
  } else {
    t->type = ParseType();
  }
  t->rparen = Expect(Token::RParen);
  return t;
}

Expr* Parser::ParseIndexOrSliceOrInstance(Expr* x) {
  Pos lbrack = Expect(Token::LBrack);
  // The bracket is consumed right here, and the bad index has no width.
  if (t_.tok == Token::RBrack) {
    // An empty index: complain, and take it as a bad one.
    ErrorExpected(t_.pos, "operand");
    Pos rbrack = t_.pos;
    Next();
    IndexExpr* e = New<IndexExpr>();
    e->x = x;
    e->lbrack = lbrack;
    e->index = NewBadExpr(rbrack, rbrack);
    e->rbrack = rbrack;
    return e;
  }
  ++expr_lev_;
  Expr* index[3] = {nullptr, nullptr, nullptr};
  Pos colons[2] = {kNoPos, kNoPos};
  // Left null for a slice without a low bound, as in a[:n].
  if (t_.tok != Token::Colon) index[0] = ParseRhsOrType();  // an index or a type argument
  int ncolons = 0;
  size_t mark = Mark();
  bool instance = false;
  if (t_.tok == Token::Colon) {
    // Bounds go into the slot numbered by the colons read so far: a[1:2:3] fills 0, 1 and 2, and
    // a[:] fills none. A third colon is left to the Expect of "]".
    while (t_.tok == Token::Colon && ncolons < 2) {
      colons[ncolons++] = t_.pos;
      Next();
      if (t_.tok != Token::Colon && t_.tok != Token::RBrack && t_.tok != Token::Eof) index[ncolons] = ParseRhs();
    }
  } else if (t_.tok == Token::Comma) {
    instance = true;
    // The first argument was read before the comma showed that this is a list, so it is pushed
    // now, ahead of the others.
    Push(index[0]);
    while (t_.tok == Token::Comma) {
      Next();
      if (t_.tok != Token::RBrack && t_.tok != Token::Eof) Push(ParseType());
    }
  }
  --expr_lev_;
  List<Expr*> args = PopList<Expr>(mark);
  Pos rbrack = Expect(Token::RBrack);
  if (ncolons > 0) {
    SliceExpr* s = New<SliceExpr>();
    s->x = x;
    s->lbrack = lbrack;
    s->low = index[0];
    s->high = index[1];
    s->max = index[2];
    s->rbrack = rbrack;
    // A slice with two colons may leave out its low bound only. For a[::3] the missing middle one
    // is reported at the first colon, and a bad node takes the space between the colons.
    if (ncolons == 2) {
      s->slice3 = true;
      if (index[1] == nullptr) {
        Error(colons[0], "2nd index required in 3-index slice");
        s->high = NewBadExpr(colons[0] + 1, colons[1]);
      }
      if (index[2] == nullptr) {
        Error(colons[1], "3rd index required in 3-index slice");
        s->max = NewBadExpr(colons[1] + 1, rbrack);
      }
    }
    return s;
  }
  if (!instance) {
    IndexExpr* e = New<IndexExpr>();
    e->x = x;
    e->lbrack = lbrack;
    e->index = index[0];
    e->rbrack = rbrack;
    return e;
  }
  return PackIndexExpr(x, lbrack, args, rbrack);
}

CallExpr* Parser::ParseCallOrConversion(Expr* fun) {
  CallExpr* c = New<CallExpr>();
  c->fun = fun;
  c->lparen = Expect(Token::LParen);
  ++expr_lev_;
  size_t mark = Mark();
  // Ends after an argument with "...", which must be the last. In f(a..., b) the comma is stepped
  // over, b is not parsed, and ExpectClosing reports it.
  while (t_.tok != Token::RParen && t_.tok != Token::Eof && !IsValid(c->ellipsis)) {
    Push(ParseRhsOrType());  // builtins may take a type: make(T, n)
    if (t_.tok == Token::Ellipsis) {
      c->ellipsis = t_.pos;
      Next();
    }
    if (!AtComma("argument list", Token::RParen)) break;
    Next();
  }
  --expr_lev_;
  c->args = PopList<Expr>(mark);
  c->rparen = ExpectClosing(Token::RParen, "argument list");
  return c;
}

Expr* Parser::ParseValue() {
  // Inside a literal an element or key may be a brace list without its type, as in [][]int{{1}}.
  // It gets a CompositeLit with a null type.
  if (t_.tok == Token::LBrace) return ParseLiteralValue(nullptr);
  return CheckExpr(ParseExpr());
}

Expr* Parser::ParseElement() {
  Expr* x = ParseValue();
  if (t_.tok == Token::Colon) {
    KeyValueExpr* kv = New<KeyValueExpr>();
    kv->key = x;
    kv->colon = t_.pos;
    Next();
    kv->value = ParseValue();
    return kv;
  }
  return x;
}

CompositeLit* Parser::ParseLiteralValue(Expr* type) {
  // Brace lists nest through ParseElement and ParseValue without passing the guard in
  // ParseUnaryExpr, so they need one here.
  Nest nest(this);
  CompositeLit* c = New<CompositeLit>();
  c->type = type;
  c->lbrace = Expect(Token::LBrace);
  // Elements may hold literals of their own even when the whole one stands in a statement header.
  ++expr_lev_;
  size_t mark = Mark();
  if (t_.tok != Token::RBrace) {
    while (t_.tok != Token::RBrace && t_.tok != Token::Eof) {
      Push(ParseElement());
      if (!AtComma("composite literal", Token::RBrace)) break;
      Next();
    }
  }
  --expr_lev_;
  c->elts = PopList<Expr>(mark);
  c->rbrace = ExpectClosing(Token::RBrace, "composite literal");
  return c;
}

namespace {
// Strips parentheses to see what is inside. Callers use the result only to judge the kind and go
// on with the original node, so that the parentheses stay in the tree.
Expr* Unparen(Expr* x) {
  while (ParenExpr* p = As<ParenExpr>(x)) x = p->x;
  return x;
}
}  // namespace

Expr* Parser::ParsePrimaryExpr(Expr* x) {
  // ParseTypeSpec passes in an identifier that it has already consumed.
  if (x == nullptr) x = ParseOperand();
  Chain chain(this);
  while (true) {
    // A composite literal ends the chain and nests on its own.
    if (t_.tok == Token::Period || t_.tok == Token::LBrack || t_.tok == Token::LParen) chain.Link();
    switch (t_.tok) {
      case Token::Period:
        Next();
        if (t_.tok == Token::Ident) {
          x = ParseSelector(CheckExprOrType(x));
        } else if (t_.tok == Token::LParen) {
          x = ParseTypeAssertion(CheckExpr(x));
        } else {
          Pos pos = t_.pos;
          ErrorExpected(pos, "selector or type assertion");
          // A closing brace is left for the enclosing block, which would otherwise lose its end;
          // any other token is skipped so that parsing moves on.
          if (t_.tok != Token::RBrace) Next();
          SelectorExpr* sel = New<SelectorExpr>();
          sel->x = x;
          sel->sel = NewIdent(pos, "_");
          x = sel;
        }
        break;
      case Token::LBrack:
        x = ParseIndexOrSliceOrInstance(CheckExpr(x));
        break;
      case Token::LParen:
        x = ParseCallOrConversion(CheckExprOrType(x));
        break;
      case Token::LBrace: {
        // A composite literal, or the block of a statement whose header
        // ends here.
        Expr* t = Unparen(x);
        // These kinds could name a type and could equally be the last operand of a header. In "if
        // x {" expr_lev_ is negative and the brace opens the block; in "y = x{" it is not and the
        // brace opens a literal.
        switch (t->kind) {
          case NodeKind::BadExpr:
          case NodeKind::Ident:
          case NodeKind::SelectorExpr:
          case NodeKind::IndexExpr:
          case NodeKind::IndexListExpr:
            if (expr_lev_ < 0) return x;
            break;
          // An array, struct or map type cannot be a condition, so the brace belongs to a literal
          // even in a header.
          case NodeKind::ArrayType:
          case NodeKind::StructType:
          case NodeKind::MapType:
            break;
          default:
            return x;
        }
        if (t != x) Error(NodePos(t), "cannot parenthesize type in composite literal");
        x = ParseLiteralValue(x);
        break;
      }
      default:
        return x;
    }
  }
}

Expr* Parser::ParseUnaryExpr() {
  Nest nest(this);
  switch (t_.tok) {
    case Token::Add:
    case Token::Sub:
    case Token::Not:
    case Token::Xor:
    case Token::And:
    case Token::Tilde: {
      UnaryExpr* u = New<UnaryExpr>();
      u->op_pos = t_.pos;
      u->op = t_.tok;
      Next();
      // Recursive, so that operators stack up as in -^x, each one counted by the guard above.
      u->x = CheckExpr(ParseUnaryExpr());
      return u;
    }
    case Token::Arrow: {
      Pos arrow = t_.pos;
      Next();
      Expr* x = ParseUnaryExpr();
      // The operand turned out to be a channel type, so the arrow was no receive operation. For
      // "<-chan<- chan T" the rest was read as chan<- (chan T). The loop gives the first arrow to
      // the outer type and passes the outer type's arrow on to the inner one, which makes <-chan
      // (<-chan T).
      if (ChanType* typ = As<ChanType>(x)) {
        // <-chan T: the arrow belongs to the channel type; re-associate
        // it through nested send-only channel types.
        uint8_t dir = kChanSend;
        while (typ != nullptr && dir == kChanSend) {
          // The type already has an arrow in front, as the second one in "<-<-chan T", so there is
          // no chan for this arrow to belong to.
          if (typ->dir == kChanRecv) ErrorExpected(typ->arrow, "'chan'");
          Pos a = typ->arrow;
          typ->begin = arrow;
          typ->arrow = arrow;
          arrow = a;
          dir = typ->dir;
          typ->dir = kChanRecv;
          typ = As<ChanType>(typ->value);
        }
        // An arrow is left over but the value is not a channel type, as in "<-chan<- T".
        if (dir == kChanSend) ErrorExpected(arrow, "channel type");
        return x;
      }
      UnaryExpr* u = New<UnaryExpr>();
      u->op_pos = arrow;
      u->op = Token::Arrow;
      u->x = CheckExpr(x);
      return u;
    }
    case Token::Mul: {
      StarExpr* s = New<StarExpr>();
      s->star = t_.pos;
      Next();
      // Either a dereference or a pointer type, which look alike here; so a type is accepted as
      // operand.
      s->x = CheckExprOrType(ParseUnaryExpr());
      return s;
    }
    default:
      return ParsePrimaryExpr(nullptr);
  }
}

Expr* Parser::CheckExpr(Expr* x) {
  // Judges by the kind inside parentheses but returns x as it was. What is not listed, above all
  // the types, is reported and replaced by a bad node with the same extent.
  switch (Unparen(x)->kind) {
    case NodeKind::BadExpr:
    case NodeKind::Ident:
    case NodeKind::BasicLit:
    case NodeKind::FuncLit:
    case NodeKind::CompositeLit:
    case NodeKind::SelectorExpr:
    case NodeKind::IndexExpr:
    case NodeKind::IndexListExpr:
    case NodeKind::SliceExpr:
    case NodeKind::TypeAssertExpr:
    case NodeKind::CallExpr:
    case NodeKind::StarExpr:
    case NodeKind::UnaryExpr:
    case NodeKind::BinaryExpr:
      return x;
    default:
      ErrorExpected(NodePos(x), "expression");
      return NewBadExpr(NodePos(x), NodeEnd(x));
  }
}

Expr* Parser::CheckExprOrType(Expr* x) {
  if (ArrayType* a = As<ArrayType>(Unparen(x))) {
    // [...]T is valid only as the type of a literal, and with a literal x would be a CompositeLit
    // by now. What is left here is the bare type, as in a call argument.
    if (Ellipsis* e = As<Ellipsis>(a->len)) {
      Error(e->ellipsis, "expected array length, found '...'");
      return NewBadExpr(NodePos(x), NodeEnd(x));
    }
  }
  return x;
}

// Parses operators of precedence prec1 and above. For a + b*c - d, the right side of "+" is parsed
// one level higher: it takes b*c and stops at "-", which the loop then applies to the sum, giving
// (a + b*c) - d. x is the first operand if already read.
Expr* Parser::ParseBinaryExpr(Expr* x, int prec1, bool check) {
  if (x == nullptr) x = ParseUnaryExpr();
  Chain chain(this);
  while (true) {
    Token op = t_.tok;
    // Expect(op) below then finds "=" instead of "==", reports that, and consumes it as the
    // comparison.
    if (in_rhs_ && op == Token::Assign) op = Token::Eql;  // "=" where "==" was meant
    int oprec = Precedence(op);
    if (oprec < prec1) return x;
    chain.Link();
    Pos pos = Expect(op);
    // One above the operator's own level, so that operators of equal precedence group to the left.
    Expr* y = ParseBinaryExpr(nullptr, oprec + 1, check);
    // ParseTypeSpec passes false, since what it reads as a product or a union may be a constraint
    // whose operands are types.
    if (check) {
      x = CheckExpr(x);
      y = CheckExpr(y);
    }
    BinaryExpr* b = New<BinaryExpr>();
    b->x = x;
    b->op_pos = pos;
    b->op = op;
    b->y = y;
    x = b;
  }
}

// ---------------------------------------------------------------------------
// Statements.

Stmt* Parser::ParseSimpleStmt(StmtMode mode, bool* is_range) {
  if (is_range != nullptr) *is_range = false;
  // Whatever the statement is, it begins with an expression list. The token after the list selects
  // the form.
  List<Expr*> x = ParseList(false);
  switch (t_.tok) {
    case Token::Define:
    case Token::Assign:
    case Token::AddAssign:
    case Token::SubAssign:
    case Token::MulAssign:
    case Token::QuoAssign:
    case Token::RemAssign:
    case Token::AndAssign:
    case Token::OrAssign:
    case Token::XorAssign:
    case Token::ShlAssign:
    case Token::ShrAssign:
    case Token::AndNotAssign: {
      Pos pos = t_.pos;
      Token tok = t_.tok;
      Next();
      AssignStmt* as = New<AssignStmt>();
      as->lhs = x;
      as->tok_pos = pos;
      as->tok = tok;
      // A range clause needs := or = before it and counts only where the caller allows it. It is
      // packed as a unary "range" operator on the right side, from which ParseForStmt takes it
      // apart.
      if (mode == StmtMode::kRangeOk && t_.tok == Token::Range && (tok == Token::Define || tok == Token::Assign)) {
        UnaryExpr* u = New<UnaryExpr>();
        u->op_pos = t_.pos;
        u->op = Token::Range;
        Next();
        u->x = ParseRhs();
        as->rhs = One<Expr>(u);
        if (is_range != nullptr) *is_range = true;
      } else {
        as->rhs = ParseList(true);
      }
      if (tok == Token::Define) {
        for (Expr* e : as->lhs)
          if (e->kind != NodeKind::Ident) ErrorExpected(NodePos(e), "identifier on left side of :=");
      }
      return as;
    }
    default:
      break;
  }
  // The forms below take a single expression. Extra ones are reported, and parsing goes on with
  // the first.
  if (x.size() > 1) ErrorExpected(NodePos(x[0]), "1 expression");
  switch (t_.tok) {
    case Token::Colon: {
      Pos colon = t_.pos;
      Next();
      // ParseStmt is the caller that allows labels. The labelled statement is parsed along with
      // its own semicolon, so ParseStmt must not ask for another.
      if (Ident* label = As<Ident>(x[0]); label != nullptr && mode == StmtMode::kLabelOk) {
        LabeledStmt* s = New<LabeledStmt>();
        s->label = label;
        s->colon = colon;
        s->stmt = ParseStmt();
        return s;
      }
      Error(colon, "illegal label declaration");
      return NewBadStmt(NodePos(x[0]), colon + 1);
    }
    case Token::Arrow: {
      SendStmt* s = New<SendStmt>();
      s->chan = x[0];
      s->arrow = t_.pos;
      Next();
      s->value = ParseRhs();
      return s;
    }
    case Token::Inc:
    case Token::Dec: {
      IncDecStmt* s = New<IncDecStmt>();
      s->x = x[0];
      s->tok_pos = t_.pos;
      s->tok = t_.tok;
      Next();
      return s;
    }
    default: {
      ExprStmt* s = New<ExprStmt>();
      s->x = x[0];
      return s;
    }
  }
}

CallExpr* Parser::ParseCallExpr(const char* call_type) {
  // Returns nullptr when the expression is no call, including one wrapped in parentheses such as
  // (f()). The error is left out for a bad expression, which has been reported already.
  Expr* x = ParseRhsOrType();  // may be a conversion: (T)(x)
  if (CallExpr* c = As<CallExpr>(x)) return c;
  if (x->kind != NodeKind::BadExpr) {
    Error(NodeEnd(x), std::string("function must be invoked in ") + call_type + " statement");
  }
  return nullptr;
}

Stmt* Parser::ParseGoStmt() {
  GoStmt* s = New<GoStmt>();
  s->go = Expect(Token::Go);
  s->call = ParseCallExpr("go");
  // Taken before the null check, so that the statement's end is consumed in the failing case too.
  ExpectSemi();
  // The bad statement covers the two letters of the keyword.
  if (s->call == nullptr) return NewBadStmt(s->go, s->go + 2);
  return s;
}

Stmt* Parser::ParseDeferStmt() {
  DeferStmt* s = New<DeferStmt>();
  s->defer = Expect(Token::Defer);
  s->call = ParseCallExpr("defer");
  ExpectSemi();
  if (s->call == nullptr) return NewBadStmt(s->defer, s->defer + 5);
  return s;
}

Stmt* Parser::ParseReturnStmt() {
  ReturnStmt* s = New<ReturnStmt>();
  s->return_pos = Expect(Token::Return);
  // A semicolon or closing brace right after the keyword means a return without values.
  if (t_.tok != Token::Semicolon && t_.tok != Token::RBrace) s->results = ParseList(true);
  ExpectSemi();
  return s;
}

Stmt* Parser::ParseBranchStmt(Token tok) {
  BranchStmt* s = New<BranchStmt>();
  s->tok_pos = Expect(tok);
  s->tok = tok;
  if (tok != Token::Fallthrough && t_.tok == Token::Ident) s->label = ParseIdent();
  ExpectSemi();
  return s;
}

Expr* Parser::MakeExpr(Stmt* s, std::string_view want) {
  // nullptr passes through, so an absent switch tag or loop condition is no error. Any statement
  // other than an expression is one, and a bad expression of the same extent takes its place.
  if (s == nullptr) return nullptr;
  if (ExprStmt* es = As<ExprStmt>(s)) return es->x;
  std::string found = s->kind == NodeKind::AssignStmt ? "assignment" : "simple statement";
  Error(NodePos(s),
        "expected " + std::string(want) + ", found " + found + " (missing parentheses around composite literal?)");
  return NewBadExpr(NodePos(s), NodeEnd(s));
}

void Parser::ParseIfHeader(Stmt** init, Expr** cond) {
  *init = nullptr;
  *cond = nullptr;
  if (t_.tok == Token::LBrace) {
    Error(t_.pos, "missing condition in if statement");
    *cond = NewBadExpr(t_.pos, t_.pos);
    return;
  }
  int prev_lev = expr_lev_;
  // From here on a brace after a name opens the body and not a literal. The old value is restored
  // at the end, because the if may stand inside a function literal within an expression.
  expr_lev_ = -1;
  if (t_.tok != Token::Semicolon) {
    if (t_.tok == Token::Var) {
      Next();
      Error(t_.pos, "var declaration not allowed in 'IF' initializer");
    }
    *init = ParseSimpleStmt(StmtMode::kBasic, nullptr);
  }
  Stmt* cond_stmt = nullptr;
  Pos semi_pos = kNoPos;
  bool semi_newline = false;
  // The first statement was parsed as the initializer. If the body follows at once it was the
  // condition after all and changes place; otherwise a semicolon must separate the two.
  if (t_.tok != Token::LBrace) {
    if (t_.tok == Token::Semicolon) {
      semi_pos = t_.pos;
      semi_newline = t_.lit == "\n";
      Next();
    } else {
      Expect(Token::Semicolon);
    }
    if (t_.tok != Token::LBrace) cond_stmt = ParseSimpleStmt(StmtMode::kBasic, nullptr);
  } else {
    cond_stmt = *init;
    *init = nullptr;
  }
  if (cond_stmt != nullptr) {
    *cond = MakeExpr(cond_stmt, "boolean expression");
  } else if (IsValid(semi_pos)) {
    // With the brace on the line after "if x", the scanner has put a semicolon after x. So x looks
    // like an initializer and the condition seems to be missing; the message names the newline as
    // the real cause.
    if (semi_newline) {
      Error(semi_pos, "unexpected newline, expecting { after if clause");
    } else {
      Error(semi_pos, "missing condition in if statement");
    }
  }
  // Gives the condition a bad node, so that it is not null on return from here.
  if (*cond == nullptr) {
    BadExpr* b = New<BadExpr>();
    b->from = b->to = t_.pos;
    *cond = b;
  }
  expr_lev_ = prev_lev;
}

IfStmt* Parser::ParseIfStmt() {
  Nest nest(this);  // else-if chains recurse
  IfStmt* s = New<IfStmt>();
  s->if_pos = Expect(Token::If);
  ParseIfHeader(&s->init, &s->cond);
  s->body = ParseBlockStmt();
  if (t_.tok == Token::Else) {
    Next();
    if (t_.tok == Token::If) {
      // The inner if consumes the semicolon that ends the whole chain, so none is expected here.
      s->else_stmt = ParseIfStmt();
    } else if (t_.tok == Token::LBrace) {
      s->else_stmt = ParseBlockStmt();
      ExpectSemi();
    } else {
      ErrorExpected(t_.pos, "if statement or block");
      s->else_stmt = NewBadStmt(t_.pos, t_.pos);
    }
  } else {
    ExpectSemi();
  }
  return s;
}

CaseClause* Parser::ParseCaseClause(bool type_switch) {
  CaseClause* c = New<CaseClause>();
  c->case_pos = t_.pos;
  if (t_.tok == Token::Case) {
    Next();
    // The cases of a type switch list types, and those of other switches list values; the grammar
    // differs, so the caller must know the kind of switch first.
    if (type_switch) {
      size_t mark = Mark();
      Push(ParseType());
      while (t_.tok == Token::Comma) {
        Next();
        Push(ParseType());
      }
      c->list = PopList<Expr>(mark);
    } else {
      c->list = ParseList(true);
    }
  } else {
    Expect(Token::Default);
  }
  c->colon = Expect(Token::Colon);
  c->body = ParseStmtList();
  return c;
}

namespace {
bool IsTypeSwitchAssert(Expr* x) {
  TypeAssertExpr* t = As<TypeAssertExpr>(x);
  return t != nullptr && t->type == nullptr;
}
}  // namespace

bool Parser::IsTypeSwitchGuard(Stmt* s) {
  if (s == nullptr) return false;
  // Either a bare x.(type), or v := x.(type) with one variable.
  if (ExprStmt* es = As<ExprStmt>(s)) return IsTypeSwitchAssert(es->x);
  if (AssignStmt* as = As<AssignStmt>(s)) {
    if (as->lhs.size() == 1 && as->rhs.size() == 1 && IsTypeSwitchAssert(as->rhs[0])) {
      if (as->tok == Token::Assign) {
        // v = x.(type) is taken as v := x.(type), with a complaint.
        Error(as->tok_pos, "expected ':=', found '='");
        return true;
      }
      if (as->tok == Token::Define) return true;
    }
  }
  return false;
}

Stmt* Parser::ParseSwitchStmt() {
  Pos pos = Expect(Token::Switch);
  Stmt* s1 = nullptr;
  Stmt* s2 = nullptr;
  if (t_.tok != Token::LBrace) {
    int prev_lev = expr_lev_;
    expr_lev_ = -1;
    // Taken as the tag until a semicolon shows that it was the initializer: in "switch x := f(); x
    // {" it moves to s1 and the second statement becomes the tag.
    if (t_.tok != Token::Semicolon) s2 = ParseSimpleStmt(StmtMode::kBasic, nullptr);
    if (t_.tok == Token::Semicolon) {
      Next();
      s1 = s2;
      s2 = nullptr;
      if (t_.tok != Token::LBrace) s2 = ParseSimpleStmt(StmtMode::kBasic, nullptr);
    }
    expr_lev_ = prev_lev;
  }
  // Must come before the clauses are parsed, since it selects the grammar of their case lists.
  bool type_switch = IsTypeSwitchGuard(s2);
  BlockStmt* body = New<BlockStmt>();
  body->lbrace = Expect(Token::LBrace);
  size_t mark = Mark();
  while (t_.tok == Token::Case || t_.tok == Token::Default) Push(ParseCaseClause(type_switch));
  body->list = PopList<Stmt>(mark);
  body->rbrace = Expect(Token::RBrace);
  ExpectSemi();
  if (type_switch) {
    TypeSwitchStmt* t = New<TypeSwitchStmt>();
    t->switch_pos = pos;
    t->init = s1;
    t->assign = s2;
    t->body = body;
    return t;
  }
  SwitchStmt* sw = New<SwitchStmt>();
  sw->switch_pos = pos;
  sw->init = s1;
  // Null for a switch without a tag; an assignment here is reported as a missing expression.
  sw->tag = MakeExpr(s2, "switch expression");
  sw->body = body;
  return sw;
}

CommClause* Parser::ParseCommClause() {
  CommClause* c = New<CommClause>();
  c->case_pos = t_.pos;
  if (t_.tok == Token::Case) {
    Next();
    // Parsed as a left side, so that "=" ends it. What follows tells a send, a receive with
    // assignment, and a plain receive apart.
    List<Expr*> lhs = ParseList(false);
    if (t_.tok == Token::Arrow) {
      if (lhs.size() > 1) ErrorExpected(NodePos(lhs[0]), "1 expression");
      SendStmt* s = New<SendStmt>();
      s->chan = lhs[0];
      s->arrow = t_.pos;
      Next();
      s->value = ParseRhs();
      c->comm = s;
    } else if (t_.tok == Token::Assign || t_.tok == Token::Define) {
      // A receive gives at most a value and a flag, as in "v, ok := <-ch". Further targets are
      // reported and cut off.
      if (lhs.size() > 2) {
        ErrorExpected(NodePos(lhs[0]), "1 or 2 expressions");
        lhs.Resize(2);
      }
      AssignStmt* as = New<AssignStmt>();
      as->lhs = lhs;
      as->tok_pos = t_.pos;
      as->tok = t_.tok;
      Next();
      as->rhs = One(ParseRhs());
      if (as->tok == Token::Define) {
        for (Expr* e : as->lhs)
          if (e->kind != NodeKind::Ident) ErrorExpected(NodePos(e), "identifier on left side of :=");
      }
      c->comm = as;
    } else {
      if (lhs.size() > 1) ErrorExpected(NodePos(lhs[0]), "1 expression");
      ExprStmt* es = New<ExprStmt>();
      es->x = lhs[0];
      c->comm = es;
    }
  } else {
    Expect(Token::Default);
  }
  c->colon = Expect(Token::Colon);
  c->body = ParseStmtList();
  return c;
}

Stmt* Parser::ParseSelectStmt() {
  SelectStmt* s = New<SelectStmt>();
  s->select_pos = Expect(Token::Select);
  BlockStmt* body = New<BlockStmt>();
  body->lbrace = Expect(Token::LBrace);
  size_t mark = Mark();
  while (t_.tok == Token::Case || t_.tok == Token::Default) Push(ParseCommClause());
  body->list = PopList<Stmt>(mark);
  body->rbrace = Expect(Token::RBrace);
  ExpectSemi();
  s->body = body;
  return s;
}

Stmt* Parser::ParseForStmt() {
  Pos pos = Expect(Token::For);
  Stmt* s1 = nullptr;
  Stmt* s2 = nullptr;
  Stmt* s3 = nullptr;
  bool is_range = false;
  if (t_.tok != Token::LBrace) {
    int prev_lev = expr_lev_;
    expr_lev_ = -1;
    if (t_.tok != Token::Semicolon) {
      if (t_.tok == Token::Range) {
        // for range x
        UnaryExpr* u = New<UnaryExpr>();
        u->op_pos = t_.pos;
        u->op = Token::Range;
        Next();
        u->x = ParseRhs();
        // Puts "for range x" into the shape that ParseSimpleStmt gives the other range clauses.
        // The empty left side means neither key nor value, and the Illegal token that there is no
        // := or =.
        AssignStmt* as = New<AssignStmt>();
        as->tok = Token::Illegal;
        as->rhs = One<Expr>(u);
        s2 = as;
        is_range = true;
      } else {
        s2 = ParseSimpleStmt(StmtMode::kRangeOk, &is_range);
      }
    }
    // The three-part form: the first statement moves to the initializer, and condition and post
    // statement may each be missing, as in "for ;; {". Without a semicolon the one statement stays
    // the condition.
    if (!is_range && t_.tok == Token::Semicolon) {
      Next();
      s1 = s2;
      s2 = nullptr;
      if (t_.tok != Token::Semicolon) s2 = ParseSimpleStmt(StmtMode::kBasic, nullptr);
      ExpectSemi();
      if (t_.tok != Token::LBrace) s3 = ParseSimpleStmt(StmtMode::kBasic, nullptr);
    }
    expr_lev_ = prev_lev;
  }
  BlockStmt* body = ParseBlockStmt();
  ExpectSemi();
  if (is_range) {
    // Both casts in this block hold because is_range is set only where s2 was built as an
    // AssignStmt with a single unary range expression on its right.
    AssignStmt* as = static_cast<AssignStmt*>(s2);
    RangeStmt* r = New<RangeStmt>();
    r->for_pos = pos;
    switch (as->lhs.size()) {
      case 0:
        break;
      case 1:
        r->key = as->lhs[0];
        break;
      case 2:
        r->key = as->lhs[0];
        r->value = as->lhs[1];
        break;
      // Three or more variables. The body has been parsed already, so the bad statement covers the
      // loop as a whole.
      default:
        ErrorExpected(NodePos(as->lhs.back()), "at most 2 expressions");
        return NewBadStmt(pos, NodeEnd(body));
    }
    r->tok_pos = as->tok_pos;
    r->tok = as->tok;
    UnaryExpr* u = static_cast<UnaryExpr*>(as->rhs[0]);
    r->range_pos = u->op_pos;
    r->x = u->x;
    r->body = body;
    return r;
  }
  ForStmt* f = New<ForStmt>();
  f->for_pos = pos;
  f->init = s1;
  f->cond = MakeExpr(s2, "boolean or range expression");
  f->post = s3;
  f->body = body;
  return f;
}

Stmt* Parser::ParseStmt() {
  // Blocks, clauses and labelled statements reach their inner statements through this method, so
  // nested statements are bounded here.
  Nest nest(this);
  switch (t_.tok) {
    case Token::Const:
    case Token::Type:
    case Token::Var: {
      DeclStmt* s = New<DeclStmt>();
      s->decl = ParseDecl();
      return s;
    }
    case Token::Ident:
    case Token::Int:
    case Token::Float:
    case Token::Imag:
    case Token::Char:
    case Token::String:
    case Token::Func:
    case Token::LParen:
    case Token::LBrack:
    case Token::Struct:
    case Token::Map:
    case Token::Chan:
    case Token::Interface:
    case Token::Add:
    case Token::Sub:
    case Token::Mul:
    case Token::And:
    case Token::Xor:
    case Token::Arrow:
    case Token::Not: {
      Stmt* s = ParseSimpleStmt(StmtMode::kLabelOk, nullptr);
      // A labeled statement was parsed with its semicolon.
      if (s->kind != NodeKind::LabeledStmt) ExpectSemi();
      return s;
    }
    case Token::Go:
      return ParseGoStmt();
    case Token::Defer:
      return ParseDeferStmt();
    case Token::Return:
      return ParseReturnStmt();
    case Token::Break:
    case Token::Continue:
    case Token::Goto:
    case Token::Fallthrough:
      return ParseBranchStmt(t_.tok);
    case Token::LBrace: {
      BlockStmt* b = ParseBlockStmt();
      ExpectSemi();
      return b;
    }
    case Token::If:
      return ParseIfStmt();
    case Token::Switch:
      return ParseSwitchStmt();
    case Token::Select:
      return ParseSelectStmt();
    case Token::For:
      return ParseForStmt();
    case Token::Semicolon: {
      EmptyStmt* s = New<EmptyStmt>();
      s->semicolon = t_.pos;
      // Tells an inserted semicolon from a written one, which NodeEnd needs for the width.
      s->implicit = t_.lit == "\n";
      Next();
      return s;
    }
    case Token::RBrace: {
      // The semicolon before a closing "}" may be left out.
      EmptyStmt* s = New<EmptyStmt>();
      // Reached for a label right before the brace, as in "L: }", since ParseStmtList itself stops
      // at the brace. The brace is not consumed, for the enclosing block needs it.
      s->semicolon = t_.pos;
      s->implicit = true;
      return s;
    }
    default:
      Pos pos = t_.pos;
      ErrorExpected(pos, "statement");
      Advance(kStmtStart);
      return NewBadStmt(pos, t_.pos);
  }
}

List<Stmt*> Parser::ParseStmtList() {
  size_t mark = Mark();
  // Serves blocks and clauses alike: a clause body ends at the next case or default as well as at
  // the brace. The end token stays for the caller.
  while (t_.tok != Token::Case && t_.tok != Token::Default && t_.tok != Token::RBrace && t_.tok != Token::Eof) {
    Push(ParseStmt());
  }
  return PopList<Stmt>(mark);
}

BlockStmt* Parser::ParseBody() {
  BlockStmt* b = New<BlockStmt>();
  b->lbrace = Expect(Token::LBrace);
  b->list = ParseStmtList();
  // A missing "}" leaves rbrace unset, so that the block ends with its
  // last statement.
  bool closed = t_.tok == Token::RBrace;
  Pos rbrace = Expect(Token::RBrace);
  b->rbrace = closed ? rbrace : kNoPos;
  return b;
}

// ---------------------------------------------------------------------------
// Declarations.

namespace {

// Whether an import path literal names a valid path.
bool IsValidImport(std::string_view lit) {
  std::string path;
  return UnquoteImportPath(lit, path) && ValidImportPath(path);
}

}  // namespace

Spec* Parser::ParseImportSpec(CommentGroup* doc) {
  // Reads an optional name or ".", then the path. A malformed path is reported at the literal, but
  // the spec is still completed, so that errors further down are found too.
  ImportSpec* s = New<ImportSpec>();
  s->doc = doc;
  if (t_.tok == Token::Period) {
    s->name = NewIdent(t_.pos, ".");
    Next();
  } else if (t_.tok == Token::Ident) {
    s->name = ParseIdent();
  }
  Pos pos = t_.pos;
  BasicLit* path = New<BasicLit>();
  path->value_pos = pos;
  path->kind = Token::String;
  if (t_.tok == Token::String) {
    path->value = t_.lit;
    if (!IsValidImport(t_.lit)) Error(pos, "invalid import path: " + std::string(t_.lit));
    Next();
  } else {
    Expect(Token::String);
  }
  s->path = path;
  ExpectSemi();
  s->comment = line_comment_;
  // Collects the imports of all declarations in source order for the File's own list.
  imports_.push_back(s);
  return s;
}

Spec* Parser::ParseValueSpec(CommentGroup* doc, Token keyword, int iota) {
  Pos pos = t_.pos;
  ValueSpec* s = New<ValueSpec>();
  s->doc = doc;
  s->names = ParseIdentList();
  // nullptr when no type is written, as in "x = 1".
  s->type = TryIdentOrType();
  if (t_.tok == Token::Assign) {
    Next();
    s->values = ParseList(true);
  }
  ExpectSemi();
  s->comment = line_comment_;
  if (keyword == Token::Var) {
    if (s->type == nullptr && s->values.empty()) Error(pos, "missing variable type or initialization");
  } else if (keyword == Token::Const) {
    // iota is the spec's index in its group. The first constant needs a value. A later one may
    // leave it out, as B in "A = iota; B", but not when it names a type, so "B int" without a
    // value is an error.
    if (s->values.empty() && (iota == 0 || s->type != nullptr)) Error(pos, "missing constant value");
  }
  return s;
}

namespace {

// Whether x is certainly a type element (and not an expression).
bool IsTypeElem(const Expr* x) {
  // A name or a pointer does not count, since T and *T can be read as expressions too. In a union
  // one certain side is enough: in "a | []int" the whole must be a constraint.
  switch (x->kind) {
    case NodeKind::ArrayType:
    case NodeKind::StructType:
    case NodeKind::FuncType:
    case NodeKind::InterfaceType:
    case NodeKind::MapType:
    case NodeKind::ChanType:
      return true;
    case NodeKind::BinaryExpr: {
      auto b = static_cast<const BinaryExpr*>(x);
      return IsTypeElem(b->x) || IsTypeElem(b->y);
    }
    case NodeKind::UnaryExpr:
      return static_cast<const UnaryExpr*>(x)->op == Token::Tilde;
    case NodeKind::ParenExpr:
      return IsTypeElem(static_cast<const ParenExpr*>(x)->x);
    default:
      return false;
  }
}

}  // namespace

// Finishes a type declaration once its bracket is known to open type parameters. name0, and typ0
// if not null, are the parts of the first parameter that ParseTypeSpec has consumed. An "=" after
// the list makes it a generic alias.
void Parser::ParseGenericType(TypeSpec* spec, Pos lbrack, Ident* name0, Expr* typ0) {
  List<Field*> list = ParseParameterList(name0, typ0, Token::RBrack);
  Pos closing = Expect(Token::RBrack);
  FieldList* fl = New<FieldList>();
  fl->opening = lbrack;
  fl->list = list;
  fl->closing = closing;
  spec->type_params = fl;
  if (t_.tok == Token::Assign) {
    spec->assign = t_.pos;
    Next();
  }
  spec->type = ParseType();
}

Spec* Parser::ParseTypeSpec(CommentGroup* doc) {
  TypeSpec* spec = New<TypeSpec>();
  spec->doc = doc;
  spec->name = ParseIdent();
  if (t_.tok == Token::LBrack) {
    // An array or slice type, or a type parameter list.
    Pos lbrack = t_.pos;
    Next();
    if (t_.tok == Token::Ident) {
      // "type T [N]int" and "type T[P any] int" both start with a name in the bracket. What
      // follows it is parsed as an expression first, and the result shows which of the two it is.
      Expr* x = ParseIdent();
      if (t_.tok != Token::LBrack) {
        // "[" after the name can only start a constraint like []E; anything
        // else is parsed as an expression and taken apart below.
        ++expr_lev_;
        Expr* lhs = ParsePrimaryExpr(x);
        x = ParseBinaryExpr(lhs, kLowestPrec + 1, false);
        --expr_lev_;
      }
      // Split x into a parameter name and, perhaps, a constraint. A lone name
      // followed by "]" is an array length; a constraint that could also be
      // an expression counts as one when a comma follows.
      bool force = t_.tok == Token::Comma;
      Ident* pname = nullptr;
      Expr* ptype = nullptr;
      // Recursive split, written as a small lambda.
      struct Splitter {
        Parser* p;
        void Split(Expr* e, bool force, Ident** name, Expr** type) {
          *name = nullptr;
          *type = nullptr;
          if (Ident* id = As<Ident>(e)) {
            *name = id;
            return;
          }
          if (BinaryExpr* b = As<BinaryExpr>(e)) {
            // "P *C" has been read as the product of P and C. It becomes the name P with the
            // constraint *C if a comma follows or C is certainly a type; otherwise it remains an
            // array length.
            if (b->op == Token::Mul) {
              Ident* n = As<Ident>(b->x);
              if (n != nullptr && (force || IsTypeElem(b->y))) {
                StarExpr* s = p->New<StarExpr>();
                s->star = b->op_pos;
                s->x = b->y;
                *name = n;
                *type = s;
              }
            } else if (b->op == Token::Or) {
              Ident* n = nullptr;
              Expr* lhs = nullptr;
              // The name sits at the far left of a union: "P *A | B" was read as (P*A) | B.
              // Splitting the left side gives P and *A, and the union is rebuilt as *A | B. A
              // certain type on the right settles it for the left as well.
              Split(b->x, force || IsTypeElem(b->y), &n, &lhs);
              if (n != nullptr && lhs != nullptr) {
                // A copy keeps the operator, its position and the right side, and leaves the node
                // that was parsed unchanged.
                BinaryExpr* op = p->New<BinaryExpr>();
                *op = *b;
                op->x = lhs;
                *name = n;
                *type = op;
              }
            }
            return;
          }
          // "P (C)" has been read as a call of P with the argument C. Under the same conditions it
          // becomes the name P with the parenthesised constraint (C).
          if (CallExpr* c = As<CallExpr>(e)) {
            Ident* n = As<Ident>(c->fun);
            if (n != nullptr && c->args.size() == 1 && !IsValid(c->ellipsis) && (force || IsTypeElem(c->args[0]))) {
              ParenExpr* pe = p->New<ParenExpr>();
              pe->lparen = c->lparen;
              pe->x = c->args[0];
              pe->rparen = c->rparen;
              *name = n;
              *type = pe;
            }
          }
        }
      } splitter{this};
      splitter.Split(x, force, &pname, &ptype);
      // A name with a constraint is a type parameter. A name alone is one only if more follows, as
      // in "[P any]"; directly before "]" it is an array length, as in "[N]int".
      if (pname != nullptr && (ptype != nullptr || t_.tok != Token::RBrack)) {
        ParseGenericType(spec, lbrack, pname, ptype);
      } else {
        spec->type = ParseArrayType(lbrack, x);
      }
    } else {
      spec->type = ParseArrayType(lbrack, nullptr);
    }
  } else {
    if (t_.tok == Token::Assign) {
      spec->assign = t_.pos;
      Next();
    }
    spec->type = ParseType();
  }
  ExpectSemi();
  spec->comment = line_comment_;
  return spec;
}

GenDecl* Parser::ParseGenDecl(Token keyword) {
  GenDecl* d = New<GenDecl>();
  // Saved before Expect consumes the keyword and with it the comment.
  d->doc = lead_comment_;
  d->tok = keyword;
  d->tok_pos = Expect(keyword);
  auto spec = [&](CommentGroup* doc, int iota) -> Spec* {
    switch (keyword) {
      case Token::Import:
        return ParseImportSpec(doc);
      case Token::Type:
        return ParseTypeSpec(doc);
      default:
        return ParseValueSpec(doc, keyword, iota);
    }
  };
  if (t_.tok == Token::LParen) {
    d->lparen = t_.pos;
    Next();
    // In the loop below each spec of a group takes the comment before it as its own doc, and iota
    // counts the specs from 0. A spec without parentheses gets none, as the comment before the
    // keyword belongs to the declaration.
    size_t mark = Mark();
    for (int iota = 0; t_.tok != Token::RParen && t_.tok != Token::Eof; ++iota) Push(spec(lead_comment_, iota));
    d->specs = PopList<Spec>(mark);
    d->rparen = Expect(Token::RParen);
    // Only the group needs this: each spec, also one without parentheses, consumes its own
    // semicolon.
    ExpectSemi();
  } else {
    d->specs = One(spec(nullptr, 0));
  }
  return d;
}

FuncDecl* Parser::ParseFuncDecl() {
  FuncDecl* d = New<FuncDecl>();
  d->doc = lead_comment_;
  Pos pos = Expect(Token::Func);
  // A receiver has the form of a parameter list and is stored as one; without it recv stays unset.
  if (t_.tok == Token::LParen) ParseParameters(false, nullptr, &d->recv);
  d->name = ParseIdent();
  FieldList* tparams = nullptr;
  FieldList* params = nullptr;
  ParseParameters(true, &tparams, &params);
  // Reported, then dropped, so that the type built below is that of an ordinary method.
  if (d->recv != nullptr && tparams != nullptr) {
    Error(tparams->opening, "method must have no type parameters");
    tparams = nullptr;
  }
  FuncType* ft = New<FuncType>();
  ft->func_pos = pos;
  ft->type_params = tparams;
  ft->params = params;
  ft->results = ParseResult();
  d->type = ft;
  if (t_.tok == Token::LBrace) {
    d->body = ParseBody();
    ExpectSemi();
  } else if (t_.tok == Token::Semicolon) {
    // A function without a body, declared only. The token after the semicolon is looked at because
    // a brace there is most likely a body moved to the next line.
    Next();
    if (t_.tok == Token::LBrace) {
      // The opening brace of the body on the next line.
      Error(t_.pos, "unexpected semicolon or newline before {");
      d->body = ParseBody();
      ExpectSemi();
    }
  } else {
    ExpectSemi();
  }
  return d;
}

Decl* Parser::ParseDecl() {
  switch (t_.tok) {
    case Token::Const:
    case Token::Var:
    case Token::Type:
      return ParseGenDecl(t_.tok);
    case Token::Func:
      return ParseFuncDecl();
    default:
      Pos pos = t_.pos;
      ErrorExpected(pos, "declaration");
      // Skips to const, type or var. The bad declaration covers everything passed over.
      Advance(kDeclStart);
      BadDecl* b = New<BadDecl>();
      b->from = pos;
      b->to = t_.pos;
      return b;
  }
}

Ident* Parser::ParsePackageClause() {
  // The first token has been read by Start, so an error here is a lexical one in it.
  if (!errors_.empty()) throw Bailout{};
  package_doc_ = lead_comment_;
  package_pos_ = Expect(Token::Package);
  Ident* name = ParseIdent();
  ExpectSemi();
  // An error in the clause ends the parse, so a name that is returned comes from a clause without
  // errors.
  if (!errors_.empty()) throw Bailout{};
  return name;
}

File* Parser::ParseFile() {
  // A lexical error in the first token: likely not Go at all.
  if (!errors_.empty()) throw Bailout{};
  File* f = New<File>();
  f->doc = lead_comment_;
  package_doc_ = f->doc;
  f->package = Expect(Token::Package);
  f->name = ParseIdent();
  ExpectSemi();
  // A lexical error in the package clause ends the parse.
  if (!errors_.empty()) throw Bailout{};
  // Imports are taken only as long as nothing else has come. A later one reaches ParseDecl, which
  // does not accept it and reports an expected declaration.
  size_t mark = Mark();
  while (t_.tok == Token::Import) Push(ParseGenDecl(Token::Import));
  while (t_.tok != Token::Eof) Push(ParseDecl());
  f->decls = PopList<Decl>(mark);
  f->imports = List<ImportSpec*>::Of(*arena_, imports_);
  // Copied last: the end of input has been reached, so the list includes the comments after the
  // final declaration.
  f->comments = List<CommentGroup*>::Of(*arena_, comments_);
  return f;
}

// The first of the recorded errors as gofmt sorts them: by reported file
// name, line and column, then by message.
bool Before(const Reported& a, const Reported& b) {
  // Errors that no directive applies to have an empty file name and so come before those with a
  // named file.
  if (a.filename != b.filename) return a.filename < b.filename;
  if (a.line != b.line) return a.line < b.line;
  if (a.column != b.column) return a.column < b.column;
  return a.error->message < b.error->message;
}

// `borrow`: the result refers to `text` itself, which outlives it.
ParseResult ParseText(std::string_view text, SourceForm form, Pos input_begin, Pos input_end, bool clause_only = false,
                      bool borrow = false) {
  // Sets up the result, runs the parser over it, and fills in either the tree or the sorted
  // errors. The arena, the text and the line table are in the result before the parser starts,
  // since the parser keeps pointers to them.
  ParseResult r;
  r.arena = std::make_unique<Arena>(kArenaBlock);
  r.form = form;
  // The tree holds views of this text, so a text that may go away first is copied into the arena.
  r.src = borrow ? text : r.arena->Copy(text);
  r.input_begin = input_begin;
  r.input_end = input_end;
  r.lines.Build(r.src);
  Parser p(r.src, r.arena.get(), &r.lines);
  File* file = nullptr;
  try {
    p.Start();
    if (clause_only) {
      Ident* name = p.ParsePackageClause();
      file = r.arena->New<File>();
      file->doc = p.package_doc();
      file->package = p.package_pos();
      file->name = name;
      file->comments = List<CommentGroup*>::Of(*r.arena, p.comments());
    } else {
      file = p.ParseFile();
    }
  } catch (const Bailout&) {
    // Done after a stop only: a parse that ran to the end has no token left to look at.
    p.ScanAhead();
  }
  // Both tests are needed, as a parse can reach the end with errors recorded on the way.
  if (file != nullptr && p.errors().empty()) {
    r.ok = true;
    r.file = file;
    if (form == SourceForm::kStmts && !file->decls.empty()) {
      if (FuncDecl* fd = As<FuncDecl>(file->decls.front())) r.body = fd->body;  // the wrapper "_"
    }
    return r;
  }
  // At least 1, so that a failed parse is not counted as one without errors.
  r.error_count = std::max<int>(1, static_cast<int>(p.errors().size()));
  if (p.errors().empty()) {
    r.error.pos = 0;
    r.error.message = "syntax error";
    r.error.at = r.error.reported = r.lines.At(0);
    return r;
  }
  std::vector<Reported> all;
  all.reserve(p.errors().size());
  for (const ScanError& e : p.errors()) all.push_back(Report(e, r.lines, p.line_directives()));
  // The stable sort keeps errors that compare equal in the order in which they were found.
  std::stable_sort(all.begin(), all.end(), Before);
  for (const Reported& best : all) {
    // Message and file name are copied, because the parser and its lists end with this function
    // while the result lives on.
    SyntaxError& err = r.errors.emplace_back();
    err.pos = best.error->pos;
    err.message = best.error->message;
    err.at = r.lines.At(err.pos);
    err.remapped = best.remapped;
    err.filename = std::string(best.filename);
    err.reported = {best.line, best.column};
  }
  r.error = r.errors.front();
  return r;
}

}  // namespace

std::string SyntaxError::Text() const {
  if (!remapped) return std::to_string(at.line) + ":" + std::to_string(at.column) + ": " + message;
  std::string s = filename;
  if (reported.line > 0) {
    if (!s.empty()) s += ':';
    s += std::to_string(reported.line);
    if (reported.column != 0) s += ":" + std::to_string(reported.column);
  }
  // Neither a name nor a usable line number: a dash fills the place of the position.
  if (s.empty()) s = "-";
  return s + ": " + message;
}

ParseResult ParseFile(std::string_view src, bool borrow) {
  // Offsets must fit into 32 bits signed. The 64 bytes to spare cover what ParseSource adds around
  // a fragment, which is at most 21 bytes in front and 3 behind.
  if (src.size() > static_cast<size_t>(INT32_MAX) - 64) {
    ParseResult r;
    r.arena = std::make_unique<Arena>(kArenaBlock);
    r.error.pos = 0;
    r.error.at = {1, 1};
    r.error.message = "source too large";
    return r;
  }
  return ParseText(src, SourceForm::kFile, 0, static_cast<Pos>(src.size()), false, borrow);
}

ParseResult ParsePackageClause(std::string_view src) {
  // ParseFile refuses a text of this size before parsing it, which gives the same error here.
  if (src.size() > static_cast<size_t>(INT32_MAX) - 64) return ParseFile(src);
  return ParseText(src, SourceForm::kFile, 0, static_cast<Pos>(src.size()), true);
}

ParseResult ParseSource(std::string_view src, bool borrow) {
  ParseResult r = ParseFile(src, borrow);
  // A text is tried as a fragment only if what it lacks is the package clause. Any other error
  // belongs to a complete file and is returned as it is.
  if (r.ok || r.error.message.find("expected 'package'") == std::string::npos) return r;

  // A list of declarations, after a package clause.
  static constexpr std::string_view kDeclPrefix = "package p;";
  std::string text;
  text.reserve(src.size() + 32);
  // The prefix holds no newline, so the lines of the fragment keep their numbers.
  text.append(kDeclPrefix).append(src);
  // `text` is local and reused below, so it is not borrowed: ParseText copies it. The two offsets
  // mark off the caller's part from what was added.
  r = ParseText(text, SourceForm::kDecls, static_cast<Pos>(kDeclPrefix.size()), static_cast<Pos>(text.size()));
  if (r.ok || r.error.message.find("expected declaration") == std::string::npos) return r;

  // A list of statements, inside a function body.
  static constexpr std::string_view kStmtPrefix = "package p; func _() {";
  // The newlines keep a line comment at the end of the fragment from swallowing the closing brace.
  static constexpr std::string_view kStmtSuffix = "\n\n}";
  text.clear();
  text.append(kStmtPrefix).append(src).append(kStmtSuffix);
  return ParseText(text, SourceForm::kStmts, static_cast<Pos>(kStmtPrefix.size()),
                   static_cast<Pos>(text.size() - kStmtSuffix.size()));
}

}  // namespace quarn::gofmt

namespace quarn::gofmt::internal {

bool ReadPackageClauseParts(std::string_view src, std::string* name, std::vector<std::vector<std::string>>* groups,
                            std::vector<int>* lines, std::string* error) {
  ParseResult r = ParsePackageClause(src);
  if (!r.ok) {
    *error = r.error.Text();
    return false;
  }
  *name = std::string(r.file->name->name);
  // One entry goes to each of the two vectors per group, so that the same index finds a group's
  // texts and its line; ReadPackageClause depends on this.
  for (const CommentGroup* g : r.file->comments) {
    std::vector<std::string> texts;
    // Copied into strings, since the texts are views that end with the parse result here.
    for (const Comment* c : g->list) texts.emplace_back(c->text);
    groups->push_back(std::move(texts));
    lines->push_back(r.lines.Line(NodePos(g)));
  }
  return true;
}

}  // namespace quarn::gofmt::internal
