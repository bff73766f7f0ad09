// The catalogue functions that the default templates use or that replace own
// helpers, through the template engine with the full function map.
#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <map>

#include "../helpers/render.h"
#include "catalogue/catalogue.h"
#include "catalogue/timeval.h"
#include "value/func.h"

namespace quarn::helpers::testing {
namespace {

using value::Value;

Value StringList(std::initializer_list<const char*> xs) {
  std::vector<Value> vs;
  for (const char* x : xs) vs.push_back(Value::String(x));
  return value::MakeSlice(value::SliceOf(value::StringType()), std::move(vs));
}

Value Data() {
  // Targets of the host pointers below, alive for the whole process.
  static std::string s = "x", s2 = "x", empty;
  return testing::Data({
      {"strs", StringList({"a", "b", "a"})},
      {"empty", StringList({})},
      {"null", Value::Nil(value::SliceOf(value::StringType()))},
      {"anys", value::MakeSlice(value::SliceOf(value::EmptyInterface()),
                                {Value::String("p"), Value::Nil(value::EmptyInterface()), Value::Int(3)})},
      {"arr", value::MakeSlice(value::ArrayOf(2, value::IntType()), {Value::Int(1), Value::Int(2)})},
      {"sp", value::HostPointer(value::PointerTo(value::StringType()), &s)},
      {"sp2", value::HostPointer(value::PointerTo(value::StringType()), &s2)},
      {"ep", value::HostPointer(value::PointerTo(value::StringType()), &empty)},
      {"zero", Value::Int(0)},
      {"i32", Value::OfInt(value::Int32Type(), 7)},
      {"name", Value::String("ShopServiceService")},
  });
}

// The constant table of names is what the families register: every name
// once, with the family that registers it last (whose function a map of
// all holds); each entry's function carries its name and is made once.
TEST(Catalogue, NameTableIsWhatTheFamiliesRegister) {
  std::map<std::string, size_t> last;
  for (size_t f = 0; f < catalogue::Families().size(); f++) {
    catalogue::Table t;
    catalogue::Families()[f](t);
    for (const Value& fn : t.entries) last[fn.AsFunc()->name()] = f;
  }
  std::map<std::string, size_t> table;
  for (size_t i = 0; i < catalogue::Count(); i++) {
    EXPECT_TRUE(table.emplace(catalogue::NameAt(i), catalogue::FamilyOf(i)).second) << catalogue::NameAt(i);
  }
  EXPECT_EQ(table, last);
  for (size_t i = 0; i < catalogue::Count(); i++) {
    const Value& fn = catalogue::FunctionAt(i);
    ASSERT_EQ(fn.kind(), value::Kind::Func) << catalogue::NameAt(i);
    EXPECT_EQ(fn.AsFunc()->name(), catalogue::NameAt(i));
    EXPECT_EQ(&catalogue::FunctionAt(i), &fn);
    EXPECT_EQ(catalogue::Catalogue().at(std::string(catalogue::NameAt(i))).AsFunc(), fn.AsFunc());
  }
  EXPECT_EQ(catalogue::Catalogue().size(), catalogue::Count());
}

// A table that wants one name gets the functions of that name only.
TEST(Catalogue, FamiliesMakeOnlyTheWantedName) {
  catalogue::Table t{.only = "trimSuffix", .entries = {}};
  for (catalogue::Family f : catalogue::Families()) f(t);
  ASSERT_EQ(t.entries.size(), 1u);
  EXPECT_EQ(t.entries[0].AsFunc()->name(), "trimSuffix");
}

TEST(Catalogue, Strings) {
  const Case cases[] = {
      {R"({{trimSuffix "Service" "ShopService"}})", "Shop"},
      {R"({{trimSuffix "Service" .name}})", "ShopService"},
      {R"({{trimSuffix "Service" "Shop"}})", "Shop"},
      {R"({{"ShopService" | trimSuffix "Service"}})", "Shop"},
      {R"({{replace "." "_" "shop.api.v1"}})", "shop_api_v1"},
      {R"({{"shop.api" | replace "." "_"}})", "shop_api"},
      {R"({{replace "" "-" "ab"}})", "-a-b-"},
      {R"({{replace "aa" "b" "aaa"}})", "ba"},
      {R"({{contains "null" "null"}})", "true"},
      {R"({{contains "{\"a\":1}" "null"}})", "false"},
      {R"({{contains "" "x"}})", "true"},
      {R"({{join "," .strs}})", "a,b,a"},
      {R"({{join "," .anys}})", "p,3"},
      {R"({{join "-" "one"}})", "one"},
      {R"({{join "-" .nothing}})", ""},
      {R"({{trimSuffix "x"}})", "", "wrong number of args for trimSuffix: want 2 got 1"},
      {R"({{replace "a" "b" 3}})", "", "expected string; found 3"},
  };
  Value data = Data();
  for (const auto& c : cases) Check(c, data, "strings");
}

TEST(Catalogue, Add) {
  const Case cases[] = {
      {R"({{add .zero 1}})", "1"},
      {R"({{printf "%T" (add .zero 1)}})", "int64"},
      {R"({{add "0x10"}})", "16"},
      {R"({{add "abc" 2}})", "2"},
      {R"({{add}})", "0"},
      {R"({{add .i32 1.9 true}})", "9"},
      {R"({{add 9223372036854775807 1}})", "-9223372036854775808"},
      {R"({{add .sp 1}})", "1"},
  };
  Value data = Data();
  for (const auto& c : cases) Check(c, data, "add");
}

TEST(Catalogue, Lists) {
  const Case cases[] = {
      {R"({{first .strs}})", "a"},
      {R"({{last .strs}})", "a"},
      {R"({{printf "%T" (last .strs)}})", "string"},
      {R"({{last (splitArray "." ".shop.v1.Order")}})", "Order"},
      {R"({{last .empty}})", "<no value>"},
      {R"({{first .arr}})", "1"},
      {R"({{last .empty | replace "." "_"}})", "", "invalid value; expected string"},
      {R"({{last "abc"}})", "", "error calling last: Cannot find last on type string"},
      {R"({{first .nothing}})", "", "error calling first: Cannot find first on type invalid"},
      {R"({{list}})", "[]"},
      {R"({{json (list)}})", "null"},
      {R"({{list 1 "a" .nothing}})", "[1 a <nil>]"},
      {R"({{$l := list}}{{range .strs}}{{$l = append $l .}}{{end}}{{$l}} {{uniq $l}})", "[a b a] [a b]"},
      {R"({{append .strs "c"}} {{.strs}})", "[a b a c] [a b a]"},
      {R"({{push .arr 3}})", "[1 2 3]"},
      {R"({{append "x" 1}})", "", "error calling append: Cannot push on type string"},
      {R"({{mustAppend "x" 1}})", "", "error calling mustAppend: Cannot push on type string"},
      {R"({{json (uniq .empty)}})", "[]"},
      {R"({{len (uniq (list .sp .sp2 .ep))}})", "2"},
      {R"({{uniq 3}})", "", "error calling uniq: Cannot find uniq on type int"},
      {R"({{concat .strs .arr (list "z")}})", "[a b a 1 2 z]"},
      {R"({{json (concat)}})", "null"},
      {R"({{concat .strs "x"}})", "", "error calling concat: Cannot concat type string as list"},
  };
  Value data = Data();
  for (const auto& c : cases) Check(c, data, "lists");
}

TEST(Catalogue, MoreStrings) {
  const Case cases[] = {
      {R"({{abbrev 5 "hello world"}}|{{abbrev 3 "hello"}}|{{abbrevboth 5 10 "1234 5678 9123"}})",
       "he...|hello|...5678..."},
      {R"({{trunc 5 "hello world"}}|{{trunc -5 "hello world"}}|{{trunc 50 "x"}})", "hello|world|x"},
      {"{{trim \"  x y \\n\"}}|{{trimAll \"$\" \"$5.00$\"}}", "x y|5.00"},
      {R"({{title "hello wOrld_x-y"}}|{{untitle "Hello World"}}|{{swapcase "This Is A.Test"}})",
       "Hello WOrld_x-Y|hello world|tHIS iS a.tEST"},
      {R"({{substr 1 3 "hello"}}|{{substr -1 3 "hello"}}|{{substr 2 99 "hello"}})", "el|hel|llo"},
      {R"({{substr 4 2 "hello"}})", "", "error calling substr: runtime error: slice bounds out of range [4:2]"},
      {R"({{repeat 3 "ab"}}|{{repeat -1 "ab"}})", "", "error calling repeat: strings: negative Repeat count"},
      {R"({{nospace "a b  c"}}|{{initials "First Try"}})", "abc|FT"},
      // Non-ASCII text stays intact (whole characters, not bytes).
      {"{{nospace \"caf\u00e9 \u00e0 la\"}}|{{initials \"\u00e9t\u00e9 \u00e0 x\"}}",
       "caf\u00e9\u00e0la|\u00e9\u00e0x"},
      {R"({{quote "a" 1 .nothing}}|{{squote "a" 1}}|{{cat "a" 1 .nothing "b"}})", R"("a" "1"|'a' '1'|a 1 b)"},
      {R"({{indent 2 "a\nb"}}|{{nindent 1 "x"}}|{{plural "one" "many" 1}}|{{plural "one" "many" 2}})",
       "  a\n  b|\n x|one|many"},
      {R"({{split "$" "a$b$c"}}|{{splitn "$" 2 "a$b$c"}}|{{splitList "," "a,,b"}})",
       "map[_0:a _1:b _2:c]|map[_0:a _1:b$c]|[a  b]"},
      {R"({{sortAlpha (list "c" "a" 2)}}|{{sortAlpha 5}}|{{len (shuffle "abc")}})", "[2 a c]|[5]|3"},
      {R"({{wrap 5 "Hello World Foo"}}|{{wrap 3 "abcdefg hi"}}|{{wrapWith 5 "\t" "Hello World"}}|{{wrapWith 3 "|" "abcdefg"}})",
       "Hello\nWorld\nFoo|abcdefg\nhi|Hello\tWorld|abc|def|g"},
      {R"({{hasPrefix "ab" "abc"}} {{hasSuffix "bc" "abc"}} {{trimPrefix "a" "aab"}} {{upper "ab"}} {{lower "AB"}})",
       "true true ab AB ab"},
  };
  Value data = Data();
  for (const auto& c : cases) Check(c, data, "more strings");
}

// Every function that changes case uses the simple one-to-one mappings:
// "ß" has no simple upper case, "ẞ" lowers to "ß", the digraph "ǆ" has the
// title form "ǅ" and the upper form "Ǆ", dotted capital I lowers to "i".
TEST(Catalogue, CaseMappingIsSimple) {
  const Case cases[] = {
      {"{{upper \"stra\xc3\x9f"
       "e\"}}",
       "STRA\xc3\x9f"
       "E"},
      {"{{lower \"STRA\xe1\xba\x9e"
       "E \xc4\xb0\"}}",
       "stra\xc3\x9f"
       "e i"},
      {"{{title \"\xc3\x9f"
       "e \xc7\x86"
       "emal\"}}",
       "\xc3\x9f"
       "e \xc7\x85"
       "emal"},
      {"{{untitle \"\xc7\x85"
       "emal\"}}",
       "\xc7\x86"
       "emal"},
      {"{{swapcase \"\xc3\x9f"
       "e \xc7\x86"
       "em\"}}",
       "\xc3\x9f"
       "E \xc7\x85"
       "EM"},
      {"{{camelcase \"stra\xc3\x9f"
       "e_weg\"}}",
       "Stra\xc3\x9f"
       "eWeg"},
      {"{{camelcase \"\xc3\x9f"
       "_\xc3\xa9t\xc3\xa9\"}}",
       "\xc3\x9f"
       "\xc3\x89t\xc3\xa9"},
      {"{{upperCase \"stra\xc3\x9f"
       "e\"}}",
       "STRA\xc3\x9f"
       "E"},
      {"{{camelCase \"\xc3\x9f"
       "_x\"}} {{lowerCamelCase \"\xc3\x89t\xc3\xa9_x\"}}",
       "\xc3\x9f"
       "X \xc3\xa9t\xc3\xa9X"},
      {"{{goNormalize \"\xc3\x9f"
       "_id\"}} {{lowerGoNormalize \"\xc3\x89t\xc3\xa9_ids\"}}",
       "\xc3\x9f"
       "ID \xc3\xa9t\xc3\xa9IDs"},
      {"{{snakecase \"Stra\xc3\x9f"
       "eWeg\"}} {{kebabCase \"\xe1\xba\x9e"
       "Weg\"}}",
       "stra\xc3\x9f"
       "e_weg \xc3\x9f"
       "-weg"},
      {"{{initials \"\xc3\x9f"
       "e \xc3\xa9t\xc3\xa9\"}}",
       "\xc3\x9f"
       "\xc3\xa9"},
  };
  Value data = Data();
  for (const auto& c : cases) Check(c, data, "case mapping");
}

TEST(Catalogue, ConversionsAndMath) {
  const Case cases[] = {
      {R"({{atoi "42"}} {{atoi "x"}} {{int "0x1f"}} {{int64 3.9}} {{float64 "1.5"}})", "42 0 31 3 1.5"},
      {R"({{toDecimal 777}} {{toDecimal "8"}} {{toDecimal "-17"}})", "511 0 -15"},
      {R"({{sub 5 3}} {{mul 2 3 4}} {{div 7 2}} {{div -7 2}} {{mod 7 3}} {{mod -7 3}})", "2 24 3 -3 1 -1"},
      {R"({{div 1 0}})", "", "error calling div: runtime error: integer divide by zero"},
      {R"({{mod 1 0}})", "", "error calling mod: runtime error: integer divide by zero"},
      {R"({{max 1 5 3}} {{min 4 2 9}} {{biggest 1 2}} {{max "7"}})", "5 2 2 7"},
      {R"({{until 3}} {{until -2}} {{until 0}} {{untilStep 0 10 3}} {{untilStep 5 0 -2}} {{untilStep 0 5 -1}})",
       "[0 1 2] [0 -1] [] [0 3 6 9] [5 3 1] []"},
      {R"({{seq 3}}|{{seq 0}}|{{seq 5 -2 1}}|{{seq 5 2 1}}|{{seq 2 5}}|{{seq 5 2}}|{{seq}}|{{seq 1 2 3 4}})",
       "1 2 3|1 0|5 3 1||2 3 4 5|5 4 3 2||"},
      {R"({{maxf 1 2.5}} {{minf 1 2.5}} {{floor 1.7}} {{ceil 1.2}} {{round 3.14159 2}} {{round 2.5 0}} {{round 2.4 0 0.3}})",
       "2.5 1 1 2 3.14 3 3"},
      // Negative numbers round up when the part above the floor reaches the threshold.
      {R"({{round -2.4 0}} {{round -1.24 1}} {{round -12.34 -1}} {{round -2.6 0}} {{round -2.5 0}} {{round -2.25 0 0.75}})",
       "-2 -1.2 -10 -3 -2 -2"},
      {R"({{round -3 0}} {{round 0 2}} {{round "-0.5" 0}})", "-3 0 -0"},
      {R"({{randInt 3 4}})", "3"},
      {R"({{randInt 4 4}})", "", "error calling randInt"},
  };
  Value data = Data();
  for (const auto& c : cases) Check(c, data, "math");
}

TEST(Catalogue, DefaultsAndMoreLists) {
  const Case cases[] = {
      {R"({{default "x" ""}} {{default "x" "y"}} {{"" | default "d"}} {{default "x"}})", "x y d x"},
      // A reference to an empty string is not empty: it comes back itself.
      {R"({{printf "%T" (default "x" .ep)}})", "*string"},
      {R"({{empty ""}} {{empty 1}} {{empty .nothing}} {{empty .null}} {{coalesce "" 0 "z"}} {{coalesce "" 0}})",
       "true false true true z <no value>"},
      {R"({{all 1 ""}} {{all}} {{any "" 1}} {{any}} {{ternary "a" "b" true}} {{ternary "a" "b" false}})",
       "false true true false a b"},
      {R"({{compact (list 1 "" 0 "a")}} {{rest (list 1 2 3)}} {{initial (list 1 2 3)}} {{reverse (list 1 2 3)}})",
       "[1 a] [2 3] [1 2] [3 2 1]"},
      {R"({{json (rest .empty)}} {{json (initial .empty)}} {{json (reverse .empty)}})", "null null []"},
      {R"({{without (list 1 2 3 2) 2}} {{has 2 (list 1 2)}} {{has 1 .nothing}} {{has "a" .strs}})",
       "[1 3] true false true"},
      {R"({{has 1 "x"}})", "", "error calling has: Cannot find has on type string"},
      {R"({{slice (list 1 2 3 4) 1 3}} {{slice (list 1 2 3) 1}} {{slice .strs}} {{printf "%T" (slice .strs 1)}})",
       "[2 3] [2 3] [a b a] []string"},
      {R"({{slice 3 1}})", "", "error calling slice: list should be type of slice or array but int"},
      {R"({{chunk 2 (list 1 2 3 4 5)}} {{chunk 3 .empty}} {{prepend (list 2) 1}})", "[[1 2] [3 4] [5]] [] [1 2]"},
      {R"({{rest 1}})", "", "error calling rest: Cannot find rest on type int"},
      {R"({{mustReverse 1}})", "", "error calling mustReverse: Cannot find reverse on type int"},
      {R"({{fail "boom"}})", "", "error calling fail: boom"},
  };
  Value data = Data();
  for (const auto& c : cases) Check(c, data, "defaults");
}

TEST(Catalogue, Dictionaries) {
  const Case cases[] = {
      {R"({{$d := dict "a" 1 "b" 2 "c"}}{{$d}} {{get $d "a"}} [{{get $d "x"}}] {{hasKey $d "b"}} {{hasKey $d "x"}})",
       "map[a:1 b:2 c:] 1 [] true false"},
      {R"({{$d := dict "a" 1}}{{set $d "x" 9}} {{$d}} {{unset $d "a"}} {{$d}})",
       "map[a:1 x:9] map[a:1 x:9] map[x:9] map[x:9]"},
      {R"({{$d := dict "b" 1 "a" 2}}{{keys $d (dict "c" 0) | sortAlpha}} {{values $d}} {{pick $d "b" "z"}} {{omit $d "b"}})",
       "[a b c] [2 1] map[b:1] map[a:2]"},
      {R"({{$a := dict "a" 1 "n" (dict "x" 1)}}{{$b := dict "a" 2 "b" 3 "n" (dict "x" 2 "y" 3)}}{{merge $a $b}} {{$a}})",
       "map[a:1 b:3 n:map[x:1 y:3]] map[a:1 b:3 n:map[x:1 y:3]]"},
      {R"({{mergeOverwrite (dict "a" 1 "k" 0) (dict "a" 2) (dict "a" 3)}})", "map[a:3 k:0]"},
      {R"({{$a := dict "a" 1}}{{pluck "a" $a (dict "b" 1) (dict "a" 2)}})", "[1 2]"},
      {R"({{$a := dict "n" (dict "x" 1)}}{{dig "n" "x" "dflt" $a}} {{dig "n" "q" "dflt" $a}} {{dig "q" "z" "dflt" $a}})",
       "1 dflt dflt"},
      {R"({{dig "a" (dict)}})", "", "error calling dig: dig needs at least three arguments"},
      {R"({{dict 1 2}})", "map[1:2]"},
      {R"({{get .strs "a"}})", "", "wrong type for value; expected map[string]interface {}; got []string"},
  };
  Value data = Data();
  for (const auto& c : cases) Check(c, data, "dicts");
}

TEST(Catalogue, TypesPathsEncodings) {
  const Case cases[] = {
      {R"({{typeOf 1}} {{typeOf "a"}} {{typeOf .nothing}} {{typeOf .strs}} {{typeIs "int" 1}} {{typeIsLike "string" .sp}})",
       "int string <nil> []string true true"},
      {R"({{kindOf (list)}} {{kindOf .nothing}} {{kindOf .sp}} {{kindIs "map" (dict)}} {{deepEqual (list 1) (list 1)}} {{deepEqual 1 "1"}})",
       "slice invalid ptr true true false"},
      {R"({{$o := dict "a" (list 1)}}{{$c := deepCopy $o}}{{set $c "b" 2}} {{$o}})", "map[a:[1] b:2] map[a:[1]]"},
      {R"({{deepCopy .nothing}})", "", "error calling deepCopy: deepCopy error"},
      {R"({{base "/a/b.txt"}} {{dir "/a/b.txt"}} {{clean "a//b/../c"}} {{ext "x/y.tar.gz"}} {{ext "a.b/c"}} {{isAbs "/x"}} {{isAbs "x"}})",
       "b.txt /a a/c .gz  true false"},
      {R"({{base ""}} {{base "/"}} {{base "a/b/"}} {{dir "x"}} {{dir ""}} {{osBase "a/b"}} {{osDir "a/b"}} {{osClean "/.."}} {{osExt "f.c"}} {{osIsAbs "/"}})",
       ". / b . . b a / .c true"},
      {R"({{b64enc "hello"}} {{b32enc "hello"}} {{b32enc "a"}} {{adler32sum "abc"}})",
       "aGVsbG8= NBSWY3DP ME====== 38600999"},
      {R"({{sha1sum "abc"}})", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {R"({{sha256sum ""}})", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
  };
  Value data = Data();
  for (const auto& c : cases) Check(c, data, "types");
}

TEST(Catalogue, Json) {
  const Case cases[] = {
      {R"({{toJson (dict "a" "<x>")}} {{toRawJson (dict "a" "<x>" "b" "\\u003c")}})",
       R"({"a":"\u003cx\u003e"} {"a":"<x>","b":"\\u003c"})"},
      {R"({{toPrettyJson (list 1 2)}})", "[\n  1,\n  2\n]"},
      {R"([{{toJson .fn}}])", "[]"},
      {R"({{mustToJson .fn}})", "", "error calling mustToJson: json: unsupported type: func() int"},
      {R"({{toRawJson .fn}})", "", "error calling toRawJson: json: unsupported type"},
      {R"({{fromJson "{\"a\":[1,2.5,true,null],\"b\":\"\\u00e9\\ud83d\\ude00\"}"}})",
       "map[a:[1 2.5 true <nil>] b:\u00e9\U0001F600]"},
      {R"({{typeOf (fromJson "1")}} {{fromJson "{"}} {{typeOf (fromJson "[]")}})", "float64 <no value> []interface {}"},
      {R"({{mustFromJson "{"}})", "", "error calling mustFromJson: unexpected end of JSON input"},
      {R"({{mustFromJson "[1,]"}})", "", "invalid character ']' looking for beginning of value"},
      {R"({{mustFromJson "{\"a\" 1}"}})", "", "invalid character '1' after object key"},
      {R"({{mustFromJson "1 2"}})", "", "invalid character '2' after top-level value"},
      {R"({{mustFromJson "tru"}})", "", "unexpected end of JSON input"},
  };
  Value data = testing::Data({{"fn", value::MakeFunc("f", [] { return 1; })}});
  for (const auto& c : cases) Check(c, data, "json");
}

TEST(Catalogue, Regex) {
  const Case cases[] = {
      {R"({{regexMatch "^a.c$" "abc"}} {{regexMatch "(" "x"}} {{regexMatch "b" "abc"}})", "true false true"},
      {R"({{regexFind "[0-9]+" "ab12cd34"}} [{{regexFind "z" "ab"}}] {{regexFindAll "[0-9]" "a1b2c3" 2}} {{regexFindAll "[0-9]" "a1b2c3" -1}})",
       "12 [] [1 2] [1 2 3]"},
      {R"({{json (regexFindAll "z" "abc" -1)}} {{regexFindAll "x*" "axb" -1}})", "null [ x ]"},
      {R"({{regexReplaceAll "a(x*)b" "-ab-axxb-" "${1}W"}} {{regexReplaceAll "a(x*)b" "-ab-axxb-" "$1W"}} {{regexReplaceAll "a(?P<n>x*)b" "axb" "[$n][$$]"}})",
       "-W-xxW- --- [x][$]"},
      {R"({{regexReplaceAll "x*" "abc" "-"}} {{regexReplaceAllLiteral "a" "aba" "$1"}})", "-a-b-c- $1b$1"},
      {R"({{regexSplit "a" "banana" -1}} {{regexSplit "a" "banana" 2}} {{regexSplit "" "abc" -1}} {{json (regexSplit "a" "x" 0)}})",
       "[b n n ] [b nana] [a b c] null"},
      {R"({{regexQuoteMeta "a.b*c"}})", R"(a\.b\*c)"},
      {R"({{regexFind "(" "x"}})", "",
       "error calling regexFind: regexp: Compile(`(`): error parsing regexp: missing closing ): `(`"},
      {R"({{mustRegexFind "a[" "x"}})", "",
       "error calling mustRegexFind: error parsing regexp: missing closing ]: `[`"},
      {R"({{mustRegexMatch "x" "x"}})", "true"},
  };
  Value data = Data();
  for (const auto& c : cases) Check(c, data, "regex");
}

TEST(Catalogue, DecimalFloatsAndDecoding) {
  const Case cases[] = {
      {R"({{addf 0.1 0.2}} {{add1f 1.5}} {{subf 1 0.9}} {{mulf 1.1 3}} {{addf}} {{mulf 0.1 0.1}})",
       "0.3 2.5 0.1 3.3 0 0.01"},
      {R"({{divf 1 3}} {{divf 2 3}} {{divf -2 3}} {{divf 10 4}})",
       "0.3333333333333333 0.6666666666666667 -0.6666666666666667 2.5"},
      {R"({{divf 1 0}})", "", "error calling divf: decimal division by 0"},
      {R"({{b64dec "aGVsbG8="}}|{{b64dec "aGVs\nbG8="}}|{{b64dec "aGVsbA=="}})", "hello|hello|hell"},
      {R"({{b64dec "aGVsbG8"}}|{{b64dec "a$"}}|{{b64dec "aGVsbA="}}|{{b64dec "aGVsbG8=x"}})",
       "illegal base64 data at input byte 4|illegal base64 data at input byte 1|"
       "illegal base64 data at input byte 7|illegal base64 data at input byte 8"},
      {R"({{b32dec "NBSWY3DP"}}|{{b32dec "ME======"}}|{{b32dec "M1"}}|{{b32dec "ME====="}})",
       "hello|a|illegal base32 data at input byte 1|illegal base32 data at input byte 7"},
  };
  Value data = Data();
  for (const auto& c : cases) Check(c, data, "decimal");
}

TEST(Catalogue, RandomShapes) {
  const Case cases[] = {
      {R"({{len (randAlphaNum 10)}} {{len (randAlpha 5)}} {{randNumeric 3 | len}} {{len (randAscii 7)}} {{len (randBytes 6)}})",
       "10 5 3 7 8"},
      {R"({{regexMatch "^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$" uuidv4}})", "true"},
      {R"({{regexMatch "^[0-9]*$" (randNumeric 20)}} {{regexMatch "^[a-zA-Z]*$" (randAlpha 20)}})", "true true"},
      {R"({{substr 0 7 (bcrypt "x")}} {{len (bcrypt "x")}} {{htpasswd "a:b" "p"}} {{substr 0 6 (htpasswd "u" "p")}})",
       "$2b$10$ 60 invalid username: a:b u:$2b$"},
  };
  Value data = Data();
  for (const auto& c : cases) Check(c, data, "random");
}

TEST(Catalogue, Semver) {
  const Case cases[] = {
      {R"({{(semver "v1.2.3-beta.1+build").Major}} {{(semver "1.2").String}} {{(semver "1.2.3-beta.1+b").Prerelease}})",
       "1 1.2.0 beta.1"},
      {R"({{(semver "1.2.3+b").Metadata}} {{(semver "v1.2").Original}} {{semver "2.0.1"}})", "b v1.2 2.0.1"},
      {R"({{semver "x.y"}})", "", "error calling semver: Invalid Semantic Version"},
      // Only a lower-case "v" prefix, as version tools read it.
      {R"({{semver "V1.2.3"}})", "", "error calling semver: Invalid Semantic Version"},
      {R"({{semverCompare ">=1.0" "V1.2.3"}})", "", "error calling semverCompare: Invalid Semantic Version"},
      {R"({{(semver "v1.2.3").Original}} {{semverCompare ">=v1.0" "v1.2.3"}})", "v1.2.3 true"},
      {R"({{semver "1.2.3-01"}})", "", "error calling semver: version segment starts with 0"},
      {R"({{semverCompare ">=1.2.3" "1.3.0"}} {{semverCompare "~1.2.3" "1.3.0"}} {{semverCompare "^1.2.3" "1.9.9"}} {{semverCompare "^0.2.3" "0.3.0"}})",
       "true false true false"},
      {R"({{semverCompare "1.2.x" "1.2.9"}} {{semverCompare "1.2 - 1.4.5" "1.4.5"}} {{semverCompare "<1.0 || >=2" "2.1.0"}} {{semverCompare ">1.2" "1.2.5"}} {{semverCompare ">1.2" "1.3.0"}})",
       "true true true false true"},
      // A prerelease satisfies only constraints that name one.
      {R"({{semverCompare ">=1.2.3" "1.3.0-beta"}} {{semverCompare ">=1.2.3-0" "1.3.0-beta"}} {{semverCompare "*" "5.0.0"}})",
       "false true true"},
      {R"({{semverCompare "!=1.2.3" "1.2.3"}} {{semverCompare "<=1.2" "1.2.9"}} {{semverCompare ">= 1.0, < 2.0" "1.5.0"}})",
       "false true true"},
      {R"({{semverCompare "bad" "1.0.0"}})", "", "error calling semverCompare: improper constraint: bad"},
      {R"({{semverCompare "1.x" "nope"}})", "", "error calling semverCompare: Invalid Semantic Version"},
      {R"({{(semver "1.2.3").LessThan (semver "1.10.0")}} {{(semver "1.0.0-alpha").Compare (semver "1.0.0-alpha.1")}} {{(semver "1.0.0-2").Compare (semver "1.0.0-10")}} {{(semver "1.0.0").Compare (semver "1.0.0-rc")}})",
       "true -1 -1 1"},
  };
  Value data = Data();
  for (const auto& c : cases) Check(c, data, "semver");
}

// Expected texts are those of Go's net/url for the same parts.
TEST(Catalogue, Urls) {
  const Case cases[] = {
      {R"({{urlParse "https://user:p%40ss@example.com:8080/a%20b/c?x=1&y=2#frag ment"}})",
       "map[fragment:frag ment host:example.com:8080 hostname:example.com opaque: path:/a b/c query:x=1&y=2 "
       "scheme:https userinfo:user:p%40ss]"},
      {R"({{urlParse "mailto:joe@example.com"}})",
       "map[fragment: host: hostname: opaque:joe@example.com path: query: scheme:mailto userinfo:]"},
      {R"({{urlParse ":bad"}})", "",
       "error calling urlParse: unable to parse url: parse \":bad\": missing protocol scheme"},
      {R"({{urlJoin (dict "scheme" "https" "host" "example.com:8080" "path" "/a b/c" "query" "x=1" "fragment" "f g!" "userinfo" "u:p@ss")}})",
       "https://u:p%40ss@example.com:8080/a%20b/c?x=1#f%20g!"},
      {R"({{urlJoin (dict "path" "a:b")}} {{urlJoin (dict "scheme" "mailto" "opaque" "joe@x")}} {{urlJoin (dict "host" "h" "path" "p")}})",
       "./a:b mailto:joe@x //h/p"},
      {"{{urlJoin (dict \"host\" \"h\u00e9\" \"path\" \"/\u00e9!*'()\")}} {{urlJoin (dict \"fragment\" \"a/b?c!\")}}",
       "//h%C3%A9/%C3%A9%21%2A%27%28%29 #a/b?c!"},
      {R"({{urlJoin (dict "host" 1)}})", "",
       "error calling urlJoin: unable to parse host key, must be of type string, but int found"},
      {R"({{urlParse "https://u:p%40ss@h/" | urlJoin}})", "https://u:p%40ss@h/"},
  };
  Value data = Data();
  for (const auto& c : cases) Check(c, data, "urls");
}

// Expected texts are those of Go's time package for the same instants.
TEST(Catalogue, Dates) {
  setenv("TZ", "UTC", 1);  // the local zone of these cases
  catalogue::Time berlin, utc0, jan5;
  ASSERT_TRUE(catalogue::Time::InZone(1700000000, 123456789, "Europe/Berlin", berlin));
  ASSERT_TRUE(catalogue::Time::InZone(0, 0, "UTC", utc0));
  ASSERT_TRUE(catalogue::Time::InZone(1672877229, 5000000, "UTC", jan5));  // 2023-01-05 00:07:09.005
  Value data = testing::Data({{"t", catalogue::TimeValue(berlin)},
                              {"u", catalogue::TimeValue(utc0)},
                              {"j", catalogue::TimeValue(jan5)},
                              {"z", catalogue::TimeValue(catalogue::Time{})},
                              {"i64", Value::Int64(86400)},
                              {"i32", Value::OfInt(value::Int32Type(), 5000000)},
                              {"u64", Value::Uint64(7200000000001)},
                              {"u8", Value::OfUint(value::BasicType(value::Kind::Uint8), 200)},
                              {"f64", Value::Float64(90000000000)}});
  const Case cases[] = {
      {"{{.t}}|{{.z}}|{{.u}}",
       "2023-11-14 23:13:20.123456789 +0100 CET|0001-01-01 00:00:00 +0000 UTC|1970-01-01 00:00:00 +0000 UTC"},
      {R"({{dateInZone "3:04PM _2 __2 002 .999 ,00 -07 Z0700 January Monday" .t "America/New_York"}})",
       "5:13PM 14 318 318 .123 ,12 -05 -0500 November Tuesday"},
      {R"({{.t.Format "Jan _2 06 pm PM 03 3 4 04 5 05 .000000 .9 Z07:00:00 -07:00:00 -070000 Z070000 MST Monday Mon 1 01 2 02 2006 _2006 January"}})",
       "Nov 14 23 pm PM 11 11 13 13 20 20 .123456 .1 +01:00:00 +01:00:00 +010000 +010000 CET Tuesday Tue 11 11 14 14 2023 _2023 November"},
      {R"({{.j.Format "Mon Jan 2 3 03 15 4 5 .0 .99 ,999 PM"}}|{{date "Mon, 02 Jan 2006 15:04:05 -0700" .j}}|{{.j.Format "Monday, 02-Jan-06"}})",
       "Thu Jan 5 12 12 00 7 9 .0  ,005 AM|Thu, 05 Jan 2023 00:07:09 +0000|Thursday, 05-Jan-23"},
      {R"({{json .t}} {{dateInZone "2006-01-02T15:04:05.000Z07:00" .t "UTC"}})",
       R"("2023-11-14T23:13:20.123456789+01:00" 2023-11-14T22:13:20.123Z)"},
      // Unix seconds as int or int64; an unknown or unsafe zone is UTC.
      {R"({{dateInZone "2006-01-02" 86400 "UTC"}} {{dateInZone "2006-01-02 MST" .i64 "Nope/Zone"}} {{dateInZone "MST" .u "../../etc/passwd"}})",
       "1970-01-02 1970-01-02 UTC UTC"},
      {R"({{htmlDate .u}} {{htmlDateInZone .t "Asia/Tokyo"}} {{unixEpoch .t}} {{.t.Unix}} {{.t.Year}} {{.z.IsZero}})",
       "1970-01-01 2023-11-15 1700000000 1700000000 2023 true"},
      {R"({{dateModify "-1h30m" .t}}|{{dateModify "bad" .t}}|{{mustDateModify "1.5h" .u}})",
       "2023-11-14 21:43:20.123456789 +0100 CET|2023-11-14 23:13:20.123456789 +0100 CET|1970-01-01 01:30:00 +0000 UTC"},
      {R"({{mustDateModify "x" .u}})", "", "error calling mustDateModify: time: invalid duration \"x\""},
      {R"({{duration 95}} {{duration "3600"}} {{duration 0}} {{duration 129600}})", "1m35s 1h0m0s 0s 36h0m0s"},
      {R"({{durationRound "2h10m"}} {{durationRound .i64}} {{durationRound "400h"}} {{durationRound "9000h"}} {{durationRound "1s"}} {{durationRound "-3h"}})",
       "2h 0s 16d 1y 0s 3h"},
      // A plain integer of any integer kind counts nanoseconds; floats do not.
      {R"({{durationRound 90000000000}} {{durationRound -90000000000}} {{durationRound .i32}} {{durationRound .u64}} {{durationRound .u8}} {{durationRound .f64}})",
       "1m 1m 0s 2h 0s 0s"},
      {R"({{durationRound 1500000000}} {{durationRound 172800000000001}})", "1s 2d"},
      {R"({{(now).Year | lt 2000}} {{printf "%T" now}} {{regexMatch `m=\+[0-9]+\.[0-9]{9}$` (print now)}} {{regexMatch "m=" (print (now).UTC)}})",
       "true time.Time true false"},
  };
  for (const auto& c : cases) Check(c, data, "dates");
}

TEST(Catalogue, ParsingDates) {
  setenv("TZ", "UTC", 1);
  const Case cases[] = {
      {R"({{toDate "2006-01-02" "2017-12-31"}}|{{toDate "2006-01-02 15:04:05.000 MST" "2023-11-14 23:13:20.123 CET"}})",
       "2017-12-31 00:00:00 +0000 UTC|2023-11-14 23:13:20.123 +0000 CET"},
      {R"({{toDate "2006-01-02T15:04:05Z07:00" "2023-11-14T23:13:20+01:00"}}|{{toDate "2006-01-02T15:04:05Z07:00" "2023-11-14T23:13:20Z"}})",
       "2023-11-14 23:13:20 +0100 +0100|2023-11-14 23:13:20 +0000 UTC"},
      {R"({{toDate "Jan _2 3:04PM" "feb  3 4:05pm"}}|{{toDate "15:04:05" "23:59:59.5"}}|{{toDate "2006 002" "2024 060"}}|{{toDate "Mon Jan 2 2006" "Tue Nov 14 2023"}})",
       "0001-01-01 00:00:00 +0000 UTC|0000-01-01 23:59:59.5 +0000 UTC|2024-02-29 00:00:00 +0000 UTC|2023-11-14 00:00:00 +0000 UTC"},
      {R"({{toDate "02 Jan 06 15:04 -0700" "14 Nov 23 23:13 -0500"}}|{{toDate "2006-01-02 MST" "2023-11-14 PST"}}|{{toDate "2006-01-02 MST" "2023-11-14 GMT+3"}})",
       "2023-11-14 23:13:00 -0500 -0500|2023-11-14 00:00:00 +0000 PST|2023-11-14 03:00:00 +0300 GMT+3"},
      {R"({{mustToDate "2006-01-02" "2017-13-01"}})", "",
       "error calling mustToDate: parsing time \"2017-13-01\": month out of range"},
      {R"({{mustToDate "2006-01-02" "2017-02-30"}})", "", "parsing time \"2017-02-30\": day out of range"},
      {R"({{mustToDate "2006-01-02" "2017-02-01x"}})", "", "parsing time \"2017-02-01x\": extra text: \"x\""},
      {R"({{mustToDate "2006-01-02" "17-02-01"}})", "",
       "parsing time \"17-02-01\" as \"2006-01-02\": cannot parse \"2-01\" as \"2006\""},
      {R"({{mustToDate "Jan _2 3:04PM" "feb  3 4:05pm"}})", "", "cannot parse \"\" as \"PM\""},
  };
  Value data = Data();
  for (const auto& c : cases) Check(c, data, "toDate");
}

// A local zone with daylight time: civil times in its gaps and overlaps
// resolve as Go's (time.ParseInLocation in Local with this TZ).
TEST(Catalogue, ParsingDatesInADaylightLocalZone) {
  setenv("TZ", "America/New_York", 1);
  const Case cases[] = {
      {R"({{toDate "2006-01-02 15:04" "2011-03-13 02:30"}}|{{toDate "2006-01-02 15:04" "2011-11-06 01:30"}})",
       "2011-03-13 01:30:00 -0500 EST|2011-11-06 01:30:00 -0400 EDT"},
      // An abbreviation of the local zone is read with its offset, even when
      // not in effect then; another one keeps the civil time as UTC.
      {R"({{toDate "2006-01-02 15:04 MST" "2011-07-01 12:00 EDT"}}|{{toDate "2006-01-02 15:04 MST" "2011-07-01 12:00 EST"}}|{{toDate "2006-01-02 15:04 MST" "2011-07-01 12:00 LMT"}})",
       "2011-07-01 12:00:00 -0400 EDT|2011-07-01 13:00:00 -0400 EDT|2011-07-01 12:56:02 -0400 EDT"},
      {R"({{toDate "2006-01-02 15:04 MST" "2011-03-13 02:30 EST"}}|{{toDate "2006-01-02 15:04 MST" "2011-03-13 02:30 EDT"}}|{{toDate "2006-01-02 15:04 MST" "2011-11-06 01:30 EST"}})",
       "2011-03-13 03:30:00 -0400 EDT|2011-03-13 01:30:00 -0500 EST|2011-11-06 01:30:00 -0500 EST"},
      {R"({{toDate "2006-01-02 15:04 MST" "1800-01-01 12:00 EST"}}|{{toDate "2006-01-02 15:04 MST" "2011-07-01 12:00 CET"}}|{{toDate "2006-01-02 15:04 MST" "2011-07-01 12:00 GMT+3"}})",
       "1800-01-01 12:03:58 -0456 LMT|2011-07-01 12:00:00 +0000 CET|2011-07-01 15:00:00 +0300 GMT+3"},
      {R"({{date "2006-01-02 15:04 MST" 1300000000}})", "2011-03-13 03:06 EDT"},
  };
  Value data = Data();
  for (const auto& c : cases) Check(c, data, "toDate");
  setenv("TZ", "UTC", 1);
}

TEST(Catalogue, DurationTexts) {
  const std::pair<int64_t, std::string> texts[] = {{0, "0s"},
                                                   {1, "1ns"},
                                                   {999, "999ns"},
                                                   {1000, "1\u00b5s"},
                                                   {1500, "1.5\u00b5s"},
                                                   {1000000, "1ms"},
                                                   {1500000, "1.5ms"},
                                                   {1000000000, "1s"},
                                                   {95000000000, "1m35s"},
                                                   {3601000000000, "1h0m1s"},
                                                   {-1500000000, "-1.5s"},
                                                   {129600000000005, "36h0m0.000000005s"}};
  for (const auto& [d, want] : texts) EXPECT_EQ(catalogue::DurationText(d), want) << d;
  const std::pair<std::string, std::string> parses[] = {
      {"-1h30m", "-1h30m0s"}, {"1.5h", "1h30m0s"},      {"300ms", "300ms"}, {"2h45m30.5s", "2h45m30.5s"},
      {"1us", "1\u00b5s"},    {"1\u00b5s", "1\u00b5s"}, {"0", "0s"},        {"+5m", "5m0s"},
      {".5s", "500ms"},       {"1.h", "1h0m0s"}};
  for (const auto& [in, want] : parses) {
    int64_t d = 0;
    ASSERT_TRUE(catalogue::ParseDuration(in, d)) << in;
    EXPECT_EQ(catalogue::DurationText(d), want) << in;
  }
  for (const char* bad : {"1", "x", "", "-", "1hh"}) {
    int64_t d = 0;
    EXPECT_FALSE(catalogue::ParseDuration(bad, d)) << bad;
  }
}

TEST(Catalogue, PasswordsAndCiphers) {
  // The published Master Password test vectors for this user and site.
  const Case cases[] = {
      {R"({{derivePassword 1 "long" "banana colored duckling" "Robert Lee Mitchell" "masterpasswordapp.com"}})",
       "Jejr5[RepuSosp"},
      {R"({{derivePassword 1 "maximum" "banana colored duckling" "Robert Lee Mitchell" "masterpasswordapp.com"}} {{derivePassword 1 "pin" "banana colored duckling" "Robert Lee Mitchell" "masterpasswordapp.com"}})",
       "W6@692^B1#&@gVdSdLZ@ 7662"},
      {R"({{derivePassword 1 "nope" "a" "b" "c"}})", "cannot find password template nope"},
      {R"({{$e := encryptAES "secretkey" "plaintext"}}{{decryptAES "secretkey" $e}} {{len $e}} [{{encryptAES "k" ""}}|{{decryptAES "k" ""}}])",
       "plaintext 44 [|]"},
      {R"({{$e := encryptAES "a-password-longer-than-thirty-two-bytes" "x"}}{{decryptAES "a-password-longer-than-thirty-two-bytes!" $e}})",
       "x"},
      {R"({{decryptAES "k" "!!"}})", "", "error calling decryptAES: illegal base64 data at input byte 0"},
      {R"({{decryptAES "k" "YWJj"}})", "",
       "error calling decryptAES: runtime error: slice bounds out of range [:16] with capacity 3"},
      {R"({{decryptAES "k" "MDEyMzQ1Njc4OWFiY2RlZmdo"}})", "",
       "error calling decryptAES: crypto/cipher: input not full blocks"},
      {R"x({{getHostByName "localhost" | regexMatch "^(127\\.|::1$)"}})x", "true"},
  };
  Value data = Data();
  for (const auto& c : cases) Check(c, data, "crypto");
}

TEST(Catalogue, PrivateKeys) {
  const Case cases[] = {
      {R"({{genPrivateKey "ecdsa" | trunc 30}}|{{genPrivateKey "ecdsa" | trunc -29}})",
       "-----BEGIN EC PRIVATE KEY-----|-----END EC PRIVATE KEY-----\n"},
      {R"({{genPrivateKey "ed25519" | trunc 27}}|{{len (genPrivateKey "ed25519")}})",
       "-----BEGIN PRIVATE KEY-----|119"},
      {R"({{genPrivateKey "rsa" | trunc 31}}|{{genPrivateKey "dsa" | trunc 31}})",
       "-----BEGIN RSA PRIVATE KEY-----|-----BEGIN DSA PRIVATE KEY-----"},
      {R"({{genPrivateKey "nope"}})", "Unknown type nope"},
  };
  Value data = Data();
  for (const auto& c : cases) Check(c, data, "keys");
}

X509* ParsePem(const std::string& pem) {
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  X509* x = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  return x;
}

std::string SubjectCN(X509* x) {
  char buf[256] = {0};
  X509_NAME_get_text_by_NID(X509_get_subject_name(x), NID_commonName, buf, sizeof buf);
  return buf;
}

TEST(Catalogue, Certificates) {
  Value data = Data();
  Rendered r = Render(
      R"({{$ca := genCA "my-ca" 365}}{{$c := genSignedCert "svc" (list "10.0.0.1") (list "svc.local") 30 $ca}})"
      R"({{$ca.Cert}}@@{{$c.Cert}}@@{{$c.Key | trunc 31}}@@{{printf "%T" $c}})",
      data);
  ASSERT_EQ(r.error, "");
  std::vector<std::string> parts;
  for (std::size_t pos = 0;;) {
    auto at = r.out.find("@@", pos);
    parts.push_back(r.out.substr(pos, at == std::string::npos ? std::string::npos : at - pos));
    if (at == std::string::npos) break;
    pos = at + 2;
  }
  ASSERT_EQ(parts.size(), 4u);
  EXPECT_EQ(parts[2], "-----BEGIN RSA PRIVATE KEY-----");
  EXPECT_EQ(parts[3], "catalogue.Certificate");
  X509* ca = ParsePem(parts[0]);
  X509* cert = ParsePem(parts[1]);
  ASSERT_TRUE(ca && cert);
  EXPECT_EQ(SubjectCN(ca), "my-ca");
  EXPECT_EQ(SubjectCN(cert), "svc");
  EXPECT_EQ(X509_check_ca(ca), 1);
  EXPECT_EQ(X509_check_ca(cert), 0);
  EXPECT_EQ(X509_verify(cert, X509_get0_pubkey(ca)), 1);  // signed by the authority
  EXPECT_EQ(X509_check_host(cert, "svc.local", 0, 0, nullptr), 1);
  EXPECT_EQ(X509_check_ip_asc(cert, "10.0.0.1", 0), 1);
  X509_free(ca);
  X509_free(cert);

  const Case cases[] = {
      {R"({{$s := genSelfSignedCert "self" (list "1.2.3.4") nil 10}}{{$s.Cert | trunc 27}})",
       "-----BEGIN CERTIFICATE-----"},
      {R"({{$k := genPrivateKey "ecdsa"}}{{$ca := genCAWithKey "ec-ca" 5 $k}}{{$c := genSignedCertWithKey "s" nil (list "a") 3 $ca (genPrivateKey "ed25519")}}{{(buildCustomCert (b64enc $c.Cert) (b64enc $c.Key)).Key | trunc 27}})",
       "-----BEGIN PRIVATE KEY-----"},
      {R"({{genSelfSignedCert "x" (list "nope") nil 1}})", "",
       "error calling genSelfSignedCert: error parsing ip: nope"},
      {R"({{genSelfSignedCert "x" (list 5) nil 1}})", "", "error processing ip: 5 is not a string"},
      {R"({{genCAWithKey "x" 1 "junk"}})", "", "error calling genCAWithKey: parsing private key: no PEM data in input"},
      {R"({{buildCustomCert "eA==" "eA=="}})", "", "error calling buildCustomCert: unable to decode certificate"},
      {R"({{buildCustomCert "!" "eA=="}})", "", "error calling buildCustomCert: unable to decode base64 certificate"},
  };
  for (const auto& c : cases) Check(c, data, "certs");
}

TEST(Catalogue, Environment) {
  setenv("QUARN_TEST_VAR", "v1", 1);
  unsetenv("QUARN_TEST_UNSET");
  const Case cases[] = {
      {R"({{env "QUARN_TEST_VAR"}}|{{env "QUARN_TEST_UNSET"}})", "v1|"},
      {R"({{expandenv "a=$QUARN_TEST_VAR ${QUARN_TEST_VAR}/$QUARN_TEST_UNSET $ x ${"}})", "a=v1 v1/ $ x "},
  };
  Value data = Data();
  for (const auto& c : cases) Check(c, data, "env");
}

}  // namespace
}  // namespace quarn::helpers::testing
