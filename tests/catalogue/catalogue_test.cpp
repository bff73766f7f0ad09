// The catalogue functions that the default templates use or that replace own
// helpers, through the template engine with the full function map.
#include <gtest/gtest.h>

#include "../helpers/render.h"

namespace quarn::helpers::testing {
namespace {

using value::Value;

Value StringList(std::initializer_list<const char*> xs) {
  std::vector<Value> vs;
  for (const char* x : xs) vs.push_back(Value::String(x));
  return value::MakeSlice(value::SliceOf(value::StringType()), std::move(vs));
}

Value Data() {
  std::string* s = new std::string("x");  // lives for the test process
  std::string* empty = new std::string;
  return testing::Data({
      {"strs", StringList({"a", "b", "a"})},
      {"empty", StringList({})},
      {"null", Value::Nil(value::SliceOf(value::StringType()))},
      {"anys", value::MakeSlice(value::SliceOf(value::EmptyInterface()),
                                {Value::String("p"), Value::Nil(value::EmptyInterface()), Value::Int(3)})},
      {"arr", value::MakeSlice(value::ArrayOf(2, value::IntType()), {Value::Int(1), Value::Int(2)})},
      {"sp", value::HostPointer(value::PointerTo(value::StringType()), s)},
      {"sp2", value::HostPointer(value::PointerTo(value::StringType()), new std::string("x"))},
      {"ep", value::HostPointer(value::PointerTo(value::StringType()), empty)},
      {"zero", Value::Int(0)},
      {"i32", Value::OfInt(value::Int32Type(), 7)},
      {"name", Value::String("ShopServiceService")},
  });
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

}  // namespace
}  // namespace quarn::helpers::testing
