// Parser: turns the tokens of one template text into trees.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "base/quote.h"
#include "tmpl/lex.h"
#include "tmpl/tree.h"

namespace quarn::tmpl {

// ---------------------------------------------------------------- constants

namespace {

// Returns -1 for anything that is not a hexadecimal digit. ParseMagnitude uses it for all bases
// and compares the result with the base itself.
int HexVal(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Checks the Go rule for digit separators: an underscore only between
// digits, or between a base prefix and a digit.
bool UnderscoresOK(std::string_view s) {
  // The kind of character seen last: '^' at the start, '0' for a digit or base prefix, '_' for an
  // underscore, '!' for anything else. In "0x_1" the prefix counts as a digit and the underscore
  // is fine; in "1__2" the second underscore follows '_' and fails.
  char saw = '^';
  size_t i = 0;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) s.remove_prefix(1);
  bool hex = false;
  if (s.size() >= 2 && s[0] == '0') {
    char b = static_cast<char>(s[1] | 0x20);
    if (b == 'b' || b == 'o' || b == 'x') {
      i = 2;
      saw = '0';
      hex = b == 'x';
    }
  }
  for (; i < s.size(); ++i) {
    char c = s[i];
    char l = static_cast<char>(c | 0x20);
    // The letters a to f count as digits after "0x" only. In "1e_5" the 'e' sets '!', so the
    // underscore behind it is refused.
    if ((c >= '0' && c <= '9') || (hex && l >= 'a' && l <= 'f')) {
      saw = '0';
      continue;
    }
    if (c == '_') {
      if (saw != '0') return false;
      saw = '_';
      continue;
    }
    if (saw == '_') return false;
    saw = '!';
  }
  // A trailing underscore, as in "1_", has no digit after it.
  return saw != '_';
}

// strtod does not know digit separators, so ParseFloatLit removes them once their placement has
// been checked.
std::string WithoutUnderscores(std::string_view s) {
  std::string r;
  r.reserve(s.size());
  for (char c : s)
    if (c != '_') r.push_back(c);
  return r;
}

// Integer literal with an optional sign and Go's base prefixes ("0" alone
// as a prefix means octal). Sets *neg; returns false if not an integer or
// if it does not fit 64 bits (*overflow).
bool ParseMagnitude(std::string_view s, bool allowSign, bool* neg, uint64_t* mag) {
  *neg = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    // ParseNumber passes false when it looks for an unsigned value, so a signed literal such as
    // "+5" is not taken as one there.
    if (!allowSign) return false;
    *neg = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return false;
  if (s.find('_') != std::string_view::npos && !UnderscoresOK(s)) return false;
  unsigned base = 10;
  // Needs two characters, so a plain "0" stays decimal. "017" is read in base 8 as 1 * 8 + 7 = 15,
  // and "09" fails because 9 is not an octal digit.
  if (s.size() >= 2 && s[0] == '0') {
    char b = static_cast<char>(s[1] | 0x20);
    if (b == 'x') {
      base = 16;
      s.remove_prefix(2);
    } else if (b == 'o') {
      base = 8;
      s.remove_prefix(2);
    } else if (b == 'b') {
      base = 2;
      s.remove_prefix(2);
    } else {
      base = 8;  // a leading 0 is both the prefix and a digit
    }
  }
  uint64_t v = 0;
  bool any = false;
  for (char c : s) {
    if (c == '_') continue;
    int d = HexVal(c);
    if (d < 0 || static_cast<unsigned>(d) >= base) return false;
    // Tests for overflow before multiplying, since unsigned arithmetic would wrap silently. In
    // base 10 with v = 1844674407370955161, a next digit of 5 still fits and gives the largest
    // 64-bit value, while 6 lowers the limit to 1844674407370955160 and fails.
    if (v > (UINT64_MAX - static_cast<uint64_t>(d)) / base) return false;
    v = v * base + static_cast<uint64_t>(d);
    any = true;
  }
  // Catches a prefix without digits, such as "0x". The result is written after this check, so *mag
  // is untouched on failure.
  if (!any) return false;
  *mag = v;
  return true;
}

// Floating literal in Go syntax (decimal or hexadecimal with a "p"
// exponent). False on bad syntax or overflow to infinity.
bool ParseFloatLit(std::string_view s, double* out) {
  if (s.empty()) return false;
  if (s.find('_') != std::string_view::npos && !UnderscoresOK(s)) return false;
  std::string t = WithoutUnderscores(s);
  // Syntax check, so that strtod's extras (inf, nan) are never accepted.
  size_t i = 0;
  if (t[i] == '+' || t[i] == '-') ++i;
  bool hex = t.size() >= i + 2 && t[i] == '0' && (t[i + 1] | 0x20) == 'x';
  if (hex) i += 2;
  // Counts digits on both sides of the point, so ".5" and "5." are valid and "." alone is not.
  size_t mant = 0;
  auto isDigit = [&](char c) { return hex ? HexVal(c) >= 0 : (c >= '0' && c <= '9'); };
  while (i < t.size() && isDigit(t[i])) ++i, ++mant;
  if (i < t.size() && t[i] == '.') {
    ++i;
    while (i < t.size() && isDigit(t[i])) ++i, ++mant;
  }
  if (mant == 0) return false;
  // A hexadecimal literal must have its 'p' exponent: "0x1p4" is 16, while "0x1.8" is refused.
  // Hexadecimal integers are therefore left to ParseMagnitude.
  if (i < t.size() && (t[i] | 0x20) == (hex ? 'p' : 'e')) {
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    size_t ed = 0;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i, ++ed;
    if (ed == 0) return false;
  } else if (hex) {
    return false;
  }
  // With the whole text matched, strtod cannot stop early, which is why its end pointer is not
  // asked for.
  if (i != t.size()) return false;
  errno = 0;
  double v = std::strtod(t.c_str(), nullptr);
  // A literal such as "1e400" is too large for a double and is an error rather than infinity.
  if (std::isinf(v)) return false;
  *out = v;
  return true;
}

// Guards the casts to integers, which are undefined for values out of range. The upper bound is
// 2^63 and excluded, because 2^63 - 1 has no exact double; the lower bound -2^63 is exact and
// included. Fractions fail the trunc test.
bool FitsInt64(double f) { return f >= -9223372036854775808.0 && f < 9223372036854775808.0 && std::trunc(f) == f; }
bool FitsUint64(double f) { return f >= 0 && f < 18446744073709551616.0 && std::trunc(f) == f; }

// A complex constant without an imaginary part can also serve as a real one. "3+0i" ends up with
// its complex, float, signed and unsigned values set; "2i" stays complex only.
void SimplifyComplex(NumberNode* n) {
  if (n->c.imag() == 0) {
    n->isFloat = true;
    n->f = n->c.real();
    if (FitsInt64(n->f)) {
      n->isInt = true;
      n->i = static_cast<int64_t>(n->f);
    }
    if (FitsUint64(n->f)) {
      n->isUint = true;
      n->u = static_cast<uint64_t>(n->f);
    }
  }
}

}  // namespace

// Fills in each form the constant can take and returns an error message, or an empty string on
// success. The plain number path reads the flags it sets to decide what is still to be done, so
// the node must come in with them clear.
std::string ParseNumber(NumberNode* n, bool isChar, bool isComplex) {
  std::string_view text = n->text;
  if (isChar) {
    std::string_view body = text.substr(1);
    char32_t r = 0;
    bool multibyte;
    if (text.size() < 3 || !base::UnquoteChar(body, '\'', r, multibyte)) return "invalid syntax";
    // After one character has been decoded, the closing quote must be all that is left. For 'ab'
    // the rest is b', hence malformed.
    if (body != "'") return "malformed character constant: " + std::string(text);
    n->isInt = true;
    n->i = r;
    n->isUint = true;
    n->u = r;
    n->isFloat = true;
    n->f = r;
    return "";
  }
  if (isComplex) {
    // "re±imi": split at the sign that starts the imaginary part.
    size_t k = text.size() - 1;
    size_t split = std::string_view::npos;
    // Starting at 1 leaves a leading sign with the real part, and signs after an exponent letter
    // are passed over. "1e+2-3i" skips the '+' at 2 and splits at the '-' at 4, giving "1e+2" and
    // "-3".
    for (size_t j = 1; j < k; ++j) {
      if ((text[j] == '+' || text[j] == '-') && (text[j - 1] | 0x20) != 'e' && (text[j - 1] | 0x20) != 'p') {
        split = j;
      }
    }
    double re, im;
    if (split == std::string_view::npos || !ParseFloatLit(text.substr(0, split), &re) ||
        !ParseFloatLit(text.substr(split, k - split), &im)) {
      return "illegal number syntax: " + base::Quote(text);
    }
    n->isComplex = true;
    n->c = {re, im};
    SimplifyComplex(n);
    return "";
  }
  // A purely imaginary constant. If it does not parse, control falls through; neither parser below
  // accepts a trailing 'i', so the text ends up as illegal number syntax.
  if (!text.empty() && text.back() == 'i') {
    double im;
    if (ParseFloatLit(text.substr(0, text.size() - 1), &im)) {
      n->isComplex = true;
      n->c = {0, im};
      SimplifyComplex(n);
      return "";
    }
  }
  bool neg;
  uint64_t mag;
  if (ParseMagnitude(text, false, &neg, &mag)) {
    n->isUint = true;
    n->u = mag;
  }
  // The second reading allows a sign and so finds the signed value. "5" passes both readings, "-5"
  // this one alone, and 18446744073709551615 is too large for the signed range and stays unsigned.
  if (ParseMagnitude(text, true, &neg, &mag)) {
    // The negative range reaches one further than the positive one, so a magnitude of 2^63 is
    // accepted with a minus sign only.
    if (neg ? mag <= 9223372036854775808ull : mag <= 9223372036854775807ull) {
      n->isInt = true;
      // Negates in unsigned arithmetic, where 0 - 2^63 is well defined; negating the signed value
      // would overflow for the smallest integer.
      n->i = neg ? static_cast<int64_t>(0 - mag) : static_cast<int64_t>(mag);
      // "-0" and "+0" were refused by the unsigned reading because of their sign, but zero is a
      // valid unsigned value.
      if (n->i == 0) {
        n->isUint = true;
        n->u = 0;
      }
    }
  }
  if (n->isInt) {
    n->isFloat = true;
    n->f = static_cast<double>(n->i);
  } else if (n->isUint) {
    n->isFloat = true;
    n->f = static_cast<double>(n->u);
  } else {
    double f;
    if (ParseFloatLit(text, &f)) {
      // Without a point or exponent the literal was meant as an integer that does not fit, such as
      // 18446744073709551616. Reporting it avoids a silent loss of digits in a double.
      if (text.find_first_of(".eEpP") == std::string_view::npos) return "integer overflow: " + base::Quote(text);
      n->isFloat = true;
      n->f = f;
      // A whole number in float notation also serves as an integer: "1e3" gets the value 1000 in
      // the integer forms too.
      if (FitsInt64(f)) {
        n->isInt = true;
        n->i = static_cast<int64_t>(f);
      }
      if (FitsUint64(f)) {
        n->isUint = true;
        n->u = static_cast<uint64_t>(f);
      }
    }
  }
  if (!n->isInt && !n->isUint && !n->isFloat) return "illegal number syntax: " + base::Quote(text);
  return "";
}

// ---------------------------------------------------------------- printing

void AppendNodeString(std::string& out, const Node* n) {
  // Rebuilds source text from the tree, appending to one string through the recursion. It is not a
  // copy of the input: "{{ .A  |  f }}" comes back as "{{.A | f}}", and comments and trim markers
  // are gone because the lexer emits nothing for them.
  switch (n->kind) {
    case NodeKind::Text:
      out += static_cast<const TextNode*>(n)->text;
      return;
    case NodeKind::Action:
      out += "{{";
      AppendNodeString(out, static_cast<const ActionNode*>(n)->pipe);
      out += "}}";
      return;
    case NodeKind::If:
    case NodeKind::Range:
    case NodeKind::With: {
      auto b = static_cast<const BranchNode*>(n);
      out += n->kind == NodeKind::If ? "{{if " : n->kind == NodeKind::Range ? "{{range " : "{{with ";
      AppendNodeString(out, b->pipe);
      out += "}}";
      AppendNodeString(out, b->list);
      // An "else if" is stored as a list holding a nested If, so it prints as "{{else}}{{if ...}}"
      // with an "{{end}}" of its own.
      if (b->elseList) {
        out += "{{else}}";
        AppendNodeString(out, b->elseList);
      }
      out += "{{end}}";
      return;
    }
    case NodeKind::Template: {
      auto t = static_cast<const TemplateNode*>(n);
      out += "{{template ";
      // Quoted afresh from the unquoted name, as the node does not keep the spelling used in the
      // source.
      out += base::Quote(t->name);
      if (t->pipe) {
        out += ' ';
        AppendNodeString(out, t->pipe);
      }
      out += "}}";
      return;
    }
    case NodeKind::List:
      for (const Node* c : static_cast<const ListNode*>(n)->nodes) AppendNodeString(out, c);
      return;
    case NodeKind::Pipe: {
      auto p = static_cast<const PipeNode*>(n);
      for (size_t i = 0; i < p->decl.size(); ++i) {
        if (i) out += ", ";
        AppendNodeString(out, p->decl[i]);
      }
      if (!p->decl.empty()) out += p->isAssign ? " = " : " := ";
      for (size_t i = 0; i < p->cmds.size(); ++i) {
        if (i) out += " | ";
        AppendNodeString(out, p->cmds[i]);
      }
      return;
    }
    case NodeKind::Command: {
      auto c = static_cast<const CommandNode*>(n);
      for (size_t i = 0; i < c->args.size(); ++i) {
        if (i) out += ' ';
        // The tree has no node for parentheses; a pipeline used as an argument implies them, and
        // without them its words would merge with the other arguments.
        if (c->args[i]->kind == NodeKind::Pipe) {
          out += '(';
          AppendNodeString(out, c->args[i]);
          out += ')';
        } else {
          AppendNodeString(out, c->args[i]);
        }
      }
      return;
    }
    case NodeKind::Field:
      for (const auto& id : static_cast<const FieldNode*>(n)->idents) {
        out += '.';
        out += id;
      }
      return;
    case NodeKind::Variable: {
      auto v = static_cast<const VariableNode*>(n);
      // The first name already contains the '$', so dots go between the names. A FieldNode keeps
      // bare names and gets a dot before each of them.
      for (size_t i = 0; i < v->idents.size(); ++i) {
        if (i) out += '.';
        out += v->idents[i];
      }
      return;
    }
    case NodeKind::Chain: {
      auto c = static_cast<const ChainNode*>(n);
      if (c->node->kind == NodeKind::Pipe) {
        out += '(';
        AppendNodeString(out, c->node);
        out += ')';
      } else {
        AppendNodeString(out, c->node);
      }
      for (const auto& f : c->fields) {
        out += '.';
        out += f;
      }
      return;
    }
    case NodeKind::Identifier:
      out += static_cast<const IdentifierNode*>(n)->name.name;
      return;
    case NodeKind::Dot:
      out += '.';
      return;
    case NodeKind::Nil:
      out += "nil";
      return;
    case NodeKind::Bool:
      out += static_cast<const BoolNode*>(n)->value ? "true" : "false";
      return;
    case NodeKind::Number:
      out += static_cast<const NumberNode*>(n)->text;
      return;
    case NodeKind::String:
      out += static_cast<const StringNode*>(n)->quoted;
      return;
    // End and Else are markers that ItemList hands to its caller and that do not stay in a tree;
    // they are printed when an error message names a misplaced one.
    case NodeKind::End:
      out += "{{end}}";
      return;
    case NodeKind::Else:
      out += "{{else}}";
      return;
  }
}

std::string NodeString(const Node* n) {
  std::string s;
  AppendNodeString(s, n);
  return s;
}

// Decides in Add whether a definition may be replaced. A missing list or one with nothing but
// white space is empty; an action of any kind makes it non-empty, even if it would print nothing.
bool IsEmptyTree(const ListNode* list) {
  if (!list) return true;
  for (const Node* n : list->nodes) {
    if (n->kind == NodeKind::List) {
      if (!IsEmptyTree(static_cast<const ListNode*>(n))) return false;
      continue;
    }
    if (n->kind != NodeKind::Text) return false;
    for (char c : static_cast<const TextNode*>(n)->text) {
      if (c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '\v' && c != '\f') return false;
    }
  }
  return true;
}

// ---------------------------------------------------------------- parser

namespace {

// Thrown by Errorf and caught in ParseText, so the parsing methods return just on success and need
// no error results.
struct ParseFailure {
  std::string message;
};

// An interpreted literal without escapes or non-ASCII bytes reads as its
// body; Unquote would give the same bytes.
bool IsPlainBody(std::string_view body) {
  for (char c : body)
    if (c == '\\' || static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

// A recursive descent parser over a token list that is complete before parsing starts. Run handles
// the top level, ItemList the bodies, Action and its helpers one action each, and Pipeline,
// Command, Operand and Term the expressions. They share the cursor i_, the visible variables in
// vars_ and the child stack stack_. A Parser handles one text and is then discarded; after a
// failure its state is not restored.
class Parser {
 public:
  Parser(ParseUnit* unit, std::string mainName, const std::function<bool(std::string_view)>& isFunc, TreeSet* set)
      : unit_(unit), mainName_(std::move(mainName)), isFunc_(isFunc), set_(set) {
    // Lexes the whole text at once. A lexical error is reported when the parser reaches the Error
    // token, so a syntax error in front of it is reported first.
    toks_ = Lex(unit_->text, &lexError_);
    // Lex ends its list with EOF_ or Error, so there is at least one token and the subtraction
    // cannot wrap.
    last_ = toks_.size() - 1;
    stack_.reserve(64);
  }

  void Run() {
    auto tree = NewTree(mainName_);
    tree->root = unit_->Make<ListNode>(Peek().pos);
    // "$" is predefined in each template; other names enter through declarations.
    vars_ = {"$"};
    size_t mark = stack_.size();
    while (Peek().kind != Tok::EOF_) {
      if (Peek().kind == Tok::LeftDelim) {
        // Looks past the delimiter for "define", which is handled here and nowhere else. For other
        // actions the cursor goes back to the delimiter and TextOrAction reads it again. A define
        // inside a body therefore reaches Pipeline and fails as an unexpected token.
        size_t save = i_;
        Next();
        if (NextNonSpace().kind == Tok::Define) {
          ParseDefinition();
          continue;
        }
        i_ = save;
      }
      Node* n = TextOrAction();
      // At the top level there is no open construct that an end or else could belong to.
      if (n->kind == NodeKind::End || n->kind == NodeKind::Else) Errorf("unexpected " + NodeString(n));
      stack_.push_back(n);
    }
    tree->root->nodes = Finish<Node>(mark);
    // The main tree is added after the definitions found inside its text, so a clash of names
    // between them shows up here.
    Add(tree);
    // Copied into the arena because the vector is destroyed with the parser, while the unit lives
    // on.
    unit_->identifiers = unit_->arena.CopyOf(std::span<const IdentifierNode* const>(identifiers_));
  }

 private:
  ParseUnit* unit_;
  std::string mainName_;  // the main template's name
  const std::function<bool(std::string_view)>& isFunc_;
  TreeSet* set_;
  TokenList toks_;
  size_t last_ = 0;       // the final token: EOF or Error
  std::string lexError_;  // the message of the final Error token
  // May run past last_; Peek clamps it when reading.
  size_t i_ = 0;
  size_t seen_ = 0;  // furthest token read, for the line of errors
  // Innermost scope last. Control drops names by truncating the vector; template bodies replace it
  // and put it back afterwards.
  std::vector<std::string_view> vars_;
  // Raised by Enter and lowered by its callers when they succeed. An error leaves it raised, which
  // does not matter because the parse is over.
  int depth_ = 0;
  // The children of the lists, pipelines and commands being built, innermost
  // last; each is moved into the arena when its parent is complete.
  std::vector<Node*> stack_;
  std::vector<std::string_view> names_;             // the fields of one operand
  std::vector<const IdentifierNode*> identifiers_;  // every function name used

  std::shared_ptr<Tree> NewTree(std::string name) {
    auto t = std::make_shared<Tree>();
    t->name = std::move(name);
    t->unit = unit_;
    // Each tree holds its own reference to the unit, whose arena and text its nodes point into.
    t->keep = value::Ref::Share(unit_);
    return t;
  }

  // The nodes pushed since `mark`, as a list in the arena.
  template <class T>
  NodeList<T> Finish(size_t mark) {
    // Everything above the mark must be of type T, as the cast is not checked. Nested constructs
    // have already popped their own entries, so what remains are the direct children in source
    // order.
    size_t n = stack_.size() - mark;
    if (n == 0) return {};
    auto** p = static_cast<T**>(unit_->arena.Allocate(n * sizeof(T*), alignof(T*)));
    for (size_t k = 0; k < n; ++k) p[k] = static_cast<T*>(stack_[mark + k]);
    stack_.resize(mark);
    return {p, n};
  }

  template <class T>
  NodeList<T> One(T* node) {
    // Goes straight to the arena, for callers that have their one child at hand and need no mark
    // on the stack.
    auto** p = static_cast<T**>(unit_->arena.Allocate(sizeof(T*), alignof(T*)));
    *p = node;
    return {p, 1};
  }

  std::span<const std::string_view> Names(std::span<const std::string_view> a,
                                          std::span<const std::string_view> b = {}) {
    // Copies the views, not their characters, which stay in the template text. The copy is needed
    // because names_ is reused for the next operand.
    auto* p = static_cast<std::string_view*>(
        unit_->arena.Allocate((a.size() + b.size()) * sizeof(std::string_view), alignof(std::string_view)));
    std::copy(a.begin(), a.end(), p);
    std::copy(b.begin(), b.end(), p + a.size());
    return {p, a.size() + b.size()};
  }
  std::span<const std::string_view> OneName(std::string_view name) { return Names(std::span(&name, 1)); }
  const TypeMemo* Memos(size_t n) {
    auto* p = static_cast<TypeMemo*>(unit_->arena.Allocate(n * sizeof(TypeMemo), alignof(TypeMemo)));
    // The arena hands out raw memory, so each memo has to be constructed before a node points to
    // it.
    for (size_t k = 0; k < n; ++k) new (p + k) TypeMemo();
    return p;
  }
  FieldNode* MakeField(uint32_t pos, std::span<const std::string_view> idents) {
    return unit_->Make<FieldNode>(pos, idents, Memos(idents.size()));
  }
  VariableNode* MakeVariable(uint32_t pos, std::span<const std::string_view> idents) {
    return unit_->Make<VariableNode>(pos, idents, Memos(idents.size()));
  }

  [[noreturn, gnu::noinline]] void Errorf(const std::string& msg) {
    // Uses the furthest token looked at rather than the cursor, which may have been moved back
    // since. The limit covers a cursor that ran past the final token.
    uint32_t pos = toks_[std::min(seen_, last_)].pos;
    std::string_view text = unit_->text;
    size_t line = 1 + static_cast<size_t>(
                          std::count(text.begin(), text.begin() + std::min<size_t>(pos, text.size()), '\n'));
    throw ParseFailure{"template: " + unit_->name + ":" + std::to_string(line) + ": " + msg};
  }

  // Reading past the end yields the final EOF_ or Error token again, so loops need no bounds check
  // of their own. The returned reference stays valid because the token list does not change after
  // construction.
  const Token& Peek() {
    seen_ = std::max(seen_, i_);
    return toks_[std::min(i_, last_)];
  }
  const Token& Next() {
    const Token& t = Peek();
    ++i_;
    return t;
  }
  // Takes back one Next. Blanks that NextNonSpace skipped before the token stay skipped.
  void Backup() { --i_; }
  const Token& NextNonSpace() {
    while (Peek().kind == Tok::Space) Next();
    return Next();
  }
  // Consumes the blanks and leaves the token behind them unread. Where a blank separates
  // arguments, plain Peek is needed instead.
  const Token& PeekNonSpace() {
    while (Peek().kind == Tok::Space) Next();
    return Peek();
  }

  [[noreturn, gnu::noinline]] void Unexpected(const Token& t, std::string_view context) {
    // The lexer's message replaces the usual wording, since an Error token has no text to show.
    if (t.kind == Tok::Error) Errorf(lexError_);
    Errorf("unexpected " + TokenString(t) + " in " + std::string(context));
  }
  const Token& Expect(Tok k, std::string_view context) {
    const Token& t = NextNonSpace();
    if (t.kind != k) Unexpected(t, context);
    return t;
  }

  void Enter() {
    // Limits the recursion, so that a long run of opening parentheses ends in an error message
    // instead of exhausting the stack.
    if (++depth_ > kMaxParseDepth) Errorf("exceeded maximum nesting depth (" + std::to_string(kMaxParseDepth) + ")");
  }

  void Add(const std::shared_ptr<Tree>& t) {
    // A new tree takes the name if it is free or its present body is empty. An empty new one
    // leaves a non-empty body in place, and two non-empty bodies are an error. The set holds the
    // templates of this one text.
    auto it = set_->find(t->name);
    if (it == set_->end() || IsEmptyTree(it->second->root)) {
      (*set_)[t->name] = t;
      return;
    }
    if (!IsEmptyTree(t->root)) Errorf("template: multiple definition of template " + base::Quote(t->name));
  }

  // The value of a string literal: its body when nothing in it changes,
  // else the unquoted bytes copied into the arena.
  std::string_view UnquoteToken(const Token& t) {
    std::string_view q = t.text;
    if (q.size() >= 2 && q.back() == q.front()) {
      // Avoids a copy in the common case: the view points into the template text, which the unit
      // owns. A raw string with a carriage return takes the slow path, as its value may differ
      // from its body.
      std::string_view body = q.substr(1, q.size() - 2);
      if (q[0] == '`' && body.find_first_of("`\r") == std::string_view::npos) return body;
      if (q[0] == '"' && IsPlainBody(body)) return body;
    }
    std::string s;
    if (!base::Unquote(t.text, s)) Errorf("invalid syntax");
    // s is local, so the bytes must move to the arena before a view of them is returned.
    return unit_->arena.Copy(s);
  }

  void ParseDefinition() {
    const char* context = "define clause";
    const Token& nameTok = NextNonSpace();
    if (nameTok.kind != Tok::String && nameTok.kind != Tok::RawString) Unexpected(nameTok, context);
    auto tree = NewTree(std::string(UnquoteToken(nameTok)));
    Expect(Tok::RightDelim, context);
    // The body starts with "$" alone and cannot see variables declared earlier in the surrounding
    // text; those come back after the body. Its own variables are dropped with the replaced
    // vector.
    auto saved = std::move(vars_);
    vars_ = {"$"};
    auto [list, end] = ItemList();
    // ItemList also stops at an else, which has no meaning in a definition.
    if (end->kind != NodeKind::End) Errorf("unexpected " + NodeString(end) + " in " + context);
    tree->root = list;
    vars_ = std::move(saved);
    Add(tree);
  }

  // Reads a body up to its end or else and returns that marker beside the list. Whether the marker
  // is acceptable is left to the caller, since ItemList does not know which construct it is in.
  std::pair<ListNode*, Node*> ItemList() {
    ListNode* list = unit_->Make<ListNode>(PeekNonSpace().pos);
    size_t mark = stack_.size();
    while (PeekNonSpace().kind != Tok::EOF_) {
      Node* n = TextOrAction();
      if (n->kind == NodeKind::End || n->kind == NodeKind::Else) {
        list->nodes = Finish<Node>(mark);
        return {list, n};
      }
      stack_.push_back(n);
    }
    // Errorf does not return, so no result is needed here.
    Errorf("unexpected EOF");
  }

  // Entered between actions, where text or a left delimiter is expected. An Error token also lands
  // in the default branch and brings out the lexer's message.
  Node* TextOrAction() {
    const Token& t = NextNonSpace();
    switch (t.kind) {
      case Tok::Text:
        return unit_->Make<TextNode>(t.pos, t.text);
      case Tok::LeftDelim:
        return Action();
      default:
        Unexpected(t, "input");
    }
  }

  Node* Action() {
    const Token& t = NextNonSpace();
    switch (t.kind) {
      case Tok::Block:
        return BlockControl();
      case Tok::Else:
        return ElseControl();
      case Tok::End:
        return unit_->Make<Node>(NodeKind::End, Expect(Tok::RightDelim, "end").pos);
      case Tok::If:
        return Control(NodeKind::If, "if");
      case Tok::Range:
        return Control(NodeKind::Range, "range");
      case Tok::With:
        return Control(NodeKind::With, "with");
      case Tok::Template:
        return TemplateControl();
      default:
        break;
    }
    // The token was no keyword and belongs to the pipeline, which has to see it again as its first
    // token.
    Backup();
    uint32_t pos = Peek().pos;
    PipeNode* pipe = Pipeline("command", Tok::RightDelim);
    return unit_->Make<ActionNode>(pos, pipe, *Memos(1));
  }

  Node* ElseControl() {
    const Token& p = PeekNonSpace();
    // Leaves the "if" unread; Control recognises an else-if chain by finding it as the next token.
    if (p.kind == Tok::If) return unit_->Make<Node>(NodeKind::Else, p.pos);  // "else if": the if follows
    return unit_->Make<Node>(NodeKind::Else, Expect(Tok::RightDelim, "else").pos);
  }

  // if, range and with. An "else if" chain is built in a loop, so that a
  // long chain is not nesting.
  Node* Control(NodeKind kind, const char* context) {
    Enter();
    // Taken before the pipeline, so variables declared in the condition are known in the body and
    // the else parts and vanish after the end.
    size_t mark = vars_.size();
    PipeNode* pipe = Pipeline(context, Tok::RightDelim);
    auto [list, next] = ItemList();
    BranchNode* head = unit_->Make<BranchNode>(kind, pipe->pos, pipe, list, nullptr);
    BranchNode* cur = head;
    while (next->kind == NodeKind::Else) {
      // In "{{if .A}}1{{else if .B}}2{{else}}3{{end}}" the node for .B becomes the single child of
      // the else list of .A, then cur moves to it and "3" becomes its else list. One end closes
      // the chain. For range and with, the unread "if" falls to ItemList, which rejects it.
      if (kind == NodeKind::If && Peek().kind == Tok::If) {
        Next();
        ListNode* elseList = unit_->Make<ListNode>(next->pos);
        PipeNode* p2 = Pipeline("if", Tok::RightDelim);
        auto [l2, n2] = ItemList();
        BranchNode* b2 = unit_->Make<BranchNode>(NodeKind::If, p2->pos, p2, l2, nullptr);
        elseList->nodes = One<Node>(b2);
        cur->elseList = elseList;
        cur = b2;
        next = n2;
        continue;
      }
      auto [l2, n2] = ItemList();
      // After a plain else just an end may follow; a second else is reported as found instead of
      // it.
      if (n2->kind != NodeKind::End) ExpectedEnd(n2);
      cur->elseList = l2;
      break;
    }
    vars_.resize(mark);
    // Lowered once, because the loop handles a whole chain under a single Enter.
    --depth_;
    return head;
  }

  [[noreturn, gnu::noinline]] void ExpectedEnd(const Node* n) { Errorf("expected end; found " + NodeString(n)); }

  std::string_view TemplateName(const Token& t, std::string_view context) {
    if (t.kind != Tok::String && t.kind != Tok::RawString) Unexpected(t, context);
    return UnquoteToken(t);
  }

  Node* TemplateControl() {
    const char* context = "template clause";
    const Token& t = NextNonSpace();
    std::string_view name = TemplateName(t, context);
    PipeNode* pipe = nullptr;
    // The pipeline is optional: for {{template "x"}} the delimiter is consumed here and pipe stays
    // null. Otherwise the token read goes back to start the pipeline.
    if (NextNonSpace().kind != Tok::RightDelim) {
      Backup();
      pipe = Pipeline(context, Tok::RightDelim);
    }
    return unit_->Make<TemplateNode>(t.pos, name, pipe);
  }

  Node* BlockControl() {
    const char* context = "block clause";
    Enter();
    const Token& t = NextNonSpace();
    std::string_view name = TemplateName(t, context);
    // Parsed before vars_ is replaced, so the argument can use the surrounding variables although
    // the body cannot. Unlike in a template action it is required: an immediate delimiter gives
    // "missing value for block clause".
    PipeNode* pipe = Pipeline(context, Tok::RightDelim);
    auto tree = NewTree(std::string(name));
    auto saved = std::move(vars_);
    vars_ = {"$"};
    auto [list, end] = ItemList();
    if (end->kind != NodeKind::End) Errorf("unexpected " + NodeString(end) + " in " + context);
    tree->root = list;
    vars_ = std::move(saved);
    Add(tree);
    --depth_;
    // A block is a definition and a call in one; the body went into the set as a tree of its own,
    // and this node stands in its place.
    return unit_->Make<TemplateNode>(t.pos, name, pipe);
  }

  // Starts behind the keyword or opening parenthesis and consumes the end token too. Declarations
  // come first, then commands separated by '|'; both use the same mark, which works because the
  // declarations are taken off the stack before the first command is pushed.
  PipeNode* Pipeline(std::string_view context, Tok end) {
    Enter();
    PipeNode* pipe = unit_->Make<PipeNode>(PeekNonSpace().pos);
    size_t mark = stack_.size();
    for (;;) {  // declarations
      if (PeekNonSpace().kind != Tok::Variable) break;
      // Remembered because the blank behind the variable is skipped in looking for an operator. If
      // none follows, the variable is the first operand, and Command needs that blank to separate
      // it from the next one.
      size_t varAt = i_;
      const Token& v = Next();
      const Token& next = PeekNonSpace();
      if (next.kind == Tok::Assign || next.kind == Tok::Declare) {
        pipe->isAssign = next.kind == Tok::Assign;
        NextNonSpace();
        stack_.push_back(MakeVariable(v.pos, OneName(v.text)));
        // The name counts as declared from here on, so the commands that follow in this pipeline
        // can already refer to it.
        vars_.push_back(v.text);
        break;
      }
      if (next.kind == Tok::Char && next.text == ",") {
        NextNonSpace();
        stack_.push_back(MakeVariable(v.pos, OneName(v.text)));
        vars_.push_back(v.text);
        // Just range takes two variables. In "$i, $e := .L" the first pass pushes $i, sees a
        // variable next and goes round again, and the second pass ends at ":=". Another comma
        // after $e finds two entries on the stack and fails.
        if (context == "range" && stack_.size() - mark < 2) {
          Tok k = PeekNonSpace().kind;
          if (k == Tok::Variable || k == Tok::RightDelim || k == Tok::RightParen) continue;
          Errorf("range can only initialize variables");
        }
        Errorf("too many declarations in " + std::string(context));
      }
      i_ = varAt;
      break;
    }
    pipe->decl = Finish<VariableNode>(mark);
    for (;;) {
      const Token& t = NextNonSpace();
      if (t.kind == end) {
        pipe->cmds = Finish<CommandNode>(mark);
        CheckPipeline(pipe, context);
        --depth_;
        return pipe;
      }
      switch (t.kind) {
        case Tok::Bool:
        case Tok::CharConstant:
        case Tok::Complex:
        case Tok::Dot:
        case Tok::Field:
        case Tok::Identifier:
        case Tok::Number:
        case Tok::Nil:
        case Tok::RawString:
        case Tok::String:
        case Tok::Variable:
        case Tok::LeftParen:
          // Command reads its operands from the first token on, so the token tested here is put
          // back.
          Backup();
          stack_.push_back(Command());
          break;
        default:
          Unexpected(t, context);
      }
    }
  }

  void CheckPipeline(PipeNode* pipe, std::string_view context) {
    if (pipe->cmds.empty()) Errorf("missing value for " + std::string(context));
    for (size_t i = 1; i < pipe->cmds.size(); ++i) {
      // Later stages must not begin with a constant, nil or the dot. "1 | 2" fails at i = 1,
      // reported as stage 2 since messages count from 1. args[0] exists because Command refuses an
      // empty list.
      switch (pipe->cmds[i]->args[0]->kind) {
        case NodeKind::Bool:
        case NodeKind::Dot:
        case NodeKind::Nil:
        case NodeKind::Number:
        case NodeKind::String:
          Errorf("non executable command in pipeline stage " + std::to_string(i + 1));
        default:
          break;
      }
    }
  }

  CommandNode* Command() {
    CommandNode* cmd = unit_->Make<CommandNode>(PeekNonSpace().pos);
    size_t mark = stack_.size();
    // Reads operands separated by blanks. A '|' is consumed, while a closing delimiter or
    // parenthesis is put back for Pipeline to match against its end token. Anything else directly
    // after an operand is an error, so "f(1)" needs a blank before the parenthesis.
    for (;;) {
      PeekNonSpace();
      // Null when a blank was followed by no operand, as in "{{f }}"; the token after it then ends
      // the command.
      if (Node* op = Operand()) stack_.push_back(op);
      const Token& t = Next();
      if (t.kind == Tok::Space) continue;
      if (t.kind == Tok::RightDelim || t.kind == Tok::RightParen) {
        Backup();
      } else if (t.kind != Tok::Pipe) {
        Unexpected(t, "operand");
      }
      break;
    }
    if (stack_.size() == mark) Errorf("empty command");
    cmd->args = Finish<Node>(mark);
    return cmd;
  }

  Node* Operand() {
    Node* node = Term();
    if (!node) return nullptr;
    // Peek, not PeekNonSpace: ".A.B" is one operand and ".A .B" are two.
    if (Peek().kind != Tok::Field) return node;
    uint32_t pos = Peek().pos;
    // Cleared after Term has returned, because a parenthesized term parses operands of its own
    // that use the same vector.
    names_.clear();
    while (Peek().kind == Tok::Field) names_.push_back(Next().text.substr(1));
    switch (node->kind) {
      // Builds one node with all names, so ".A.B" holds A and B. The node from Term is simply left
      // in the arena.
      case NodeKind::Field:
        return MakeField(pos, Names(static_cast<FieldNode*>(node)->idents, names_));
      case NodeKind::Variable:
        return MakeVariable(pos, Names(static_cast<VariableNode*>(node)->idents, names_));
      case NodeKind::Bool:
      case NodeKind::String:
      case NodeKind::Number:
      case NodeKind::Nil:
      case NodeKind::Dot:
        Errorf("unexpected . after term " + base::Quote(NodeString(node)));
      default: {
        // Fields applied to the result of something else, such as "(f .X).A", keep that node as
        // their base.
        ChainNode* chain = unit_->Make<ChainNode>(pos, node);
        chain->fields = Names(names_);
        chain->memos = Memos(names_.size());
        return chain;
      }
    }
  }

  // Reads one operand without trailing fields. A token that cannot start an operand is put back
  // and null returned, which leaves the judgement to Command.
  Node* Term() {
    const Token& t = NextNonSpace();
    switch (t.kind) {
      case Tok::Identifier:
        // Unknown functions are refused while parsing, so the caller's function names must be
        // known before the text is parsed.
        if (!isFunc_(t.text)) Errorf("function " + base::Quote(t.text) + " not defined");
        {
          auto* id = unit_->Make<IdentifierNode>(t.pos, t.text);
          id->builtin = BuiltinByName(t.text);
          identifiers_.push_back(id);
          return id;
        }
      case Tok::Dot:
        return unit_->Make<Node>(NodeKind::Dot, t.pos);
      case Tok::Nil:
        return unit_->Make<Node>(NodeKind::Nil, t.pos);
      case Tok::Variable: {
        // Names are compared with their '$'. A bare "$" is always found, as each template's scope
        // starts with it.
        for (auto it = vars_.rbegin(); it != vars_.rend(); ++it)
          if (*it == t.text) return MakeVariable(t.pos, OneName(t.text));
        Errorf("undefined variable " + base::Quote(t.text));
      }
      case Tok::Field:
        return MakeField(t.pos, OneName(t.text.substr(1)));
      case Tok::Bool:
        return unit_->Make<BoolNode>(t.pos, t.text == "true");
      case Tok::CharConstant:
      case Tok::Complex:
      case Tok::Number: {
        NumberNode* n = unit_->Make<NumberNode>(t.pos, t.text);
        std::string err = ParseNumber(n, t.kind == Tok::CharConstant, t.kind == Tok::Complex);
        if (!err.empty()) Errorf(err);
        return n;
      }
      case Tok::LeftParen:
        // The nested pipeline itself becomes the operand. It has consumed the ")", so a field
        // directly behind it is seen by Operand.
        return Pipeline("parenthesized pipeline", Tok::RightParen);
      case Tok::String:
      case Tok::RawString:
        // Keeps the literal as written for printing, next to its value.
        return unit_->Make<StringNode>(t.pos, t.text, UnquoteToken(t));
      default:
        Backup();
        return nullptr;
    }
  }
};

}  // namespace

std::string ParseText(const std::string& name, std::string text, const std::function<bool(std::string_view)>& isFunc,
                      TreeSet* out, const std::string& messageName) {
  // About two bytes of nodes per byte of template text.
  auto* unit = new ParseUnit(text.size() * 2 + 256);
  // Takes over the new unit at once, so an error or exception below does not leak it. Successful
  // trees hold references of their own.
  value::Ref hold = value::Ref::Adopt(unit);
  unit->name = messageName.empty() ? name : messageName;
  unit->ownText = std::move(text);
  // Set after the move, since moving a short string changes the address of its characters. It has
  // to be in place before the Parser is constructed, because its constructor lexes unit->text.
  unit->text = unit->ownText;
  // Collects the trees apart from *out, so a failed parse leaves the caller's set as it was; a
  // successful one replaces it entirely.
  TreeSet local;
  try {
    Parser p(unit, name, isFunc, &local);
    p.Run();
  } catch (const ParseFailure& f) {
    // Other exceptions, such as a failed allocation, pass through to the caller.
    return f.message;
  }
  *out = std::move(local);
  return "";
}

}  // namespace quarn::tmpl
