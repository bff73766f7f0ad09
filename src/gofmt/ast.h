// The Go syntax tree (Go 1.19, generics included) as the parser builds it
// and the printer reads it.
//
// Node kinds and field meanings follow the node set that Go programmers know
// from go/ast: the same expressions, statements, Spec nodes and declarations,
// with the same optional parts. Differences in representation:
//
// - Positions are byte offsets into the parsed source (token.h: Pos,
//   kNoPos, LineTable). Every node records the positions of the tokens the
//   printer places by line or column: keywords, operators, parentheses,
//   braces, brackets, colons, `:=`/`=`, ellipses. NodePos and NodeEnd give
//   a node's extent; End is the offset just after its last byte.
// - Names and literal texts are string_views, normally into the source
//   held by the parse result; a text the scanner had to change (carriage
//   returns dropped from raw strings and comments) lives in the arena.
// - Child lists are List<T>: a pointer and a length into arena memory.
//   Lists are mutable in place (import sorting reorders and shortens them).
// - Nodes live in an Arena owned by the parse result and are never freed
//   one by one; node types are trivially destructible. Keep the arena (the
//   parse result) alive as long as any node or view is in use.
// - The kind of a node is the `kind` field; As<T>(node) is a checked cast
//   that gives nullptr for another kind (and for a null node).
//
// Comments: every comment of the file is in File::comments, grouped as
// gofmt groups them (comments separated by at most one line break, that is
// with no blank line between them, form one group; a group never spans a
// token), in source order. Comment::text is the comment as written with its
// markers ("// x" or "/* x */"). Doc comments (the group that ends on the
// line just before a declaration, Spec node or field) and line comments (the
// group that starts on the line where a Spec node or field ends) are also linked
// from the node, as `doc` and `comment`; they remain in File::comments too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/arena.h"
#include "gofmt/token.h"

namespace quarn::gofmt {

// ---------------------------------------------------------------------------
// Arena and lists.

// Nodes, lists and changed texts live in the parse's arena (base::Arena).
// Its blocks start small and double up to 64 KB (a parse takes some seven
// bytes per byte of source): the allocator finds small blocks among memory
// already in use more often than a large one, which takes fresh pages.
using Arena = base::Arena;
inline constexpr size_t kArenaBlock = 8 * 1024;

// A list of children in arena memory. Elements may be reassigned, and the
// list shortened (Resize to a smaller size) in place.
template <class T>
struct List {
  T* items = nullptr;
  int32_t count = 0;

  int size() const { return count; }
  bool empty() const { return count == 0; }
  T& operator[](int i) { return items[i]; }
  const T& operator[](int i) const { return items[i]; }
  T* begin() { return items; }
  T* end() { return items + count; }
  const T* begin() const { return items; }
  const T* end() const { return items + count; }
  T& front() { return items[0]; }
  T& back() { return items[count - 1]; }
  const T& front() const { return items[0]; }
  const T& back() const { return items[count - 1]; }
  void Resize(int n) { count = n; }  // only to shrink

  // A list holding a copy of `v`, placed in `arena`.
  static List Of(Arena& arena, const T* v, size_t n) {
    List l;
    if (n == 0) return l;
    l.items = static_cast<T*>(arena.Allocate(sizeof(T) * n, alignof(T)));
    for (size_t i = 0; i < n; ++i) new (&l.items[i]) T(v[i]);
    l.count = static_cast<int32_t>(n);
    return l;
  }
  static List Of(Arena& arena, const std::vector<T>& v) { return Of(arena, v.data(), v.size()); }
};

// ---------------------------------------------------------------------------
// Node kinds.

enum class NodeKind : uint8_t {
  // Comments and fields.
  Comment,
  CommentGroup,
  Field,
  FieldList,

  // Expressions and types.
  BadExpr,
  Ident,
  Ellipsis,
  BasicLit,
  FuncLit,
  CompositeLit,
  ParenExpr,
  SelectorExpr,
  IndexExpr,
  IndexListExpr,
  SliceExpr,
  TypeAssertExpr,
  CallExpr,
  StarExpr,
  UnaryExpr,
  BinaryExpr,
  KeyValueExpr,
  ArrayType,
  StructType,
  FuncType,
  InterfaceType,
  MapType,
  ChanType,

  // Statements.
  BadStmt,
  DeclStmt,
  EmptyStmt,
  LabeledStmt,
  ExprStmt,
  SendStmt,
  IncDecStmt,
  AssignStmt,
  GoStmt,
  DeferStmt,
  ReturnStmt,
  BranchStmt,
  BlockStmt,
  IfStmt,
  CaseClause,
  SwitchStmt,
  TypeSwitchStmt,
  CommClause,
  SelectStmt,
  ForStmt,
  RangeStmt,

