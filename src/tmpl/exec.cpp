// Execution of a parsed template set.
//
// Statements (lists, if/with/range bodies, template invocations) run on an
// explicit frame stack on the heap, so nested invocations up to the depth
// limit use no machine stack. Expressions recurse, bounded by the parser's
// nesting limit.
#include <cstring>
#include <new>

#include "base/quote.h"
#include "tmpl/exec.h"
#include "tmpl/lex.h"

namespace quarn::tmpl {

using value::Kind;
using value::Type;
using value::Value;

namespace {

// The text of a failure thrown below a call: an allocation failure says so
// plainly rather than by the C++ type's name.
std::string ExceptionText(const std::exception& e) {
  // Tested first because what() for this type only yields a library-defined name, which says
  // nothing useful in a template error.
  if (dynamic_cast<const std::bad_alloc*>(&e) != nullptr) return "out of memory";
  return e.what();
}

// Thrown by Fail with the complete message, and turned into the returned Error by ExecuteTree. It
// does not derive from std::exception, so the handlers in Loop and EvalCall that add context to
// foreign exceptions let it pass without wrapping it a second time.
struct ExecFailure {
  std::string message;
};

// One entry of the variable stack. The name is a view, not a copy, so the parsed trees must stay
// alive for the whole execution.
struct Var {
  std::string_view name;
  Value value;
};

// One unfinished piece of work. A list frame walks the nodes of a body; a range frame produces one
// element per visit and pushes a list frame for the body above itself. Frames live in a vector, so
// a reference to one is valid only until the next push.
struct Frame {
  enum Kind : uint8_t { kList, kRange } kind = kList;
  bool invocation = false;  // a list frame that runs an invoked template
  uint32_t next = 0;        // list: index of the next node; range: next element
  const ListNode* list = nullptr;
  size_t varMark = 0;  // variables to keep when the frame ends
  Value dot;
  // Invocation: what to restore when the template ends.
  const Tree* savedTree = nullptr;
  size_t savedBase = 0;
  // Range.
  const BranchNode* range = nullptr;
  size_t bodyMark = 0;  // variables of the range declaration end here
  size_t count = 0;
  Value coll;
  // Set for maps only: the entries are collected once when the range starts, and `next` indexes
  // into them. Slices and arrays are read through `coll` instead.
  std::unique_ptr<std::vector<std::pair<Value, Value>>> entries;
};

bool IsSignedK(Kind k) { return value::IsSignedKind(k); }
bool IsUnsignedK(Kind k) { return value::IsUnsignedKind(k); }

// Returns a reference in both cases, so the null case needs a string with static lifetime.
const std::string& TypeName(const Type* t) {
  static const std::string kNil = "<nil>";
  return t ? t->name() : kNil;
}

// True for "0x1e", false for "0x1p4", where the exponent makes it a float. IdealConstant needs
// this because the hex digit e would otherwise look like a decimal exponent.
bool IsHexInt(std::string_view s) {
  return s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X') && s.find_first_of("pP") == std::string_view::npos;
}

// A callable function returns one result, or a result and an error.
bool GoodResults(const Type* result, bool returnsError) { return result != nullptr || returnsError; }
int NumResults(const Type* result, bool returnsError) { return (result ? 1 : 0) + (returnsError ? 1 : 0); }

// A reference to a stored value.
Value AddrOf(const Value& v) { return v.Addr(); }

// A nil dynamic value counts as absent after each pipeline stage.
bool IsNilInterface(const Value& v) { return v.kind() == Kind::Interface && v.IsNil(); }
// Turns a nil dynamic value into the absent Value, so later code has a single form of "nothing" to
// test for.
Value Unwrap(Value v) {
  if (IsNilInterface(v)) return Value();
  return v;
}

// Marks a TypeMemo's data as a method's index in its type's methods
// rather than a field's index.
constexpr uint16_t kMethodMemo = 0x8000;

// The state of a single execution. An instance is built for one Run: the stacks, the current
// template and the depth are not reset after a failure, so it must not be reused.
class Exec {
 public:
  // Keeps references and a pointer to its arguments, which must therefore outlive the object.
  Exec(const SetData& set, const FuncMap* overlay, std::string& out) : set_(set), overlay_(overlay), out_(out) {}

  // Seeds the stacks with "$" at variable index 0 and one list frame for the root, then hands over
  // to Loop. The root frame's varMark of 0 means "$" itself is dropped when that frame ends.
  void Run(const Tree& tree, const Value& data) {
    tree_ = &tree;
    varBase_ = 0;
    frames_.reserve(16);
    vars_.reserve(16);
    argStack_.reserve(16);
    vars_.push_back({"$", data});
    Frame f;
    f.list = tree.root;
    f.dot = data;
    f.varMark = 0;
    frames_.push_back(std::move(f));
    Loop();
  }

 private:
  const SetData& set_;
  const FuncMap* overlay_;  // this execution's functions, found before the set's
  std::string& out_;
  const Tree* tree_ = nullptr;  // the executing template
  const Node* node_ = nullptr;  // the node being evaluated, for errors
  std::vector<Var> vars_;
  // Lookups stop here, which hides the invoker's variables from an invoked template although both
  // share one stack.
  size_t varBase_ = 0;  // first variable of the executing template
  // Invocations currently open. The template given to Run is not counted.
  int depth_ = 0;
  std::vector<Frame> frames_;
  // Shared by nested calls: each call owns the tail that starts at its own ArgScope base. A push
  // may move the elements, so positions are kept as indexes until all arguments are in place.
  std::vector<Value> argStack_;  // arguments of calls being built

