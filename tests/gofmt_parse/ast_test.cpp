// The trees the parser builds: the readings of ambiguous generic syntax,
// comment grouping and attachment, positions and extents, fragments and the
// package-clause reader.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gofmt/parser.h"

namespace quarn::gofmt {
namespace {

// A compact rendering of expressions and types, enough to tell readings apart.
std::string Dump(const Node* n);

// Keeps a missing list ("nil") apart from an empty one ("()"), which is how a function without
// results differs from one with empty parentheses. Calls Dump for the field types, and Dump calls
// back here for structs, interfaces and functions.
std::string DumpFields(const FieldList* fl) {
  if (fl == nullptr) return "nil";
  std::string s = "(";
  for (int i = 0; i < fl->list.size(); ++i) {
    const Field* f = fl->list[i];
    if (i > 0) s += "; ";
    // Names sharing one type are joined by commas and the last is followed by a blank: `a, b int`
    // gives "a,b int". An embedded field has no names, so only its type is written.
    for (int j = 0; j < f->names.size(); ++j)
      s += std::string(f->names[j]->name) + (j + 1 < f->names.size() ? "," : " ");
    s += Dump(f->type);
  }
  return s + ")";
}

// Elements are separated by one blank and an empty list gives "", so callers supply the
// surrounding brackets and any blank before the first element.
std::string DumpList(const List<Expr*>& l) {
  std::string s;
  for (int i = 0; i < l.size(); ++i) s += (i > 0 ? " " : "") + Dump(l[i]);
  return s;
}

// The kind tag alone selects the static_cast, so it must match the node's real type. A null child
// is written as "nil" instead of being skipped, which makes left-out parts visible: a slice type
// is "(array nil int)" and a literal with an elided type is "(lit nil {1})".
std::string Dump(const Node* n) {
  if (n == nullptr) return "nil";
  switch (n->kind) {
    case NodeKind::Ident:
      return std::string(static_cast<const Ident*>(n)->name);
    case NodeKind::BasicLit:
      return std::string(static_cast<const BasicLit*>(n)->value);
    case NodeKind::Ellipsis:
      return "(... " + Dump(static_cast<const Ellipsis*>(n)->elt) + ")";
    case NodeKind::ParenExpr:
      return "(paren " + Dump(static_cast<const ParenExpr*>(n)->x) + ")";
    // Selectors get no brackets of their own; `*p.x` still reads clearly as "(* p.x)", the star
    // applied to the whole selector.
    case NodeKind::SelectorExpr: {
      auto s = static_cast<const SelectorExpr*>(n);
      return Dump(s->x) + "." + Dump(s->sel);
    }
    case NodeKind::IndexExpr: {
      auto e = static_cast<const IndexExpr*>(n);
      return "(index " + Dump(e->x) + " " + Dump(e->index) + ")";
    }
    // Several indices have a node kind of their own, and the different word shows which one the
    // parser built: `H[int]` is "(index H int)", `K[A, B]` is "(instance K A B)".
    case NodeKind::IndexListExpr: {
      auto e = static_cast<const IndexListExpr*>(n);
      return "(instance " + Dump(e->x) + " " + DumpList(e->indices) + ")";
    }
    case NodeKind::TypeAssertExpr: {
      auto t = static_cast<const TypeAssertExpr*>(n);
      return "(assert " + Dump(t->x) + " " + Dump(t->type) + ")";
    }
    case NodeKind::CallExpr: {
      auto c = static_cast<const CallExpr*>(n);
      // The blank before the arguments appears only when there are some, so `m()` would give
      // "(call m)". A valid ellipsis position is what marks a spread call: `f(a, b...)` gives
      // "(call f a b ...)".
      return "(call " + Dump(c->fun) + (c->args.empty() ? "" : " ") + DumpList(c->args) +
             (IsValid(c->ellipsis) ? " ..." : "") + ")";
    }
    case NodeKind::StarExpr:
      return "(* " + Dump(static_cast<const StarExpr*>(n)->x) + ")";
    case NodeKind::UnaryExpr: {
      auto u = static_cast<const UnaryExpr*>(n);
      return "(" + std::string(TokenString(u->op)) + " " + Dump(u->x) + ")";
    }
    case NodeKind::BinaryExpr: {
      auto b = static_cast<const BinaryExpr*>(n);
      // Brackets around each operation expose precedence and associativity: `a + b*c - d` must
      // come out as "((a + (b * c)) - d)".
      return "(" + Dump(b->x) + " " + std::string(TokenString(b->op)) + " " + Dump(b->y) + ")";
    }
    case NodeKind::CompositeLit: {
      auto c = static_cast<const CompositeLit*>(n);
      return "(lit " + Dump(c->type) + " {" + DumpList(c->elts) + "})";
    }
    case NodeKind::KeyValueExpr: {
      auto kv = static_cast<const KeyValueExpr*>(n);
      return Dump(kv->key) + ":" + Dump(kv->value);
    }
    case NodeKind::ArrayType: {
      auto a = static_cast<const ArrayType*>(n);
      return "(array " + Dump(a->len) + " " + Dump(a->elt) + ")";
    }
    case NodeKind::StructType:
      return "(struct " + DumpFields(static_cast<const StructType*>(n)->fields) + ")";
    case NodeKind::InterfaceType:
      return "(interface " + DumpFields(static_cast<const InterfaceType*>(n)->methods) + ")";
    case NodeKind::FuncType: {
      auto f = static_cast<const FuncType*>(n);
      // Type parameters are left out when absent, but missing results are written as "nil", so
      // `func()` gives "(func () nil)".
      return "(func " + (f->type_params ? DumpFields(f->type_params) + " " : "") + DumpFields(f->params) + " " +
             DumpFields(f->results) + ")";
    }
    case NodeKind::MapType: {
      auto m = static_cast<const MapType*>(n);
      return "(map " + Dump(m->key) + " " + Dump(m->value) + ")";
    }
    case NodeKind::ChanType: {
      auto c = static_cast<const ChanType*>(n);
      // A direction that is neither both nor send is written as receive.
      const char* dir = c->dir == kChanBoth ? "chan" : c->dir == kChanSend ? "chan<-" : "<-chan";
      return "(" + std::string(dir) + " " + Dump(c->value) + ")";
    }
    // A kind without a case above becomes "?", which no expected text in these tests contains, so
    // it shows up as a mismatch. A new kind used in a table needs its own case.
    default:
      return "?";
  }
}

// Uses EXPECT because gtest's ASSERT macros return without a value and so need a void function. A
// failed parse is therefore recorded but does not stop the caller, which has to check the returned
// pointer before using it.
File* MustParse(ParseResult& r) {
  EXPECT_TRUE(r.ok) << r.error.Text();
  return r.file;
}

// Type parameters and type are compared separately, so a failure tells whether `T[...]` was taken
// for a parameter list or for an array length.
TEST(Ast, ReadsTypeDeclarationsAsGofmtDoes) {
  struct Case {
    std::string decl;
    std::string type_params;  // "" when there are none
    std::string type;
  };
  const Case cases[] = {
      {"type T[P any] struct{}", "(P any)", "(struct ())"},
      {"type T[N]int", "", "(array N int)"},
      {"type T[N * 2]int", "", "(array (N * 2) int)"},
      // An expression-like constraint makes an array length, unless a comma
      // or a certain type element follows.
      {"type T[P *C] int", "", "(array (P * C) int)"},
      {"type T[P (C)] int", "", "(array (call P C) int)"},
      {"type T[P *C,] int", "(P (* C))", "int"},
      {"type T[P *C | ~int] int", "(P ((* C) | (~ int)))", "int"},
      {"type T[P (C), Q any] int", "(P (paren C); Q any)", "int"},
      {"type T[P ~int | string, Q any] int", "(P ((~ int) | string); Q any)", "int"},
      {"type T[P, Q any, R interface{ m() }] int", "(P,Q any; R (interface (m (func () nil))))", "int"},
      {"type T[P []E] int", "(P (array nil E))", "int"},
      {"type A = B[int, string]", "", "(instance B int string)"},
      {"type T struct { a, b int; E; *F; p.G; H[int]; K[A, B]; L [2]int }", "",
       "(struct (a,b int; E; (* F); p.G; (index H int); (instance K A B); L (array 2 int)))"},
      {"type I interface { m(int) string; E; ~int | ~string; J[int] }", "",
       "(interface (m (func (int) (string)); E; ((~ int) | (~ string)); (index J int)))"},
      {"type S struct { pkg.T[int]; *U[A, B] }", "", "(struct ((index pkg.T int); (* (instance U A B))))"},
      {"type C <-chan chan<- int", "", "(<-chan (chan<- int))"},
      {"type F func(a, b int, c ...string) (x int, err error)", "",
       "(func (a,b int; c (... string)) (x int; err error))"},
  };
  for (const Case& c : cases) {
    ParseResult r = ParseFile("package p\n" + c.decl + "\n");
    File* f = MustParse(r);
    // The failure is already recorded by MustParse; skipping the row lets the others still run.
    if (f == nullptr) continue;
    const TypeSpec* ts = As<TypeSpec>(As<GenDecl>(f->decls[0])->specs[0]);
    ASSERT_NE(ts, nullptr) << c.decl;
    // A null list is turned into "" here because DumpFields would write "nil" for it.
    EXPECT_EQ(ts->type_params ? DumpFields(ts->type_params) : "", c.type_params) << c.decl;
    EXPECT_EQ(Dump(ts->type), c.type) << c.decl;
  }
}

// Each expression is parsed as the initial value of a variable, then read back from the first
// value of the first spec. Close pairs matter most: `<-chan int(nil)` is a receive from a
// conversion, while `(<-chan int)(nil)` is a call on a parenthesized channel type.
TEST(Ast, ReadsExpressions) {
  const std::pair<std::string, std::string> cases[] = {
      {"f[int](x)", "(call (index f int) x)"},
      {"m[a, b]", "(instance m a b)"},
      {"a + b*c - d", "((a + (b * c)) - d)"},
      {"a || b && c == d", "(a || (b && (c == d)))"},
      {"<-chan int(nil)", "(<- (call (chan int) nil))"},
      {"(<-chan int)(nil)", "(call (paren (<-chan int)) nil)"},
      {"<-c", "(<- c)"},
      {"*p.x", "(* p.x)"},
      {"[]int{1, 2: 3}", "(lit (array nil int) {1 2:3})"},
      {"[...]T{{1}, {}}", "(lit (array (... nil) T) {(lit nil {1}) (lit nil {})})"},
      {"map[string]int{\"a\": 1}", "(lit (map string int) {\"a\":1})"},
      {"f(a, b...)", "(call f a b ...)"},
      {"x.(T)", "(assert x T)"},
  };
  for (const auto& [expr, want] : cases) {
    ParseResult r = ParseFile("package p\nvar _ = " + expr + "\n");
    File* f = MustParse(r);
    if (f == nullptr) continue;
    const ValueSpec* vs = As<ValueSpec>(As<GenDecl>(f->decls[0])->specs[0]);
    EXPECT_EQ(Dump(vs->values[0]), want) << expr;
  }
}

// Only the statements directly in the body of f are listed, in source order. The first `for` does
// not appear by itself because its label L wraps it, and nested ones such as `continue L` are
// parsed but not compared.
TEST(Ast, ReadsStatementsOfEveryKind) {
  const char* src =
      "package p\n"
      "func f() {\n"
      "L:\n"
      "\tfor i := 0; i < 10; i++ {\n"
      "\t\tcontinue L\n"
      "\t}\n"
      "\tfor k, v := range m {\n\t\t_, _ = k, v\n\t}\n"
      "\tfor range c {\n\t}\n"
      "\tswitch x := y.(type) {\n\tcase int, string:\n\tdefault:\n\t}\n"
      "\tswitch {\n\tcase a > b:\n\t\tfallthrough\n\tcase true:\n\t}\n"
      "\tselect {\n\tcase v, ok := <-c:\n\tcase c <- 1:\n\tcase <-c:\n\tdefault:\n\t}\n"
      "\tif x := f(); x > 0 {\n\t} else if y {\n\t} else {\n\t}\n"
      "\tgo g()\n\tdefer h()\n\tx <- 1\n\tx++\n\tx += 2\n\tvar z int\n\t{\n\t}\n\t;\n"
      "\tgoto L\n\treturn\n"
      "}\n";
  ParseResult r = ParseFile(src);
  File* f = MustParse(r);
  ASSERT_NE(f, nullptr);
  const FuncDecl* fd = As<FuncDecl>(f->decls[0]);
  std::vector<NodeKind> kinds;
  for (const Stmt* s : fd->body->list) kinds.push_back(s->kind);
  const std::vector<NodeKind> want = {
      NodeKind::LabeledStmt, NodeKind::RangeStmt,  NodeKind::RangeStmt, NodeKind::TypeSwitchStmt, NodeKind::SwitchStmt,
      NodeKind::SelectStmt,  NodeKind::IfStmt,     NodeKind::GoStmt,    NodeKind::DeferStmt,      NodeKind::SendStmt,
      NodeKind::IncDecStmt,  NodeKind::AssignStmt, NodeKind::DeclStmt,  NodeKind::BlockStmt,      NodeKind::EmptyStmt,
      NodeKind::BranchStmt,  NodeKind::ReturnStmt};
  EXPECT_EQ(kinds, want);
  // Entry 2 is `for range c`, which has neither key nor assignment token; the position of the
  // range keyword must be set even so.
  auto* range = As<RangeStmt>(fd->body->list[2]);
  EXPECT_EQ(range->key, nullptr);
  EXPECT_EQ(range->tok, Token::Illegal);
  EXPECT_TRUE(IsValid(range->range_pos));
  // Entry 14 is the `;` on a line of its own after the block. It is written in the source, so it
  // must not be marked implicit.
  auto* empty = As<EmptyStmt>(fd->body->list[14]);
  EXPECT_FALSE(empty->implicit);
}

TEST(Ast, GroupsAndAttachesComments) {
  const char* src =
      "// Package doc.\n"
      "package p // clause line\n"
      "\n"
      "// first group\n"
      "\n"
      "/* doc of T */\n"
      "// still doc of T\n"
      "type T struct {\n"
      "\t// doc of a\n"
      "\ta int // line of a\n"
      "\tb int\n"
      "}\n"
      "\n"
      "const (\n"
      "\t// doc of c\n"
      "\tc = 1 /* line of c */\n"
      ")\n"
      "\n"
      "func f() {} // line after f\n";
  ParseResult r = ParseFile(src);
  File* f = MustParse(r);
  ASSERT_NE(f, nullptr);
  std::vector<std::string> groups;
  // Joining a group's comments with "|" makes the grouping itself visible: the two comments above
  // T form one entry, while a blank line keeps "// first group" apart from them.
  for (const CommentGroup* g : f->comments) {
    std::string s;
    for (const Comment* c : g->list) s += (s.empty() ? "" : "|") + std::string(c->text);
    groups.push_back(s);
  }
  const std::vector<std::string> want = {
      "// Package doc.", "// clause line", "// first group", "/* doc of T */|// still doc of T",
      "// doc of a",     "// line of a",   "// doc of c",    "/* line of c */",
      "// line after f"};
  EXPECT_EQ(groups, want);
  // These checks compare pointers: doc and comment must be the very groups held in f->comments,
  // not equal copies. The indices follow the order of `want` above.
  EXPECT_EQ(f->doc, f->comments[0]);
  const GenDecl* td = As<GenDecl>(f->decls[0]);
  EXPECT_EQ(td->doc, f->comments[3]);
  const StructType* st = As<StructType>(As<TypeSpec>(td->specs[0])->type);
  EXPECT_EQ(st->fields->list[0]->doc, f->comments[4]);
  EXPECT_EQ(st->fields->list[0]->comment, f->comments[5]);
  // The comment ending the line of a stands directly above b, yet it belongs to a and must not
  // become the doc of b.
  EXPECT_EQ(st->fields->list[1]->doc, nullptr);
  const ValueSpec* vs = As<ValueSpec>(As<GenDecl>(f->decls[1])->specs[0]);
  EXPECT_EQ(vs->doc, f->comments[6]);
  EXPECT_EQ(vs->comment, f->comments[7]);
}

// Positions serve as byte offsets into r.src, with the end exclusive, so cutting from NodePos to
// NodeEnd must give the node's exact text, brackets included for the receiver and result lists.
TEST(Ast, RecordsPositionsAndExtents) {
  const char* src = "package p\n\nfunc (r *T) M(a int) (b string) {\n\treturn \"x\"\n}\n";
  ParseResult r = ParseFile(src);
  File* f = MustParse(r);
  ASSERT_NE(f, nullptr);
  const FuncDecl* fd = As<FuncDecl>(f->decls[0]);
  std::string_view text = r.src;
  EXPECT_EQ(text.substr(NodePos(fd), NodeEnd(fd) - NodePos(fd)),
            "func (r *T) M(a int) (b string) {\n\treturn \"x\"\n}");
  EXPECT_EQ(text.substr(NodePos(fd->recv), NodeEnd(fd->recv) - NodePos(fd->recv)), "(r *T)");
  EXPECT_EQ(text.substr(NodePos(fd->type->results), NodeEnd(fd->type->results) - NodePos(fd->type->results)),
            "(b string)");
  EXPECT_EQ(r.lines.At(fd->body->rbrace).line, 5);
  // Columns count from 1 and the leading tab counts as one, so `return` is at column 2.
  EXPECT_EQ(r.lines.At(fd->body->list[0]->kind == NodeKind::ReturnStmt ? NodePos(fd->body->list[0]) : 0).column, 2);
  // The end of the text after a final line break stays on the last line.
  EXPECT_EQ(r.lines.LineCount(), 5);
  EXPECT_EQ(r.lines.At(static_cast<Pos>(text.size())).line, 5);
}

// ParseSource decides whether the text is a file, declarations or statements. Empty input counts
// as declarations, with none found.
TEST(Ast, ParsesFragmentsAsGofmtDoes) {
  struct Case {
    std::string src;
    SourceForm form;
    int count;  // declarations or statements of the fragment
  };
  const Case cases[] = {
      {"package p\n", SourceForm::kFile, 0},
      {"// c\npackage p; var x int\n", SourceForm::kFile, 1},
      {"func f() {}\ntype T int\n", SourceForm::kDecls, 2},
      {"\n\tx := 1\n\tf(x)\n", SourceForm::kStmts, 2},
      // The body is the wrapper's even when the text closes it early.
      {"x := 1\n}\nfunc g() {", SourceForm::kStmts, 1},
      {"import \"fmt\"\n", SourceForm::kDecls, 1},
      {"", SourceForm::kDecls, 0},
  };
  for (const Case& c : cases) {
    ParseResult r = ParseSource(c.src);
    ASSERT_TRUE(r.ok) << c.src << ": " << r.error.Text();
    EXPECT_EQ(r.form, c.form) << c.src;
    // r.src may hold more than the input, so the recorded range must cut the input back out byte
    // for byte, leading line breaks included.
    EXPECT_EQ(r.src.substr(r.input_begin, r.input_end - r.input_begin), c.src);
    // Statements are counted in r.body, not among the file's declarations. In "x := 1\n}\nfunc g()
    // {" the brace closes the body, so its count is 1.
    if (c.form == SourceForm::kStmts) {
      ASSERT_NE(r.body, nullptr);
      EXPECT_EQ(r.body->list.size(), c.count) << c.src;
    } else {
      EXPECT_EQ(r.file->decls.size(), c.count) << c.src;
    }
  }
}

}  // namespace
}  // namespace quarn::gofmt
