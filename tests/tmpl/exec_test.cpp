// Execution: name resolution on records, function calls and their errors,
// the behaviours where this engine's rules differ from Go 1.19's, the
// function map, the depth limit and concurrent execution of one set.
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "json_data.h"
#include "support/stack.h"
#include "tmpl/template.h"
#include "value/func.h"

namespace quarn::tmpl {
namespace {

using value::Value;

struct Inner {
  std::string label;
};

struct Rec {
  std::string name;
  int count = 0;
  std::string secret;
  Inner inner;
};

// main.Rec: fields Name, Count, secret, Inner (a stored record), methods
// Hello (value receiver), Ptr (pointer receiver), Fails (error result),
// Sum (variadic), and NilSafe, a pointer method that works on a null
// receiver as descriptor getters do.
struct Fixture {
  // The record types come first in the constructor: inner is needed to build rec, and rec to
  // declare the result type of the function recs.
  const value::Type* inner;
  const value::Type* rec;
  FuncMap funcs;

  Fixture() {
    inner = value::RecordBuilder<Inner>("main.Inner")
                .Field("Label", &Inner::label)
                .PointerMethod("Shout", [](const Inner& i) { return i.label + "!"; })
                .Build();
    value::RecordBuilder<Rec> b("main.Rec");
    b.Field("Name", &Rec::name)
        .Field("Count", &Rec::count)
        .Field("secret", &Rec::secret)
        .Field("Inner", &Rec::inner, inner)
        .Method("Hello", [](const Rec& r, std::string who) { return "hello " + who + " from " + r.name; })
        .PointerMethod("Ptr", [](const Rec& r) { return "ptr " + r.name; })
        .Method("Fails", [](const Rec&) -> value::Result<std::string> { return value::Error{"it broke"}; })
        .Method("Sum", [](const Rec& r, value::Variadic<int> xs) {
          int s = r.count;
          for (int x : xs) s += x;
          return s;
        });
    // The method and the field below are added to the type by hand, before Build returns the type
    // that the values use.
    value::Type* t = b.type();
    value::Method nilSafe;
    nilSafe.name = "NilSafe";
    nilSafe.result = value::StringType();
    nilSafe.pointer_receiver = true;
    // This implementation takes the receiver as a Value and so can test it for null, which the
    // lambdas above, taking a const Rec&, cannot do.
    nilSafe.impl = [](const Value& recv, std::span<const Value>) {
      if (recv.IsNil()) return Value::String("nil receiver");
      return Value::String("set");
    };
    t->AddMethod(std::move(nilSafe));
    value::StructField broken;
    broken.name = "Broken";
    broken.type = value::StringType();
    // The thrown Abort text reaches the error message without the "error calling" words that a
    // method's Error result gets: compare the cases for Broken and Fails in Records.
    broken.get = [](const Value&) -> Value { throw value::Abort("getter failed"); };
    t->AddField(std::move(broken));
    rec = b.Build();

    funcs["add"] = value::MakeFunc("add", [](int a, int b) { return a + b; });
    funcs["cat"] = value::MakeFunc("cat", [](std::string a, std::string b) { return a + b; });
    // The parameter type sets the accepted range: -128 passes and 300 is reported as overflowing
    // int8.
    funcs["small"] = value::MakeFunc("small", [](value::Int8 a) { return static_cast<int>(a); });
    funcs["toFloat"] = value::MakeFunc("toFloat", [](double a) { return a; });
    funcs["flag"] = value::MakeFunc("flag", [](bool a) { return a; });
    // Two fixed parameters and a variadic rest. The result ends in the number of rest arguments,
    // so "a" "b" "c" "d" gives "ab2".
    funcs["need2"] = value::MakeFunc("need2", [](std::string a, std::string b, value::Variadic<std::string> rest) {
      return a + b + std::to_string(rest.size());
    });
    funcs["boom"] = value::MakeFunc("boom", []() -> value::Result<int> { return value::Error{"boom failed"}; });
    // The lambda keeps the fixture's address and reads rec at call time, so the fixture must live
    // as long as the function. The last argument names the result type, a slice of rec, which is
    // why rec is built before this point.
    funcs["recs"] = value::MakeFunc("recs",
                                    [this]() {
                                      std::vector<Value> v;
                                      v.push_back(value::RecordBuilder<Rec>::Own(rec, Rec{"first", 1, "s", {"in1"}}));
                                      v.push_back(value::RecordBuilder<Rec>::Own(rec, Rec{"second", 2, "s", {"in2"}}));
                                      return value::MakeSlice(value::SliceOf(rec), std::move(v));
                                    },
                                    {{}, nullptr, value::SliceOf(rec)});
    // A function map entry with a built-in's name replaces the built-in.
    funcs["index"] = value::MakeFunc("index", [](std::string s) { return "mine:" + s; });
  }