  // Evaluating operands moves node_ to them. Code that fails after evaluating something must call
  // this again first, or the error points at the last operand.
  void At(const Node* n) { node_ = n; }

  // The overlay shadows the set: a name in both resolves to the overlay's function.
  const Value* FindFunc(const base::HashedName& name) const {
    if (overlay_ != nullptr) {
      if (auto it = overlay_->find(name); it != overlay_->end()) return &it->second;
    }
    return set_.FindFunc(name);
  }

  // Builds the message with the position of node_ and throws. The position is looked up in tree_'s
  // unit, so node_ and tree_ must belong to the same template whenever this is called.
  [[noreturn]] void Fail(const std::string& msg) {
    std::string m = "template: ";
    if (!node_) {
      m += tree_->name + ": " + msg;
      throw ExecFailure{std::move(m)};
    }
    const ParseUnit* unit = tree_->unit;
    std::string_view text = unit->text;
    size_t pos = std::min<size_t>(node_->pos, text.size());
    size_t line = 1, lineStart = 0;
    for (size_t i = 0; i < pos; ++i) {
      if (text[i] == '\n') {
        ++line;
        lineStart = i + 1;
      }
    }
    m += unit->name + ":" + std::to_string(line) + ":" + std::to_string(pos - lineStart);
    m += ": executing " + base::Quote(tree_->name) + " at <" + NodeString(node_) + ">: " + msg;
    throw ExecFailure{std::move(m)};
  }

  // ------------------------------------------------------------ statements

  void Loop() {
    // Each turn advances the top frame by one step, so a body pushed by Step or by a range runs to
    // its end before the frame below continues. An invocation is just another list frame, which is
    // why no recursion is needed here.
    while (!frames_.empty()) {
      Frame& f = frames_.back();
      if (f.kind == Frame::kList) {
        if (f.next < f.list->nodes.size()) {
          // The index advances before the node runs, because Step may push a frame and leave `f`
          // dangling.
          const Node* n = f.list->nodes[f.next++];
          // Step reads dot only before it pushes a frame (its last act),
          // so the reference into the stack stays valid while it is used.
          try {
            Step(n, f.dot);
          } catch (const value::Abort& e) {
            // A failure outside a call (a field getter, a text method while
            // printing) is reported at the node being evaluated.
            Fail(std::string(e.message()));
          } catch (const std::exception& e) {
            Fail(ExceptionText(e));
          }
          continue;
        }
        // Everything read through `f` comes before pop_back, which destroys the frame.
        TruncateVars(f.varMark);
        // Undoes what Invoke changed. The variable stack has already been cut back to varMark,
        // which also removed the invoked template's "$".
        if (f.invocation) {
          tree_ = f.savedTree;
          varBase_ = f.savedBase;
          --depth_;
        }
        frames_.pop_back();
        continue;
      }
      // Range: start the next iteration or end.
      if (f.next < f.count) {
        size_t i = f.next++;
        Value key, elem;
        if (f.entries) {
          key = (*f.entries)[i].first;
          elem = (*f.entries)[i].second;
        } else {
          // Slices and arrays have no stored keys, so the position serves as the key, counting
          // from 0.
          key = Value::Int(static_cast<int64_t>(i));
          elem = f.coll.Index(i);
        }
        TruncateVars(f.bodyMark);
        const PipeNode* pipe = f.range->pipe;
        // With "=" the loop writes to variables that existed before it, so they are found by name
        // and keep their last values afterwards. A single variable receives the element, not the
        // key.
        if (pipe->isAssign) {
          if (pipe->decl.size() == 1) SetVar(pipe->decl[0]->idents[0], elem);
          if (pipe->decl.size() == 2) {
            SetVar(pipe->decl[0]->idents[0], key);
            SetVar(pipe->decl[1]->idents[0], elem);
          }
        } else {
          // EvalPipeline pushes the declared variables last, so they sit directly below bodyMark.
          // For "$i, $e" declared right after "$" at index 0, bodyMark is 3: the element goes to
          // index 2 and the key to index 1. A single variable lies at bodyMark - 1 and gets the
          // element.
          if (!pipe->decl.empty()) vars_[f.bodyMark - 1].value = elem;
          if (pipe->decl.size() > 1) vars_[f.bodyMark - 2].value = key;
        }
        // Copied out of the frame before PushList, which may reallocate the vector that `f` refers
        // into.
        const ListNode* list = f.range->list;
        size_t mark = f.bodyMark;
        PushList(list, std::move(elem), mark);
        continue;
      }
      // Cuts back to the mark taken before the pipeline ran, so the range's own declared variables
      // go too.
      TruncateVars(f.varMark);
      frames_.pop_back();
    }
  }

  // Starts a body with the given dot. `dot` is taken by value, so a caller may pass a reference to
  // the current frame's dot: the copy exists before emplace_back can move the frames. `mark` is
  // the variable count to return to when the body ends.
  void PushList(const ListNode* list, Value dot, size_t mark) {
    Frame& f = frames_.emplace_back();
    f.list = list;
    f.dot = std::move(dot);
    f.varMark = mark;
  }

