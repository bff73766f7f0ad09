// The general helpers of the function map, rendered through the engine.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <thread>

#include "catalogue/catalogue.h"
#include "helpers/helpers.h"
#include "render.h"
#include "tmpl/template.h"
#include "value/func.h"

namespace quarn::helpers::testing {
namespace {

using value::Value;

// The slice has string as its element type, not the empty interface, so helpers see a typed list.
// With no arguments it is an empty list and not a nil one, which is what the joinQuotes case on
// .empty works with.
Value Strings(std::initializer_list<const char*> xs) {
  std::vector<Value> vs;
  for (const char* x : xs) vs.push_back(Value::String(x));
  return value::MakeSlice(value::SliceOf(value::StringType()), std::move(vs));
}

// Values here differ in kind on purpose of the cases: a slice against a fixed array, a typed nil
// pointer against a missing key, and a function as something that JSON can't hold. Each call
// builds new containers, so a test that changed one would not affect the next.
Value Fixture() {
  Value m = value::MakeMap(value::MapOf(value::StringType(), value::IntType()));
  // The keys go in as b, then a, so the JSON cases would show it if the output followed insertion
  // order instead of sorted keys.
  m.MapSet(Value::String("b"), Value::Int(2));
  m.MapSet(Value::String("a"), Value::Int(1));
  // One value is text and one is a number. replaceDict applies the first and skips the second,
  // which turns "a.b.x" into "a_b_x" with the x left as it is.
  Value dict = value::MakeMap(value::MapOf(value::StringType(), value::EmptyInterface()));
  dict.MapSet(Value::String("."), Value::String("_"));
  dict.MapSet(Value::String("x"), Value::Int(1));
  // Here the single value is a number, so replaceDict has nothing to apply and returns "a"
  // unchanged.
  Value nums = value::MakeMap(value::MapOf(value::StringType(), value::EmptyInterface()));
  nums.MapSet(Value::String("a"), Value::Int(1));
  // The array is a separate kind from a slice, and index is expected to refuse it. The smallest
  // 64-bit integer is passed as data for the division case that overflows.
  return Data({
      {"strs", Strings({"a", "b"})},
      {"empty", Strings({})},
      {"arr", value::MakeSlice(value::ArrayOf(2, value::IntType()), {Value::Int(1), Value::Int(2)})},
      {"m", m},
      {"dict", dict},
      {"nums", nums},
      {"fn", value::MakeFunc("f", [] { return 1; })},
      {"nullp", Value::Nil(value::PointerTo(value::StringType()))},
      {"min", Value::Int(INT64_MIN)},
      {"method", Value::String("GetOrder")},
  });
}

TEST(General, JsonAndPrettyJson) {
  const Case cases[] = {
      {R"({{json .nullp}})", "null"},
      {R"({{json .m}})", R"({"a":1,"b":2})"},
      {R"({{json "a<b&c>"}})", R"("a\u003cb\u0026c\u003e")"},
      {R"({{json .strs}})", R"(["a","b"])"},
      {R"({{json .nothing}})", "null"},
      {R"({{json .fn}})", "json: unsupported type: func() int"},
      {R"({{prettyjson .m}})", "{\n  \"a\": 1,\n  \"b\": 2\n}"},
      {R"({{prettyjson .fn}})", "json: unsupported type: func() int"},
  };
  Value data = Fixture();
  for (const auto& c : cases) Check(c, data, "json");
}

TEST(General, StringHelpers) {
  // Several results are easy to break by accident. splitArray drops empty pieces, so "a..b" gives
  // two, and empty text gives a nil list that encodes as null. joinQuotes puts the quotes around
  // the joined text, so an empty list still gives a pair of quotes. trimstr takes a set of
  // characters: "xy" strips both ends of "xyaxbyx" but keeps the inner x. Changing the case of a
  // first character that doesn't exist is an error, while shortType accepts empty text.
  const Case cases[] = {
      {R"({{splitArray "." "a..b"}})", "[a b]"},
      {R"({{json (splitArray "." "")}})", "null"},
      {R"({{json (splitArray "." "a.b")}})", R"(["a","b"])"},
      // A piped value is the last argument: the subject, not the separator.
      {R"({{".shop.Order" | splitArray "."}})", "[shop Order]"},
      {R"({{joinQuotes .strs}})", R"("a", "b")"},
      {R"({{joinQuotes .empty}})", R"("")"},
      {R"({{upperFirst "abc"}} {{lowerFirst "ABC"}})", "Abc aBC"},
      // The first character changes case, however many bytes it takes.
      {"{{upperFirst \"\xc3\xa9lan\"}} {{lowerFirst \"\xc3\x89LAN\"}}", "\xc3\x89lan \xc3\xa9LAN"},
      {"{{upperFirst \"\xc3\x9f\"}} {{upperFirst \"\xc7\x86\"}}", "\xc3\x9f \xc7\x84"},
      {"{{lowerCamelCase \"\xc3\x89lan_vital\"}}", "\xc3\xa9lanVital"},
      {R"({{upperFirst ""}})", "", "error calling upperFirst: "},
      {R"({{lowerFirst ""}})", "", "error calling lowerFirst: "},
      {R"({{camelCase "x"}} {{camelCase "some_words"}} {{camelCase "someWords"}})", "X SomeWords Somewords"},
      {R"({{camelCase ""}})", "", "error calling camelCase: "},
      {R"({{lowerCamelCase "Some_words"}} {{lowerCamelCase "X"}})", "someWords x"},
      {R"({{lowerCamelCase ""}})", "", "error calling lowerCamelCase: "},
      {"{{upperCase \"ab\xc3\xa9\"}}", "AB\xc3\x89"},
      {R"({{snakeCase "HTTPServer"}} {{kebabCase "FirstName"}} {{snakeCase "field_1_name"}})",
       "http_server first-name field_1__name"},
      {R"({{kebabCase "a_b c"}})", "a-b-c"},
      {R"({{trimstr "xy" "xyaxbyx"}})", "axb"},
      {R"({{shortType ".shop.Order"}} {{shortType "Order"}}|{{shortType ""}}|)", "Order Order||"},
      {R"({{goNormalize "user_id"}} {{lowerGoNormalize "user_ids"}} {{goNormalize "id_x_id"}})",
       "UserID userIDs IDXId"},
      {R"({{replaceDict "a.b.x" .dict}})", "a_b_x"},
      {R"({{replaceDict "a" .nums}})", "a"},
      // The catalogue's functions replace own ones of equal name.
      {R"({{camelcase "x"}} {{snakecase "GO PATH"}})", "X go_path"},
  };
  Value data = Fixture();
  for (const auto& c : cases) Check(c, data, "strings");
}

TEST(General, IndexAndArithmetic) {
  // Bad positions and operands are errors, but overflow is not. Division drops the fraction
  // towards zero, so -7 by 2 is -3. Products wrap at 64 bits: the largest integer times 2 is 2^64
  // - 2, which reads as -2. The smallest integer divided by -1 wraps to itself, a case that plain
  // C++ division leaves undefined. A piped value comes last, so 5 piped into subtract 7 gives 7 -
  // 5 = 2.
  const Case cases[] = {
      {R"({{index .strs 1}})", "b"},
      {R"({{index .strs -1}})", "", "error calling index: Error in index(): index out of bounds"},
      {R"({{index .strs 2}})", "", "error calling index: Error in index(): index out of bounds"},
      {R"({{index "ab" 0}})", "", "error calling index: Error in index(): given a non-slice type"},
      {R"({{index .arr 0}})", "", "error calling index: Error in index(): given a non-slice type"},
      {R"({{index .m "a"}})", "", "expected integer"},
      {R"({{subtract 3 5}} {{multiply 4 -2}} {{divide 7 -2}} {{divide -7 2}})", "-2 -8 -3 -3"},
      {R"({{divide .min -1}})", "-9223372036854775808"},
      {R"({{multiply 9223372036854775807 2}})", "-2"},
      {R"({{divide 1 0}})", "", "error calling divide: psssst ... little help here ... you cannot divide by 0"},
      {R"({{subtract 1 2 3}})", "", "wrong number of args for subtract: want 2 got 3"},
      {R"({{5 | subtract 7}})", "2"},
  };
  Value data = Fixture();
  for (const auto& c : cases) Check(c, data, "index");
}

TEST(General, Store) {
  // The cases depend on their order, because the store outlives a single render: the third reads
  // the list that the second stored, and the fourth replaces it with a number. setStore itself
  // prints nothing, which the empty brackets show. A stored value keeps its type, so index works
  // on the list. A key that was never stored reads as false, so no other test in this program may
  // store "never-set".
  const Case cases[] = {
      {R"({{getStore "never-set"}})", "false"},
      {R"([{{setStore "k" .strs}}]{{getStore "k"}})", "[][a b]"},
      {R"({{$l := getStore "k"}}{{index $l 0}})", "a"},
      {R"({{setStore "k" 7}}{{getStore "k"}})", "7"},
  };
  Value data = Fixture();
  for (const auto& c : cases) Check(c, data, "store");
}

// Eight threads render at once against the one store. Each has a key of its own, from t0 to t7,
// and they all contend for the key "shared".
TEST(General, StoreIsSharedAcrossThreads) {
  std::vector<std::thread> ts;
  for (int i = 0; i < 8; ++i) {
    // The thread number is captured by value, since the loop changes i while the threads are
    // running.
    ts.emplace_back([i] {
      for (int j = 0; j < 50; ++j) {
        // The read of "shared" can give false or 1, depending on whether any thread has stored it
        // yet, so the output is not compared. Only the absence of an error is certain.
        Rendered r = Render("{{setStore \"t" + std::to_string(i) + "\" " + std::to_string(j) +
                            "}}{{getStore \"shared\"}}");
        EXPECT_EQ(r.error, "");
        Render("{{setStore \"shared\" 1}}");
      }
    });
  }
  // The joins must come before the reads below: they end the writes and make the last stored
  // values visible to this thread.
  for (auto& t : ts) t.join();
  // Each thread counts from 0 to 49 under its own key with no other writer, so 49 has to remain.
  // Another number would mean a lost or misplaced write.
  for (int i = 0; i < 8; ++i) EXPECT_EQ(Render("{{getStore \"t" + std::to_string(i) + "\"}}").out, "49");
}

// Every name a template can call: the own helpers and the catalogue, no
// more and no less.
TEST(FuncMap, HoldsExactlyTheNames) {
  // A new helper has to be added here as well, or the comparison below fails. Six names, among
  // them join and add, also stand in the catalogue list; the union merges them. Names differ by
  // case, so camelCase here and camelcase in the catalogue are two separate functions.
  const std::set<std::string> own = {
      "string", "json", "prettyjson", "splitArray", "first", "last", "concat", "join", "joinQuotes", "upperFirst",
      "lowerFirst", "camelCase", "lowerCamelCase", "upperCase", "kebabCase", "contains", "trimstr", "index", "add",
      "subtract", "multiply", "divide", "snakeCase", "getProtoFile", "getMessageType", "getEnumValue", "isFieldMessage",
      "isFieldMessageTimeStamp", "isFieldRepeated", "haskellType", "goType", "goZeroValue", "goTypeWithPackage",
      "goTypeWithGoPackage", "jsType", "jsSuffixReserved", "namespacedFlowType", "openapiOption", "httpOption",
      "httpVerb", "httpPath", "httpPathsAdditionalBindings", "httpBody", "shortType", "urlHasVarsFromMessage",
      "lowerGoNormalize", "goNormalize", "leadingComment", "trailingComment", "leadingDetachedComments",
      "stringFileOptionsExtension", "stringMessageExtension", "stringFieldExtension", "int64FieldExtension",
      "int64MessageExtension", "stringMethodOptionsExtension", "boolMethodOptionsExtension", "boolMessageExtension",
      "boolFieldExtension", "isFieldMap", "fieldMapKeyType", "fieldMapValueType", "replaceDict", "setStore", "getStore",
      "goPkg", "goPkgLastElement", "cppType", "cppTypeWithPackage", "rustType", "rustTypeWithPackage",
      // Go naming of other packages' message types for the default templates.
      "goFile", "quarnFile"};
  // Aliases are listed one by one, such as date_in_zone beside dateInZone, because a template can
  // call either spelling and losing one would break templates that use it.
  const std::set<std::string> catalogue = {"ago",
                                           "date",
                                           "date_in_zone",
                                           "dateInZone",
                                           "date_modify",
                                           "dateModify",
                                           "must_date_modify",
                                           "mustDateModify",
                                           "duration",
                                           "durationRound",
                                           "htmlDate",
                                           "htmlDateInZone",
                                           "now",
                                           "toDate",
                                           "mustToDate",
                                           "unixEpoch",
                                           "abbrev",
                                           "abbrevboth",
                                           "trunc",
                                           "trim",
                                           "trimall",
                                           "trimAll",
                                           "trimPrefix",
                                           "trimSuffix",
                                           "upper",
                                           "lower",
                                           "title",
                                           "untitle",
                                           "swapcase",
                                           "camelcase",
                                           "snakecase",
                                           "kebabcase",
                                           "substr",
                                           "repeat",
                                           "nospace",
                                           "initials",
                                           "wrap",
                                           "wrapWith",
                                           "contains",
                                           "hasPrefix",
                                           "hasSuffix",
                                           "quote",
                                           "squote",
                                           "cat",
                                           "indent",
                                           "nindent",
                                           "replace",
                                           "plural",
                                           "split",
                                           "splitList",
                                           "splitn",
                                           "join",
                                           "sortAlpha",
                                           "shuffle",
                                           "hello",
                                           "toString",
                                           "toStrings",
                                           "atoi",
                                           "int",
                                           "int64",
                                           "float64",
                                           "toDecimal",
                                           "add",
                                           "add1",
                                           "sub",
                                           "mul",
                                           "div",
                                           "mod",
                                           "max",
                                           "biggest",
                                           "min",
                                           "until",
                                           "untilStep",
                                           "seq",
                                           "randInt",
                                           "addf",
                                           "add1f",
                                           "subf",
                                           "mulf",
                                           "divf",
                                           "maxf",
                                           "minf",
                                           "floor",
                                           "ceil",
                                           "round",
                                           "default",
                                           "empty",
                                           "coalesce",
                                           "all",
                                           "any",
                                           "ternary",
                                           "compact",
                                           "mustCompact",
                                           "fail",
                                           "list",
                                           "tuple",
                                           "append",
                                           "push",
                                           "mustAppend",
                                           "mustPush",
                                           "prepend",
                                           "mustPrepend",
                                           "first",
                                           "mustFirst",
                                           "rest",
                                           "mustRest",
                                           "last",
                                           "mustLast",
                                           "initial",
                                           "mustInitial",
                                           "reverse",
                                           "mustReverse",
                                           "uniq",
                                           "mustUniq",
                                           "without",
                                           "mustWithout",
                                           "has",
                                           "mustHas",
                                           "slice",
                                           "mustSlice",
                                           "concat",
                                           "chunk",
                                           "mustChunk",
                                           "dict",
                                           "get",
                                           "set",
                                           "unset",
                                           "hasKey",
                                           "pluck",
                                           "keys",
                                           "values",
                                           "pick",
                                           "omit",
                                           "merge",
                                           "mustMerge",
                                           "mergeOverwrite",
                                           "mustMergeOverwrite",
                                           "dig",
                                           "toJson",
                                           "mustToJson",
                                           "toPrettyJson",
                                           "mustToPrettyJson",
                                           "toRawJson",
                                           "mustToRawJson",
                                           "fromJson",
                                           "mustFromJson",
                                           "deepCopy",
                                           "mustDeepCopy",
                                           "typeOf",
                                           "typeIs",
                                           "typeIsLike",
                                           "kindOf",
                                           "kindIs",
                                           "deepEqual",
                                           "base",
                                           "dir",
                                           "clean",
                                           "ext",
                                           "isAbs",
                                           "osBase",
                                           "osDir",
                                           "osClean",
                                           "osExt",
                                           "osIsAbs",
                                           "b64enc",
                                           "b64dec",
                                           "b32enc",
                                           "b32dec",
                                           "sha1sum",
                                           "sha256sum",
                                           "adler32sum",
                                           "regexMatch",
                                           "mustRegexMatch",
                                           "regexFind",
                                           "mustRegexFind",
                                           "regexFindAll",
                                           "mustRegexFindAll",
                                           "regexReplaceAll",
                                           "mustRegexReplaceAll",
                                           "regexReplaceAllLiteral",
                                           "mustRegexReplaceAllLiteral",
                                           "regexSplit",
                                           "mustRegexSplit",
                                           "regexQuoteMeta",
                                           "semver",
                                           "semverCompare",
                                           "urlParse",
                                           "urlJoin",
                                           "env",
                                           "expandenv",
                                           "getHostByName",
                                           "randAlphaNum",
                                           "randAlpha",
                                           "randAscii",
                                           "randNumeric",
                                           "randBytes",
                                           "uuidv4",
                                           "bcrypt",
                                           "htpasswd",
                                           "derivePassword",
                                           "genPrivateKey",
                                           "buildCustomCert",
                                           "genCA",
                                           "genCAWithKey",
                                           "genSelfSignedCert",
                                           "genSelfSignedCertWithKey",
                                           "genSignedCert",
                                           "genSignedCertWithKey",
                                           "encryptAES",
                                           "decryptAES"};
  std::set<std::string> want = own;
  want.insert(catalogue.begin(), catalogue.end());
  // Collected into a set, so that the comparison ignores the order of the map and a failure prints
  // both sets of names.
  std::set<std::string> got;
  for (const auto& [name, fn] : ProtoHelpersFuncMap()) got.insert(name);
  EXPECT_EQ(got, want);
  // Comparing addresses shows that both calls return the same map. Callers may therefore hold a
  // reference to it, and function pointers taken from it can be compared across calls, as the
  // tests here do.
  EXPECT_EQ(&ProtoHelpersFuncMap(), &ProtoHelpersFuncMap());
  // The names both define carry the catalogue's function.
  for (const char* name : {"add", "concat", "contains", "first", "join", "last"})
    EXPECT_EQ(ProtoHelpersFuncMap().at(name).AsFunc(), catalogue::Catalogue().at(name).AsFunc()) << name;
}

// The table the encoder shares holds the map's names and functions, each
// function made once whichever thread asks first, and nothing else.
TEST(FuncMap, TheSharedTableIsTheMap) {
  // Unlike the map, this table is asked by name together with a hash, and it hands out pointers to
  // its function values, with null for a name it doesn't hold.
  const tmpl::FuncSource& table = ProtoHelpersFuncs();
  // Pairs a name with its hash, computed by base::NameHash, in the form that Has and Find take.
  // The names passed in are elements of the vector below or literals, so they outlive the lookups.
  auto hashed = [](std::string_view name) { return base::HashedName{name, base::NameHash()(name)}; };
  // Copied into a vector because the threads need positions: half of them walk the names
  // backwards, and the results are compared by index afterwards.
  std::vector<std::string> names;
  for (const auto& [name, fn] : ProtoHelpersFuncMap()) names.push_back(name);
  // Made side by side, in opposite orders: every thread sees the same values.
  std::vector<std::vector<const Value*>> seen(4);
  std::vector<std::thread> threads;
  for (size_t t = 0; t < seen.size(); t++) {
    // Everything is shared by reference except t, which the loop goes on changing and which picks
    // the thread's list and direction.
    threads.emplace_back([&, t] {
      for (size_t i = 0; i < names.size(); i++) {
        // Threads 0 and 2 go forwards and threads 1 and 3 backwards, so two threads ask for the
        // same name at once from the start, and the two directions meet near the middle. With 5
        // names, thread 1 begins at name 4 and reaches name 1 at its step 3.
        const std::string& name = names[t % 2 == 0 ? i : names.size() - 1 - i];
        seen[t].push_back(table.Find(hashed(name)));
      }
    });
  }
  // The result lists may be read only after the joins, when no thread can still be appending to
  // them.
  for (std::thread& th : threads) th.join();
  for (size_t i = 0; i < names.size(); i++) {
    const std::string& name = names[i];
    EXPECT_TRUE(table.Has(hashed(name))) << name;
    // This lookup comes after the parallel ones, so it must return the value that was made then
    // and not make another.
    const Value* fn = table.Find(hashed(name));
    // A fatal check, since the lines below read through the pointer. The kind is checked the same
    // way before the value is used as a function.
    ASSERT_NE(fn, nullptr) << name;
    ASSERT_EQ(fn->kind(), value::Kind::Func) << name;
    // The table and the map must share the function object itself. An equal copy would not pass
    // this comparison of pointers.
    EXPECT_EQ(fn->AsFunc(), ProtoHelpersFuncMap().at(name).AsFunc()) << name;
    // A function carries the name it is registered under, and that holds for aliases too:
    // date_in_zone has to report date_in_zone and not dateInZone.
    EXPECT_EQ(fn->AsFunc()->name(), name);
    // Pointer equality with the threads' results proves that a function was made once, even when
    // several threads asked for it first.
    EXPECT_EQ(seen[0][i], fn) << name;
    EXPECT_EQ(seen[2][i], fn) << name;
    // Threads 1 and 3 walked backwards, so their result for name i stands at the mirrored
    // position: with 5 names, name 1 is at 5 - 1 - 1 = 3.
    EXPECT_EQ(seen[1][names.size() - 1 - i], fn) << name;
    EXPECT_EQ(seen[3][names.size() - 1 - i], fn) << name;
  }
  // These are near misses of several kinds: empty text, a real name in another case, a real name
  // with a character added, and printf, which templates can call but which this table does not
  // hold.
  for (const char* missing : {"", "noSuchFunction", "Index", "printf", "trimSuffix2"}) {
    EXPECT_FALSE(table.Has(hashed(missing))) << missing;
    // Has and Find must agree on an absent name. A null result is the answer callers have to test
    // for before they use the pointer.
    EXPECT_EQ(table.Find(hashed(missing)), nullptr) << missing;
  }
}

// The constant table of the helpers' own names is what their groups
// register: every name the catalogue does not take is in the map with the
// function its last registration makes (told by its Go type), and reaches
// generated files as that registration says.
TEST(FuncMap, OwnTableIsWhatTheGroupsRegister) {
  // A name can be registered more than once, and assigning into the map keeps the last entry. That
  // is the one whose type and reach the function map has to show.
  std::map<std::string, Registration> last;
  for (Registration& r : OwnRegistrations()) last[r.name] = r;
  std::set<std::string> own;
  // Names that the catalogue also defines are left out, because their entry in the map is the
  // catalogue's function and says nothing about the groups.
  for (const auto& [name, fn] : ProtoHelpersFuncMap())
    if (!catalogue::Catalogue().count(name)) own.insert(name);
  std::set<std::string> registered;
  for (const auto& [name, r] : last) {
    // This check stands before the skip, so it also covers names the catalogue takes over. The
    // registration of such a name must agree with ReachesGeneratedFiles as well.
    EXPECT_EQ(ReachesGeneratedFiles(name), r.reaches) << name;
    // For these names the map holds another function than the one registered here, so comparing
    // the types below would be meaningless.
    if (catalogue::Catalogue().count(name)) continue;
    registered.insert(name);
    auto it = ProtoHelpersFuncMap().find(name);
    // Must be fatal, as the lines that follow read through the iterator.
    ASSERT_NE(it, ProtoHelpersFuncMap().end()) << name;
    ASSERT_EQ(it->second.kind(), value::Kind::Func) << name;
    // The type's name, which spells out parameters and results, is what tells two registrations of
    // one name apart. If an earlier registration with another signature had been kept, it would
    // show here.
    EXPECT_EQ(it->second.type()->name(), r.type) << name;
  }
  // The loop has shown that each registered name is in the map. Equality adds the other direction:
  // no name of the map outside the catalogue lacks a registration.
  EXPECT_EQ(registered, own);
}

// A template sharing the table parses and runs as with the map: an unknown
// name fails the parse, a known one is made when called.
TEST(FuncMap, TemplatesShareTheTable) {
  tmpl::Template t("t");
  // Functions must be shared before the parse, because names are resolved while parsing and an
  // unknown one is an error there.
  t.ShareCheckedFuncs(ProtoHelpersFuncs());
  // No value means success, since Parse returns an error text or nothing. The template mixes both
  // sources: trimSuffix comes from the catalogue, upperFirst and index from the helpers.
  EXPECT_EQ(t.Parse(R"({{trimSuffix ".proto" "a.proto"}} {{upperFirst "ab"}} {{index .L 1}})"), std::nullopt);
  std::string out;
  // The map's element type is the empty interface, so the list stored under L keeps its own type,
  // which index needs to see in order to accept it.
  Value data = value::MakeMap(value::MapOf(value::StringType(), value::EmptyInterface()));
  data.MapSet(Value::String("L"), Strings({"x", "y"}));
  EXPECT_EQ(t.Execute(data, out), std::nullopt);
  // In order: "a.proto" without its suffix is a, "ab" with its first letter raised is Ab, and
  // position 1 of x, y is y, as positions start at 0.
  EXPECT_EQ(out, "a Ab y");
  // A second template is used, so that its name shows up in the message: bad is the template and 1
  // is the line of the failing call.
  tmpl::Template bad("bad");
  bad.ShareCheckedFuncs(ProtoHelpersFuncs());
  // Execute is not called here. The unknown name has to be reported by Parse alone, with exactly
  // this wording.
  EXPECT_EQ(bad.Parse("{{noSuchFunction 1}}"), "template: bad:1: function \"noSuchFunction\" not defined");
}

// The encoder shares the map and the per-encoder functions with every
// template unchecked: the template checks must accept all of them.
TEST(FuncMap, PassesTheTemplateChecks) {
  // No value again means that no complaint was found. Because templates skip this check when they
  // share the functions, a helper with a name or signature that a template can't use would be
  // caught here and not at run time.
  EXPECT_EQ(tmpl::CheckFuncs(ProtoHelpersFuncMap()), std::nullopt);
  // The scoped map is built with no comment index, which is enough here: the check looks at the
  // functions and no template is rendered with them.
  EXPECT_EQ(tmpl::CheckFuncs(ScopedFuncs({})), std::nullopt);
}

}  // namespace
}  // namespace quarn::helpers::testing
