// Differential test: every case renders through quarn-render and through
// Go's text/template (tests/oracle/gotmpl) on the same JSON data; outputs
// must be equal byte for byte, exit statuses equal, and error texts equal
// once type names are left out (ours name dynamic types where Go names the
// static interface {} of a JSON container).
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "support/cases.h"
#include "support/files.h"
#include "support/process.h"

namespace {

namespace fs = std::filesystem;

const char* kData = R"({
  "s": "h\u00e9llo", "empty": "", "n": null, "t": true, "f": false,
  "i": 42, "neg": -7, "x": 1.5, "big": 1e21, "small": 0.00001, "million": 1000000, "k": 100000,
  "third": 0.3333333333333333, "zero": 0,
  "list": [1, "two", 3.5, true, null, [1, 2], {"a": 1}],
  "strs": ["b", "a", "c"], "nums": [3, 1, 2], "emptyList": [],
  "m": {"b": 2, "a": 1, "c": {"d": "deep"}, "z": null},
  "emptyMap": {},
  "people": [{"name": "Ann", "age": 31, "tags": ["x", "y"]}, {"name": "Bob", "age": 17, "tags": []},
             {"name": "Cy", "age": 65}],
  "html": "<a href='x'>\"&\"</a>\u0000",
  "js": "a'b\"c\\d<e>f=g&h\u0001\u2028\u00e9\n",
  "q": "a b&c=d/\u00e9?~-_.",
  "keys": {"10": "ten", "9": "nine", "b": "B", "A": "a", "": "none"}
})";

// The members are plain pointers and nothing here owns the strings, so each must outlive the
// tests. Literals do; names built at run time need storage of their own, which MoreCases provides.
struct Case {
  // Also the directory for the case's files, so it must be a valid file name and unique across
  // both tables.
  const char* name;
  // A C string, so the template cannot contain a NUL byte.
  const char* text;
  const char* data = nullptr;  // default kData
  const char* skip = nullptr;  // why the case is not compared yet
};

