// Messages as template records, rendered through the template engine.
#include <google/protobuf/compiler/plugin.pb.h>
#include <google/protobuf/descriptor.pb.h>
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "fixture.h"
#include "protoval/protoval.h"
#include "tmpl/template.h"
#include "value/func.h"
#include "value/value.h"

#ifdef QUARN_HAVE_PROTOS
#include "google/api/http.pb.h"
#endif

namespace quarn::protoval {
namespace {

using google::protobuf::FileDescriptorProto;
using value::Value;

// Renders `text` against `data`; the output, or "ERROR: " and the message.
// Functions live for the process, as the function map's do.
const tmpl::FuncMap& TestFuncs() {
  // Allocated once and never freed. Initialisation of a static local is thread-safe, which matters
  // because ConcurrentReaders reaches this map through Render from several threads.
  static const tmpl::FuncMap* funcs = new tmpl::FuncMap{
      {"json", value::MakeFunc("json",
                               [](Value v) {
                                 // A failed encoding puts its error text into the output instead
                                 // of ending the render, so a case would see it as a plain
                                 // mismatch.
                                 std::string out, err;
                                 return value::EncodeJson(v, false, out, err) ? out : err;
                               })},
      {"join", value::MakeFunc("join", [](std::string a, std::string b) { return a + "-" + b; })},
  };
  return *funcs;
}

// Each step yields an optional error and the first one ends the render. The template is built anew
// per call, so parallel calls share the function map but no template.
std::string Render(const std::string& text, const Value& data) {
  tmpl::Template t("t");
  if (auto err = t.Funcs(TestFuncs())) return "ERROR: " + *err;
  if (auto err = t.Parse(text)) return "ERROR: " + *err;
  std::string out;
  // On failure the text already written to out is dropped and the message alone is returned.
  if (auto err = t.Execute(data, out)) return "ERROR: " + *err;
  return out;
}

// A map {"File": ..., ...} as the context record hands values to templates.
Value Context(std::initializer_list<std::pair<const char*, Value>> entries) {
  // The empty interface as value type lets one map hold messages, lists and null references side
  // by side.
  Value m = value::MakeMap(value::MapOf(value::StringType(), value::EmptyInterface()));
  for (const auto& [k, v] : entries) m.MapSet(Value::StringView(k), v);
  return m;
}

struct Case {
  const char* text;
  const char* want;  // output; for errors "ERROR: " and a part of the message
};

// Runs every case on the same data with non-fatal checks, so one failure does not hide the next.
void RunCases(const Value& data, std::initializer_list<Case> cases) {
  for (const auto& c : cases) {
    std::string got = Render(c.text, data);
    std::string want = c.want;
    // The prefix selects the kind of comparison. It is 7 characters long, so substr(7) leaves the
    // message part, which may occur anywhere in the actual error: "ERROR: nil pointer evaluating"
    // matches whichever type and field the message goes on to name.
    if (want.starts_with("ERROR: ")) {
      EXPECT_TRUE(got.starts_with("ERROR: ") && got.find(want.substr(7)) != std::string::npos)
          << c.text << "\n got: " << got << "\nwant: " << want;
    } else {
      // Compared in full. A render that fails unexpectedly shows its error message here as the
      // actual value.
      EXPECT_EQ(got, want) << c.text;
    }
  }
}

// Several cases depend on what is left out here. The field id has no type_name while tags has one,
// Hello sets client_streaming to false while Watch leaves it unset, and the file has neither
// options nor dependencies.
const char* kGreeter = R"(
  name: "greeter.proto" package: "greet"
  message_type { name: "Req"
    field { name: "id" number: 1 label: LABEL_OPTIONAL type: TYPE_STRING json_name: "id" }
    field { name: "tags" number: 2 label: LABEL_REPEATED type: TYPE_MESSAGE type_name: ".greet.Req" } }
  enum_type { name: "Color" value { name: "RED" number: 0 } value { name: "BLUE" number: 1 } }
  service { name: "Greeter"
    method { name: "Hello" input_type: ".greet.Req" output_type: ".greet.Req" client_streaming: false }
    method { name: "Watch" input_type: ".greet.Req" output_type: ".greet.Req" server_streaming: true } }
  syntax: "proto3")";

// A field name yields a reference that is null when unset, while its getter yields a plain value
// or the default. Getters therefore chain through the null Options to give an empty string, false
// and SPEED, but a plain field of the null Options is an error. Passing the unset TypeName to join
// fails differently: the field itself is read, and only turning its null reference into a string
// parameter goes wrong.
TEST(DescriptorRecord, FieldsReferencesAndGetters) {
  auto file = fixture::ParseText<FileDescriptorProto>(kGreeter);
  // Service is the file's only service, given its own key so that cases can reach its methods
  // directly.
  Value data = Context({{"File", Wrap(file)}, {"Service", Wrap(file.service(0))}});
  RunCases(
      data,
      {
          {"{{.File.Name}}", "greeter.proto"},
          {"{{.File.GetName}} {{.File.Package}} {{.File.Syntax}}", "greeter.proto greet proto3"},
          // Unset string and message fields are null references.
          {"{{range .File.MessageType}}{{range .Field}}[{{.TypeName}}]{{end}}{{end}}", "[<nil>][.greet.Req]"},
          {"{{.File.Options}}", "<nil>"},
          {"{{.File.Options.GetGoPackage}}|{{.File.Options.GetJavaMultipleFiles}}|{{.File.Options.GetOptimizeFor}}",
           "|false|SPEED"},
          {"{{with .File.Options}}set{{else}}unset{{end}}", "unset"},
          // A field set to false is a non-null reference: true as a condition.
          {"{{range .Service.Method}}{{.Name}}:{{if .ClientStreaming}}c{{end}}{{if .ServerStreaming}}s{{end}}"
           "{{if not .ClientStreaming}}!c{{end}} {{end}}",
           "Hello:c Watch:s!c "},
          {"{{range .Service.Method}}{{.GetClientStreaming}}{{.GetServerStreaming}} {{end}}", "falsefalse falsetrue "},
          {"{{range $i, $m := .Service.Method}}{{$i}}={{$m.Name}},{{end}}", "0=Hello,1=Watch,"},
          {"{{len .File.Service}} {{len .File.Dependency}}", "1 0"},
          {"{{range .File.Dependency}}x{{else}}none{{end}}", "none"},
          {"{{range .File.EnumType}}{{range .Value}}{{.Name}}={{.Number}} {{end}}{{end}}", "RED=0 BLUE=1 "},
          // References adapt to string parameters; comparisons need Get.
          {"{{join .Service.Name .File.Name}}", "Greeter-greeter.proto"},
          {"{{join .Service.Name .File.Package}}", "Greeter-greet"},
          {"{{join .Service.Name .File.Options.JavaPackage}}", "ERROR: nil pointer evaluating"},
          {"{{range .File.MessageType}}{{range .Field}}{{join .Name .TypeName}}{{end}}{{end}}",
           "ERROR: dereference of nil pointer of type string"},
          {"{{eq .File.Name \"x\"}}", "ERROR: incompatible types for comparison"},
          {"{{eq .File.GetName \"greeter.proto\"}}", "true"},
          {"{{eq .File .File}} {{eq .File.Options .File.Options}}", "true true"},
          {"{{.File.Options.JavaPackage}}", "ERROR: nil pointer evaluating *descriptorpb.FileOptions.JavaPackage"},
          {"{{.File.NoSuchField}}",
           "ERROR: can't evaluate field NoSuchField in type *descriptorpb.FileDescriptorProto"},
      });
}

// Singular scalars and enums print as pointers, since a proto2 field can be unset, and getters
// drop the pointer. Lists are slices: of pointers for messages, of plain values for strings.
// Options is unset in this file and still prints its type, so a null message reference keeps its
// static type.
TEST(DescriptorRecord, GoTypeNames) {
  auto file = fixture::ParseText<FileDescriptorProto>(kGreeter);
  RunCases(Wrap(file),
           {
               {"{{printf \"%T\" .}}", "*descriptorpb.FileDescriptorProto"},
               {"{{printf \"%T\" .Name}}", "*string"},
               {"{{printf \"%T\" .GetName}}", "string"},
               {"{{printf \"%T\" .Service}}", "[]*descriptorpb.ServiceDescriptorProto"},
               {"{{printf \"%T\" .Options}}", "*descriptorpb.FileOptions"},
               {"{{printf \"%T\" .Dependency}}", "[]string"},
               {"{{range .MessageType}}{{range .Field}}{{printf \"%T %T \" .Type .GetNumber}}{{end}}{{end}}",
                "*descriptorpb.FieldDescriptorProto_Type int32 *descriptorpb.FieldDescriptorProto_Type int32 "},
               {"{{range .Service}}{{range .Method}}{{printf \"%T \" .ClientStreaming}}{{end}}{{end}}", "*bool *bool "},
           });
}

// The verbs %v and %s print the name and %d the number, and a reference such as .Type prints the
// name as well. The getter's result compares with a plain number: id is TYPE_STRING, which is 9,
// and gives true, while tags is TYPE_MESSAGE, which is 11, and gives false.
TEST(DescriptorRecord, EnumsPrintTheirNames) {
  auto file = fixture::ParseText<FileDescriptorProto>(kGreeter);
  RunCases(
      Wrap(file),
      {
          {"{{range .MessageType}}{{range .Field}}{{.Type}} {{.Label}} {{end}}{{end}}",
           "TYPE_STRING LABEL_OPTIONAL TYPE_MESSAGE LABEL_REPEATED "},
          {"{{range .MessageType}}{{range .Field}}{{printf \"%d %v %s|\" .GetType .GetType .GetLabel}}{{end}}{{end}}",
           "9 TYPE_STRING LABEL_OPTIONAL|11 TYPE_MESSAGE LABEL_REPEATED|"},
          {"{{range .MessageType}}{{range .Field}}{{eq .GetType 9}}{{end}}{{end}}", "truefalse"},
      });
}

// The explicit client_streaming: false has to survive in both forms, because presence decides what
// is shown, not the value. JSON uses the proto field names in snake_case and leaves unset fields
// out.
TEST(DescriptorRecord, TextAndJson) {
  auto file = fixture::ParseText<FileDescriptorProto>(
      R"(name: "a.proto" dependency: "b.proto"
         service { name: "S" method { name: "M" input_type: ".I" client_streaming: false server_streaming: true } }
         options { go_package: "x/y" })");
  // SourceCodeInfo is unset: as a member of the file's JSON object it is omitted, but encoded by
  // itself it gives null.
  RunCases(
      Wrap(file),
      {
          {"{{.}}",
           R"(name:"a.proto" dependency:"b.proto" service:{name:"S" method:{name:"M" input_type:".I" client_streaming:false server_streaming:true}} options:{go_package:"x/y"})"},
          {"{{.Options}}", R"(go_package:"x/y")"},
          {"{{.Service}} {{.Dependency}}",
           R"([name:"S" method:{name:"M" input_type:".I" client_streaming:false server_streaming:true}] [b.proto])"},
          {"{{printf \"%v|%s\" .Options .Options}}", R"(go_package:"x/y"|go_package:"x/y")"},
          {"{{json .}}",
           R"({"name":"a.proto","dependency":["b.proto"],"service":[{"name":"S","method":[{"name":"M","input_type":".I","client_streaming":false,"server_streaming":true}]}],"options":{"go_package":"x/y"}})"},
          {"{{json .Options}} {{json .SourceCodeInfo}}", R"({"go_package":"x/y"} null)"},
      });
  // Enum values are numbers in JSON; int64 values too.
  auto field = fixture::ParseText<google::protobuf::FieldDescriptorProto>(
      R"(name: "f" number: 3 label: LABEL_REPEATED type: TYPE_INT64 json_name: "f")");
  // LABEL_REPEATED and TYPE_INT64 both have the number 3, which is why label and type show the
  // same value as the field number.
  RunCases(Wrap(field), {
                            {"{{json .}}", R"({"name":"f","number":3,"label":3,"type":3,"json_name":"f"})"},
                        });
}

// A list can be built from typed pointers or from a descriptor and pointers. An empty one is a
// null slice that still knows its element type: JSON gives null, len gives 0 and %T names the full
// type.
TEST(DescriptorRecord, ListsOfReferences) {
  auto file = fixture::ParseText<FileDescriptorProto>(kGreeter);
  // These pointers lead into file, which must stay alive and unchanged while the list is in use.
  std::vector<const google::protobuf::EnumDescriptorProto*> enums;
  for (const auto& e : file.enum_type()) enums.push_back(&e);
  // Supplies the element type for the empty list, which has no message to take it from.
  const auto* ed = google::protobuf::EnumDescriptorProto::descriptor();
  RunCases(Context({{"Enum", WrapList(enums)}, {"None", WrapList(ed, {})}}),
           {
               {"{{range .Enum}}{{.Name}}{{end}} {{printf \"%T\" .Enum}}", "Color []*descriptorpb.EnumDescriptorProto"},
               {"{{json .None}} {{len .None}} {{printf \"%T\" .None}}", "null 0 []*descriptorpb.EnumDescriptorProto"},
           });
  // GetName on the null service gives an empty string, hence nothing between the space and the
  // bar. Reading the field Name of the same null reference is an error.
  RunCases(Context({{"Service", Null(google::protobuf::ServiceDescriptorProto::descriptor())}}),
           {
               {"{{.Service}} {{.Service.GetName}}|{{json .Service}}", "<nil> |null"},
               {"{{.Service.Name}}", "ERROR: nil pointer evaluating *descriptorpb.ServiceDescriptorProto.Name"},
           });
}

// A message with a map, a oneof, proto3 plain and optional scalars, bytes.
const char* kShapes = R"(
  name: "s.proto" package: "s" syntax: "proto3" options { go_package: "example.com/s;shapes" }
  message_type { name: "Rule"
    field { name: "selector" number: 1 label: LABEL_OPTIONAL type: TYPE_STRING json_name: "selector" }
    field { name: "get" number: 2 label: LABEL_OPTIONAL type: TYPE_STRING oneof_index: 0 json_name: "get" }
    field { name: "custom" number: 3 label: LABEL_OPTIONAL type: TYPE_MESSAGE type_name: ".s.Rule" oneof_index: 0 json_name: "custom" }
    field { name: "count" number: 4 label: LABEL_OPTIONAL type: TYPE_INT32 json_name: "count" }
    field { name: "maybe" number: 5 label: LABEL_OPTIONAL type: TYPE_INT64 oneof_index: 1 proto3_optional: true json_name: "maybe" }
    field { name: "labels" number: 6 label: LABEL_REPEATED type: TYPE_MESSAGE type_name: ".s.Rule.LabelsEntry" json_name: "labels" }
    field { name: "blob" number: 7 label: LABEL_OPTIONAL type: TYPE_BYTES json_name: "blob" }
    field { name: "color" number: 8 label: LABEL_OPTIONAL type: TYPE_ENUM type_name: ".s.Color" json_name: "color" }
    nested_type { name: "LabelsEntry" options { map_entry: true }
      field { name: "key" number: 1 label: LABEL_OPTIONAL type: TYPE_STRING json_name: "key" }
      field { name: "value" number: 2 label: LABEL_OPTIONAL type: TYPE_INT32 json_name: "value" } }
    oneof_decl { name: "pattern" }
    oneof_decl { name: "_maybe" } }
  enum_type { name: "Color" value { name: "NONE" number: 0 } value { name: "RED" number: 1 } })";

