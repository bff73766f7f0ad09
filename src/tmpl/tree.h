// Parse tree of the template language (internal to quarn_tmpl, its tests and
// the tool that writes parse trees as static data, tools/embed-trees).
// Nodes are owned by the ParseUnit that produced them (in its arena), or are
// static data made at build time (StaticParse); they never change after
// parsing; execution only reads them and writes their memos. A field added
// to a node must be written by tools/embed-trees and compared by
// tests/encoder/default_trees_test.cpp; a memo must sit apart from its node.
#pragma once

#include <atomic>
#include <complex>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/arena.h"
#include "base/name_hash.h"
#include "tmpl/template.h"
#include "value/value.h"

namespace quarn::tmpl {

enum class NodeKind : uint8_t {
  Text,
  Action,
  If,
  Range,
  With,
  Template,
  List,
  Pipe,
  Command,
  Field,
  Variable,
  Chain,
  Identifier,
  Dot,
  Nil,
  Bool,
  Number,
  String,
  // Only produced transiently by the parser.
  End,
  Else,
};

// The built-in functions.
enum class Builtin : uint8_t {
  None,
  And,
  Or,
  Not,
  Len,
  Index,
  Slice,
  Call,
  Print,
  Printf,
  Println,
  Html,
  Js,
  Urlquery,
  Eq,
  Ne,
  Lt,
  Le,
  Gt,
  Ge,
};

Builtin BuiltinByName(std::string_view name);

struct Node {
  NodeKind kind;
  uint32_t pos;
  constexpr explicit Node(NodeKind k, uint32_t p) : kind(k), pos(p) {}
};

// What execution found out about the last type seen at a node (the field
// an identifier names in it, or that it prints plainly), kept in one word
// with the type so that concurrent executions read and write it without a
// lock. Types are never freed, so a type's address names it for good. A
// lookup cache only: it never changes what a node means.
class TypeMemo {
 public:
  bool Get(const value::Type* t, uint16_t* data) const {
    uint64_t w = word_.load(std::memory_order_relaxed);
    if (w == 0 || (w >> 16) != reinterpret_cast<uintptr_t>(t)) return false;
    *data = static_cast<uint16_t>(w);
    return true;
  }
  void Set(const value::Type* t, size_t data) const {
    auto bits = reinterpret_cast<uintptr_t>(t);
    if (bits == 0 || bits >> 48 || data > 0xFFFF) return;  // does not fit: stays unknown
    word_.store((uint64_t{bits} << 16) | data, std::memory_order_relaxed);
  }