  // Runs one statement. Text and actions finish here; if, with, range and template only prepare a
  // frame, and Loop runs the body afterwards.
  void Step(const Node* n, const Value& dot) {
    At(n);
    switch (n->kind) {
      case NodeKind::Text:
        out_ += static_cast<const TextNode*>(n)->text;
        return;
      case NodeKind::Action: {
        auto a = static_cast<const ActionNode*>(n);
        // A pipeline that declares or assigns prints nothing. Variables it declares stay on the
        // stack until the enclosing list frame ends.
        Value v = EvalPipeline(dot, a->pipe);
        if (a->pipe->decl.empty()) PrintValue(a, v);
        return;
      }
      case NodeKind::If:
      case NodeKind::With: {
        auto b = static_cast<const BranchNode*>(n);
        // Taken before the pipeline so that a variable declared in the condition is visible in
        // whichever branch runs and disappears with that branch's frame.
        size_t mark = vars_.size();
        Value v = EvalPipeline(dot, b->pipe);
        value::Truth t = value::IsTrue(v);
        if (!t.ok) Fail("if/with can't use " + value::FormatDefault(v));
        if (t.value) {
          // Only `with` rebinds dot to the tested value; `if` keeps the current one.
          PushList(b->list, n->kind == NodeKind::With ? std::move(v) : dot, mark);
        } else if (b->elseList) {
          PushList(b->elseList, dot, mark);
        } else {
          // No branch runs, so no frame will drop the condition's variables; that has to happen
          // here.
          TruncateVars(mark);
        }
        return;
      }
      case NodeKind::Range:
        StartRange(static_cast<const BranchNode*>(n), dot);
        return;
      case NodeKind::Template:
        Invoke(static_cast<const TemplateNode*>(n), dot);
        return;
      default:
        Fail("unknown node: " + NodeString(n));
    }
  }

  // Evaluates the collection once, then pushes a range frame that Loop advances. An empty
  // collection never gets a range frame: its else body is pushed instead, with dot unchanged.
  void StartRange(const BranchNode* r, const Value& dot) {
    size_t mark = vars_.size();
    Value v = EvalPipeline(dot, r->pipe);
    bool isNil = false;
    // Lets a reference to a slice, array or map be ranged over like the collection itself.
    v = Indirect(v, &isNil);
    size_t bodyMark = vars_.size();
    Frame f;
    f.kind = Frame::kRange;
    f.range = r;
    f.varMark = mark;
    f.bodyMark = bodyMark;
    switch (v.kind()) {
      case Kind::Slice:
      case Kind::Array:
        f.count = v.Len();
        f.coll = std::move(v);
        break;
      case Kind::Map:
        f.entries = std::make_unique<std::vector<std::pair<Value, Value>>>(v.MapEntries());
        f.count = f.entries->size();
        break;
      // Absent data behaves like an empty collection: count stays 0 and the else body runs. A null
      // reference still has Kind::Pointer and fails in the default case.
      case Kind::Invalid:
        break;
      default:
        Fail("range can't iterate over " + value::FormatDefault(v));
    }
    if (f.count == 0) {
      if (r->elseList) {
        PushList(r->elseList, dot, mark);
      } else {
        TruncateVars(mark);
      }
      return;
    }
    // Must stay the last act, since `dot` may refer into frames_.
    frames_.push_back(std::move(f));
  }

  // The order matters: the argument is evaluated while the invoker's tree_ and varBase_ are still
  // in force, so it sees the invoker's variables and its errors name the invoker. Only then does
  // the state switch to the new template.
  void Invoke(const TemplateNode* t, const Value& dot) {
    auto it = set_.trees.find(t->name);
    if (it == set_.trees.end() || !it->second->root) Fail("template " + base::Quote(t->name) + " not defined");
    // Exactly kMaxExecDepth invocations may be open at once; the next one fails before its
    // argument is evaluated.
    if (depth_ == kMaxExecDepth) Fail("exceeded maximum template depth (" + std::to_string(kMaxExecDepth) + ")");
    Value v = EvalPipeline(dot, t->pipe);
    Frame f;
    f.list = it->second->root;
    f.invocation = true;
    f.savedTree = tree_;
    f.savedBase = varBase_;
    // Recorded before the new "$" is pushed, so the frame's end removes it as well.
    f.varMark = vars_.size();
    f.dot = v;
    varBase_ = vars_.size();
    // The new template's "$" is its argument, not the data of the whole execution. Without a
    // pipeline that argument is absent.
    vars_.push_back({"$", std::move(v)});
    tree_ = it->second.get();
    ++depth_;
    frames_.push_back(std::move(f));
  }

  // Appends a value to the output, choosing between the value and a reference to it so that text
  // methods declared on the reference are honoured as well.
  void PrintValue(const ActionNode* n, const Value& v) {
    At(n);
    // The predeclared scalar types have no methods, nor do references to them.
    if (const Type* vt = v.type(); vt && !vt->named()) {
      Kind k = vt->kind();
      // Relies on the order of the Kind enumeration: the scalar kinds must stay contiguous from
      // Bool to Complex128.
      if (k == Kind::String || (k >= Kind::Bool && k <= Kind::Complex128)) {
        value::AppendDefault(out_, v);
        return;
      }
    }
    Value p = v;
    if (p.kind() == Kind::Pointer) {
      bool isNil;
      // isNil is ignored on purpose of the flow below: a null reference comes back as itself and
      // is formatted as such.
      p = Indirect(p, &isNil);
    }
    if (p.IsAbsent()) {
      out_ += "<no value>";
      return;
    }
    if (p.kind() == Kind::Interface) {  // nil interface
      value::AppendDefault(out_, p);
      return;
    }
    const Type* t = p.type();
    uint16_t plain;
    // A hit means an earlier value of this type at this node was found to have no text method,
    // directly or through a reference, so the method lookups can be skipped.
    if (n->printed.Get(t, &plain)) {
      value::AppendDefault(out_, p);
      return;
    }
    if (!t->ErrorMethod() && !t->StringMethod()) {
      // Only a stored value can be referred to. If String is declared on the reference, a stored
      // record prints through it, while a temporary of the same type gets the default format.
      if (p.CanAddr()) {
        const Type* pt = value::PointerTo(t);
        if (pt->ErrorMethod() || pt->StringMethod()) {
          p = AddrOf(p);
        } else if (p.kind() != Kind::Func && p.kind() != Kind::Chan) {
          // Neither the type nor its reference has a text method.
          n->printed.Set(t, 1);
        }
      }
      // Reached with the original kind only if no text method was found through a reference. After
      // AddrOf the kind is Pointer, so a function type with such a method is printed instead of
      // rejected.
      if (p.kind() == Kind::Func || p.kind() == Kind::Chan)
        Fail("can't print " + NodeString(n) + " of type " + t->name());
    }
    value::AppendDefault(out_, p);
  }