  // Each call builds a new map, so a test can add entries of its own without changing the data of
  // the others.
  Value Data() const {
    Value m = value::MakeMap(value::MapOf(value::StringType(), value::EmptyInterface()));
    // "rec" holds a reference to a record and "val" a record itself; errors about "rec" therefore
    // name the type *main.Rec. "nilrec" and "nilname" are null references that still carry their
    // type, which lets NilSafe be found on a null receiver.
    m.MapSet(Value::String("rec"), value::RecordBuilder<Rec>::OwnPointer(rec, Rec{"ann", 3, "hidden", {"lbl"}}));
    m.MapSet(Value::String("val"), value::RecordBuilder<Rec>::Own(rec, Rec{"bob", 4, "", {"v"}}));
    m.MapSet(Value::String("nilrec"), Value::Nil(value::PointerTo(rec)));
    m.MapSet(Value::String("name"), value::NewPointer(Value::String("ref")));
    m.MapSet(Value::String("nilname"), Value::Nil(value::PointerTo(value::StringType())));
    m.MapSet(Value::String("fn"), funcs.at("add"));
    m.MapSet(Value::String("s"), Value::String("str"));
    m.MapSet(Value::String("missingIsAbsent"), Value::Nil(value::EmptyInterface()));
    return m;
  }
};

// Built on first use and never deleted, so the types, and the address that recs captured, stay
// valid for values in every test.
const Fixture& F() {
  static const Fixture* f = new Fixture();
  return *f;
}

// Output, then " ERR " and the error if there is one.
std::string Render(const std::string& text, const Value& data) {
  // The name "t" is the one that the expected messages carry, as in "t:1:6": template, line, and
  // column as an offset counted from 0.
  Template t("t");
  // The functions go in before Parse, because a function name that is unknown at parse time is
  // already a parse error.
  if (auto e = t.Funcs(F().funcs)) return "FUNCS " + *e;
  if (auto e = t.Parse(text)) return "PARSE " + *e;
  std::string out;
  // The output written before the failure is kept in front of the error, which lets the cases
  // check both at once.
  if (auto e = t.Execute(data, out)) return out + " ERR " + *e;
  return out;
}

struct Case {
  std::string text, want;
};

// In a chain the column points at the last field: in "{{.rec.Name 1}}" the braces take offsets 0
// and 1, ".rec" 2 to 5, and ".Name" starts at 6. A bad argument is reported at its own place, as
// 13 in "{{.rec.Hello 1}}". A piped value becomes the last argument: with a count of 3, "4 |
// .rec.Sum 1" adds 1 and 4 and gives 8.
TEST(Exec, Records) {
  const Case cases[] = {
      {"{{.rec.Name}} {{.rec.Count}} {{.val.Name}}", "ann 3 bob"},
      {"{{.rec.Hello \"x\"}}|{{\"y\" | .val.Hello}}", "hello x from ann|hello y from bob"},
      {"{{.rec.Ptr}}", "ptr ann"},
      // A stored record (a field) has the methods of its reference.
      {"{{.rec.Inner.Shout}} {{.val.Inner.Shout}}", "lbl! v!"},
      {"{{.rec.Inner.Label}}", "lbl"},
      {"{{.rec.secret}}",
       " ERR template: t:1:6: executing \"t\" at <.rec.secret>: secret is an unexported field of struct type *main.Rec"},
      {"{{.rec.Name 1}}",
       " ERR template: t:1:6: executing \"t\" at <.rec.Name>: Name has arguments but cannot be invoked as function"},
      {"{{.rec.Nope}}",
       " ERR template: t:1:6: executing \"t\" at <.rec.Nope>: can't evaluate field Nope in type *main.Rec"},
      {"{{.nilrec.NilSafe}}", "nil receiver"},
      {"{{.nilrec.Name}}",
       " ERR template: t:1:9: executing \"t\" at <.nilrec.Name>: nil pointer evaluating *main.Rec.Name"},
      {"{{.nilrec.Nope}}",
       " ERR template: t:1:9: executing \"t\" at <.nilrec.Nope>: can't evaluate field Nope in type *main.Rec"},
      {"{{.rec.Fails}}", " ERR template: t:1:6: executing \"t\" at <.rec.Fails>: error calling Fails: it broke"},
      {"{{.rec.Broken}}", " ERR template: t:1:6: executing \"t\" at <.rec.Broken>: getter failed"},
      {"{{.rec.Sum}} {{.rec.Sum 1 2}} {{4 | .rec.Sum 1}}", "3 6 8"},
      {"{{.rec.Hello}}",
       " ERR template: t:1:6: executing \"t\" at <.rec.Hello>: wrong number of args for Hello: want 1 got 0"},
      {"{{.rec.Hello 1}}", " ERR template: t:1:13: executing \"t\" at <1>: expected string; found 1"},
      {"{{range recs}}{{.Name}}:{{.Ptr}};{{end}}", "first:ptr first;second:ptr second;"},
      // Printing reads every field; a failing getter fails the action.
      {"{{range recs}}{{.}}{{end}}", " ERR template: t:1:16: executing \"t\" at <{{.}}>: getter failed"},
      {"{{.s.x}}", " ERR template: t:1:4: executing \"t\" at <.s.x>: can't evaluate field x in type string"},
  };
  Value data = F().Data();
  for (const auto& c : cases) EXPECT_EQ(Render(c.text, data), c.want) << c.text;
}

// One node meets records of several types, again and again and in
// threads: what it learnt about one type never answers for another (a
// field at another index, a method of the record or of its reference
// under the field's name, a String method that changes how it prints).
TEST(Exec, OneNodeManyTypes) {
  // The field gets no getter; its value comes from the list given to MakeStruct, in the order in
  // which the fields were added.
  auto field = [](const char* name, const value::Type* type) {
    value::StructField f;
    f.name = name;
    f.type = type;
    return f;
  };
  auto record = [&](const char* name, std::vector<const char*> fields) {
    value::Type* t = value::NewStructType(name, false);
    for (const char* f : fields) t->AddField(field(f, value::StringType()));
    return t;
  };
  // `pointer` decides whether the method belongs to the reference only. Its result is a fixed
  // text, so the output shows whether the method or the field of the same name answered.
  auto method = [](value::Type* t, const char* name, bool pointer, std::string result) {
    value::Method m;
    m.name = name;
    m.result = value::StringType();
    m.pointer_receiver = pointer;
    m.impl = [result](const Value&, std::span<const Value>) { return Value::String(result); };
    t->AddMethod(std::move(m));
  };
  // A and B have the same field names in opposite order. X is at index 0 in A and 1 in B, so an
  // index remembered from A would print "b.Y" for B.
  value::Type* ta = record("main.A", {"X", "Y"});
  value::Type* tb = record("main.B", {"Y", "X"});
  // C has no field X, only a value method of that name, so the node has to change from reading a
  // field to calling a method.
  value::Type* tc = record("main.C", {"Y"});
  method(tc, "X", false, "method of C");
  // D has both a field X and a pointer method X. Stored in Outer it answers with the method, while
  // the result of copy, which is not stored, answers with the field, "d.X".
  value::Type* td = record("main.D", {"Y", "X"});
  method(td, "X", true, "method of *D");
  // Q's String method is a pointer method too: the stored Q prints "Q as text", and its copy
  // prints its fields, "{q.X q.Y}".
  value::Type* tq = record("main.Q", {"X", "Y"});
  method(tq, "String", true, "Q as text");
  auto make = [](const value::Type* t, const char* a, const char* b) {
    std::vector<Value> fs{Value::StringView(a)};
    // C has a single field, so the second text passed for it is dropped to keep the number of
    // values equal to the number of fields.
    if (t->fields().size() > 1) fs.push_back(Value::StringView(b));
    return value::MakeStruct(t, std::move(fs));
  };
  value::Type* outer = value::NewStructType("main.Outer", false);
  const char* names[] = {"A", "B", "C", "D", "Q"};
  const value::Type* types[] = {ta, tb, tc, td, tq};
  for (size_t i = 0; i < 5; ++i) outer->AddField(field(names[i], types[i]));
  // The values must stand in the order of `names`, since each one fills the field of Outer at its
  // position. Being fields, they count as stored records.
  Value data = value::MakeStruct(outer, {make(ta, "a.X", "a.Y"), make(tb, "b.Y", "b.X"), make(tc, "c.Y", ""),
                                         make(td, "d.Y", "d.X"), make(tq, "q.X", "q.Y")});

  Template t("t");
  // A record handed back by a function is not stored: only methods of its
  // own (value) method set apply.
  FuncMap funcs{{"copy", value::MakeFunc("copy", [](const Value& v) { return v.Load(); })}};
  ASSERT_FALSE(t.Funcs(funcs));
  // Each of the templates x and p has one action that all the calls share. The types alternate and
  // come back, as in D, copy of D, D, so that something learnt earlier is met again after another
  // type has passed.
  ASSERT_FALSE(
      t.Parse("{{define \"x\"}}{{.X}}{{end}}{{define \"p\"}}{{.}}{{end}}"
              "{{template \"x\" .A}} {{template \"x\" .B}} {{template \"x\" .C}} {{template \"x\" .D}} "
              "{{template \"x\" copy .D}} {{template \"x\" .D}} {{template \"x\" copy .C}} "
              "{{template \"x\" .A}} {{template \"x\" .Q}} {{template \"x\" .B}}|"
              "{{template \"p\" .A}} {{template \"p\" .Q}} {{template \"p\" .B}} {{template \"p\" .Q}} "
              "{{template \"p\" copy .Q}}"));
  const std::string want =
      "a.X b.X method of C method of *D d.X method of *D method of C a.X q.X b.X|"
      "{a.X a.Y} Q as text {b.Y b.X} Q as text {q.X q.Y}";
  std::vector<std::thread> threads;
  // Sized before the threads start, so that no element moves. Each thread writes only its own slot
  // and needs no lock; a slot stays empty while the runs give the wanted text.
  std::vector<std::string> outs(4);
  for (int k = 0; k < 4; ++k) {
    threads.emplace_back([&, k] {
      for (int i = 0; i < 50; ++i) {
        std::string out;
        if (auto err = t.Execute(data, out)) out = *err;
        if (out != want) outs[k] = out;
      }
    });
  }
  for (auto& th : threads) th.join();
  for (const auto& out : outs) EXPECT_EQ(out, "");
  // One more run after the threads have ended, to see that what they left in the set still gives
  // the same output.
  std::string out;
  EXPECT_FALSE(t.Execute(data, out));
  EXPECT_EQ(out, want);
}

// String constants and template names read as Go unquotes them, whether
// or not the literal has escapes, carriage returns or non-ASCII bytes.
TEST(Exec, StringConstants) {
  const Case cases[] = {
      {"{{\"plain\"}}|{{`raw`}}|{{\"\"}}|{{``}}", "plain|raw||"},
      {"{{\"a\\tb\\x41\\u00e9\\\"\"}}", "a\tbA\xc3\xa9\""},
      {"{{`a\r\nb\r`}}", "a\nb"},
      {"{{\"\xc3\xa9\"}}|{{\"x\xffy\"}}|{{`x\xffy`}}", "\xc3\xa9|x\xef\xbf\xbdy|x\xffy"},
      {"{{define \"a\\x62\"}}B{{end}}{{template \"ab\"}}{{template `ab`}}", "BB"},
      {"{{printf \"%q\" \"\\n\"}}", "\"\\n\""},
  };
  for (const auto& c : cases) EXPECT_EQ(Render(c.text, Value()), c.want) << c.text;
}

// A text far larger than one block of node storage parses and runs whole.
TEST(Exec, LargeTexts) {
  std::string text, want;
  for (int i = 1; i <= 20000; ++i) {
    // Each round adds an if, a with, a variable and a piece of text, and prints its own number; a
    // node lost or mixed up anywhere changes the output.
    text += "{{if true}}{{with $x := " + std::to_string(i) + "}}{{$x}}{{end}}{{end}},";
    want += std::to_string(i) + ",";
  }
  std::string got = Render(text, Value());
  // Compared inside EXPECT_TRUE because EXPECT_EQ would print both strings on failure, and each is
  // over 100,000 bytes long.
  EXPECT_TRUE(got == want) << got.substr(0, 200);
}

// Constants adapt to the parameter when no value is lost: 1.0 serves as an int and 1.5 does not,
// and 'a' is 97. Direct calls report a bad argument at the argument. With call, the built-in
// itself fails, so the place is the whole command and arguments count from 0: in "call .fn 2
// \"x\"" the string is arg 1. The constant nil and an absent map key have different messages.
TEST(Exec, Calls) {
  const Case cases[] = {
      {"{{add 1 2}} {{3 | add 4}} {{add 1 2 | add 3}}", "3 7 6"},
      {"{{add 1 2 3}}", " ERR template: t:1:2: executing \"t\" at <add>: wrong number of args for add: want 2 got 3"},
      {"{{1 | add 1 2}}", " ERR template: t:1:6: executing \"t\" at <add>: wrong number of args for add: want 2 got 3"},
      // The argument from the pipeline counts in the variadic message too.
      {"{{\"a\" | need2}}",
       " ERR template: t:1:8: executing \"t\" at <need2>: wrong number of args for need2: want at least 2 got 1"},
      {"{{need2 \"a\" \"b\" \"c\" \"d\"}}", "ab2"},
      {"{{add 1.0 2}}", "3"},
      {"{{add 1.5 2}}", " ERR template: t:1:6: executing \"t\" at <1.5>: expected integer; found 1.5"},
      {"{{add \"1\" 2}}", " ERR template: t:1:6: executing \"t\" at <\"1\">: expected integer; found \"1\""},
      {"{{add 'a' 0}}", "97"},
      {"{{small 300}}", " ERR template: t:1:8: executing \"t\" at <300>: 300 overflows int8"},
      {"{{small -128}}", "-128"},
      {"{{toFloat 2}} {{toFloat 'a'}}", "2 97"},
      {"{{toFloat true}}", " ERR template: t:1:10: executing \"t\" at <true>: expected float; found true"},
      {"{{flag 1}}", " ERR template: t:1:7: executing \"t\" at <1>: expected bool; found 1"},
      {"{{add nil 1}}", " ERR template: t:1:6: executing \"t\" at <nil>: cannot assign nil to int"},
      {"{{add .missing 1}}", " ERR template: t:1:6: executing \"t\" at <.missing>: invalid value; expected int"},
      {"{{add .s 1}}", " ERR template: t:1:6: executing \"t\" at <.s>: wrong type for value; expected int; got string"},
      // A reference to a string becomes a string argument; a null one is an error.
      {"{{cat .name \"!\"}}", "ref!"},
      {"{{cat .nilname \"!\"}}",
       " ERR template: t:1:6: executing \"t\" at <.nilname>: dereference of nil pointer of type string"},
      {"{{boom}}", " ERR template: t:1:2: executing \"t\" at <boom>: error calling boom: boom failed"},
      {"{{call .fn 2 3}}", "5"},
      {"{{call .fn 2}}",
       " ERR template: t:1:2: executing \"t\" at <call .fn 2>: error calling call: wrong number of args: got 1 want 2"},
      {"{{call .fn 2 \"x\"}}",
       " ERR template: t:1:2: executing \"t\" at <call .fn 2 \"x\">: error calling call: arg 1: value has type string; should be int"},
      {"{{call .fn 2 nil}}",
       " ERR template: t:1:2: executing \"t\" at <call .fn 2 nil>: error calling call: arg 1: value is nil; should be of type int"},
      {"{{index \"x\"}}", "mine:x"},
      {"{{.name}} {{.nilname}}", "ref <nil>"},
      {"{{.fn}}", " ERR template: t:1:2: executing \"t\" at <{{.fn}}>: can't print {{.fn}} of type func(int, int) int"},
  };
  Value data = F().Data();
  for (const auto& c : cases) EXPECT_EQ(Render(c.text, data), c.want) << c.text;
}

// Rules of this engine where Go 1.19 behaves otherwise (so the oracle test
// cannot cover them): actions end at a line end, "{{-" needs a blank, eq of
// an absent value and a string is an error, and index/len report their own
// errors instead of Go's internal reflect messages.
TEST(Exec, OwnRules) {
  const Case cases[] = {
      {"{{.s\n}}", "PARSE template: t:1: unclosed action"},
      {"{{-\t3}}", "PARSE template: t:1: illegal number syntax: \"-\""},
      {"{{-\n3}}", "PARSE template: t:1: illegal number syntax: \"-\""},
      {"{{eq .missing \"x\"}}",
       " ERR template: t:1:2: executing \"t\" at <eq .missing \"x\">: error calling eq: incompatible types for comparison"},
      {"{{eq .missing .other}}", "true"},
      {"{{len .missing}}",
       " ERR template: t:1:2: executing \"t\" at <len .missing>: error calling len: len of untyped nil"},
      {"{{$l := slice \"abc\" 0}}{{len $l}}", "3"},
      {"{{$x := 1}}{{$x = 2}}{{if true}}{{$x = 3}}{{end}}{{$x}}", "3"},
      // and/or evaluate every argument, also those after the deciding one.
      {"{{and false 1}} {{or 0 \"\" 3}} {{and 1 2}} {{or 0 false}}", "false 3 2 false"},
      {"{{and false boom}}", " ERR template: t:1:12: executing \"t\" at <boom>: error calling boom: boom failed"},
      {"{{or true boom}}", " ERR template: t:1:10: executing \"t\" at <boom>: error calling boom: boom failed"},
  };
  Value data = F().Data();
  for (const auto& c : cases) EXPECT_EQ(Render(c.text, data), c.want) << c.text;
}

// The built-ins at the edges that templates meet.
TEST(Exec, Builtins) {
  const Case cases[] = {
      {"{{and 1 \"s\"}}|{{and 0 \"s\"}}|{{or 0 \"\"}}|{{or \"\" 2}}", "s|0||2"},
      {"{{not .missing}} {{not .name}} {{not .nilname}} {{not .s}}", "true false true false"},
      {"{{eq 1 2 3 1}} {{eq 1 2 3}}", "true false"},
      {"{{ne 1 2 3}}", " ERR template: t:1:2: executing \"t\" at <ne>: wrong number of args for ne: want 2 got 3"},
      {"{{eq 0 .u0}} {{eq .u5 5}} {{eq -1 .u5}} {{lt -1 .u5}} {{lt .u5 -1}} {{gt .u5 4}}",
       "true true false true false true"},
      {"{{eq .s .name}}",
       " ERR template: t:1:2: executing \"t\" at <eq .s .name>: error calling eq: incompatible types for comparison"},
      {"{{eq .name .name}}", "true"},
      {"{{eq .list .list}}",
       " ERR template: t:1:2: executing \"t\" at <eq .list .list>: error calling eq: uncomparable type []int: [1 2 3]"},
      {"{{len .s}} {{len \"\u00e9\"}} {{len .list}} {{len .map}}", "3 2 3 2"},
      {"{{len .nilname}}",
       " ERR template: t:1:2: executing \"t\" at <len .nilname>: error calling len: len of nil pointer"},
      {"{{.nilname}}|{{.missing}}|{{.missing.deeper}}", "<nil>|<no value>|<no value>"},
      {"{{print 1 2}}|{{print \"a\" 1}}|{{print 1 \"a\" 2}}|{{println 1 \"a\"}}", "1 2|a1|1a2|1 a\n"},
      {"{{html \"'\\\"<&>\\x00\"}}|{{js \"=\"}}|{{js \"\\u2028'\"}}|{{urlquery \"a b/c\"}}",
       "&#39;&#34;&lt;&amp;&gt;\xef\xbf\xbd|\\u003D|\\u2028\\'|a+b%2Fc"},
      {"{{html .missing}}|{{html 1 2}}|{{html .name}}", "&lt;no value&gt;|1 2|ref"},
      {"{{slice .list 1}} {{slice .list 1 2}} {{slice .s 1}}", "[2 3] [2] tr"},
      {"{{slice .list 2 1}}",
       " ERR template: t:1:2: executing \"t\" at <slice .list 2 1>: error calling slice: invalid slice index: 2 > 1"},
      {"{{index .list 3}}",
       " ERR template: t:1:2: executing \"t\" at <index .list 3>: error calling index: index out of range: 3"},
      {"{{index .map \"b\"}} {{index .map \"zz\"}}", "2 0"},
  };
  // The entries added below go into this test's own map; the list has three elements, so 3 is the
  // first index out of range.
  Value data = F().Data();
  data.MapSet(Value::String("u0"), Value::Uint64(0));
  data.MapSet(Value::String("u5"), Value::Uint64(5));
  data.MapSet(Value::String("list"),
              value::MakeSlice(value::SliceOf(value::IntType()), {Value::Int(1), Value::Int(2), Value::Int(3)}));
  Value m = value::MakeMap(value::MapOf(value::StringType(), value::IntType()));
  m.MapSet(Value::String("a"), Value::Int(1));
  m.MapSet(Value::String("b"), Value::Int(2));
  data.MapSet(Value::String("map"), m);
  for (const auto& c : cases) {
    Template b("t");  // built-ins only: the fixture's map replaces index
    std::string out;
    std::string got;
    // The same steps and the same error marks as in Render, but without the call of Funcs.
    if (auto e = b.Parse(c.text)) {
      got = "PARSE " + *e;
    } else if (auto e = b.Execute(data, out)) {
      got = out + " ERR " + *e;
    } else {
      got = out;
    }
    EXPECT_EQ(got, c.want) << c.text;
  }
}

// Text before the failing action stays and the text after it is never written. The two blanks in
// the expected string are the one after "before" and the one that starts " ERR ".
TEST(Exec, PartialOutputStays) {
  EXPECT_EQ(Render("before {{.rec.Fails}} after", F().Data()),
            "before  ERR template: t:1:13: executing \"t\" at <.rec.Fails>: error calling Fails: it broke");
}

// Funcs and ShareFuncs have to refuse the same entries with the same words. Letters outside ASCII
// are valid in names, as in the third case; a leading digit, a hyphen and an empty name are not.
TEST(Template, FuncMapChecks) {
  struct FCase {
    std::string name;
    Value fn;
    std::string want;
  } cases[] = {
      {"ok_name", value::MakeFunc("f", [] { return 1; }), ""},
      {"_under", value::MakeFunc("f", [] { return 1; }), ""},
      {"\xc3\xa9t\xc3\xa9", value::MakeFunc("f", [] { return 1; }), ""},
      {"1abc", value::MakeFunc("f", [] { return 1; }), "function name \"1abc\" is not a valid identifier"},
      {"a-b", value::MakeFunc("f", [] { return 1; }), "function name \"a-b\" is not a valid identifier"},
      {"", value::MakeFunc("f", [] { return 1; }), "function name \"\" is not a valid identifier"},
      {"noResult", value::NewFunc("noResult", value::Signature{}, [](std::span<const Value>) { return Value(); }),
       "can't install method/function \"noResult\" with 0 results"},
  };
  // An accepted map returns no error, which value_or turns into the empty string wanted by the
  // first three cases.
  for (const auto& c : cases) {
    FuncMap m{{c.name, c.fn}};
    Template t("t");
    EXPECT_EQ(t.Funcs(m).value_or(""), c.want) << c.name;
    // A second template, so that the entry installed by Funcs cannot affect the check of
    // ShareFuncs.
    Template shared("t");
    EXPECT_EQ(shared.ShareFuncs(m).value_or(""), c.want) << c.name;
  }
}

// A shared map is consulted without copying; entries added with Funcs come
// first.
TEST(Template, SharedFuncMap) {
  // The map has to outlive the template that consults it; declared before t, it is destroyed after
  // it.
  FuncMap shared{{"who", value::MakeFunc("who", [] { return std::string("shared"); })},
                 {"other", value::MakeFunc("other", [] { return std::string("other"); })}};
  Template t("t");
  ASSERT_FALSE(t.ShareFuncs(shared));
  // This map is a temporary that is gone after the statement, so its entries have to be kept by
  // the template, unlike those of the shared map.
  ASSERT_FALSE(t.Funcs({{"who", value::MakeFunc("who", [] { return std::string("own"); })}}));
  ASSERT_FALSE(t.Parse("{{who}} {{other}}"));
  std::string out;
  ASSERT_FALSE(t.Execute(Value(), out));
  EXPECT_EQ(out, "own other");
  // The shared map was given to t alone, so another set does not know its names.
  Template u("u");
  EXPECT_EQ(u.Parse("{{other}}").value_or(""), "template: u:1: function \"other\" not defined");
}

// An execution's overlay comes before the set's functions, for that
// execution only, also inside templates it invokes; a name the set did not
// know at parse time stays unknown.
TEST(Template, ExecutionOverlay) {
  // Makes a function with a fixed answer, which tells in the output whose "who" was called: the
  // set's or that of one of the overlays.
  auto text = [](std::string s) { return value::MakeFunc("who", [s] { return s; }); };
  Template t("t");
  ASSERT_FALSE(t.Funcs({{"who", text("set")}}));
  ASSERT_FALSE(t.Parse(R"({{define "inner"}}<{{who}}>{{end}}{{who}} {{template "inner"}})"));
  FuncMap a{{"who", text("a")}}, b{{"who", text("b")}, {"extra", text("extra")}};
  struct Case {
    const FuncMap* overlay;
    std::string want;
  };
  // The set runs without an overlay first and last. The last run shows that neither a nor b left
  // anything behind in the set. The part in angle brackets comes from the inner template, so each
  // case also checks that the overlay reaches invoked templates.
  const Case cases[] = {{nullptr, "set <set>"}, {&a, "a <a>"}, {&b, "b <b>"}, {nullptr, "set <set>"}};
  for (const Case& c : cases) {
    std::string out;
    ASSERT_FALSE(t.Execute(Value(), out, c.overlay));
    EXPECT_EQ(out, c.want);
  }
  // "extra" is in overlay b only. Overlays are given to Execute, after parsing, so they cannot
  // make a name known to the parser.
  Template u("u");
  ASSERT_FALSE(u.Funcs({{"who", text("set")}}));
  EXPECT_EQ(u.Parse("{{extra}}").value_or(""), "template: u:1: function \"extra\" not defined");
}

TEST(Template, ParseFile) {
  std::string path = testing::TempDir() + "/parse_file.tmpl";
  {
    // The block ends the stream's life, which flushes and closes the file before ParseFile reads
    // it.
    std::ofstream f(path);
    f << "file {{.}}";
  }
  Template t("parse_file.tmpl");
  ASSERT_FALSE(t.ParseFile(path));
  std::string out;
  ASSERT_FALSE(t.Execute(Value::Int(7), out));
  EXPECT_EQ(out, "file 7");
  Template missing("m");
  // A file that cannot be opened gives the system's message with the path, without the "template:"
  // prefix of parse errors.
  EXPECT_EQ(missing.ParseFile("/nonexistent/x.tmpl").value_or(""),
            "open /nonexistent/x.tmpl: no such file or directory");
}

// A file parsed with a name for messages: parse and execution errors name
// it, while the set keeps its own name, by which the file can still call
// itself.
TEST(Template, ParseFileWithANameForMessages) {
  std::string path = testing::TempDir() + "/named.tmpl";
  // The stream is a temporary, closed at the end of the statement, so the file is complete when
  // the next line parses it. Each call replaces the earlier text.
  auto write = [&](const char* text) { std::ofstream(path, std::ios::binary | std::ios::trunc) << text; };

  write("a\n{{if}}");
  Template bad("named.tmpl");
  EXPECT_EQ(bad.ParseFile(path, "sub/named.tmpl").value_or(""), "template: sub/named.tmpl:2: missing value for if");

  // Executed with 1, the file calls itself by the set's name with 0. That run takes the else
  // branch and calls d, where .x fails on an int. The error thus proves that the self-call was
  // resolved, and it names the file as given for messages. Column 18 is the offset of ".y".
  write("{{define \"d\"}}{{.x.y}}{{end}}{{if .}}{{template \"named.tmpl\" 0}}{{else}}{{template \"d\" .}}{{end}}");
  Template t("named.tmpl");
  ASSERT_FALSE(t.ParseFile(path, "sub/named.tmpl"));
  EXPECT_EQ(t.Name(), "named.tmpl");
  std::string out;
  EXPECT_EQ(t.Execute(Value::Int(1), out).value_or(""),
            "template: sub/named.tmpl:1:18: executing \"d\" at <.x.y>: can't evaluate field x in type int");
}

// A later definition replaces an earlier one unless its body is only blanks, as in the first case,
// where "A" stays. Names are looked up at execution, so the fourth case may call "a" in a text
// parsed before the one that defines it.
TEST(Template, SetRules) {
  struct SCase {
    std::vector<std::string> texts;
    std::string exec;  // template to execute
    std::string want;
  } cases[] = {
      {{"{{define \"a\"}}A{{end}}", "{{define \"a\"}} {{end}}"}, "a", "A"},
      {{"{{define \"a\"}} {{end}}", "{{define \"a\"}}B{{end}}"}, "a", "B"},
      {{"{{define \"a\"}}A{{end}}", "{{define \"a\"}}B{{end}}"}, "a", "B"},
      {{"x{{template \"a\"}}", "{{define \"a\"}}A{{end}}"}, "t", "xA"},
      {{"{{define \"a\"}}A{{end}}"}, "b", "ERR template: no template \"b\" associated with template \"t\""},
  };
  for (const auto& c : cases) {
    Template t("t");
    for (const auto& s : c.texts) ASSERT_FALSE(t.Parse(s)) << s;
    std::string out;
    auto err = t.ExecuteTemplate(c.exec, Value(), out);
    // On an error only the message is compared, and the output so far is left out, unlike in
    // Render.
    EXPECT_EQ(err ? "ERR " + *err : out, c.want);
  }
  // Nothing was parsed into this set, so it has a name but no body to execute.
  Template empty("e");
  std::string out;
  EXPECT_EQ(empty.Execute(Value(), out).value_or(""), "template: e: \"e\" is an incomplete or empty template");
}

// Runs `f` on a thread with a stack of `bytes`.
void OnStack(size_t bytes, const std::function<void()>& f) { ASSERT_TRUE(quarn::test::RunOnStack(bytes, f)); }

// Invocations nest on the heap: the depth limit is reached on a thread with
// a small stack, for templates recursing through if, range and with.
TEST(Exec, DepthLimitOnSmallStack) {
  const Case cases[] = {
      {"{{define \"x\"}}{{template \"x\" .}}{{end}}{{template \"x\"}}",
       " ERR template: t:1:25: executing \"x\" at <{{template \"x\" .}}>: exceeded maximum template depth (100000)"},
      {"{{define \"x\"}}{{if true}}{{range .}}{{with .}}{{template \"x\" $}}{{end}}{{end}}{{end}}{{end}}"
       "{{template \"x\" .}}",
       " ERR template: t:1:57: executing \"x\" at <{{template \"x\" $}}>: exceeded maximum template depth (100000)"},
  };
  for (const auto& c : cases) {
    std::string got;
    // One element makes range run its body once per level. The second case passes on $, the whole
    // slice, because dot is the element 1 by then and the next level needs the slice to range
    // over.
    Value one = value::MakeSlice(value::SliceOf(value::IntType()), {Value::Int(1)});
    OnStack(256 * 1024, [&] { got = Render(c.text, one); });
    // A failed ASSERT_TRUE in OnStack leaves only that function. The text is then still empty and
    // this check fails as well.
    EXPECT_EQ(got, c.want) << c.text;
  }
}

// The deepest expression the parser accepts runs on a 1 MB stack, and a
// long else-if chain needs no stack either.
TEST(Exec, DeepExpressionsAndChains) {
  // Builds 490 nested calls, "{{(print (print 1))}}" with more levels. Each print returns its
  // argument as text, so the result is "1" at any depth.
  std::string parens = "{{";
  for (int i = 0; i < 490; ++i) parens += "(print ";
  parens += "1";
  for (int i = 0; i < 490; ++i) parens += ")";
  parens += "}}";
  // $v equals the number of the last branch, so all 20000 conditions are evaluated before one
  // holds, and the output is that branch's text, "19999".
  std::string chain = "{{$v := 19999}}";
  for (int i = 0; i < 20000; ++i)
    chain += (i ? "{{else if eq $v " : "{{if eq $v ") + std::to_string(i) + "}}" + std::to_string(i);
  chain += "{{end}}";
  std::string a, b;
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || defined(QUARN_SANITIZE_THREAD)
  const size_t stack = 16 << 20;  // sanitizer frames are several times larger
#else
  const size_t stack = 1 << 20;
#endif
  // Render parses and executes, so both steps have to fit on the small stack. OnStack returns
  // after the thread has ended, which makes a and b ready to read below.
  OnStack(stack, [&] {
    a = Render(parens, Value());
    b = Render(chain, Value());
  });
  EXPECT_EQ(a, "1");
  EXPECT_EQ(b, "19999");
}

// Each run prints index, name and index plus one for the two records, "0first1" and "1second2",
// and then its data through the template d, which is defined after its use. For thread 5 that
// makes "0first11second25".
TEST(Exec, ConcurrentExecutionOfOneSet) {
  Template t("t");
  ASSERT_FALSE(t.Funcs(F().funcs));
  ASSERT_FALSE(
      t.Parse("{{range $i, $r := recs}}{{$i}}{{$r.Name}}{{add $i 1}}{{end}}{{template \"d\" .}}"
              "{{define \"d\"}}{{printf \"%v\" .}}{{end}}"));
  std::vector<std::thread> threads;
  // Has its full size before the threads start; thread k touches element k alone, and the main
  // thread reads after the joins.
  std::vector<std::string> outs(8);
  for (int k = 0; k < 8; ++k) {
    threads.emplace_back([&, k] {
      for (int i = 0; i < 200; ++i) {
        std::string out;
        // The data differs from thread to thread, while the set and its functions are shared by
        // all of them.
        auto err = t.Execute(Value::Int(k), out);
        if (err) out = *err;
        if (i == 0 || out != outs[k]) outs[k] = out;
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int k = 0; k < 8; ++k) EXPECT_EQ(outs[k], "0first11second2" + std::to_string(k));
}

// Maps are ranged in key order, a b n z, although z comes first in the JSON text. A null inside a
// list prints as <nil>, but as the value of an action it prints as <no value>. A field of a null
// that is present, .n.x, is an error, whereas .missing.deeper in Builtins is not.
TEST(Exec, JsonShapedData) {
  const Case cases[] = {
      {"{{range $k, $v := .}}{{$k}}={{$v}} {{end}}", "a=[1 x <nil>] b=map[c:true] n=<no value> z=1.5 "},
      {"{{printf \"%T %T %T %T\" .a .b .z .n}}", "[]interface {} map[string]interface {} float64 <nil>"},
      {"{{.n}}|{{.b.c}}|{{.n.x}}",
       "<no value>|true| ERR template: t:1:20: executing \"t\" at <.n.x>: nil pointer evaluating interface {}.x"},
  };
  Value data;
  std::string err;
  // Decode fills data or err through its references; the assertion stops the test before the cases
  // could run on undecoded data.
  ASSERT_TRUE(jsondata::Decode(R"({"z": 1.5, "a": [1, "x", null], "b": {"c": true}, "n": null})", data, err)) << err;
  for (const auto& c : cases) EXPECT_EQ(Render(c.text, data), c.want) << c.text;
}

}  // namespace
}  // namespace quarn::tmpl