// The Go shape of a field depends on its presence rules. A plain proto3 scalar is a value, an
// optional one is a pointer, and a oneof is a single field named after the oneof that holds a
// wrapper such as Rule_Get. The package name shapes comes from the part after the semicolon in
// go_package.
TEST(DynamicRecord, ShapesOfFields) {
  fixture::Pool pool;
  ASSERT_NE(pool.Add(kShapes), nullptr);
  // Both count and maybe are set to 0, but only maybe tracks presence: it counts as true in a
  // condition and appears in the JSON, while count does neither. The labels are given out of key
  // order because ranging, printing and JSON must all sort them.
  auto full = pool.Parse("s.Rule", R"(selector: "sel" get: "/v1/x" count: 0 maybe: 0
      labels { key: "zeta" value: 1 } labels { key: "alpha" value: 2 } labels { key: "mid" value: 3 }
      blob: "hi" color: RED)");
  auto empty = pool.Parse("s.Rule", "");
  // Sets the other member of the oneof, a message of the same type, so Pattern has to hold a
  // different wrapper.
  auto custom = pool.Parse("s.Rule", R"(custom { selector: "inner" })");
  ASSERT_TRUE(full && empty && custom);
  // Pattern.Get goes through the wrapper, while GetGet reads the member directly and GetCustom
  // gives null because the other member is set. The bytes of blob print as the numbers 104 and
  // 105, as hi with %s, and as base64 in JSON.
  RunCases(
      Wrap(*full),
      {
          {"{{printf \"%T\" .}}", "*shapes.Rule"},
          {"{{.Selector}} {{printf \"%T\" .Selector}}", "sel string"},
          {"{{.Count}} {{printf \"%T\" .Count}} {{if .Count}}y{{else}}n{{end}}", "0 int32 n"},
          {"{{.Maybe}} {{printf \"%T\" .Maybe}} {{if .Maybe}}set{{end}} {{.GetMaybe}}", "0 *int64 set 0"},
          {"{{range $k, $v := .Labels}}{{$k}}={{$v}} {{end}}{{printf \"%T\" .Labels}}",
           "alpha=2 mid=3 zeta=1 map[string]int32"},
          {"{{.Labels}}", "map[alpha:2 mid:3 zeta:1]"},
          {"{{.Pattern.Get}} {{.GetGet}} {{printf \"%T\" .Pattern}} {{.GetCustom}}",
           "/v1/x /v1/x *shapes.Rule_Get <nil>"},
          {"{{.Pattern}} {{printf \"%T\" .GetPattern}}", "{/v1/x} *shapes.Rule_Get"},
          {"{{.Blob}} {{printf \"%T %s\" .Blob .Blob}}", "[104 105] []uint8 hi"},
          {"{{.Color}} {{printf \"%T\" .Color}}", "RED shapes.Color"},
          {"{{json .}}",
           R"({"selector":"sel","Pattern":{"Get":"/v1/x"},"maybe":0,"labels":{"alpha":2,"mid":3,"zeta":1},"blob":"aGk=","color":1})"},
      });
  // An unset oneof is a nil interface without a type, so %T prints <nil>, unlike an unset message
  // field, which keeps its pointer type. Pattern is also the one field written to JSON when unset,
  // as null. The unset bytes and map print as empty collections, and the enum as its zero value
  // NONE.
  RunCases(
      Wrap(*empty),
      {
          {"{{if "
           ".Pattern}}set{{end}}|{{.GetGet}}|{{.Maybe}}|{{.GetMaybe}}|{{.Blob}}|{{.Labels}}|{{.Color}}|{{.GetCustom}}",
           "||<nil>|0|[]|map[]|NONE|<nil>"},
          {"{{printf \"%T\" .Pattern}} {{range .Labels}}x{{else}}none{{end}}", "<nil> none"},
          {"{{.Pattern.Get}}", "ERROR: nil pointer evaluating interface {}.Get"},
          {"{{json .}}", R"({"Pattern":null})"},
      });
  // With custom set, GetGet gives an empty string instead of an error, so the output ends in a
  // space and the bar.
  RunCases(Wrap(*custom), {
                              {"{{.Pattern.Custom.Selector}} {{.GetCustom.GetSelector}} {{.GetGet}}|", "inner inner |"},
                              {"{{printf \"%T\" .Pattern}}", "*shapes.Rule_Custom"},
                          });
}

