// The typed adapter and the host record builder.
#include <gtest/gtest.h>

#include <unordered_map>

#include "fixtures.h"

namespace quarn::value {
namespace {

using namespace fx;

// Turns a call into one comparable string: the printed result, or ABORT: and the message when the
// function throws Abort. Other exceptions pass through and fail the test. f must hold a function,
// since AsFunc gives null for another kind.
std::string Call(const Value& f, std::vector<Value> args) {
  try {
    return FormatDefault(f.AsFunc()->Call(args));
  } catch (const Abort& a) {
    return "ABORT:" + std::string(a.message());
  }
}

// Each row makes a function from a lambda and compares the type text built from its C++
// parameters. int, int64_t and long all read as int, the Int32 and Int64 wrappers keep their
// width, and Value reads as interface {}. Explicit types replace only the positions they name: a
// nullptr entry or an empty params list leaves the derived type, as goType's first parameter stays
// string.
TEST(Adapter, DerivesSignatures) {
  const Type* rec = NewStructType("descriptorpb.FieldDescriptorProto", true);
  struct Case {
    Value f;
    std::string type;
    size_t fixed;
    bool variadic, err;
  } cases[] = {
      {MakeFunc("trimSuffix", [](std::string suffix, std::string s) { return s; }), "func(string, string) string", 2,
       false, false},
      {MakeFunc("f", [](std::string_view s) { return s.size() > 1; }), "func(string) bool", 1, false, false},
      {MakeFunc("f", [](int64_t a, int b) -> long { return a + b; }), "func(int, int) int", 2, false, false},
      {MakeFunc("f", [](Int32 n, Int64 m) { return Int64(n + m); }), "func(int32, int64) int64", 2, false, false},
      {MakeFunc("f", [](uint64_t a, uint8_t b, double c, float d) { return c; }),
       "func(uint64, uint8, float64, float32) float64", 4, false, false},
      {MakeFunc("f", [](std::vector<std::string> l) { return l; }), "func([]string) []string", 1, false, false},
      {MakeFunc("f", [](std::map<std::string, Value> m) { return m.size() > 0; }), "func(map[string]interface {}) bool",
       1, false, false},
      {MakeFunc("f", [](const Value& v) { return v; }), "func(interface {}) interface {}", 1, false, false},
      {MakeFunc("join", [](std::string sep, Variadic<std::string> xs) { return sep; }),
       "func(string, ...string) string", 1, true, false},
      {MakeFunc("list", [](Variadic<Value> xs) { return xs.size(); }), "func(...interface {}) uint64", 0, true, false},
      {MakeFunc("must", [](int n) -> Result<int> { return n; }), "func(int) (int, error)", 1, false, true},
      {MakeFunc("goType", [](std::string pkg, Value f) { return pkg; }, {.params = {nullptr, PointerTo(rec)}}),
       "func(string, *descriptorpb.FieldDescriptorProto) string", 2, false, false},
      {MakeFunc("field", [](Value f) { return f; }, {.params = {}, .result = PointerTo(rec)}),
       "func(interface {}) *descriptorpb.FieldDescriptorProto", 1, false, false},
      {MakeFunc("all", [](std::string s, Variadic<Value> fs) { return s; }, {.params = {}, .variadic = PointerTo(rec)}),
       "func(string, ...*descriptorpb.FieldDescriptorProto) string", 1, true, false},
  };
  for (const auto& c : cases) {
    const Function* fn = c.f.AsFunc();
    ASSERT_NE(fn, nullptr);
    EXPECT_EQ(c.f.type()->name(), c.type);
    EXPECT_EQ(fn->type(), c.f.type());
    EXPECT_EQ(fn->signature().params.size(), c.fixed) << c.type;
    EXPECT_EQ(fn->signature().variadic != nullptr, c.variadic) << c.type;
    EXPECT_EQ(fn->signature().returns_error, c.err) << c.type;
    // An error counts as a second result: must yields (int, error), so 2, and the other rows 1.
    EXPECT_EQ(fn->signature().NumResults(), c.err ? 2 : 1);
  }
  // Equal signatures share one interned type.
  EXPECT_EQ(cases[0].f.type(), MakeFunc("other", [](std::string a, std::string b) { return a; }).type());
}

// An explicit type given as a function, counting its calls.
int recordTypeBuilds = 0;
// Every call raises the counter, but the static makes the record type once, so repeated calls
// return one pointer and types derived from it can be equal.
const Type* CountedRecord() {
  ++recordTypeBuilds;
  static const Type* const t = PointerTo(NewStructType("main.Counted", true));
  return t;
}

// Registering builds no type: the signature (and with it the explicit
// types) is derived when the type is first named or asked for, once.
TEST(Adapter, SignaturesAreDerivedWhenFirstAskedFor) {
  std::unordered_map<std::string, Value> m;
  // The address of CountedRecord is passed, not its result, so registering can leave it uncalled.
  Def(m, "f", [](const Value& v, Int n) { return v; }, {.result = &CountedRecord});
  Def(m, "g", [](const Value& v, Int n) { return v; }, {.result = &CountedRecord});
  EXPECT_EQ(recordTypeBuilds, 0);
  const Value& f = m.at("f");
  EXPECT_EQ(f.kind(), Kind::Func);
  EXPECT_EQ(f.AsFunc()->name(), "f");
  EXPECT_EQ(recordTypeBuilds, 0);
  // Asking for the type's name derives the signature, which calls CountedRecord and takes the
  // counter from 0 to 1.
  EXPECT_EQ(f.type()->name(), "func(interface {}, int) *main.Counted");
  EXPECT_EQ(recordTypeBuilds, 1);
  // This direct call raises the counter as well, so the count has to be checked before it.
  EXPECT_EQ(f.AsFunc()->signature().result, CountedRecord());
  EXPECT_EQ(f.AsFunc()->signature().params.size(), 2u);
  // Equal C++ signatures with equal explicit types share the type.
  EXPECT_EQ(m.at("g").type(), f.type());
  // The lambda hands back the string it was given although the type names *main.Counted: the
  // explicit type describes the result and does not convert it.
  EXPECT_EQ(Call(m.at("g"), {S("x"), I(1)}), "x");
}

// Functions made in a ForeverFuncs scope are immortal, and so is the memory
// of containers allocated there; outside a scope both come from the heap.
TEST(Adapter, ForeverFuncsScope) {
  using Map = std::unordered_map<std::string, Value, std::hash<std::string>, std::equal_to<std::string>,
                                 ForeverAllocator<std::pair<const std::string, Value>>>;
  // Gives the address of the map's first entry, which lies inside a node from the map's allocator,
  // so Owns can tell where that node came from. The map must not be empty, as begin() is
  // dereferenced.
  auto node = [](const Map& m) { return static_cast<const void*>(&*m.begin()); };
  Map kept;
  {
    ForeverFuncs scope;
    Def(kept, "forever", [](Int n) { return n + 1; });
    EXPECT_TRUE(kept.at("forever").AsFunc()->immortal());
    EXPECT_TRUE(ForeverFuncs::Owns(node(kept)));
    Map dropped;  // given back inside the scope: nothing is freed
    Def(dropped, "x", [](Int n) { return n; });
    EXPECT_TRUE(ForeverFuncs::Owns(node(dropped)));
    {
      // Nested scopes must restore the enclosing one when they end; the entries added inside and
      // after this block are both expected to be immortal.
      ForeverFuncs inner;
      Def(kept, "inner", [](Int n) { return n; });
    }
    Def(kept, "outer", [](Int n) { return n; });  // the outer scope again
    EXPECT_TRUE(kept.at("inner").AsFunc()->immortal());
    EXPECT_TRUE(kept.at("outer").AsFunc()->immortal());
  }
  EXPECT_EQ(Call(kept.at("forever"), {I(1)}), "2");
  Map heap;
  Def(heap, "counted", [](Int n) { return n; });
  EXPECT_FALSE(heap.at("counted").AsFunc()->immortal());
  EXPECT_FALSE(ForeverFuncs::Owns(node(heap)));
  kept.erase("forever");  // memory of a closed scope, given back later: still kept
  kept.clear();
}

// A dictionary parameter is the caller's map itself, and a result hands it
// back: a change made through it is seen by everyone who holds the map.
TEST(Adapter, DictionariesAreShared) {
  // The const reference protects only the handle: MapSet writes to the storage that d shares with
  // the caller's value.
  Value set = MakeFunc("set", [](const Dict& d, std::string key, std::string v) {
    d.MapSet(Value::String(std::move(key)), Value::String(std::move(v)));
    return d;
  });
  Value fresh = MakeFunc("dict", [] { return Dict::Make(); });
  EXPECT_EQ(set.type()->name(), "func(map[string]interface {}, string, string) map[string]interface {}");
  EXPECT_EQ(fresh.type()->name(), "func() map[string]interface {}");
  Value m = fresh.AsFunc()->Call({});
  std::vector<Value> args{m, S("k"), S("v")};
  Value back = set.AsFunc()->Call(args);
  EXPECT_EQ(FormatDefault(m), "map[k:v]");
  EXPECT_EQ(FormatDefault(back), "map[k:v]");
  EXPECT_EQ(back.type(), m.type());
}

TEST(Adapter, CallsConvertArgumentsAndResults) {
  Value trim = MakeFunc("trimSuffix", [](std::string suffix, std::string s) {
    // The length test must come first: for a suffix longer than s the unsigned subtraction would
    // wrap. With .proto and a/b.proto the comparison starts at 9 - 6 = 3, matches, and the string
    // is cut to its first 3 bytes, a/b.
    if (s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0)
      s.resize(s.size() - suffix.size());
    return s;
  });
  Value join = MakeFunc("join", [](std::string sep, Variadic<std::string> xs) {
    std::string out;
    // The separator goes before each element except the first, so no variadic arguments give an
    // empty string, and a, b, c with - give a-b-c.
    for (size_t i = 0; i < xs.size(); ++i) out += (i ? sep : "") + xs[i];
    return out;
  });
  Value split = MakeFunc("split", [](std::string s) {
    std::vector<std::string> out;
    for (char c : s) out.emplace_back(1, c);
    return out;
  });
  // std::map iterates in key order, so b:2 and a:1 come out as a1b2 whatever order the caller
  // inserted them in.
  Value keys = MakeFunc("keys", [](std::map<std::string, int64_t> m) {
    std::string out;
    for (auto& [k, v] : m) out += k + std::to_string(v);
    return out;
  });
  // A returned Error reaches the caller as an Abort with the same message, and a plain value is
  // unwrapped: 7 / -2 truncates toward zero to -3.
  Value divide = MakeFunc("divide", [](int64_t a, int64_t b) -> Result<int64_t> {
    if (b == 0) return Error{"you cannot divide by 0"};
    return a / b;
  });
  Value abort = MakeFunc("index",
                         [](Value l, int i) -> Value { throw Abort("Error in index(): index out of bounds"); });
  // A nil interface value still counts as valid and reports its static type, interface {}, so the
  // <nil> branch is not taken by the rows below.
  Value typeOf = MakeFunc("typeOf", [](Value v) { return v.IsValid() ? v.type()->name() : std::string("<nil>"); });
  Value width = MakeFunc("w", [](Int32 n) { return Int32(n * 2); });
  struct Case {
    Value f;
    std::vector<Value> args;
    std::string want;
  } cases[] = {
      {trim, {S(".proto"), S("a/b.proto")}, "a/b"},
      {join, {S("-")}, ""},
      {join, {S("-"), S("a"), S("b"), S("c")}, "a-b-c"},
      {split, {S("abc")}, "[a b c]"},
      {keys, {M({{"b", 2}, {"a", 1}})}, "a1b2"},
      {divide, {I(7), I(-2)}, "-3"},
      {divide, {I(1), I(0)}, "ABORT:you cannot divide by 0"},
      {abort, {IL({}), I(0)}, "ABORT:Error in index(): index out of bounds"},
      {typeOf, {Value::Nil(EmptyInterface())}, "interface {}"},
      {typeOf, {NewPointer(S("x"))}, "*string"},
      {width, {Value::OfInt(Int32Type(), 21)}, "42"},
  };
  for (const auto& c : cases) EXPECT_EQ(Call(c.f, c.args), c.want);
  // Printed text cannot tell int32 from int or one list type from another, so the result types are
  // checked separately.
  EXPECT_EQ(split.AsFunc()->Call(std::vector<Value>{S("ab")}).type()->name(), "[]string");
  EXPECT_EQ(width.AsFunc()->Call(std::vector<Value>{Value::OfInt(Int32Type(), 1)}).type(), Int32Type());
}

// A C++ struct exposed as a named record.
struct Stamp {
  int64_t sec = 0;
};
// The tests fill this struct by position, as in Ast{"a.proto", 3, ...}, so the member order must
// be kept. A default-made extra prints as <nil>.
struct Ast {
  std::string filename;
  int64_t count = 0;
  std::vector<std::string> dirs;
  Stamp when;
  Value extra;
};

// The types are function-local statics: each is built at first use and then shared by the tests,
// so type pointers can be compared across them.
struct Records : ::testing::Test {
  static const Type* StampType() {
    static const Type* t = RecordBuilder<Stamp>("time.Time")
                               .Field("sec", &Stamp::sec)
                               .Method("String", [](const Stamp& s) { return "t=" + std::to_string(s.sec); })
                               .Build();
    return t;
  }
  // Registration order is field order: Filename is Field(0), and printing goes through the fields
  // as listed, with the computed Upper last. Upper has no member behind it; its lambda derives the
  // value from the whole struct, a.proto giving a.proto!.
  static const Type* AstType() {
    static const Type* t = RecordBuilder<Ast>("main.Ast")
                               .Field("Filename", &Ast::filename, {"filename"})
                               .Field("Count", &Ast::count, {"count", true})
                               .Field("Dirs", &Ast::dirs)
                               .Field("When", &Ast::when, StampType(), {"when"})
                               .Field("Extra", &Ast::extra, EmptyInterface())
                               .Computed("Upper", StringType(),
                                         [](const Ast& a, const Value&) { return Value::String(a.filename + "!"); })
                               .Method("Join",
                                       [](const Ast& a, std::string sep, Variadic<std::string> xs) {
                                         std::string out = a.filename;
                                         for (auto& x : xs) out += sep + x;
                                         return out;
                                       })
                               .PointerMethod("Twice",
                                              [](const Ast& a) -> Result<int64_t> {
                                                // The Error becomes an Abort when the method is
                                                // called through CallMethod, which the test provokes
                                                // with a count of -1.
                                                if (a.count < 0) return Error{"negative"};
                                                return a.count * 2;
                                              })
                               .Build();
    return t;
  }
};

TEST_F(Records, FieldsAndMethods) {
  const Type* t = AstType();
  Value v = RecordBuilder<Ast>::Own(t, Ast{"a.proto", 3, {"x", "y"}, {7}, Value()});
  ASSERT_EQ(t->fields().size(), 6u);
  struct Case {
    std::string field;
    std::string want, type;
  } cases[] = {
      {"Filename", "a.proto", "string"},  {"Count", "3", "int"},
      {"Dirs", "[x y]", "[]string"},      {"When", "t=7", "time.Time"},
      {"Extra", "<nil>", "interface {}"}, {"Upper", "a.proto!", "string"},
  };
  for (const auto& c : cases) {
    const StructField* f = t->FieldByName(c.field);
    ASSERT_NE(f, nullptr) << c.field;
    EXPECT_TRUE(f->visible);
    EXPECT_EQ(f->type->name(), c.type);
    // FieldIndex gives -1 for an unknown name, which the cast would turn into a huge index; the
    // ASSERT_NE above stops the test before that.
    EXPECT_EQ(FormatDefault(v.Field(static_cast<size_t>(t->FieldIndex(c.field)))), c.want) << c.field;
  }
  EXPECT_EQ(t->FieldIndex("Missing"), -1);
  EXPECT_EQ(StampType()->FieldByName("sec")->visible, false);

  // A value method is in the record's method set, a pointer method only in
  // its reference's; a stored record field reaches both.
  EXPECT_NE(t->MethodInSet("Join"), nullptr);
  EXPECT_EQ(t->MethodInSet("Twice"), nullptr);
  EXPECT_NE(PointerTo(t)->MethodInSet("Twice"), nullptr);
  const Method* join = t->MethodByName("Join");
  ASSERT_NE(join, nullptr);
  // params holds the fixed sep alone, and variadic holds the element type, string, rather than a
  // list type.
  EXPECT_EQ(join->params.size(), 1u);
  EXPECT_EQ(join->variadic, StringType());
  std::vector<Value> args = {S("/"), S("b"), S("c")};
  EXPECT_EQ(CallMethod(*join, v, args).AsString(), "a.proto/b/c");
  const Method* twice = PointerTo(t)->MethodByName("Twice");
  EXPECT_TRUE(twice->returns_error);
  EXPECT_TRUE(v.CanAddr());
  EXPECT_EQ(CallMethod(*twice, v.Addr(), {}).AsInt(), 6);
  // The same record stored in a list: its address is the C++ object's, so
  // its pointer methods read the record, not the list's cell.
  Value inList = MakeSlice(SliceOf(t), {v}).Index(0);
  ASSERT_TRUE(inList.CanAddr());
  EXPECT_EQ(inList.Addr().HostPtr(), v.HostPtr());
  EXPECT_EQ(CallMethod(*twice, inList.Addr(), {}).AsInt(), 6);
  Value neg = RecordBuilder<Ast>::OwnPointer(t, Ast{"n", -1, {}, {}, Value()});
  EXPECT_THROW(CallMethod(*twice, neg, {}), Abort);
  EXPECT_EQ(CallMethod(*join, neg, std::vector<Value>{S("-")}).AsString(), "n");  // value method through a reference

  // Printing: a reference to a record prints &{...}; the nested time value
  // prints through its String method.
  EXPECT_EQ(FormatDefault(neg), "&{n -1 [] t=0 <nil> n!}");
  EXPECT_EQ(Sprintf("%T %T", std::vector<Value>{v, neg}), "main.Ast *main.Ast");
  // A null reference to a record: value methods abort, fields read as absent.
  Value null = Value::Nil(PointerTo(t));
  EXPECT_THROW(CallMethod(*join, null, std::vector<Value>{S("-")}), Abort);
  EXPECT_TRUE(null.Elem().IsAbsent());
}

TEST_F(Records, PointerMembers) {
  struct Node {
    std::string name;
    const Node* next = nullptr;
  };
  // A record that refers to its own type through a pointer member.
  RecordBuilder<Node> b("main.Node");
  // b.type() can be used before Build, which lets Next be declared as a pointer to the very record
  // being built. This needs the builder as a named variable rather than one chained expression.
  const Type* t = b.Field("Name", &Node::name).Field("Next", &Node::next, PointerTo(b.type())).Build();
  // Static storage keeps both nodes alive for as long as values made from their addresses are
  // read.
  static const Node tail{"tail", nullptr};
  static const Node head{"head", &tail};
  Value h = RecordBuilder<Node>::BorrowPointer(t, &head);
  EXPECT_EQ(FormatDefault(h.Elem().Field(0)), "head");
  Value next = h.Elem().Field(1);
  EXPECT_EQ(next.type()->name(), "*main.Node");
  EXPECT_EQ(next.Elem().Field(0).AsString(), "tail");
  // The null next of tail still carries its type, *main.Node, so it is nil and not absent.
  EXPECT_TRUE(next.Elem().Field(1).IsNil());
  EXPECT_EQ(next.Elem().Field(1).type(), next.type());
}

TEST_F(Records, StringsStayAliveWithTheirRecord) {
  Value name;
  {
    // A hundred characters exceed the usual small-string buffer, so the bytes live in a heap block
    // owned by the record's string. name must keep them alive after v is gone.
    Value v = RecordBuilder<Ast>::Own(AstType(), Ast{std::string(100, 'z'), 0, {}, {}, Value()});
    name = v.Field(0);
  }
  EXPECT_EQ(name.AsString(), std::string(100, 'z'));
}

TEST(Values, StoredElementsAndAddresses) {
  Value list = MakeSlice(SliceOf(StType()), {Stv(1), Stv(2)});
  Value e = list.Index(1);
  EXPECT_TRUE(e.CanAddr());
  Value p = e.Addr();
  EXPECT_EQ(p.type(), PointerTo(StType()));
  EXPECT_EQ(p.Identity(), list.Index(1).Addr().Identity());  // the same cell
  EXPECT_EQ(FormatDefault(p.Elem()), "st2");
  // Elements of interface lists are their content, not stored.
  Value il = IFL({I(1), Value()});
  EXPECT_FALSE(il.Index(0).CanAddr());
  EXPECT_EQ(il.Index(1).kind(), Kind::Interface);
  EXPECT_TRUE(il.Index(1).IsNil());
  // Map entries are not stored; a missing key is absent.
  Value m = M({{"a", 1}});
  EXPECT_FALSE(m.MapIndexString("a").CanAddr());
  EXPECT_TRUE(m.MapIndexString("b").IsAbsent());
  // Aggregates share storage.
  Value m2 = m;
  m2.MapSet(S("b"), I(2));
  EXPECT_EQ(m.Len(), 2u);
  EXPECT_THROW(Value::Nil(m.type()).MapSet(S("x"), I(1)), Abort);
  // Host pointers load their target by the element kind.
  static const std::string text = "hello";
  static const int32_t n = -7;
  static const bool flag = true;
  // HostPointer gets a bare address, so the element type alone decides how the bytes are read and
  // must match the C++ object. A null address gives a nil value instead of a load.
  EXPECT_EQ(HostPointer(PointerTo(StringType()), &text).Elem().AsString(), "hello");
  EXPECT_EQ(HostPointer(PointerTo(Int32Type()), &n).Elem().AsInt(), -7);
  EXPECT_EQ(HostPointer(PointerTo(BoolType()), &flag).Elem().AsBool(), true);
  EXPECT_TRUE(HostPointer(PointerTo(StringType()), nullptr).IsNil());
  Type* e_type = NewNamedType("descriptorpb.FieldDescriptorProto_Type", Kind::Int32);
  EXPECT_EQ(HostPointer(PointerTo(e_type), &n).Elem().type(), e_type);
  // 300 is 256 + 44, so the low eight bits leave 44.
  EXPECT_EQ(Value::OfInt(BasicType(Kind::Int8), 300).AsInt(), 44);  // truncated to the width
}

// Comparable follows structure: slices, maps and functions are not, pointers are whatever they
// point to, and an array takes it from its element, so [3]int is and [1][]int is not.
TEST(Types, NamesAndIdentity) {
  struct Case {
    const Type* t;
    std::string name;
    bool comparable;
  } cases[] = {
      {SliceOf(StringType()), "[]string", false},
      {MapOf(StringType(), EmptyInterface()), "map[string]interface {}", false},
      {PointerTo(SliceOf(IntType())), "*[]int", true},
      {ArrayOf(3, IntType()), "[3]int", true},
      {ArrayOf(1, SliceOf(IntType())), "[1][]int", false},
      {FuncOf({.params = {StringType()}, .variadic = EmptyInterface(), .result = StringType(), .returns_error = true}),
       "func(string, ...interface {}) (string, error)", false},
      {ErrorType(), "error", true},
      {EmptyInterface(), "interface {}", true},
      {TType(), "main.T", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.t->name(), c.name);
    EXPECT_EQ(c.t->comparable(), c.comparable) << c.name;
  }
  // Composite types are interned, so building the same one twice gives the same pointer.
  EXPECT_EQ(SliceOf(StringType()), SliceOf(StringType()));
  EXPECT_EQ(MapOf(StringType(), IntType()), MapOf(StringType(), IntType()));
  EXPECT_TRUE(AssignableTo(IntType(), EmptyInterface()));
  EXPECT_FALSE(AssignableTo(IntType(), Int64Type()));
  EXPECT_TRUE(AssignableTo(MakeError("x").type(), ErrorType()));
  EXPECT_FALSE(AssignableTo(StringType(), ErrorType()));
  EXPECT_EQ(KindName(Kind::Pointer), "ptr");
  EXPECT_EQ(KindName(Kind::UnsafePointer), "unsafe.Pointer");
  EXPECT_EQ(KindName(Kind::Interface), "interface");
}

}  // namespace
}  // namespace quarn::value

namespace quarn::value {
namespace {

using namespace fx;

TEST(Values, AccessorsOfAnotherKindAreSafe) {
  // A payload is never read as another kind's: a complex value's second
  // word is not a string length, a map is not a list.
  Value c = Value::Complex(BasicType(Kind::Complex128), {1, 1e300});
  Value m = M({{"a", 1}});
  // Reading as the wrong kind gives an empty result (empty string, null function, length 0 or an
  // absent value) and does not throw, so callers must check the kind to tell it from real empty
  // data.
  EXPECT_TRUE(c.AsString().empty());
  EXPECT_TRUE(m.Index(0).IsAbsent());
  EXPECT_EQ(I(5).AsFunc(), nullptr);
  EXPECT_TRUE(Value().AsString().empty());
  EXPECT_EQ(Value().Len(), 0u);
  EXPECT_TRUE(I(1).Field(0).IsAbsent());
  EXPECT_TRUE(S("x").Elem().IsAbsent());
  EXPECT_TRUE(S("x").MapIndexString("a").IsAbsent());
}

}  // namespace
}  // namespace quarn::value