  // ------------------------------------------------------------ variables

  void TruncateVars(size_t mark) {
    while (vars_.size() > mark) vars_.pop_back();
  }

  // Searches from the newest entry, so an inner declaration hides an outer one of the same name.
  // The returned reference is invalidated by the next declaration, because vars_ may reallocate.
  const Value& VarValue(std::string_view name) {
    for (size_t i = vars_.size(); i > varBase_; --i)
      if (vars_[i - 1].name == name) return vars_[i - 1].value;
    Fail("undefined variable: " + std::string(name));
  }

  // Changes the nearest visible declaration in place, so an assignment inside a body is still seen
  // after that body ends.
  void SetVar(std::string_view name, const Value& v) {
    for (size_t i = vars_.size(); i > varBase_; --i) {
      if (vars_[i - 1].name == name) {
        vars_[i - 1].value = v;
        return;
      }
    }
    Fail("undefined variable: " + std::string(name));
  }

  // ------------------------------------------------------------ expressions

  // Follows references and dynamic values down to a value that is neither,
  // or to a null one (*isNil).
  static bool Leads(const Value& v) { return v.kind() == Kind::Pointer || v.kind() == Kind::Interface; }
  // When a link is null, that link itself is returned, so the caller still knows its type. For a
  // reference to a reference to 7 the result is 7; if the inner reference is null, the result is
  // that inner reference with *isNil set.
  static Value Indirect(const Value& from, bool* isNil) {
    *isNil = false;
    if (!Leads(from)) return from;
    if (from.IsNil()) {
      *isNil = true;
      return from;
    }
    Value v = from.Elem();
    while (Leads(v)) {
      if (v.IsNil()) {
        *isNil = true;
        return v;
      }
      v = v.Elem();
    }
    return v;
  }

  // Runs the commands left to right, handing each result to the next command as its last argument:
  // in "a | f b", f receives b and then a. A missing pipeline gives an absent value.
  Value EvalPipeline(const Value& dot, const PipeNode* pipe) {
    if (!pipe) return Value();
    At(pipe);
    Value v;
    bool have = false;
    for (const CommandNode* cmd : pipe->cmds) {
      if (have) {
        // Moved to its own object because `v` is assigned the result of the very call that reads
        // the previous value.
        Value prev = std::move(v);
        v = EvalCommand(dot, cmd, &prev);
      } else {
        v = EvalCommand(dot, cmd, nullptr);
        have = true;
      }
      if (IsNilInterface(v)) v = Value();
    }
    // Declared only after every command has run, so "$x := f $x" reads the older $x. With two
    // variables both receive the whole value here; a range then overwrites them for each element.
    for (const VariableNode* var : pipe->decl) {
      if (pipe->isAssign) {
        SetVar(var->idents[0], v);
      } else {
        vars_.push_back({var->idents[0], v});
      }
    }
    return v;
  }

  // args[0] is the operand itself, so arguments exist only from the second entry on, or as a piped
  // value.
  void NotAFunction(std::span<Node* const> args, const Value* final) {
    if (args.size() > 1 || final) Fail("can't give argument to non-function " + NodeString(args[0]));
  }

  // Dispatches on the first word. Fields, chains, variables and functions receive the arguments
  // and decide about them; the remaining kinds reject arguments before they are evaluated.
  Value EvalCommand(const Value& dot, const CommandNode* cmd, const Value* final) {
    const Node* first = cmd->args[0];
    std::span<Node* const> args(cmd->args);
    switch (first->kind) {
      case NodeKind::Field:
        return EvalFieldNode(dot, static_cast<const FieldNode*>(first), args, final);
      case NodeKind::Chain:
        return EvalChainNode(dot, static_cast<const ChainNode*>(first), args, final);
      case NodeKind::Identifier:
        return EvalFunction(dot, static_cast<const IdentifierNode*>(first), cmd, args, final);
      case NodeKind::Pipe:
        NotAFunction(args, final);
        return EvalPipeline(dot, static_cast<const PipeNode*>(first));
      case NodeKind::Variable:
        return EvalVariableNode(dot, static_cast<const VariableNode*>(first), args, final);
      default:
        break;
    }
    At(first);
    NotAFunction(args, final);
    switch (first->kind) {
      case NodeKind::Bool:
        return Value::Bool(static_cast<const BoolNode*>(first)->value);
      case NodeKind::Dot:
        return dot;
      case NodeKind::Nil:
        Fail("nil is not a command");
      case NodeKind::Number:
        return IdealConstant(static_cast<const NumberNode*>(first));
      case NodeKind::String:
        return StringConstant(static_cast<const StringNode*>(first), value::StringType());
      default:
        Fail("can't evaluate command " + base::Quote(NodeString(first)));
    }
  }

