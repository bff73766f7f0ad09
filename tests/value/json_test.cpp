// encoding/json rules, against outputs recorded from Go 1.19.
#include <gtest/gtest.h>

#include "fixtures.h"

namespace quarn::value {
namespace {

using namespace fx;

struct JsonCase {
  Value v;
  std::string compact, indented;  // "ERR:" + message when encoding fails
};

// Folds both outcomes into one string so that a table can hold either; whatever the encoder wrote
// to out before failing is dropped.
std::string Encode(const Value& v, bool indent) {
  std::string out, err;
  if (!EncodeJson(v, indent, out, err)) return "ERR:" + err;
  return out;
}

TEST(Json, MatchesGo) {
  const Type* func_type = FuncOf(Signature{});
  // Keys go in as z, then a, to show that the output order comes from sorting and not from
  // insertion.
  Value m_iface = MakeMap(MapOf(StringType(), EmptyInterface()));
  m_iface.MapSet(S("z"), IL({}));
  m_iface.MapSet(S("a"), M({}));
  Value m_bool = MakeMap(MapOf(BoolType(), IntType()));
  m_bool.MapSet(B(true), I(1));
  // Keys are sorted as text, not as numbers: "10" comes before "9" because '1' sorts before '9'.
  Value m_int = MakeMap(MapOf(IntType(), StringType()));
  m_int.MapSet(I(10), S("a"));
  m_int.MapSet(I(9), S("b"));
  // The included lines land inside this initializer, so each entry there must be a JsonCase
  // followed by a comma.
  const std::vector<JsonCase> cases = {
#include "json_cases.inc"
      {m_iface, R"({"a":{},"z":[]})", "{\n  \"a\": {},\n  \"z\": []\n}"},
      {NewFunc("f", Signature{}, [](std::span<const Value>) { return Value(); }), "ERR:json: unsupported type: func()",
       "ERR:json: unsupported type: func()"},
      {Value::Nil(func_type), "ERR:json: unsupported type: func()", "ERR:json: unsupported type: func()"},
      {m_bool, "ERR:json: unsupported type: map[bool]int", "ERR:json: unsupported type: map[bool]int"},
      {m_int, R"({"10":"a","9":"b"})", "{\n  \"10\": \"a\",\n  \"9\": \"b\"\n}"},
      {MakeSlice(ArrayOf(2, IntType()), {I(1), I(2)}), "[1,2]", "[\n  1,\n  2\n]"},
      {MakeSlice(SliceOf(PointerTo(TType())), {Value::Nil(PointerTo(TType())), NewPointer(Tv(3, ""))}),
       R"([null,{"A":3,"B":""}])", "[\n  null,\n  {\n    \"A\": 3,\n    \"B\": \"\"\n  }\n]"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Encode(c.v, false), c.compact) << FormatDefault(c.v);
    EXPECT_EQ(Encode(c.v, true), c.indented) << FormatDefault(c.v);
  }
}

// Field tags: JSON names, omitempty, "-", hidden fields; a type's own
// marshaler; host records read through their getters.
struct Host {
  std::string path;
  std::string method;
  std::vector<std::string> extra;
  int64_t count = 0;
  std::string secret;
};

TEST(Json, RecordFields) {
  // Each tag gives the JSON name, then the omitempty flag, then the flag that hides the field. An
  // empty name keeps the field's own, as with Additional. Skip and secret both read Host::secret,
  // and its "x" must not show up through either: one is hidden by its tag, the other has a
  // lower-case name.
  const Type* host = RecordBuilder<Host>("main.Host")
                         .Field("Path", &Host::path, {"path"})
                         .Field("Method", &Host::method, {"method", true})
                         .Field("Additional", &Host::extra, {"", true})
                         .Field("Count", &Host::count, {"n", true})
                         .Field("Skip", &Host::secret, {"", false, true})
                         .Field("secret", &Host::secret)
                         .Build();
  Type* stamp = NewStructType("main.Stamp", false);
  stamp->AddField(Fld("S", IntType()));
  stamp->SetJsonMarshaler([](const Value& v, std::string& out, std::string& err) {
    // Returning false makes the whole encoding fail, even for an element inside a list, with err
    // placed after the encoder's own text naming the type.
    if (v.Field(0).AsInt() < 0) {
      err = "negative";
      return false;
    }
    // The marshaler writes finished JSON, so it has to supply the quotes itself.
    out += "\"t" + std::to_string(v.Field(0).AsInt()) + "\"";
    return true;
  });
  struct Case {
    Value v;
    std::string want;
  } cases[] = {
      {RecordBuilder<Host>::Own(host, Host{"/a", "", {}, 0, "x"}), R"({"path":"/a"})"},
      {RecordBuilder<Host>::OwnPointer(host, Host{"/b", "GET", {"/c"}, 2, "x"}),
       R"({"path":"/b","method":"GET","Additional":["/c"],"n":2})"},
      {Value::Nil(PointerTo(host)), "null"},
      {MakeStruct(stamp, {I(5)}), R"("t5")"},
      {MakeSlice(SliceOf(stamp), {MakeStruct(stamp, {I(-1)})}),
       "ERR:json: error calling MarshalJSON for type main.Stamp: negative"},
  };
  for (const auto& c : cases) EXPECT_EQ(Encode(c.v, false), c.want);
}

// Each level indents by two spaces, and an empty list stays [] on one line.
TEST(Json, IndentedNesting) {
  Value m = MakeMap(MapOf(StringType(), EmptyInterface()));
  m.MapSet(S("list"), IFL({I(1), M({{"k", 2}})}));
  m.MapSet(S("empty"), IFL({}));
  EXPECT_EQ(Encode(m, true), "{\n  \"empty\": [],\n  \"list\": [\n    1,\n    {\n      \"k\": 2\n    }\n  ]\n}");
}

}  // namespace
}  // namespace quarn::value

namespace quarn::value {
namespace {

using namespace fx;

TEST(Json, CyclesAndDeepNesting) {
  // A map that holds itself is a cycle; deep nesting without one encodes.
  Value m = MakeMap(MapOf(StringType(), EmptyInterface()));
  m.MapSet(S("self"), m);
  EXPECT_EQ(Encode(m, false), "ERR:json: unsupported value: encountered a cycle via map[string]interface {}");
  // Breaks the cycle so that the map can be freed.
  m.MapDelete(S("self"));
  // Building, encoding and dropping the nested value all happen in this lambda, so any recursion
  // they need runs on the large stack.
  RunOnLargeStack([] {
    Value deep = I(1);
    for (int i = 0; i < 1500; ++i) deep = IFL({deep});
    EXPECT_EQ(Encode(deep, false), std::string(1500, '[') + "1" + std::string(1500, ']'));
    // Adds to the 1500 levels already there: 10500 in total, past the limit of 10000 named in the
    // error.
    for (int i = 0; i < 9000; ++i) deep = IFL({deep});
    EXPECT_EQ(Encode(deep, false), "ERR:json: unsupported value: nesting deeper than 10000 levels via []interface {}");
  });
}

}  // namespace
}  // namespace quarn::value
