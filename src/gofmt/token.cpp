// Operator precedences.
#include "gofmt/token.h"

namespace quarn::gofmt {

// Ranks binary operators so that a higher number binds tighter: in a + b * c, Mul gives 5 and Add
// 4. Tokens that are not binary operators, such as Not, reach the default.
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

}  // namespace quarn::gofmt