// Getters give proto2 declared defaults, on unset fields and null receivers.
TEST(DynamicRecord, Proto2Defaults) {
  fixture::Pool pool;
  // Four fields declare a default. The required field req declares none, so its getter falls back
  // to 0.
  const auto* file = pool.Add(R"(
    name: "d.proto" package: "d" syntax: "proto2"
    message_type { name: "D"
      field { name: "n" number: 1 label: LABEL_OPTIONAL type: TYPE_INT32 default_value: "5" }
      field { name: "s" number: 2 label: LABEL_OPTIONAL type: TYPE_STRING default_value: "dflt" }
      field { name: "b" number: 3 label: LABEL_OPTIONAL type: TYPE_BYTES default_value: "ab" }
      field { name: "f" number: 4 label: LABEL_OPTIONAL type: TYPE_DOUBLE default_value: "1.5" }
      field { name: "req" number: 5 label: LABEL_REQUIRED type: TYPE_UINT64 } })");
  ASSERT_NE(file, nullptr);
  // The required field req is missing here, and the assertion below expects the parse to succeed
  // regardless.
  auto empty = pool.Parse("d.D", "");
  auto set = pool.Parse("d.D", R"(n: 0 s: "" b: "" f: 0 req: 7)");
  ASSERT_TRUE(empty && set);
  // Puts fields next to their getters, so that one text shows the difference between unset, set to
  // zero and null.
  const char* text =
      "{{.N}}|{{.GetN}}|{{.S}}|{{.GetS}}|{{.B}}|{{printf \"%s\" .GetB}}|{{.GetF}}|{{.Req}}|{{printf \"%T\" .Req}}";
  // Unset scalar fields print <nil> while their getters give 5, dflt, ab and 1.5. The field B
  // prints [] because bytes are a slice, not a pointer, and Req keeps the type *uint64 even when
  // null.
  RunCases(Wrap(*empty), {{text, "<nil>|5|<nil>|dflt|[]|ab|1.5|<nil>|*uint64"}});
  // A value that was set wins over the declared default even when it is zero or empty: GetN gives
  // 0, not 5, and GetS an empty string, not dflt.
  RunCases(Wrap(*set), {{text, "0|0|||[]||0|7|*uint64"}});
  // There is no message behind this reference, so the defaults have to come from the type made
  // from the descriptor.
  RunCases(Null(file->message_type(0)), {{"{{.GetN}}|{{.GetS}}|{{printf \"%s\" .GetB}}|{{.GetReq}}", "5|dflt|ab|0"}});
}