// gtest finds this by argument-dependent lookup when it prints a parameter. Without it the struct
// would be shown as raw bytes, pointer values that can change between runs.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// Rows hold no expected result, since the Go program supplies it on each run; a row whose template
// fails is as useful as one that renders. Backslashes pass through two readers: an escape written
// with a doubled backslash is left for the template lexer, one with a single backslash is turned
// into bytes by the C++ compiler. In trim_both the two trim marks remove the spaces and line
// breaks around the action, so the output to match is x42y. A new row needs a name not used yet.
const Case kCases[] = {
    // Text, trimming, comments.
    {"text", "plain text\nwith lines\n"},
    {"trim_left", "a  \n\n\t {{- .s}}"},
    {"trim_right", "{{.s -}}  \n\n b"},
    {"trim_both", "x \n {{- .i -}} \n y"},
    {"trim_minus_number", "a {{-3}} b"},
    {"trim_no_space", "a {{.i}}- b"},
    {"comment", "a{{/* comment */}}b"},
    {"comment_multiline", "a{{/* one\ntwo\n*/}}b"},
    {"comment_trim", "a \n{{- /* c */ -}}\n b"},
    {"comment_trim_left_only", "a \n{{- /* c */}}\n b"},
    {"comment_space_error", "a{{/* c */ }}b"},
    {"comment_unclosed", "a{{/* c"},
    {"unclosed_action", "{{.s"},
    {"raw_string_newline", "{{`a\nb`}}"},
    {"raw_string_cr", "{{`a\r\nb`}}"},
    // Constants and numbers.
    {"constants", "{{true}} {{false}} {{\"q\\t\\x41\\u00e9\"}} {{'a'}} {{'\\n'}} {{0x1F}} {{0o17}} {{017}} {{0b101}}"},
    {"numbers_float", "{{1.5}} {{1e3}} {{.5}} {{0x1p-2}} {{1_000}} {{2.0}} {{-0.0}} {{1e100}}"},
    {"numbers_complex", "{{1+2i}} {{3i}} {{0i}} {{-1.5-2.5i}}"},
    {"number_bad", "{{3k}}"},
    {"number_illegal", "{{0x}}"},
    {"number_overflow", "{{18446744073709551616}}"},
    {"number_uint_overflows_int", "{{18446744073709551615}}"},
    {"bad_character", "{{.s%}}"},
    {"unrecognized_character", "{{\x01}}"},
    {"unterminated_string", "{{\"abc}}"},
    {"bad_escape", "{{\"\\q\"}}"},
    // Printing of values.
    {"print_scalars",
     "{{.s}} {{.t}} {{.i}} {{.neg}} {{.x}} {{.big}} {{.small}} {{.million}} {{.k}} {{.third}} {{.zero}}"},
    {"print_list", "{{.list}}|{{.strs}}|{{.emptyList}}"},
    {"print_map", "{{.m}}|{{.emptyMap}}|{{.keys}}"},
    {"print_absent", "{{.missing}}|{{.n}}|{{.missing.deeper}}|{{.m.zz}}|{{.m.z}}"},
    {"print_nil_interface_field", "{{.n.x}}"},
    {"print_dot", "{{.people}}"},
    // Variables and scopes.
    {"var_declare", "{{$x := .i}}{{$x}} {{$}}"},
    {"var_assign_in_range", "{{$n := 0}}{{range .nums}}{{$n = .}}{{end}}{{$n}}"},
    {"var_scope_in_range", "{{range .nums}}{{$y := .}}{{$y}}{{end}}"},
    {"var_if_scope", "{{if $x := .i}}{{$x}}{{else}}{{$x}}{{end}}"},
    {"var_with_scope", "{{with $x := .missing}}{{$x}}{{else}}none {{$x}}{{end}}"},
    {"var_undefined", "{{$nope}}"},
    {"var_out_of_scope", "{{if .t}}{{$x := 1}}{{end}}{{$x}}"},
    {"var_root_in_range", "{{range .strs}}{{.}}{{$.i}}{{end}}"},
    {"var_chain", "{{$p := index .people 0}}{{$p.name}} {{$p.tags}}"},
    {"var_decl_prints_nothing", "a{{$x := 5}}b{{$x = 6}}c{{$x}}"},
    // if / else if / with.
    {"if_else_chain", "{{if .f}}a{{else if .n}}b{{else if .i}}c{{else}}d{{end}}"},
    {"if_else_chain_last", "{{if .f}}a{{else if .n}}b{{else if .zero}}c{{else}}d{{end}}"},
    {"if_truth",
     "{{if .empty}}1{{end}}{{if .emptyList}}2{{end}}{{if .emptyMap}}3{{end}}{{if .zero}}4{{end}}"
     "{{if .n}}5{{end}}{{if .missing}}6{{end}}{{if .s}}7{{end}}{{if .list}}8{{end}}{{if .m}}9{{end}}"},
    {"with_else", "{{with .m.c}}{{.d}}{{end}}{{with .missing}}x{{else}}none{{end}}"},
    {"else_if_in_range_error", "{{range .nums}}{{else if .t}}{{end}}"},
    {"else_with_error", "{{with .t}}{{else with .f}}{{end}}"},
    {"double_else_error", "{{if .t}}{{else}}{{else}}{{end}}"},
    {"unexpected_end", "{{end}}"},
    {"unexpected_eof", "{{if .t}}abc"},
    // range.
    {"range_list", "{{range .strs}}<{{.}}>{{end}}"},
    {"range_index", "{{range $i, $e := .strs}}{{$i}}={{$e}} {{end}}"},
    {"range_one_var", "{{range $e := .nums}}{{$e}}{{end}}"},
    {"range_map_order", "{{range $k, $v := .keys}}{{printf \"%q\" $k}}:{{$v}} {{end}}"},
    {"range_map_values", "{{range .m}}{{.}};{{end}}"},
    {"range_else_empty", "{{range .emptyList}}x{{else}}empty{{end}}|{{range .missing}}x{{else}}absent{{end}}"},
    {"range_else_null", "{{range .n}}x{{else}}null{{end}}"},
    {"range_nested", "{{range .people}}{{.name}}:{{range .tags}}{{.}}{{else}}-{{end}} {{end}}"},
    {"range_string_error", "{{range .s}}x{{end}}"},
    {"range_number_error", "{{range .i}}x{{end}}"},
    {"range_dot_restored", "{{range .strs}}{{end}}{{.i}}"},
    // Templates and blocks.
    {"define_invoke", "{{define \"a\"}}[{{.}}]{{end}}{{template \"a\" .s}}{{template \"a\"}}"},
    {"define_no_vars", "{{define \"a\"}}{{$}}{{end}}{{$x := 1}}{{template \"a\" .i}}"},
    {"block", "{{block \"b\" .strs}}{{range .}}{{.}}{{end}}{{end}}|{{template \"b\" .nums}}"},
    {"define_empty_then_full", "{{define \"a\"}} {{end}}{{define \"a\"}}A{{end}}{{template \"a\"}}"},
    {"define_twice_error", "{{define \"a\"}}A{{end}}{{define \"a\"}}B{{end}}"},
    {"template_undefined", "{{template \"nope\"}}"},
    {"template_recursive",
     "{{define \"r\"}}{{if .}}{{len .}}{{template \"r\" (slice . 1)}}{{end}}{{end}}{{template \"r\" .strs}}"},
    {"template_depth", "{{define \"x\"}}{{template \"x\" .}}{{end}}{{template \"x\"}}"},
    {"error_in_define", "{{define \"a\"}}\n  {{.i.x}}{{end}}{{template \"a\" .}}"},
    // Comparison.
    {"eq_basic",
     "{{eq .i 42.0}} {{eq .s \"h\\u00e9llo\"}} {{eq 1 1}} {{eq 1 2 3 1}} {{eq .t true}} {{eq \"a\" \"b\"}}"},
    {"eq_incompatible", "{{eq 1 1.0}}"},
    {"ne_three", "{{ne 1 2 3}}"},
    {"lt_family", "{{lt 1 2}} {{le 2 2}} {{gt 3 2}} {{ge 1 2}} {{lt \"a\" \"b\"}} {{lt .x 2.0}} {{lt -1 2}}"},
    {"lt_incompatible", "{{lt 1 1.5}}"},
    {"lt_bool_error", "{{lt true false}}"},
    {"lt_missing_error", "{{lt .missing 1}}"},
    // Logic.
    {"and_or_values", "{{and 1 \"s\"}} {{and 0 \"s\"}} {{or 0 \"\"}} {{or 0 \"s\"}} {{or .missing .s}} {{and .t .i}}"},
    // Go stops at the deciding argument, we evaluate them all: only cases
    // whose later arguments evaluate without error are compared.
    {"and_or_deciding_argument", "{{and .f .missing.x.y}} {{or .t .missing}} {{and .t .i}} {{or .zero .f}}"},
    {"not", "{{not .t}} {{not .missing}} {{not .empty}} {{not 0}} {{not .list}}"},
    {"and_pipeline", "{{.f | and .t}} {{.i | or .zero}}"},
    // Functions and pipelines.
    {"pipeline_final_arg", "{{.i | printf \"%d-%s\" 7}}"},
    {"pipeline_chain", "{{.strs | len | printf \"%03d\"}}"},
    {"paren_chain", "{{(index .people 1).name}} {{(index .m \"c\").d}}"},
    {"len", "{{len .s}} {{len .list}} {{len .m}} {{len .emptyList}} {{len \"abc\"}}"},
    {"len_error", "{{len 3}}"},
    {"len_nil_error", "{{len .n}}"},
    {"index", "{{index .list 1}} {{index .m \"b\"}} {{index .m \"zz\"}} {{index .people 0 \"name\"}} {{index .s 1}}"},
    {"index_errors", "{{index .list -1}}"},
    {"index_key_type", "{{index .m 1}}"},
    {"index_nil", "{{index .missing 1}}"},
    {"slice", "{{slice .strs 1}} {{slice .strs 1 2}} {{slice .s 1 3}} {{slice .nums}} {{slice .strs 0 1 2}}"},
    {"slice_error", "{{slice .strs 2 1}}"},
    {"slice_string_3", "{{slice .s 1 2 3}}"},
    {"call_nil", "{{call .missing}}"},
    {"call_nonfunc", "{{call .list}}"},
    {"wrong_args", "{{len 1 2}}"},
    {"wrong_args_variadic", "{{printf}}"},
    {"not_a_function", "{{1 2}}"},
    {"nil_command", "{{nil}}"},
    {"field_on_list", "{{.list.x}}"},
    {"field_args", "{{.m.a 1}}"},
    {"var_args", "{{$x := 1}}{{$x 2}}"},
    {"field_on_int", "{{(len .list).x}}"},
    {"undefined_function", "{{nope 1}}"},
    {"non_executable_stage", "{{.i | 3}}"},
    {"missing_value", "{{if}}{{end}}"},
    {"unexpected_dot", "{{\"s\".x}}"},
    {"printf_string_param", "{{printf 3}}"},
    {"printf_nil_format", "{{printf nil}}"},
    // printf verbs.
    {"printf_ints",
     "{{printf \"%d|%5d|%-5d|%05d|%+d|%x|%X|%o|%O|%b|%c|%U|%#x|%#o|% d\" 42 42 42 42 42 255 255 8 8 5 65 9731 255 8 42}}"},
    {"printf_floats",
     "{{printf \"%f|%.2f|%8.3f|%e|%E|%g|%G|%.3g|%v|%6.1f|%+.1e\" 3.14159 3.14159 3.14159 1234.5678 1234.5678 0.000012345 1e21 3.14159 2.5 -1.25 12345.0}}"},
    {"printf_strings",
     "{{printf \"%s|%q|%v|%10s|%-10s|%.2s|%x|%X|% x|%#q\" \"abc\" \"a\\\"b\" \"v\" \"r\" \"l\" \"trunc\" \"hi\" \"hi\" \"hi\" \"back\"}}"},
    {"printf_json_values", "{{printf \"%v|%d|%s|%v|%v|%+v\" .list .nums .strs .m .n .people}}"},
    {"printf_float_as_d", "{{printf \"%d\" .i}}"},
    {"printf_bad_verbs",
     "{{printf \"%d %s\" \"str\" 5}}|{{printf \"%d\"}}|{{printf \"%d\" 1 2}}|{{printf \"%!\" }}|{{printf \"%z\" 1}}"},
    {"printf_star_index",
     "{{printf \"%*d|%-*d|%.*f|%[2]d %[1]d\" 5 42 4 7 2 3.14159}}|{{printf \"%[3]*.[2]*[1]f|%[2]*[1]d\" 12.0 2 6}}"},
    {"printf_bad_verb_precision", "{{printf \"%.5f|%8.3f|%[3]*.[2]*[1]f\" 7 7 5 42 4}}"},
    {"printf_percent", "{{printf \"100%%\"}}"},
    {"printf_bool_q", "{{printf \"%t %v %q %q\" true false 'x' \"\\u2028\"}}"},
    {"printf_absent", "{{printf \"%v %s %d\" .missing .missing .missing}}"},
    {"print_spacing",
     "{{print 1 2}}|{{print \"a\" 1 2 \"b\" \"c\"}}|{{print .i .x}}|{{print .s .i}}|{{print}}|{{print .missing .n}}"},
    {"println", "{{println 1 \"a\" .t}}{{println}}"},
    // Escapers.
    {"html", "{{html .html}}|{{html \"'\"}}|{{html .i .s}}|{{html .missing}}|{{html .list}}|{{.html | html}}"},
    {"js", "{{js .js}}|{{js \"=\"}}|{{js 1 2}}|{{js .missing}}|{{js \"\\u00a0\\u200b\\ufeff\"}}"},
    {"urlquery", "{{urlquery .q}}|{{urlquery \" \"}}|{{urlquery .i \"a b\"}}|{{urlquery .missing}}"},
    // Parse errors with lines.
    {"parse_error_line", "line1\nline2\n{{if}}{{end}}"},
    {"exec_error_position", "ab\ncd {{index .list 99}}"},
    {"exec_error_col_chain", "x\n  {{.m.c.d.e.f}}"},
    // Data shapes.
    {"top_level_list", "{{range .}}{{.}},{{end}}{{len .}}", "[1, \"a\", null, true]"},
    {"top_level_string", "{{.}} {{len .}}", "\"text\""},
    {"top_level_null", "{{.}}|{{.x}}|{{if .}}y{{else}}n{{end}}", "null"},
    {"top_level_number", "{{.}} {{printf \"%T\" .}}", "1e6"},
    {"unicode_keys", "{{range $k, $v := .}}{{$k}}={{$v}};{{end}}",
     "{\"\u00e9\": 1, \"a\": 2, \"Z\": 3, \"\u00e0\": 4}"},
    {"numbers_print", "{{range .}}{{.}} {{end}}",
     "[0, 1, -1, 0.1, 100000, 1000000, 123456789, 1e-4, 1e-5, 1.5e300, 5e-324, 0.30000000000000004, 2.5e-7, 12345678.9]"},
};

