// Operator precedences and keyword lookup.
#include "gofmt/token.h"

namespace quarn::gofmt {

int Precedence(Token t) {
  switch (t) {
    case Token::LOr:
      return 1;
    case Token::LAnd:
      return 2;
    case Token::Eql:
    case Token::Neq:
    case Token::Lss:
    case Token::Leq:
    case Token::Gtr:
    case Token::Geq:
      return 3;
    case Token::Add:
    case Token::Sub:
    case Token::Or:
    case Token::Xor:
      return 4;
    case Token::Mul:
    case Token::Quo:
    case Token::Rem:
    case Token::Shl:
    case Token::Shr:
    case Token::And:
    case Token::AndNot:
      return 5;
    default:
      return kLowestPrec;
  }
}

Token LookupKeyword(std::string_view s) {
  if (s.size() < 2 || s.size() > 11 || s[0] < 'b' || s[0] > 'v') return Token::Ident;
  // Keywords are few; switch on the first letter, then compare.
  auto is = [&](std::string_view k) { return s == k; };
  switch (s[0]) {
    case 'b':
      if (is("break")) return Token::Break;
      break;
    case 'c':
      if (is("case")) return Token::Case;
      if (is("chan")) return Token::Chan;
      if (is("const")) return Token::Const;
      if (is("continue")) return Token::Continue;
      break;
    case 'd':
      if (is("default")) return Token::Default;
      if (is("defer")) return Token::Defer;
      break;
    case 'e':
      if (is("else")) return Token::Else;
      break;
    case 'f':
      if (is("for")) return Token::For;
      if (is("func")) return Token::Func;
      if (is("fallthrough")) return Token::Fallthrough;
      break;
    case 'g':
      if (is("go")) return Token::Go;
      if (is("goto")) return Token::Goto;
      break;
    case 'i':
      if (is("if")) return Token::If;
      if (is("import")) return Token::Import;
      if (is("interface")) return Token::Interface;
      break;
    case 'm':
      if (is("map")) return Token::Map;
      break;
    case 'p':
      if (is("package")) return Token::Package;
      break;
    case 'r':
      if (is("range")) return Token::Range;
      if (is("return")) return Token::Return;
      break;
    case 's':
      if (is("select")) return Token::Select;
      if (is("struct")) return Token::Struct;
      if (is("switch")) return Token::Switch;
      break;
    case 't':
      if (is("type")) return Token::Type;
      break;
    case 'v':
      if (is("var")) return Token::Var;
      break;
  }
  return Token::Ident;
}

}  // namespace quarn::gofmt