  // Takes the unit from tree_, so a literal has to be evaluated while its own template is current.
  // Invoke keeps to this by switching tree_ after its pipeline.
  Value StringConstant(const StringNode* s, const Type* t) {
    return Value::StringOf(t, s->text, value::Ref::Share(tree_->unit));
  }

  // Picks a type for a number that has no parameter type to follow. "1e3" becomes the float 1000
  // because of how it is spelled; "0x1e" stays the integer 30, and a character constant such as
  // 'e' is excluded by its opening quote.
  Value IdealConstant(const NumberNode* n) {
    At(n);
    if (n->isComplex) return Value::Complex(value::BasicType(Kind::Complex128), n->c);
    if (n->isFloat && !IsHexInt(n->text) && n->text[0] != '\'' &&
        n->text.find_first_of(".eEpP") != std::string_view::npos)
      return Value::Float64(n->f);
    if (n->isInt) return Value::Int(n->i);
    // The value fits only an unsigned integer, such as 9223372036854775808, but an untyped integer
    // becomes a signed one.
    if (n->isUint) Fail(std::string(n->text) + " overflows int");
    return Value();
  }

  Value EvalFieldNode(const Value& dot, const FieldNode* f, std::span<Node* const> args, const Value* final) {
    At(f);
    return EvalFieldChain(dot, dot, f, f->idents, f->memos, args, final);
  }

  Value EvalChainNode(const Value& dot, const ChainNode* c, std::span<Node* const> args, const Value* final) {
    At(c);
    if (c->node->kind == NodeKind::Nil) Fail("indirection through explicit nil in " + NodeString(c));
    // No parameter type is given: the receiver is used as it was evaluated.
    Value v = EvalArg(dot, nullptr, c->node);
    return EvalFieldChain(dot, v, c, c->fields, c->memos, args, final);
  }

  // The first ident names the variable and the rest are fields. The memos run parallel to the
  // idents, so both skip their first entry when the chain starts.
  Value EvalVariableNode(const Value& dot, const VariableNode* v, std::span<Node* const> args, const Value* final) {
    At(v);
    const Value& var = VarValue(v->idents[0]);
    if (v->idents.size() == 1) {
      NotAFunction(args, final);
      return var;
    }
    // Without arguments nothing is evaluated on the way, so no variable is
    // declared and the variable is read where it is; arguments may declare
    // variables (moving the others), so the chain starts from a copy then.
    if (args.size() <= 1 && !final) return EvalFieldChain(dot, var, v, v->idents.subspan(1), v->memos + 1, args, final);
    Value val = var;
    return EvalFieldChain(dot, val, v, v->idents.subspan(1), v->memos + 1, args, final);
  }

  // Only the last name takes the arguments: in ".A.B.C x", A and B are evaluated without any and C
  // gets x. Each name has its own memo, since each sees different receiver types.
  Value EvalFieldChain(const Value& dot, const Value& receiver, const Node* node,
                       std::span<const std::string_view> idents, const TypeMemo* memos, std::span<Node* const> args,
                       const Value* final) {
    size_t n = idents.size();
    if (n == 1) return EvalField(dot, idents[0], memos[0], node, args, final, receiver);
    Value cur = EvalField(dot, idents[0], memos[0], node, {}, nullptr, receiver);
    for (size_t i = 1; i + 1 < n; ++i) cur = EvalField(dot, idents[i], memos[i], node, {}, nullptr, cur);
    return EvalField(dot, idents[n - 1], memos[n - 1], node, args, final, cur);
  }