// Further cases without names: lexing and parse errors of every kind,
// pipelines, argument errors, built-ins at their edges, printf verbs.
const char* const kMore[] = {
    "{{$x := 1}}{{range .nums}}{{$x := .}}{{end}}{{$x}}",
    "{{with $x := .s}}{{$x}}{{end}}",
    "{{if and .t (not .f)}}yes{{end}}",
    "{{eq .i .x}} {{gt .i 40.0}} {{eq \"a\" \"a\" \"b\"}} {{ne .s \"x\"}} {{le 1 1}} {{eq .t .f}}",
    "{{eq .missing nil}}",
    "{{eq nil nil}}",
    "{{eq .n nil}}",
    "{{printf \"%+v\" .m}}",
    "{{printf \"%s\" .list}}",
    "{{print .n}} {{print .n .n}}",
    "{{index .keys \"\"}} {{len .keys}}",
    "{{js \"\xc3"
    "\xa9"
    "\\u00ad\\u0085x\\u2028\"}}",
    "{{urlquery}}|{{html}}|{{js}}",
    "{{define \"a\"}}",
    "{{template \"a\" 1 2}}",
    "{{block \"b\" .}}A{{end}}{{define \"b\"}}B{{end}}",
    "{{template \"a\" $x := .s}}{{$x}}{{define \"a\"}}[{{.}}]{{end}}",
    "{{$}}",
    "{{(index .people 0).tags}}",
    "{{0x10}} {{1e2}} {{-5}} {{+5}} {{printf \"%d\" -0x10}}",
    "{{'\\x41'}} {{'\\u00e9'}} {{'\xc3"
    "\xa9"
    "'}} {{'\\''}} {{\"\\u00e9\" | len}}",
    "{{slice \"h\xc3"
    "\xa9"
    "llo\" 1 2}}|{{printf \"%q\" (slice \"h\xc3"
    "\xa9"
    "llo\" 1 2)}}",
    "{{printf \"%x\" .s}} {{printf \"%X\" \"h\xc3"
    "\xa9"
    "llo\"}} {{printf \"% X\" \"h\xc3"
    "\xa9"
    "\"}}",
    "{{printf \"%c\" 0x1F600}} {{printf \"%U\" 0x1F600}} {{printf \"%#U\" 'x'}}",
    "{{printf \"%08.3f\" -3.14159}} {{printf \"%+q\" \"\xc3"
    "\xa9"
    "\"}} {{printf \"%x\" 3.5}} {{printf \"%b\" 4.0}}",
    "{{printf \"%v\" 1e-7}} {{printf \"%g\" 100000000.0}} {{printf \"%.0f\" 0.5}} {{printf \"%.1f\" 0.25}} {{printf \"%6.2v\" 3.14159}}",
    "{{printf \"%t\" 1}} {{printf \"%s\" nil}} {{println .missing}}",
    "{{printf \"%5t|%-7v|%3c|%-4q|%x\" true .n 65 'z' -255}}",
    "{{printf \"%e\" 0.0}} {{printf \"%g\" 1e-5}} {{printf \"%G\" 1e-20}} {{printf \"%.3e\" 123456.0}}",
    "{{printf \"%o %#o %O %#x %#X %#b\" 8 8 8 255 255 5}}",
    "{{printf \"%q\" 65}} {{printf \"%q\" \"\\x00\\u00a0\"}} {{printf \"%#q\" \"a`b\"}}",
    "{{printf \"%v %v\" .i}}",
    "{{printf \"%!\"}}",
    "{{printf \"%\"}}",
    "{{printf \"%-+08d|% 5d|%+ d\" 42 42 42}}",
    "{{printf \"%10.4s|\" \"abcdefgh\"}}{{printf \"%-10x|\" \"hi\"}}",
    "{{printf \"%T\" .m}}",
    "{{printf \"%v\" .people}}",
    "{{printf \"%d\" .nums}} {{printf \"%.1f\" .nums}} {{printf \"%x\" .nums}}",
    "{{printf \"%s\" .m}}",
    "{{printf \"%v\" 3i}} {{printf \"%.2f\" 1+2i}}",
    "{{range $i, $p := .people}}{{if $i}}, {{end}}{{$p.name}}{{end}}",
    "{{range .people}}{{.missing}}{{end}}",
    "{{range .people}}{{.tags}}{{end}}",
    "{{.people.name}}",
    "{{index .people 5}}",
    "{{index .people 1.5}}",
    "{{index .list 1 0}}",
    "{{index .list 5 0}}",
    "{{index .list 5 \"x\"}}",
    "{{index .m \"c\" \"d\"}}",
    "{{index .m \"c\" \"d\" 0}}",
    "{{slice .list 1 2 3}}",
    "{{slice .list 1 2 3 4}}",
    "{{slice .i 1}}",
    "{{slice .missing}}",
    "{{not}}",
    "{{and}}",
    "{{or 1 2 3}}",
    "{{and .missing 1}}",
    "{{call}}",
    "{{html .m}}",
    "{{js .list}}",
    "{{urlquery .n .missing}}",
    "{{print nil}}",
    "{{printf \"%v\" nil}}",
    "{{not nil}}",
    "{{and nil 1}}",
    "{{index nil 1}}",
    "{{.s | len | printf \"%d\"}}",
    "{{\"x\" | printf \"%s %s\" \"y\"}}",
    "{{with .people}}{{range .}}{{.name}}{{end}}{{end}}",
    "{{if .missing}}a{{else if .missing.x}}b{{else}}c{{end}}",
    "{{range $k, $v := .emptyMap}}x{{else}}e{{end}}",
    "{{$a, $b := 1}}",
    "{{range $a, $b := .nums}}{{$a}}{{$b}}{{end}}{{$a}}",
    "a \r\n\r\n {{- .s -}} \r\n b",
    "{{/* a */ -}}  x",
    "{{- /* a */}}",
    "{{-/* a */}}",
    "{{ /* a */ }}",
    "{{.s}}{{/**/}}",
    "{{/* a */}}{{/* b */}}",
    "{{if .t -}}\n  yes\n{{- end}}",
    "{{define \"a\"}}\n{{.x.y.z}}\n{{end}}\n\n{{template \"a\" .m}}",
    "{{define \"a\"}}{{.i.x}}{{end}}{{template \"a\" .}}",
    "{{template \"a\" .s | printf \"%s\"}}{{define \"a\"}}{{len 1}}{{end}}",
    "{{if .t}}{{with .m}}{{range $k, $v := .}}{{$k}}{{$v.x}}{{end}}{{end}}{{end}}",
    "{{range .people}}{{.name | printf \"%d\"}}{{end}}",
    "{{printf \"%d\" (len .s) | printf \"%s\"}}",
    "{{$x := 1}}{{$x | printf \"%d\" | printf \"%s\"}}",
    "{{(printf \"a\").x}}",
    "{{\"a\" | (printf \"%s\")}}",
    "{{(.s)}}",
    "{{(.s) \"x\"}}",
    "{{.s \"x\"}}",
    "{{$x := .s}}{{$x.y}}",
    "{{$.s.y}}",
    "{{.m.c.d.e}}",
    "{{nil | printf \"%v\"}}",
    "{{.t | not}}",
    "{{1 | eq 1}} {{2 | eq 1 3 2}} {{\"a\" | lt \"b\"}}",
    "{{if eq .s \"h\xc3"
    "\xa9"
    "llo\" \"x\"}}y{{end}}",
    "{{printf \"%v\" (and)}}",
    "{{printf}}",
    "{{index}}",
    "{{ne 1}}",
    "{{eq}}",
    "{{eq 1}}",
    "{{lt 1}}",
    "{{len \"a\" \"b\"}}",
    "{{html 1 | len}}",
    "{{\"abc\" | slice 1}}",
    "{{slice \"abc\" 1 | len}}",
    "{{.list | len}} {{.list | index 0}}",
    "{{index .list | len}}",
    "{{range $i, $v := \"abc\"}}{{end}}",
    "{{range .f}}{{end}}",
    "{{range .x}}{{end}}",
    "{{with .emptyList}}x{{else}}y{{end}}",
    "{{if .emptyMap}}x{{else if .m.c}}{{.m.c.d}}{{end}}",
    "{{range $i, $x := .strs}}{{if eq $i 1}}{{$x}}{{end}}{{end}}",
    "{{range $i, $x := .m}}{{printf \"%T\" $i}}{{end}}",
    "{{range $i, $x := .strs}}{{printf \"%T\" $i}}{{end}}",
    "{{$n := 0}}{{range .people}}{{range .tags}}{{$n = add1}}{{end}}{{end}}",
    "{{template \"b\"}}{{define \"b\"}}{{template \"c\"}}{{end}}{{define \"c\"}}{{.x}}{{end}}",
    "{{define \"a\"}}{{$x}}{{end}}",
    "{{block \"b\" .}}{{$x := 1}}{{end}}{{$x}}",
    "{{if 1}}{{else if}}{{end}}",
    "{{with}}{{end}}",
    "{{range $x := }}{{end}}",
    "{{range $x, $y, $z := .}}{{end}}",
    "{{$x, $y := .}}",
    "{{range $x, 3 := .}}{{end}}",
    "{{template}}",
    "{{template \"a\" }}",
    "{{block}}{{end}}",
    "{{block \"x\"}}{{end}}",
    "{{define}}{{end}}",
    "{{define \"x\" 1}}{{end}}",
    "{{define \"x\"}}",
    "{{end}}",
    "{{else}}{{end}}",
    "{{if 1}}{{else}}{{else if 1}}{{end}}",
    "{{if 1}}{{end 1}}",
    "{{if 1}}{{else 1}}{{end}}",
    "{{range 1}}{{else}}{{else}}{{end}}",
    "{{.s|}}",
    "{{| .s}}",
    "{{.s||.t}}",
    "{{.s | }}",
    "{{printf \"%d\" 1 |}}",
    "{{(1 | 2)}}",
    "{{(.s | 2)}}",
    "{{$x}}",
    "{{$x := $x}}",
    "{{$x = 1}}",
    "{{.a..b}}",
    "{{.a.}}",
    "{{..}}",
    "{{$.}}",
    "{{.1}}",
    "{{.a.1}}",
    "{{$1}}",
    "{{$x:=1}}{{$x}}",
    "{{$x :=1}}{{$x}}",
    "{{1.e3}} {{1.}} {{0.e1}}",
    "{{1e}}",
    "{{1e+}}",
    "{{0x1.p1}} {{0x.8p0}}",
    "{{0x1.8}}",
    "{{0b102}}",
    "{{0o8}}",
    "{{09.5}} {{09e1}}",
    "{{1_}}",
    "{{_1}}",
    "{{0_7}}",
    "{{0x_f}} {{0b_1}}",
    "{{1i}} {{1.5i}} {{0x1p2i}}",
    "{{1-2}}",
    "{{--1}}",
    "{{+-1}}",
    "{{'\\400'}}",
    "{{\"\\400\"}}",
    "{{\"\\777\"}}",
    "{{\"\\xZZ\"}}",
    "{{\"\\uD800\"}}",
    "{{\"\\U00110000\"}}",
    "{{'\\U0010FFFF'}}",
    "{{\"a\\",
    "b\"}}",
    "{{'ab}}",
    "{{'}}",
    "{{''}}",
    "{{'\\''}}{{\"\\\"\"}}{{'\"'}}",
    "{{`\\n`}}",
    "{{true.x}}",
    "{{nil 1}}",
    "{{. 1}}",
    "{{\"s\" 1}}",
    "{{1.5 1}}",
    "{{true false}}",
    "{{.s 1 | len}}",
    "{{(1) 2}}",
};