// Rendering tasks read the same messages at once (map fields sync their
// internal views on first read); every task sees the same text.
TEST(DynamicRecord, ConcurrentReaders) {
  fixture::Pool pool;
  ASSERT_NE(pool.Add(kShapes), nullptr);
  // The labels are stored as b before a, so the expected a2b1 also shows that sorting holds under
  // parallel reads.
  auto msg = pool.Parse("s.Rule",
                        R"(selector: "s" labels { key: "b" value: 1 } labels { key: "a" value: 2 } maybe: 4)");
  ASSERT_NE(msg, nullptr);
  // Reads the map in three ways, by range, as message text and as JSON, so that each of these
  // paths runs in parallel.
  const std::string text = "{{range $k, $v := .Labels}}{{$k}}{{$v}}{{end}} {{.}} {{json .}} {{.Maybe}}";
  constexpr int kThreads = 8;
  // Sized before the threads start. Each thread writes only its own element and the vector never
  // reallocates, so the slots need no lock.
  std::vector<std::string> got(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    // The index is captured by value because the loop variable changes while threads run. The rest
    // is captured by reference, so the threads must be joined before those locals go away.
    threads.emplace_back([&, i] {
      // Repeating the render makes the threads overlap for longer. Wrap is called inside the loop,
      // so it runs in parallel too. Each round overwrites the slot, and the last result is the one
      // compared.
      for (int k = 0; k < 20; ++k) got[i] = Render(text, Wrap(*msg));
    });
  }
  // The slots may be read only after the join, which orders the threads' writes before the checks
  // below.
  for (auto& t : threads) t.join();
  // Rendered after the threads have finished. Doing this earlier would make the main thread the
  // first reader of the map, and the threads would no longer meet its first-read synchronisation.
  const std::string want = Render(text, Wrap(*msg));
  // Comparing with a fixed text first rules out that all renders agree on the same wrong output.
  // The unset oneof is absent from the message text but present as null in the JSON.
  EXPECT_EQ(want, R"(a2b1 selector:"s" maybe:4 labels:{key:"a" value:2} labels:{key:"b" value:1} )"
                  R"({"selector":"s","Pattern":null,"maybe":4,"labels":{"a":2,"b":1}} 4)");
  for (const auto& g : got) EXPECT_EQ(g, want);
}