  // Resolves one name on a receiver: methods first, then struct fields or map keys, so a method
  // wins over a field or key of the same name. The memo remembers, for a receiver type, the field
  // or method index found earlier.
  Value EvalField(const Value& dot, std::string_view name, const TypeMemo& memo, const Node* node,
                  std::span<Node* const> args, const Value* final, const Value& receiver) {
    // Absence spreads along a chain: if .A is absent, .A.B is absent too rather than an error.
    if (receiver.IsAbsent()) return Value();
    const Type* typ = receiver.type();
    bool isNil = false;
    // The receiver itself unless references or a dynamic value lead on.
    Value held;
    const Value* rp = &receiver;
    if (typ->kind() == Kind::Pointer || typ->kind() == Kind::Interface) {
      held = Indirect(receiver, &isNil);
      rp = &held;
    }
    const Value& r = *rp;
    const Type* rt = r.type();
    const Kind rk = rt ? rt->kind() : Kind::Invalid;
    bool hasArgs = args.size() > 1 || final;
    // A type seen here before: the field this name is (in any record of
    // the type), or the method (for a reference or a stored record).
    uint16_t known;
    // Indirect stops at a reference only if it is null, so this means a null reference. Methods
    // that take a reference can still be called on it.
    bool isPointer = rk == Kind::Pointer;
    bool knownType = memo.Get(rt, &known);
    // Skipped with arguments present, so that the slower path below reports them as an error.
    if (knownType && !(known & kMethodMemo) && rk == Kind::Struct && !hasArgs) return r.Field(known);
    if (rk == Kind::Interface && isNil) Fail("nil pointer evaluating " + typ->name() + "." + std::string(name));

    // Methods first: those of the reference count too when the value is stored.
    const value::Method* m = nullptr;
    bool byAddr = false, checkedAddr = false;
    // The type alone does not settle the method: a temporary record has fewer methods than a
    // stored one, so the memo applies only to null references and stored values.
    if (knownType && (known & kMethodMemo) && (isPointer || r.CanAddr())) {
      m = &rt->methods()[known & ~kMethodMemo];
      byAddr = !isPointer && m->pointer_receiver;
    } else {
      if (isPointer) {
        m = rt->MethodInSet(name);
      } else if (r.CanAddr()) {
        // The reference's method set covers the methods of the value as well, so one lookup serves
        // both.
        m = value::PointerTo(rt)->MethodInSet(name);
        byAddr = m && m->pointer_receiver;
        checkedAddr = true;
      } else {
        m = rt->MethodInSet(name);
      }
      if (m && (isPointer || checkedAddr)) {
        // The method is found the same way for every reference or stored
        // record of this type.
        const std::vector<value::Method>& ms = rt->methods();
        // Only a method that lies in this type's own table can be stored as an index; one found
        // elsewhere is looked up each time.
        if (m >= ms.data() && m < ms.data() + ms.size()) memo.Set(rt, kMethodMemo | static_cast<size_t>(m - ms.data()));
      }
    }
    if (m) {
      // The receiver: the record itself, or a reference made to it, or the
      // target of a reference for a value method.
      Value made;
      // Points at `r` or at `made`; both outlive the EvalCall below, which only borrows the
      // receiver.
      const Value* recv = &r;
      if (byAddr) {
        made = AddrOf(r);
        recv = &made;
      }
      if (!m->pointer_receiver && recv->kind() == Kind::Pointer) {
        // A value method reached through a reference runs on the target.
        if (recv->IsNil()) {
          At(node);
          Fail("error calling " + std::string(name) + ": value method " + recv->type()->elem()->name() + "." +
               std::string(name) + " called using nil pointer");
        }
        made = recv->Elem();
        recv = &made;
      }
      Callee c{&m->params, m->variadic, m->result, m->returns_error, nullptr, m, recv};
      return EvalCall(dot, c, Builtin::None, node, name, args, final);
    }
    switch (rk) {
      case Kind::Struct: {
        int i = rt->FieldIndex(name);
        if (i >= 0) {
          if (!rt->fields()[static_cast<size_t>(i)].visible)
            Fail(std::string(name) + " is an unexported field of struct type " + typ->name());
          if (hasArgs) Fail(std::string(name) + " has arguments but cannot be invoked as function");
          // Neither the record's methods nor its reference's have this
          // name: a record of this type reads the field directly from now on.
          if (checkedAddr && static_cast<size_t>(i) < kMethodMemo) memo.Set(rt, static_cast<size_t>(i));
          return r.Field(static_cast<size_t>(i));
        }
        break;
      }
      case Kind::Map:
        // Any map whose key type accepts a string allows its keys to be written as names.
        if (value::AssignableTo(value::StringType(), rt->key())) {
          if (hasArgs) Fail(std::string(name) + " is not a method but has arguments");
          return r.MapIndexString(name);
        }
        break;
      case Kind::Pointer: {
        const Type* et = rt->elem();
        // Separates two errors on a null reference: a name the struct does not have falls through
        // to "can't evaluate field", while an existing one is reported as a nil pointer.
        if (et->kind() == Kind::Struct && et->FieldIndex(name) < 0) break;
        if (isNil) Fail("nil pointer evaluating " + typ->name() + "." + std::string(name));
        break;
      }
      default:
        break;
    }
    Fail("can't evaluate field " + std::string(name) + " in type " + typ->name());
  }

  // A function, method or built-in about to be called.
  struct Callee {
    const std::vector<const Type*>* params;  // null for built-ins
    const Type* variadic;
    const Type* result;
    bool returnsError;
    const value::Function* fn;    // a function value, or
    const value::Method* method;  // a method with its receiver
    const Value* receiver;        // of the method
  };

  Value EvalFunction(const Value& dot, const IdentifierNode* id, const Node* cmd, std::span<Node* const> args,
                     const Value* final) {
    At(id);
    std::string_view name = id->name.name;
    // Installed functions are looked up before the built-in, so a function of the same name
    // replaces it.
    if (const Value* f = FindFunc(id->name)) {
      const value::Function* fn = f->AsFunc();
      const value::Signature& sig = fn->signature();
      Callee c{&sig.params, sig.variadic, sig.result, sig.returns_error, fn, nullptr, nullptr};
      return EvalCall(dot, c, Builtin::None, cmd, name, args, final);
    }
    Builtin b = id->builtin;
    if (b == Builtin::None) Fail(base::Quote(name) + " is not a defined function");
    Callee c{nullptr, nullptr, nullptr, false, nullptr, nullptr, nullptr};
    return EvalCall(dot, c, b, cmd, name, args, final);
  }

  // Pops the argument stack back to `base` on every exit.
  struct ArgScope {
    std::vector<Value>& stack;
    // An index rather than a pointer, because evaluating a nested call may reallocate the stack.
    size_t base;
    ~ArgScope() {
      while (stack.size() > base) stack.pop_back();
    }
  };