using quarn::test::ChildResult;

// One program on the case's files; its streams are kept in dir/tag.
ChildResult RunCommand(const std::vector<std::string>& argv, const fs::path& dir, const std::string& tag) {
  quarn::test::ChildOptions options;
  // Each program gets its own subdirectory, go or quarn, so the second run does not overwrite the
  // streams of the first.
  options.dir = dir / tag;
  return quarn::test::RunProgram(argv, options);
}

// Leaves type names out of an error text.
std::string WithoutTypes(std::string s) {
  // Compound names come before the names they contain. If string were replaced first,
  // map[string]interface {} would become map[T]interface {}, miss its own entry and end as
  // map[T]T, while a plain type on the other side becomes T and the texts would differ.
  static const char* kTypes[] = {"map[string]interface {}",
                                 "[]interface {}",
                                 "interface {}",
                                 "complex128",
                                 "float64",
                                 "string",
                                 "bool",
                                 "uint8",
                                 "int"};
  // The cast matters because error texts may quote UTF-8: isalnum is undefined for negative
  // values, which a signed char gives for such bytes.
  auto isWord = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
  for (const char* t : kTypes) {
    std::string name = t;
    // The search goes on one byte after the last hit. After a replacement that is just past the T,
    // and after a rejected hit it steps forward, so the loop ends in both cases.
    for (size_t p = s.find(name); p != std::string::npos; p = s.find(name, p + 1)) {
      // A neighbour is checked only where the name itself has a word character at that edge. In
      // printf, int is found at index 2 with r before it, so it is kept; []interface {} starts
      // with a bracket and may follow a letter.
      bool startOK = p == 0 || !isWord(s[p - 1]) || !isWord(name[0]);
      // The same test at the other end keeps the int in a word such as interface, where an e
      // follows it, and the size check covers a name that closes the text.
      bool endOK = p + name.size() == s.size() || !isWord(s[p + name.size()]) || !isWord(name.back());
      // For example, "string and int" becomes "T and T", and a text with two other listed types in
      // those places compares equal to it. Ordinary words that match a name are replaced too, on
      // both sides alike.
      if (startOK && endOK) s.replace(p, name.size(), "T");
    }
  }
  return s;
}

