// The built-in functions of the template language.
#include <array>

#include "tmpl/exec.h"
#include "tmpl/lex.h"

namespace quarn::tmpl {

using value::Abort;
using value::Kind;
using value::Type;
using value::Value;

namespace {

// Turns the name of a template function into a Builtin, gives its argument shape and runs it on
// evaluated values. BuiltinByName does the lookup, ShapeOf gives the shape, and CallBuiltin
// switches to the helper that does the work. CallBuiltin reads arguments by position without
// counting them, so the counts from ShapeOf must hold before it is called. And and Or have a
// shape, but CallBuiltin throws for them. Errors found here leave as an Abort thrown by Throw, and
// nothing but the constant name table outlives a call.
[[noreturn]] void Throw(std::string msg) { throw Abort(std::move(msg)); }

// A dynamic value is replaced by its content, a nil one by the absent value.
Value Content(const Value& v) {
  // Only a nil interface is changed here; any other value comes back as it is. Callers can then
  // test IsAbsent once for both forms of nil.
  if (v.kind() == Kind::Interface && v.IsNil()) return Value();
  return v;
}

// Follows references and dynamic values; *isNil at a null one.
Value IndirectAll(Value v, bool* isNil) {
  *isNil = false;
  // Handles chains such as a pointer to an interface that holds a pointer. At a null link the
  // typed nil itself is returned, so a caller that ignores isNil still has a value with a type.
  while (v.kind() == Kind::Pointer || v.kind() == Kind::Interface) {
    if (v.IsNil()) {
      *isNil = true;
      return v;
    }
    v = v.Elem();
  }
  return v;
}

// An integer index argument, 0 <= x <= limit.
int64_t IndexArg(const Value& index, size_t limit) {
  // The limit itself is accepted because a slice bound may equal the length. IndexOf, which needs
  // an existing element, rejects that case on its own.
  int64_t x;
  Kind k = index.kind();
  if (value::IsSignedKind(k)) {
    x = index.AsInt();
  } else if (value::IsUnsignedKind(k)) {
    uint64_t u = index.AsUint();
    // Tested before the cast, since a larger value would turn negative and the message would show
    // the wrong number.
    if (u > static_cast<uint64_t>(INT64_MAX)) Throw("index out of range: " + std::to_string(u));
    x = static_cast<int64_t>(u);
  } else if (k == Kind::Invalid) {
    Throw("cannot index slice/array with nil");
  } else {
    Throw("cannot index slice/array with type " + index.type()->name());
  }
  if (x < 0 || static_cast<uint64_t>(x) > limit) Throw("index out of range: " + std::to_string(x));
  return x;
}

bool IntLike(Kind k) { return value::IsSignedKind(k) || value::IsUnsignedKind(k); }

// Fits an argument of index or call to a parameter type: nil becomes the
// type's null, integers convert between widths.
Value PrepareArg(const Value& v, const Type* t) {
  // Comes first because an absent value has no type to compare. Only a nillable parameter type can
  // take it, as a null of that type.
  if (v.IsAbsent()) {
    if (!t->nillable()) Throw("value is nil; should be of type " + t->name());
    return Value::Nil(t);
  }
  if (value::AssignableTo(v.type(), t)) return v;
  // Reached only when the types differ. Signedness picks both the accessor and the factory: a
  // signed -1 bound for an unsigned type is passed to OfUint as 18446744073709551615.
  if (IntLike(v.kind()) && IntLike(t->kind())) {
    if (value::IsSignedKind(v.kind())) {
      return value::IsSignedKind(t->kind()) ? Value::OfInt(t, v.AsInt())
                                            : Value::OfUint(t, static_cast<uint64_t>(v.AsInt()));
    }
    return value::IsSignedKind(t->kind()) ? Value::OfInt(t, static_cast<int64_t>(v.AsUint()))
                                          : Value::OfUint(t, v.AsUint());
  }
  Throw("value has type " + v.type()->name() + "; should be " + t->name());
}

Value Len(const Value& arg) {
  Value v = arg;
  if (v.IsAbsent()) Throw("len of untyped nil");
  bool isNil;
  // Length is taken through pointers and interfaces, so a pointer to a slice works like the slice.
  // A nil on the way is an error, while an empty container gives 0.
  v = IndirectAll(v, &isNil);
  if (isNil) Throw("len of nil pointer");
  switch (v.kind()) {
    case Kind::Array:
    case Kind::Slice:
    case Kind::Map:
    case Kind::String:
      return Value::Int(static_cast<int64_t>(v.Len()));
    default:
      Throw("len of type " + v.type()->name());
  }
}

Value IndexOf(const Value& item0, std::span<const Value> indexes) {
  Value item = Content(item0);
  if (item.IsAbsent()) Throw("index of untyped nil");
  // Each index applies to the result of the one before: with indexes "a" and 1, the map entry "a"
  // is fetched first, then element 1 of it. With no indexes the item itself is returned.
  for (const Value& i0 : indexes) {
    Value index = Content(i0);
    bool isNil;
    item = IndirectAll(item, &isNil);
    if (isNil) Throw("index of nil pointer");
    switch (item.kind()) {
      case Kind::Array:
      case Kind::Slice:
      case Kind::String: {
        size_t n = item.Len();
        int64_t x = IndexArg(index, n);
        // IndexArg lets x == n through. For length 3, index 3 stops here and 4 already stopped
        // there.
        if (static_cast<size_t>(x) == n) Throw("index out of range: " + std::to_string(x));
        if (item.kind() == Kind::String) {
          // A string yields the byte at that position, not a character. The unsigned char cast
          // keeps bytes from 0x80 up from becoming negative.
          item = Value::OfUint(value::Uint8Type(), static_cast<unsigned char>(item.AsString()[static_cast<size_t>(x)]));
        } else {
          item = item.Index(static_cast<size_t>(x));
        }
        break;
      }
      case Kind::Map: {
        Value key = PrepareArg(index, item.type()->key());
        Value x = item.MapIndex(key);
        // A missing key is no error: it gives the zero value of the element type, and any further
        // index is applied to that.
        item = x.IsAbsent() ? value::Zero(item.type()->elem()) : x;
        break;
      }
      default:
        Throw("can't index item of type " + item.type()->name());
    }
  }
  return item;
}

Value SliceOf(const Value& item0, std::span<const Value> indexes) {
  Value item = Content(item0);
  if (item.IsAbsent()) Throw("slice of untyped nil");
  if (indexes.size() > 3) Throw("too many slice indexes: " + std::to_string(indexes.size()));
  size_t len = item.Len();
  switch (item.kind()) {
    case Kind::String:
      if (indexes.size() == 3) Throw("cannot 3-index slice a string");
      break;
    case Kind::Array:
    case Kind::Slice:
      break;
    default:
      Throw("can't slice item of type " + item.type()->name());
  }
  // Defaults cover the whole item, and given indexes overwrite them from the left. For a string of
  // length 6 with indexes 1 and 3 this becomes {1, 3, 6}, and the result is bytes 1 and 2.
  std::array<int64_t, 3> idx{0, static_cast<int64_t>(len), static_cast<int64_t>(len)};
  for (size_t i = 0; i < indexes.size(); ++i) idx[i] = IndexArg(Content(indexes[i]), len);
  if (idx[0] > idx[1]) Throw("invalid slice index: " + std::to_string(idx[0]) + " > " + std::to_string(idx[1]));
  // The third index only takes part in this order check; the result is built from the first two.
  if (indexes.size() == 3 && idx[1] > idx[2])
    Throw("invalid slice index: " + std::to_string(idx[1]) + " > " + std::to_string(idx[2]));
  size_t lo = static_cast<size_t>(idx[0]), hi = static_cast<size_t>(idx[1]);
  if (item.kind() == Kind::String) {
    std::string_view s = item.AsString();
    // substr makes only a view of the item's bytes, so the item's owner is passed along with it.
    return Value::StringOf(item.type(), s.substr(lo, hi - lo), item.Owner());
  }
  std::vector<Value> elems;
  elems.reserve(hi - lo);
  for (size_t i = lo; i < hi; ++i) elems.push_back(item.Index(i).Load());
  // An array type fixes its length, so a part of an array gets the slice type of the same element.
  // A slice keeps its own type, named or not.
  const Type* t = item.kind() == Kind::Array ? value::SliceOf(item.type()->elem()) : item.type();
  return value::MakeSlice(t, std::move(elems));
}

// Argument text of html, js and urlquery: a lone string as it is, else
// every argument prepared as an action prints it, joined as print does.
std::string ArgText(std::span<const Value> args) {
  // The shortcut needs the exact string type. A named string type may have an Error or String
  // method, so it takes the long way to Sprint.
  if (args.size() == 1 && args[0].kind() == Kind::String && args[0].type() == value::StringType())
    return std::string(args[0].AsString());
  std::vector<Value> prepared;
  prepared.reserve(args.size());
  for (const Value& a : args) {
    Value v = Content(a);
    if (v.kind() == Kind::Pointer) {
      bool isNil;
      // isNil is not needed: a nil pointer comes back as a typed nil and is printed as such.
      v = IndirectAll(v, &isNil);
    }
    if (v.IsAbsent()) {
      // Differs from print, where PrintArgs substitutes a nil interface. Through html this text
      // comes out as "&lt;no value&gt;".
      prepared.push_back(Value::StringView("<no value>"));
      continue;
    }
    // A method declared on the pointer type is not found on the value itself. When the value is
    // addressable and its pointer type has Error or String, the pointer is passed on instead so
    // that Sprint can use the method.
    if (v.kind() != Kind::Interface && !v.type()->ErrorMethod() && !v.type()->StringMethod() && v.CanAddr()) {
      const Type* pt = value::PointerTo(v.type());
      if (pt->ErrorMethod() || pt->StringMethod())
        v = v.type()->host() ? value::HostPointer(pt, v.HostPtr(), v.Owner()) : v.Addr();
    }
    prepared.push_back(std::move(v));
  }
  return value::Sprint(prepared);
}

// Arguments of the printing family: the absent value prints as a nil
// dynamic value does. Copies only when there is an absent value.
std::span<const Value> PrintArgs(std::span<const Value> args, std::vector<Value>& buf) {
  // The result refers either to args or to buf, so the caller must keep both alive until printing
  // is done.
  bool any = false;
  for (const Value& a : args) any |= a.IsAbsent();
  if (!any) return args;
  buf.assign(args.begin(), args.end());
  for (Value& a : buf)
    if (a.IsAbsent()) a = Value::Nil(value::EmptyInterface());
  return buf;
}

Value FromCompare(const value::Compare& c) {
  // A failed comparison must become an Abort here; its value field is not a result then.
  if (!c.ok()) Throw(c.error);
  return Value::Bool(c.value);
}

}  // namespace

Builtin BuiltinByName(std::string_view name) {
  // The guard below depends on this table: a new entry with another length or a first letter
  // outside a to u would never be found unless the guard changes too.
  static const struct {
    std::string_view name;
    Builtin b;
  } kTable[] = {
      {"and", Builtin::And},
      {"call", Builtin::Call},
      {"eq", Builtin::Eq},
      {"ge", Builtin::Ge},
      {"gt", Builtin::Gt},
      {"html", Builtin::Html},
      {"index", Builtin::Index},
      {"js", Builtin::Js},
      {"le", Builtin::Le},
      {"len", Builtin::Len},
      {"lt", Builtin::Lt},
      {"ne", Builtin::Ne},
      {"not", Builtin::Not},
      {"or", Builtin::Or},
      {"print", Builtin::Print},
      {"printf", Builtin::Printf},
      {"println", Builtin::Println},
      {"slice", Builtin::Slice},
      {"urlquery", Builtin::Urlquery},
  };
  // Every built-in's name is 2 to 8 lower-case letters.
  if (name.size() < 2 || name.size() > 8 || name[0] < 'a' || name[0] > 'u') return Builtin::None;
  for (const auto& e : kTable)
    if (e.name[0] == name[0] && e.name == name) return e.b;
  return Builtin::None;
}

BuiltinShape ShapeOf(Builtin b) {
  const Type* any = value::EmptyInterface();
  // The first number is the count CallBuiltin relies on: Ne reads args[0] and args[1], hence 2;
  // Printf reads its format from args[0], hence 1; Print accepts an empty list, hence 0.
  switch (b) {
    case Builtin::And:
    case Builtin::Or:
    case Builtin::Index:
    case Builtin::Slice:
    case Builtin::Call:
    case Builtin::Eq:
      return {1, true, nullptr};
    case Builtin::Not:
    case Builtin::Len:
      return {1, false, nullptr};
    case Builtin::Ne:
    case Builtin::Lt:
    case Builtin::Le:
    case Builtin::Gt:
    case Builtin::Ge:
      return {2, false, nullptr};
    case Builtin::Printf:
      return {1, true, any};
    case Builtin::Print:
    case Builtin::Println:
    case Builtin::Html:
    case Builtin::Js:
    case Builtin::Urlquery:
      return {0, true, any};
    case Builtin::None:
      break;
  }
  return {0, false, nullptr};
}

Value CallValue(const Value& fn0, std::span<const Value> args) {
  Value fn = Content(fn0);
  if (fn.IsAbsent()) Throw("call of nil");
  if (fn.kind() != Kind::Func) Throw("non-function of type " + fn.type()->name());
  const value::Signature& sig = fn.type()->signature();
  if (!sig.result && !sig.returns_error) Throw("function called with 0 args; should be 1 or 2");
  if (fn.IsNil()) Throw("call of nil");
  // The variadic parameter is not part of params. With one fixed and one variadic parameter, one
  // argument is enough, and arguments 1, 2 and on are all fitted to the variadic type.
  size_t numFixed = sig.params.size();
  if (sig.variadic) {
    if (args.size() < numFixed)
      Throw("wrong number of args: got " + std::to_string(args.size()) + " want at least " + std::to_string(numFixed));
  } else if (args.size() != numFixed) {
    Throw("wrong number of args: got " + std::to_string(args.size()) + " want " + std::to_string(numFixed));
  }
  std::vector<Value> argv;
  argv.reserve(args.size());
  for (size_t i = 0; i < args.size(); ++i) {
    const Type* t = i < numFixed ? sig.params[i] : sig.variadic;
    try {
      argv.push_back(PrepareArg(Content(args[i]), t));
    } catch (const Abort& e) {
      // Adds the position to PrepareArg's message. It counts from 0 and leaves out the function,
      // so a bad first argument reads "arg 0: ...".
      Throw("arg " + std::to_string(i) + ": " + std::string(e.message()));
    }
  }
  return fn.AsFunc()->Call(argv);
}

Value CallBuiltin(Builtin b, std::span<const Value> args) {
  switch (b) {
    case Builtin::Not: {
      value::Truth t = value::IsTrue(Content(args[0]));
      // A value whose truth IsTrue cannot decide counts as false, so not gives true for it instead
      // of an error.
      return Value::Bool(!(t.ok && t.value));
    }
    case Builtin::Len:
      return Len(args[0]);
    case Builtin::Index:
      return IndexOf(args[0], args.subspan(1));
    case Builtin::Slice:
      return SliceOf(args[0], args.subspan(1));
    case Builtin::Call:
      return CallValue(args[0], args.subspan(1));
    case Builtin::Print: {
      std::vector<Value> buf;
      // buf is declared outside the call because the span from PrintArgs may point into it.
      return Value::String(value::Sprint(PrintArgs(args, buf)));
    }
    case Builtin::Println: {
      std::vector<Value> buf;
      return Value::String(value::Sprintln(PrintArgs(args, buf)));
    }
    case Builtin::Printf: {
      std::vector<Value> buf;
      // The format is split off first, so only the operands go through the nil substitution.
      return Value::String(value::Sprintf(args[0].AsString(), PrintArgs(args.subspan(1), buf)));
    }
    case Builtin::Html:
      return Value::String(HTMLEscape(ArgText(args)));
    case Builtin::Js:
      return Value::String(JSEscape(ArgText(args)));
    case Builtin::Urlquery:
      return Value::String(QueryEscape(ArgText(args)));
    case Builtin::Eq: {
      std::span<const Value> rest = args.subspan(1);
      bool nilIface = false;
      for (const Value& a : rest) nilIface |= a.kind() == Kind::Interface && a.IsNil();
      // Without a nil interface among the operands the span is passed on as it is, which saves the
      // copy made below.
      if (!nilIface) return FromCompare(value::Eq(Content(args[0]), rest));
      std::vector<Value> others;
      others.reserve(rest.size());
      for (const Value& a : rest) others.push_back(Content(a));
      return FromCompare(value::Eq(Content(args[0]), others));
    }
    case Builtin::Ne:
      return FromCompare(value::Ne(Content(args[0]), Content(args[1])));
    case Builtin::Lt:
      return FromCompare(value::Lt(Content(args[0]), Content(args[1])));
    case Builtin::Le:
      return FromCompare(value::Le(Content(args[0]), Content(args[1])));
    case Builtin::Gt:
      return FromCompare(value::Gt(Content(args[0]), Content(args[1])));
    case Builtin::Ge:
      return FromCompare(value::Ge(Content(args[0]), Content(args[1])));
    case Builtin::And:
    case Builtin::Or:
    case Builtin::None:
      break;
  }
  // Reached for And, Or and None, so a caller has to deal with those before coming here.
  Throw("not a built-in");
}

}  // namespace quarn::tmpl