 private:
  mutable std::atomic<uint64_t> word_{0};  // the type's address << 16 | data; 0: nothing
};

// Nodes live in their unit's arena: lists are spans into it, names and
// string values views into the text or the arena (or all of them in static
// arrays). The constructors are constexpr for the static trees.
template <class T>
using NodeList = std::span<T* const>;

struct ListNode : Node {
  NodeList<Node> nodes;
  constexpr explicit ListNode(uint32_t p) : Node(NodeKind::List, p) {}
  constexpr ListNode(uint32_t p, NodeList<Node> n) : Node(NodeKind::List, p), nodes(n) {}
};

struct TextNode : Node {
  std::string_view text;
  constexpr TextNode(uint32_t p, std::string_view t) : Node(NodeKind::Text, p), text(t) {}
};

struct VariableNode;
struct CommandNode;

struct PipeNode : Node {
  bool isAssign = false;
  NodeList<VariableNode> decl;
  NodeList<CommandNode> cmds;
  constexpr explicit PipeNode(uint32_t p) : Node(NodeKind::Pipe, p) {}
  constexpr PipeNode(uint32_t p, bool a, NodeList<VariableNode> d, NodeList<CommandNode> c)
      : Node(NodeKind::Pipe, p), isAssign(a), decl(d), cmds(c) {}
};

struct ActionNode : Node {
  PipeNode* pipe;
  // A type that prints without Error or String methods; apart from the
  // node, so that static nodes stay unwritten.
  const TypeMemo& printed;
  constexpr ActionNode(uint32_t p, PipeNode* pp, const TypeMemo& m) : Node(NodeKind::Action, p), pipe(pp), printed(m) {}
};

// if, range and with.
struct BranchNode : Node {
  PipeNode* pipe;
  ListNode* list;
  ListNode* elseList;  // may be null
  constexpr BranchNode(NodeKind k, uint32_t p, PipeNode* pp, ListNode* l, ListNode* e)
      : Node(k, p), pipe(pp), list(l), elseList(e) {}
};

struct TemplateNode : Node {
  std::string_view name;
  PipeNode* pipe;  // may be null
  constexpr TemplateNode(uint32_t p, std::string_view n, PipeNode* pp)
      : Node(NodeKind::Template, p), name(n), pipe(pp) {}
};

struct CommandNode : Node {
  NodeList<Node> args;
  constexpr explicit CommandNode(uint32_t p) : Node(NodeKind::Command, p) {}
  constexpr CommandNode(uint32_t p, NodeList<Node> a) : Node(NodeKind::Command, p), args(a) {}
};

// ".A.B": idents {"A", "B"}; memos[i] is idents[i]'s.
struct FieldNode : Node {
  std::span<const std::string_view> idents;
  const TypeMemo* memos;
  constexpr FieldNode(uint32_t p, std::span<const std::string_view> i, const TypeMemo* m)
      : Node(NodeKind::Field, p), idents(i), memos(m) {}
};

// "$x.A.B": idents {"$x", "A", "B"}; memos[i] is idents[i]'s.
struct VariableNode : Node {
  std::span<const std::string_view> idents;
  const TypeMemo* memos;
  constexpr VariableNode(uint32_t p, std::span<const std::string_view> i, const TypeMemo* m)
      : Node(NodeKind::Variable, p), idents(i), memos(m) {}
};

// "(pipe).A.B"; memos[i] is fields[i]'s.
struct ChainNode : Node {
  Node* node;
  std::span<const std::string_view> fields;
  const TypeMemo* memos = nullptr;
  constexpr ChainNode(uint32_t p, Node* n) : Node(NodeKind::Chain, p), node(n) {}
  constexpr ChainNode(uint32_t p, Node* n, std::span<const std::string_view> f, const TypeMemo* m)
      : Node(NodeKind::Chain, p), node(n), fields(f), memos(m) {}
};

struct IdentifierNode : Node {
  base::HashedName name;            // the name and its hash, for the function maps
  Builtin builtin = Builtin::None;  // the built-in of that name, if any
  IdentifierNode(uint32_t p, std::string_view n) : Node(NodeKind::Identifier, p), name{n, base::NameHash{}(n)} {}
  constexpr IdentifierNode(uint32_t p, std::string_view n, Builtin b)
      : Node(NodeKind::Identifier, p), name{n, base::NameHash::Of(n)}, builtin(b) {}
};

struct BoolNode : Node {
  bool value;
  constexpr BoolNode(uint32_t p, bool v) : Node(NodeKind::Bool, p), value(v) {}
};

struct NumberNode : Node {
  bool isInt = false, isUint = false, isFloat = false, isComplex = false;
  int64_t i = 0;
  uint64_t u = 0;
  double f = 0;
  std::complex<double> c;
  std::string_view text;
  NumberNode(uint32_t p, std::string_view t) : Node(NodeKind::Number, p), text(t) {}
  constexpr NumberNode(uint32_t p, std::string_view t, bool isI, bool isU, bool isF, bool isC, int64_t iv, uint64_t uv,
                       double fv, std::complex<double> cv)
      : Node(NodeKind::Number, p),
        isInt(isI),
        isUint(isU),
        isFloat(isF),
        isComplex(isC),
        i(iv),
        u(uv),
        f(fv),
        c(cv),
        text(t) {}
};

struct StringNode : Node {
  std::string_view quoted;  // as written
  std::string_view text;    // the value
  constexpr StringNode(uint32_t p, std::string_view q, std::string_view t)
      : Node(NodeKind::String, p), quoted(q), text(t) {}
};

// The storage of one parse: the text and every node made from it. Counted
// like a value's payload, so that string constants of the text can be
// handed out as values without copying. A unit of a static parse owns
// nothing: its text and nodes are static.
struct ParseUnit : value::Object {
  explicit ParseUnit(size_t arenaHint = 1024) : arena(arenaHint) {}

  std::string name;                                    // the name under which the text was parsed
  std::string_view text;                               // `ownText`, or static
  std::span<const IdentifierNode* const> identifiers;  // every function name used
  std::string ownText;
  base::Arena arena;

  template <class T, class... A>
  T* Make(A&&... a) {
    return arena.New<T>(std::forward<A>(a)...);
  }
};

// One template of a set: its name and body, kept alive by its unit.
struct Tree {
  std::string name;
  ListNode* root = nullptr;
  const ParseUnit* unit = nullptr;
  value::Ref keep;  // keeps `unit` alive
};

// A parse made at build time and kept as static data (tools/embed-trees):
// what ParseText gives for `text`, less the storage.
struct StaticTree {
  std::string_view name;
  ListNode* root;
};
struct StaticParse {
  std::string_view setName;   // the set's name when it was parsed
  std::string_view unitName;  // the name error positions give
  std::string_view text;
  std::span<const StaticTree> trees;
  std::span<const IdentifierNode* const> identifiers;
};

// Writes a node back as template text.
std::string NodeString(const Node* n);
void AppendNodeString(std::string& out, const Node* n);

// True if a list holds only white-space text (or nothing).
bool IsEmptyTree(const ListNode* list);

// Parses `text` as template `name` into trees: the main one under `name`
// and one per define/block. `isFunc` tells whether a name is a function.
// Returns the error message ("template: name:line: msg") or "" on success.
// Error positions, now and when executing, name `messageName` instead of
// `name` when it is not empty.
std::string ParseText(const std::string& name, std::string text, const std::function<bool(std::string_view)>& isFunc,
                      TreeSet* out, const std::string& messageName = "");

// Number constants as the parser reads them; returns an error message or "".
std::string ParseNumber(NumberNode* n, bool isChar, bool isComplex);

// The deepest nesting of parentheses and structures the parser accepts.
inline constexpr int kMaxParseDepth = 500;

}  // namespace quarn::tmpl