  // Checks the argument count before evaluating anything, then gathers the arguments on argStack_,
  // adapted to their parameter types, and makes the call. Functions, methods and built-ins share
  // this path, so they report failures in the same form.
  Value EvalCall(const Value& dot, const Callee& c, Builtin b, const Node* node, std::string_view name,
                 std::span<Node* const> args, const Value* final) {
    // args[0] is the callee's own word; a call made without a command passes an empty span. In "x
    // | f a b", ops holds a and b, and numIn is 3 with the piped x.
    std::span<Node* const> ops = args.empty() ? args : args.subspan(1);
    size_t numIn = ops.size() + (final ? 1 : 0);
    size_t numFixed;
    bool variadic;
    BuiltinShape shape{};
    if (b != Builtin::None) {
      shape = ShapeOf(b);
      numFixed = shape.fixed;
      variadic = shape.variadic;
    } else {
      numFixed = c.params->size();
      variadic = c.variadic != nullptr;
    }
    if (variadic) {
      if (numIn < numFixed)
        Fail("wrong number of args for " + std::string(name) + ": want at least " + std::to_string(numFixed) + " got " +
             std::to_string(numIn));
    } else if (numIn != numFixed) {
      Fail("wrong number of args for " + std::string(name) + ": want " + std::to_string(numFixed) + " got " +
           std::to_string(numIn));
    }
    if (b == Builtin::None && !GoodResults(c.result, c.returnsError))
      Fail("can't call method/function " + base::Quote(name) + " with " +
           std::to_string(NumResults(c.result, c.returnsError)) + " results");

    // The type argument i must have. With two fixed parameters and a variadic tail, 0 and 1 use
    // the fixed types and every later index the variadic type.
    auto paramType = [&](size_t i) -> const Type* {
      if (b != Builtin::None) {
        if (b == Builtin::Printf && i == 0) return value::StringType();
        return shape.param;
      }
      if (i < numFixed) return (*c.params)[i];
      return c.variadic;
    };

    if (b == Builtin::And || b == Builtin::Or) {
      // Every argument is evaluated first, also those after the one that
      // decides; the result is that one, else the last argument.
      bool stopOn = b == Builtin::Or;
      ArgScope scope{argStack_, argStack_.size()};
      for (const Node* op : ops) argStack_.push_back(EvalArg(dot, nullptr, op));
      if (final) argStack_.push_back(*final);
      for (size_t i = scope.base; i + 1 < argStack_.size(); ++i) {
        // In "and 1 0 5" the 1 is true and passes, and the 0 is returned. The result is copied
        // before the scope pops the stack. The last argument is never tested, since it is the
        // answer when nothing earlier decided.
        if (Truthy(argStack_[i]) == stopOn) return argStack_[i];
      }
      return argStack_.back();
    }

    ArgScope scope{argStack_, argStack_.size()};
    for (size_t i = 0; i < ops.size(); ++i) {
      // Evaluated before the push, because the argument may itself be a call that uses the same
      // stack. Its scope restores the size, so arguments end up in order.
      Value a = EvalArg(dot, paramType(i), ops[i]);
      argStack_.push_back(std::move(a));
    }
    if (final) {
      // The piped value is always last, so its type is that of index numIn - 1, which may fall in
      // the variadic tail.
      const Type* t = paramType(numIn - 1);
      argStack_.push_back(Validate(*final, t));
    }
    // Formed only once all arguments are pushed; a span taken earlier could be left pointing at
    // freed storage.
    std::span<const Value> argv(argStack_.data() + scope.base, numIn);
    try {
      if (b != Builtin::None) return CallBuiltin(b, argv);
      if (c.fn) return c.fn->Call(argv);
      return c.method->impl(*c.receiver, argv);
    } catch (const value::Abort& e) {
      // Evaluating the arguments moved node_, so it is set back for the error to name the call.
      At(node);
      Fail("error calling " + std::string(name) + ": " + std::string(e.message()));
    } catch (const std::exception& e) {
      At(node);
      Fail("error calling " + std::string(name) + ": " + ExceptionText(e));
    } catch (const ExecFailure&) {
      // Already a complete message. Without this handler the catch-all below would replace it with
      // "unknown failure".
      throw;
    } catch (...) {
      At(node);
      Fail("error calling " + std::string(name) + ": unknown failure");
    }
  }

  // A value with no truth counts as false here, whereas if/with fail on it.
  static bool Truthy(const Value& v) {
    if (IsNilInterface(v)) return false;  // absent: false
    value::Truth t = value::IsTrue(v);
    return t.ok && t.value;
  }

  // Adapts an evaluated value to a parameter type (nullptr: as it is).
  Value Validate(Value v, const Type* typ) {
    if (v.IsAbsent()) {
      if (!typ) return v;
      // An absent value becomes a typed nil where the parameter type has one; for other types,
      // such as an integer, there is nothing to pass.
      if (typ->nillable()) return Value::Nil(typ);
      Fail("invalid value; expected " + typ->name());
    }
    if (!typ || v.type() == typ || value::AssignableTo(v.type(), typ)) return v;
    // Bridges one level of reference: a *T is followed for a parameter of type T. The opposite
    // case below makes a reference, which is possible only for a stored value.
    if (v.kind() == Kind::Pointer && value::AssignableTo(v.type()->elem(), typ)) {
      Value e = v.Elem();
      if (e.IsAbsent()) Fail("dereference of nil pointer of type " + typ->name());
      return e;
    }
    if (v.CanAddr() && value::AssignableTo(value::PointerTo(v.type()), typ)) return AddrOf(v);
    Fail("wrong type for value; expected " + typ->name() + "; got " + v.type()->name());
  }