  // Import, value and type entries of a declaration (Spec).
  ImportSpec,
  ValueSpec,
  TypeSpec,

  // Declarations.
  BadDecl,
  GenDecl,
  FuncDecl,

  File,
};

struct Node {
  NodeKind kind;
  explicit constexpr Node(NodeKind k) : kind(k) {}
};

// The four node categories, for typed fields.
struct Expr : Node {
  using Node::Node;
};
struct Stmt : Node {
  using Node::Node;
};
struct Spec : Node {
  using Node::Node;
};
struct Decl : Node {
  using Node::Node;
};

template <class T>
T* As(Node* n) {
  return n != nullptr && n->kind == T::kKind ? static_cast<T*>(n) : nullptr;
}
template <class T>
const T* As(const Node* n) {
  return n != nullptr && n->kind == T::kKind ? static_cast<const T*>(n) : nullptr;
}

#define QUARN_GOFMT_NODE(Name, Base)                \
  static constexpr NodeKind kKind = NodeKind::Name; \
  Name() : Base(kKind) {}

// ---------------------------------------------------------------------------
// Comments.

struct Comment : Node {
  QUARN_GOFMT_NODE(Comment, Node)
  Pos slash = kNoPos;     // position of the "/" that starts the comment
  std::string_view text;  // "//..." (without the line break) or "/*...*/"
};

// Comments with no blank line and no token between them.
struct CommentGroup : Node {
  QUARN_GOFMT_NODE(CommentGroup, Node)
  List<Comment*> list;  // never empty
};

// ---------------------------------------------------------------------------
// Expressions and types.

struct Ident;
struct BasicLit;
struct BlockStmt;
struct FuncType;

// A parameter, result, struct field, interface element or type parameter.
// Interface elements: a method has one name and a FuncType; an embedded
// type or a type set term ("~int | string", as a BinaryExpr of Or) has no
// names.
struct Field : Node {
  QUARN_GOFMT_NODE(Field, Node)
  CommentGroup* doc = nullptr;
  List<Ident*> names;               // empty for anonymous fields and embedded types
  Expr* type = nullptr;             // nil only in a bad field
  BasicLit* tag = nullptr;          // struct field tag, or nullptr
  CommentGroup* comment = nullptr;  // line comment
};

// A parenthesized, bracketed or braced list of fields. `opening` and
// `closing` are kNoPos where the list has no delimiters (a single unnamed
// result type).
struct FieldList : Node {
  QUARN_GOFMT_NODE(FieldList, Node)
  Pos opening = kNoPos;  // "(", "[" or "{"
  List<Field*> list;
  Pos closing = kNoPos;  // ")", "]" or "}"