// Runs one case through both programs and reports each way in which they differ. It returns void
// because ASSERT_NE needs that to leave the function early.
void Compare(const Case& c) {
  // One directory per case keeps cases from overwriting each other. Nothing here deletes it, so
  // the template, the data and the kept streams can be read after a failure.
  fs::path dir = fs::path(QUARN_ORACLE_DIR) / c.name;
  // An existing directory is no error here, so the tests can be run again in the same place.
  fs::create_directories(dir);
  fs::path tmpl = dir / "case.tmpl", data = dir / "data.json";
  quarn::test::WriteFile(tmpl, c.text);
  quarn::test::WriteFile(data, c.data ? c.data : kData);
  // Both programs read the same two files, so a difference in the results cannot come from the
  // input.
  ChildResult go = RunCommand({QUARN_GOTMPL, tmpl.string(), data.string()}, dir, "go");
  ChildResult us = RunCommand({QUARN_RENDER, "--builtins-only", tmpl.string(), data.string()}, dir, "quarn");
  // Status 2 is taken to mean that the Go program itself failed, which leaves nothing to compare
  // with. It must be ruled out first: if both programs ended with 2, the status check below would
  // pass. A template error has to end with another status to be compared.
  ASSERT_NE(go.status, 2) << "oracle failed: " << go.err;
  // Output is compared for failing templates too, so anything printed before an error has to agree
  // as well. The EXPECT checks do not stop, so one run shows differences in output, status and
  // error text together.
  EXPECT_EQ(us.out, go.out) << c.text;
  EXPECT_EQ(us.status, go.status) << c.text << "\ngo:    " << go.err << "quarn: " << us.err;
  EXPECT_EQ(WithoutTypes(us.err), WithoutTypes(go.err)) << c.text;
}

