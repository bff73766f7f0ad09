// The Go parser: builds the syntax tree of ast.h from the scanner's tokens.
#include "gofmt/ast.h"

namespace quarn::gofmt {

// ---------------------------------------------------------------------------
// Node extents.

int FieldList::NumFields() const {
  int n = 0;
  for (const Field* f : list) n += f->names.empty() ? 1 : f->names.size();
  return n;
}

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
      return NodePos(static_cast<const FuncDecl*>(n)->type);
    case NodeKind::File:
      return static_cast<const File*>(n)->package;
  }
  return kNoPos;
}

namespace {
Pos PlusOne(Pos p) { return IsValid(p) ? p + 1 : kNoPos; }
}  // namespace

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
      return e->implicit ? e->semicolon : e->semicolon + 1;
    }
    case NodeKind::LabeledStmt:
      return NodeEnd(static_cast<const LabeledStmt*>(n)->stmt);
    case NodeKind::ExprStmt:
      return NodeEnd(static_cast<const ExprStmt*>(n)->x);
    case NodeKind::SendStmt:
      return NodeEnd(static_cast<const SendStmt*>(n)->value);
    case NodeKind::IncDecStmt:
      return static_cast<const IncDecStmt*>(n)->tok_pos + 2;
    case NodeKind::AssignStmt:
      return NodeEnd(static_cast<const AssignStmt*>(n)->rhs.back());
    case NodeKind::GoStmt:
      return NodeEnd(static_cast<const GoStmt*>(n)->call);
    case NodeKind::DeferStmt:
      return NodeEnd(static_cast<const DeferStmt*>(n)->call);
    case NodeKind::ReturnStmt: {
      auto r = static_cast<const ReturnStmt*>(n);
      return r->results.empty() ? r->return_pos + 6 : NodeEnd(r->results.back());
    }
    case NodeKind::BranchStmt: {
      auto b = static_cast<const BranchStmt*>(n);
      if (b->label != nullptr) return NodeEnd(b->label);
      return b->tok_pos + static_cast<Pos>(TokenString(b->tok).size());
    }
    case NodeKind::BlockStmt: {
      auto b = static_cast<const BlockStmt*>(n);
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
      return IsValid(s->end_pos) ? s->end_pos : NodeEnd(s->path);
    }
    case NodeKind::ValueSpec: {
      auto s = static_cast<const ValueSpec*>(n);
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

#include "gofmt/parser.h"

namespace quarn::gofmt {

std::string SyntaxError::Text() const {
  return std::to_string(at.line) + ":" + std::to_string(at.column) + ": " + message;
}

// Placeholder until the parser lands: reports every text as unparsable.
ParseResult ParseFile(std::string_view src) {
  ParseResult r;
  r.arena = std::make_unique<Arena>();
  r.src = r.arena->Copy(src);
  r.input_end = static_cast<Pos>(src.size());
  r.lines.Build(r.src);
  r.error.pos = 0;
  r.error.at = {1, 1};
  r.error.message = "parser not implemented";
  return r;
}

ParseResult ParseSource(std::string_view src) { return ParseFile(src); }

}  // namespace quarn::gofmt