  // Number of parameters or fields, counting each name.
  int NumFields() const;
};

// A syntax error in an expression, covering [from, to).
struct BadExpr : Expr {
  QUARN_GOFMT_NODE(BadExpr, Expr)
  Pos from = kNoPos;
  Pos to = kNoPos;
};

struct Ident : Expr {
  QUARN_GOFMT_NODE(Ident, Expr)
  Pos name_pos = kNoPos;
  std::string_view name;
};

// "..." of a variadic parameter type (elt set) or of an array length
// "[...]T" (elt nullptr).
struct Ellipsis : Expr {
  QUARN_GOFMT_NODE(Ellipsis, Expr)
  Pos ellipsis = kNoPos;
  Expr* elt = nullptr;
};

// An integer, float, imaginary, rune or string literal; `value` is the
// literal as written (raw strings without their carriage returns).
struct BasicLit : Expr {
  QUARN_GOFMT_NODE(BasicLit, Expr)
  Pos value_pos = kNoPos;
  Token kind = Token::Int;  // Int, Float, Imag, Char or String
  std::string_view value;
};

struct FuncLit : Expr {
  QUARN_GOFMT_NODE(FuncLit, Expr)
  FuncType* type = nullptr;
  BlockStmt* body = nullptr;
};

struct CompositeLit : Expr {
  QUARN_GOFMT_NODE(CompositeLit, Expr)
  Expr* type = nullptr;  // nullptr for an elided type inside another literal
  Pos lbrace = kNoPos;
  List<Expr*> elts;
  Pos rbrace = kNoPos;
  bool incomplete = false;  // elements were left out (never set by the parser)
};

struct ParenExpr : Expr {
  QUARN_GOFMT_NODE(ParenExpr, Expr)
  Pos lparen = kNoPos;
  Expr* x = nullptr;
  Pos rparen = kNoPos;
};

// x.sel
struct SelectorExpr : Expr {
  QUARN_GOFMT_NODE(SelectorExpr, Expr)
  Expr* x = nullptr;
  Ident* sel = nullptr;
};

// x[index]: an index expression or an instantiation with one type argument.
struct IndexExpr : Expr {
  QUARN_GOFMT_NODE(IndexExpr, Expr)
  Expr* x = nullptr;
  Pos lbrack = kNoPos;
  Expr* index = nullptr;
  Pos rbrack = kNoPos;
};

// x[a, b, ...]: an instantiation with two or more type arguments.
struct IndexListExpr : Expr {
  QUARN_GOFMT_NODE(IndexListExpr, Expr)
  Expr* x = nullptr;
  Pos lbrack = kNoPos;
  List<Expr*> indices;
  Pos rbrack = kNoPos;
};

// x[low:high] or x[low:high:max]; absent bounds are nullptr.
struct SliceExpr : Expr {
  QUARN_GOFMT_NODE(SliceExpr, Expr)
  Expr* x = nullptr;
  Pos lbrack = kNoPos;
  Expr* low = nullptr;
  Expr* high = nullptr;
  Expr* max = nullptr;
  bool slice3 = false;  // two colons were written
  Pos rbrack = kNoPos;
};

// x.(type_); type_ is nullptr for x.(type) in a type switch.
struct TypeAssertExpr : Expr {
  QUARN_GOFMT_NODE(TypeAssertExpr, Expr)
  Expr* x = nullptr;
  Pos lparen = kNoPos;
  Expr* type = nullptr;
  Pos rparen = kNoPos;
};

struct CallExpr : Expr {
  QUARN_GOFMT_NODE(CallExpr, Expr)
  Expr* fun = nullptr;
  Pos lparen = kNoPos;
  List<Expr*> args;
  Pos ellipsis = kNoPos;  // position of "..." after the last argument, if any
  Pos rparen = kNoPos;
};

// *x: a pointer type or an indirection.
struct StarExpr : Expr {
  QUARN_GOFMT_NODE(StarExpr, Expr)
  Pos star = kNoPos;
  Expr* x = nullptr;
};

// op x, for + - ! ^ & <- and ~ (a type set term).
struct UnaryExpr : Expr {
  QUARN_GOFMT_NODE(UnaryExpr, Expr)
  Pos op_pos = kNoPos;
  Token op = Token::Illegal;
  Expr* x = nullptr;
};

struct BinaryExpr : Expr {
  QUARN_GOFMT_NODE(BinaryExpr, Expr)
  Expr* x = nullptr;
  Pos op_pos = kNoPos;
  Token op = Token::Illegal;
  Expr* y = nullptr;
};

// key: value in a composite literal.
struct KeyValueExpr : Expr {
  QUARN_GOFMT_NODE(KeyValueExpr, Expr)
  Expr* key = nullptr;
  Pos colon = kNoPos;
  Expr* value = nullptr;
};

// [len]elt, [...]elt (len is an Ellipsis) or []elt (len nullptr).
struct ArrayType : Expr {
  QUARN_GOFMT_NODE(ArrayType, Expr)
  Pos lbrack = kNoPos;
  Expr* len = nullptr;
  Expr* elt = nullptr;
};

struct StructType : Expr {
  QUARN_GOFMT_NODE(StructType, Expr)
  Pos struct_pos = kNoPos;      // the "struct" keyword
  FieldList* fields = nullptr;  // never nullptr
  bool incomplete = false;
};

// A function type, of a declaration, literal, method or type. func_pos is
// kNoPos for a method in an interface (no "func" keyword).
struct FuncType : Expr {
  QUARN_GOFMT_NODE(FuncType, Expr)
  Pos func_pos = kNoPos;
  FieldList* type_params = nullptr;  // generic functions only
  FieldList* params = nullptr;       // never nullptr
  FieldList* results = nullptr;      // nullptr when there are none
};

struct InterfaceType : Expr {
  QUARN_GOFMT_NODE(InterfaceType, Expr)
  Pos interface_pos = kNoPos;    // the "interface" keyword
  FieldList* methods = nullptr;  // methods, embedded types and type set terms
  bool incomplete = false;
};

struct MapType : Expr {
  QUARN_GOFMT_NODE(MapType, Expr)
  Pos map_pos = kNoPos;
  Expr* key = nullptr;
  Expr* value = nullptr;
};

enum ChanDir : uint8_t { kChanSend = 1, kChanRecv = 2, kChanBoth = 3 };

// chan T, chan<- T or <-chan T.
struct ChanType : Expr {
  QUARN_GOFMT_NODE(ChanType, Expr)
  Pos begin = kNoPos;  // "chan", or "<-" for <-chan
  Pos arrow = kNoPos;  // the "<-", or kNoPos for a bidirectional channel
  uint8_t dir = kChanBoth;
  Expr* value = nullptr;
};

// ---------------------------------------------------------------------------
// Statements.

struct BadStmt : Stmt {
  QUARN_GOFMT_NODE(BadStmt, Stmt)
  Pos from = kNoPos;
  Pos to = kNoPos;
};

struct DeclStmt : Stmt {
  QUARN_GOFMT_NODE(DeclStmt, Stmt)
  Decl* decl = nullptr;  // a GenDecl of const, type or var
};

// An empty statement; implicit when the semicolon was inserted at a line
// end or before a closing ")" or "}".
struct EmptyStmt : Stmt {
  QUARN_GOFMT_NODE(EmptyStmt, Stmt)
  Pos semicolon = kNoPos;
  bool implicit = false;
};

struct LabeledStmt : Stmt {
  QUARN_GOFMT_NODE(LabeledStmt, Stmt)
  Ident* label = nullptr;
  Pos colon = kNoPos;
  Stmt* stmt = nullptr;  // an EmptyStmt when nothing follows the label
};

struct ExprStmt : Stmt {
  QUARN_GOFMT_NODE(ExprStmt, Stmt)
  Expr* x = nullptr;
};

// chan <- value
struct SendStmt : Stmt {
  QUARN_GOFMT_NODE(SendStmt, Stmt)
  Expr* chan = nullptr;
  Pos arrow = kNoPos;
  Expr* value = nullptr;
};

struct IncDecStmt : Stmt {
  QUARN_GOFMT_NODE(IncDecStmt, Stmt)
  Expr* x = nullptr;
  Pos tok_pos = kNoPos;
  Token tok = Token::Inc;  // Inc or Dec
};

// lhs tok rhs, tok being Assign, Define or an operator assignment.
struct AssignStmt : Stmt {
  QUARN_GOFMT_NODE(AssignStmt, Stmt)
  List<Expr*> lhs;
  Pos tok_pos = kNoPos;
  Token tok = Token::Assign;
  List<Expr*> rhs;
};

struct GoStmt : Stmt {
  QUARN_GOFMT_NODE(GoStmt, Stmt)
  Pos go = kNoPos;
  CallExpr* call = nullptr;
};

struct DeferStmt : Stmt {
  QUARN_GOFMT_NODE(DeferStmt, Stmt)
  Pos defer = kNoPos;
  CallExpr* call = nullptr;
};

struct ReturnStmt : Stmt {
  QUARN_GOFMT_NODE(ReturnStmt, Stmt)
  Pos return_pos = kNoPos;
  List<Expr*> results;
};

// break, continue, goto or fallthrough, with an optional label.
struct BranchStmt : Stmt {
  QUARN_GOFMT_NODE(BranchStmt, Stmt)
  Pos tok_pos = kNoPos;
  Token tok = Token::Break;
  Ident* label = nullptr;
};

struct BlockStmt : Stmt {
  QUARN_GOFMT_NODE(BlockStmt, Stmt)
  Pos lbrace = kNoPos;
  List<Stmt*> list;
  Pos rbrace = kNoPos;
};

struct IfStmt : Stmt {
  QUARN_GOFMT_NODE(IfStmt, Stmt)
  Pos if_pos = kNoPos;
  Stmt* init = nullptr;
  Expr* cond = nullptr;
  BlockStmt* body = nullptr;
  Stmt* else_stmt = nullptr;  // an IfStmt or a BlockStmt, or nullptr
};

// A case of an expression or type switch; list is empty for default.
struct CaseClause : Stmt {
  QUARN_GOFMT_NODE(CaseClause, Stmt)
  Pos case_pos = kNoPos;  // "case" or "default"
  List<Expr*> list;
  Pos colon = kNoPos;
  List<Stmt*> body;
};

struct SwitchStmt : Stmt {
  QUARN_GOFMT_NODE(SwitchStmt, Stmt)
  Pos switch_pos = kNoPos;
  Stmt* init = nullptr;
  Expr* tag = nullptr;
  BlockStmt* body = nullptr;  // CaseClauses only
};

// switch init; x := y.(type) {...}; assign is the ExprStmt or the
// AssignStmt (Define) holding the TypeAssertExpr.
struct TypeSwitchStmt : Stmt {
  QUARN_GOFMT_NODE(TypeSwitchStmt, Stmt)
  Pos switch_pos = kNoPos;
  Stmt* init = nullptr;
  Stmt* assign = nullptr;
  BlockStmt* body = nullptr;  // CaseClauses only
};

// A case of a select; comm is nullptr for default.
struct CommClause : Stmt {
  QUARN_GOFMT_NODE(CommClause, Stmt)
  Pos case_pos = kNoPos;
  Stmt* comm = nullptr;  // SendStmt, or an ExprStmt/AssignStmt with a receive
  Pos colon = kNoPos;
  List<Stmt*> body;
};

struct SelectStmt : Stmt {
  QUARN_GOFMT_NODE(SelectStmt, Stmt)
  Pos select_pos = kNoPos;
  BlockStmt* body = nullptr;  // CommClauses only
};

struct ForStmt : Stmt {
  QUARN_GOFMT_NODE(ForStmt, Stmt)
  Pos for_pos = kNoPos;
  Stmt* init = nullptr;
  Expr* cond = nullptr;
  Stmt* post = nullptr;
  BlockStmt* body = nullptr;
};

// for key, value := range x {...}; key and value may be nullptr, and tok is
// Illegal (tok_pos kNoPos) for "for range x".
struct RangeStmt : Stmt {
  QUARN_GOFMT_NODE(RangeStmt, Stmt)
  Pos for_pos = kNoPos;
  Expr* key = nullptr;
  Expr* value = nullptr;
  Pos tok_pos = kNoPos;
  Token tok = Token::Illegal;  // Assign, Define or Illegal
  Pos range_pos = kNoPos;
  Expr* x = nullptr;
  BlockStmt* body = nullptr;
};

// ---------------------------------------------------------------------------
// Spec nodes and declarations.

struct ImportSpec : Spec {
  QUARN_GOFMT_NODE(ImportSpec, Spec)
  CommentGroup* doc = nullptr;
  Ident* name = nullptr;  // local name, "." or "_", or nullptr
  BasicLit* path = nullptr;
  CommentGroup* comment = nullptr;
  Pos end_pos = kNoPos;  // overrides the end (import sorting); normally kNoPos
};

// One const or var entry. In a const group an entry may have names only.
struct ValueSpec : Spec {
  QUARN_GOFMT_NODE(ValueSpec, Spec)
  CommentGroup* doc = nullptr;
  List<Ident*> names;
  Expr* type = nullptr;
  List<Expr*> values;
  CommentGroup* comment = nullptr;
};

// type name[params] type_ or, with assign set, the alias name = type_.
struct TypeSpec : Spec {
  QUARN_GOFMT_NODE(TypeSpec, Spec)
  CommentGroup* doc = nullptr;
  Ident* name = nullptr;
  FieldList* type_params = nullptr;
  Pos assign = kNoPos;  // "=" of an alias
  Expr* type = nullptr;
  CommentGroup* comment = nullptr;
};

struct BadDecl : Decl {
  QUARN_GOFMT_NODE(BadDecl, Decl)
  Pos from = kNoPos;
  Pos to = kNoPos;
};

// import, const, type or var, with or without parentheses (lparen kNoPos
// when there are none, and then exactly one entry).
struct GenDecl : Decl {
  QUARN_GOFMT_NODE(GenDecl, Decl)
  CommentGroup* doc = nullptr;
  Pos tok_pos = kNoPos;
  Token tok = Token::Import;  // Import, Const, Type or Var
  Pos lparen = kNoPos;
  List<Spec*> specs;
  Pos rparen = kNoPos;
};

struct FuncDecl : Decl {
  QUARN_GOFMT_NODE(FuncDecl, Decl)
  CommentGroup* doc = nullptr;
  FieldList* recv = nullptr;  // methods only
  Ident* name = nullptr;
  FuncType* type = nullptr;   // func_pos is the "func" keyword
  BlockStmt* body = nullptr;  // nullptr for a declaration without body
};

// A source file.
struct File : Node {
  QUARN_GOFMT_NODE(File, Node)
  CommentGroup* doc = nullptr;  // the package clause's doc comment
  Pos package = kNoPos;         // the "package" keyword
  Ident* name = nullptr;
  List<Decl*> decls;
  List<ImportSpec*> imports;     // every ImportSpec of the file, in order
  List<CommentGroup*> comments;  // every comment group, in source order
};

#undef QUARN_GOFMT_NODE

// ---------------------------------------------------------------------------
// Extents.

// Position of a node's first byte, and the offset just after its last one.
Pos NodePos(const Node* n);
Pos NodeEnd(const Node* n);

}  // namespace quarn::gofmt