// The fixture adds nothing but the parameter. gtest builds the full name from the instantiation,
// the fixture, the test and the case, as in Cases/Oracle.SameAsGo/ followed by the case's suffix,
// and a filter can pick by each of these.
class Oracle : public testing::TestWithParam<Case> {};

TEST_P(Oracle, SameAsGo) {
  const Case& c = GetParam();
  // The macro returns from the test body, so a skipped case starts no program and writes no file.
  // The reason appears in the test report.
  if (c.skip) GTEST_SKIP() << c.skip;
  Compare(c);
}

// The unnamed cases named after their text: its words and numbers joined by
// "_" (at most 48 characters), "_2", "_3"... after a name already taken.
const std::vector<Case>& MoreCases() {
  // The lambda runs once, on the first call, and later calls return the same vector. It is
  // allocated with new and left in place, so the reference stays valid until the program ends.
  static const std::vector<Case>* cases = [] {
    // Static because the cases keep only pointers into these strings; a local vector would free
    // them when the lambda returns.
    static std::vector<std::string> names;
    // Names as they are before the more_ prefix, including those with a number added.
    std::set<std::string> taken;
    // gtest accepts only letters, digits and underscores in a parameter name and refuses
    // duplicates, so each text is reduced to such a name and made unique. For example, {{range $x,
    // $y, $z := .}}{{end}} becomes range_x_y_z_end.
    for (const char* text : kMore) {
      std::string name;
      // Set by a character that is no letter or digit and cleared by the next one that is, so a
      // run of symbols gives one underscore, and symbols at the start or end give none.
      bool gap = false;
      for (const char* p = text; *p && name.size() < 48; ++p) {
        // In the default locale the bytes of a non-ASCII character are not alphanumeric, so they
        // count as a gap: h\xc3\xa9llo turns into h_llo.
        if (std::isalnum(static_cast<unsigned char>(*p))) {
          if (gap && !name.empty()) name += '_';
          name += *p;
          gap = false;
        } else {
          gap = true;
        }
      }
      // Some texts have no letter or digit. {{$}} is the first and becomes symbols; {{..}} follows
      // as symbols_2.
      if (name.empty()) name = "symbols";
      std::string unique = name;
      // insert both tests and records a name, and the loop goes on until it succeeds. Counting
      // repeats would not be enough, since a number can form a name already in use: {{(1 | 2)}}
      // becomes 1_2, {{.1}} becomes 1, and then {{$1}} finds 1 and 1_2 both taken and ends as 1_3.
      for (int k = 2; !taken.insert(unique).second; ++k) unique = name + "_" + std::to_string(k);
      // The prefix keeps these directories apart from those of the named cases, since both tables
      // share one parent directory.
      names.push_back("more_" + unique);
    }
    auto* out = new std::vector<Case>;
    // This must wait until names is complete. While it grows, the vector may move its strings, and
    // the pointer from c_str of a short string would then be left dangling. Names and texts share
    // their index, and the unset data makes Compare use kData.
    for (size_t i = 0; i < std::size(kMore); ++i) out->push_back(Case{names[i].c_str(), kMore[i]});
    return out;
  }();
  return *cases;
}

class OracleMore : public testing::TestWithParam<Case> {};

// These cases carry no skip reason, so none is looked at here.
TEST_P(OracleMore, SameAsGo) { Compare(GetParam()); }

// ValuesIn copies the cases, but the copies still point to the strings held in MoreCases.
INSTANTIATE_TEST_SUITE_P(More, OracleMore, testing::ValuesIn(MoreCases()), quarn::test::CaseName());

INSTANTIATE_TEST_SUITE_P(Cases, Oracle, testing::ValuesIn(kCases), quarn::test::CaseName());

}  // namespace