  // Evaluates one argument for a parameter of type `typ`, or as it is when null. Computed operands
  // are evaluated and then adapted by Validate; literals are built directly in the parameter's
  // type, so 5 can become any integer or float type that can hold it.
  Value EvalArg(const Value& dot, const Type* typ, const Node* n) {
    At(n);
    switch (n->kind) {
      case NodeKind::Dot:
        return Validate(dot, typ);
      case NodeKind::Nil:
        // A bare nil has no type of its own: it takes the parameter's, or is absent if there is
        // none.
        if (!typ) return Value();
        if (typ->nillable()) return Value::Nil(typ);
        Fail("cannot assign nil to " + typ->name());
      case NodeKind::Field: {
        // A one-element list holding just the operand, which the callee reads as "no arguments".
        Node* const self[] = {const_cast<Node*>(n)};
        return Validate(EvalFieldNode(dot, static_cast<const FieldNode*>(n), self, nullptr), typ);
      }
      case NodeKind::Variable:
        return Validate(EvalVariableNode(dot, static_cast<const VariableNode*>(n), {}, nullptr), typ);
      case NodeKind::Pipe:
        return Validate(EvalPipeline(dot, static_cast<const PipeNode*>(n)), typ);
      case NodeKind::Identifier:
        return Validate(EvalFunction(dot, static_cast<const IdentifierNode*>(n), n, {}, nullptr), typ);
      case NodeKind::Chain:
        return Validate(EvalChainNode(dot, static_cast<const ChainNode*>(n), {}, nullptr), typ);
      default:
        break;
    }
    // With nothing to convert to, a literal gets its natural type, as it would as a command.
    if (!typ || typ->IsEmptyInterface()) {
      switch (n->kind) {
        case NodeKind::Bool:
          return Value::Bool(static_cast<const BoolNode*>(n)->value);
        case NodeKind::Number:
          return IdealConstant(static_cast<const NumberNode*>(n));
        case NodeKind::String:
          return StringConstant(static_cast<const StringNode*>(n), value::StringType());
        default:
          break;
      }
    }
    // Null for anything but a number, so each numeric case below can test the node kind and the
    // wanted form together.
    const NumberNode* num = n->kind == NodeKind::Number ? static_cast<const NumberNode*>(n) : nullptr;
    Kind k = typ ? typ->kind() : Kind::Invalid;
    if (k == Kind::Bool) {
      if (n->kind == NodeKind::Bool) return Value::OfBool(typ, static_cast<const BoolNode*>(n)->value);
      Fail("expected bool; found " + NodeString(n));
    }
    if (k == Kind::String) {
      if (n->kind == NodeKind::String) return StringConstant(static_cast<const StringNode*>(n), typ);
      Fail("expected string; found " + NodeString(n));
    }
    if (IsSignedK(k)) {
      if (num && num->isInt) {
        CheckWidth(num, k, typ);
        return Value::OfInt(typ, num->i);
      }
      Fail("expected integer; found " + NodeString(n));
    }
    if (IsUnsignedK(k)) {
      if (num && num->isUint) {
        CheckWidth(num, k, typ);
        return Value::OfUint(typ, num->u);
      }
      Fail("expected unsigned integer; found " + NodeString(n));
    }
    if (value::IsFloatKind(k)) {
      if (num && num->isFloat) return Value::OfFloat(typ, num->f);
      Fail("expected float; found " + NodeString(n));
    }
    if (value::IsComplexKind(k)) {
      if (num && num->isComplex) return Value::Complex(typ, num->c);
      // A real number is accepted for a complex parameter, with an imaginary part of 0.
      if (num && num->isFloat) return Value::Complex(typ, {num->f, 0});
      Fail("expected complex; found " + NodeString(n));
    }
    Fail("can't handle " + NodeString(n) + " for arg of type " + TypeName(typ));
  }

  // A constant must fit a narrow integer parameter rather than wrap.
  void CheckWidth(const NumberNode* num, Kind k, const Type* typ) {
    int bits = 64;
    switch (k) {
      case Kind::Int8:
      case Kind::Uint8:
        bits = 8;
        break;
      case Kind::Int16:
      case Kind::Uint16:
        bits = 16;
        break;
      case Kind::Int32:
      case Kind::Uint32:
        bits = 32;
        break;
      default:
        // Other kinds are not checked. Returning here also keeps the shifts below under 64 bits,
        // where they would be undefined.
        return;
    }
    // For Int8 the range is -128 to 127 and for Uint8 0 to 255, so 128 fails for the first and
    // fits the second.
    bool ok = IsSignedK(k) ? (num->i >= -(int64_t{1} << (bits - 1)) && num->i < (int64_t{1} << (bits - 1)))
                           : num->u < (uint64_t{1} << bits);
    if (!ok) Fail(std::string(num->text) + " overflows " + typ->name());
  }
};

}  // namespace

// Output is appended to `out` as execution proceeds, so after an error it still holds what was
// written before the failure.
Error ExecuteTree(const SetData& set, const FuncMap* overlay, const Tree& tree, const Value& data, std::string& out) {
  Exec e(set, overlay, out);
  try {
    // Nil data is no data at all, as when Go is handed a nil interface.
    e.Run(tree, Unwrap(data));
  } catch (const ExecFailure& f) {
    return f.message;
  } catch (const std::exception& e) {
    // Catches what is thrown outside Loop's handlers, for example while a range fetches its next
    // element. No node is known here, so only the template is named.
    return "template: " + tree.name + ": " + ExceptionText(e);
  }
  return std::nullopt;
}

}  // namespace quarn::tmpl