#ifdef QUARN_HAVE_PROTOS
// Checks the oneof wrappers on a generated class instead of a message parsed through a pool.
// GetPost gives an empty string while get is set, and GetKind can be called on the null result of
// GetCustom.
TEST(HttpRuleRecord, OneofWrappers) {
  auto rule = fixture::ParseText<google::api::HttpRule>(
      R"(get: "/v1/{name}" body: "*" additional_bindings { post: "/v1/x" body: "b" })");
  RunCases(Wrap(rule),
           {
               {"{{printf \"%T\" .}}", "*annotations.HttpRule"},
               {"{{.Pattern.Get}} {{.GetGet}} [{{.GetPost}}] {{.Body}}", "/v1/{name} /v1/{name} [] *"},
               {"{{printf \"%T\" .Pattern}}", "*annotations.HttpRule_Get"},
               {"{{range .AdditionalBindings}}{{.GetPost}} {{.Pattern.Post}} {{.Body}}{{end}}", "/v1/x /v1/x b"},
               {"{{.GetCustom.GetKind}}|{{.GetCustom}}", "|<nil>"},
           });
}

// Extensions are no fields, but the options record carrying one is a
// record, and its text shows the extension.
TEST(HttpRuleRecord, OptionsWithExtension) {
  auto method = fixture::ParseText<google::protobuf::MethodDescriptorProto>(
      R"(name: "Get" options { [google.api.http] { get: "/v1/a" } })");
  // Options has no regular field set but is present, so it is true as a condition and encodes as
  // an empty JSON object. The extension shows up in the message text alone, and Http is no field
  // of the record.
  RunCases(Wrap(method),
           {
               {"{{printf \"%T\" .Options}} {{if .Options}}set{{end}}", "*descriptorpb.MethodOptions set"},
               {"{{.Options}}", R"([google.api.http]:{get:"/v1/a"})"},
               {"{{json .}}", R"({"name":"Get","options":{}})"},
               {"{{.Options.Http}}", "ERROR: can't evaluate field Http"},
           });
}
#endif

// Types from plugin.proto carry the package pluginpb. CompilerVersion is a nested message, read
// once by field and once by getter to give 3.21, and the entries of ProtoFile are file descriptors
// that can be ranged over in turn.
TEST(PluginRecord, RequestFields) {
  auto req = fixture::ParseText<google::protobuf::compiler::CodeGeneratorRequest>(
      R"(file_to_generate: "a.proto" parameter: "debug" compiler_version { major: 3 minor: 21 }
         proto_file { name: "a.proto" })");
  RunCases(Wrap(req), {
                          {"{{printf \"%T\" .}} {{.FileToGenerate}} {{.Parameter}} "
                           "{{.CompilerVersion.Major}}.{{.CompilerVersion.GetMinor}}",
                           "*pluginpb.CodeGeneratorRequest [a.proto] debug 3.21"},
                          {"{{range .ProtoFile}}{{.Name}}{{end}}", "a.proto"},
                      });
}

}  // namespace
}  // namespace quarn::protoval
