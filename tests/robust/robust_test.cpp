// Inputs that once crashed or hung a part of the plug-in, and inputs at the
// edge of what each part accepts (deep nesting, long lines): each must give
// a result or an error. Cases whose fault is known and not yet fixed are
// skipped with the finding that describes them (fuzz/findings/...).
#include <gtest/gtest.h>
#include <pthread.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "harness.h"

namespace {

namespace fs = std::filesystem;

// The encoder renders on workers with 256 MB stacks; the run formats on its
// main thread, whose stack is the usual 8 MB.
constexpr size_t kWorkerStack = size_t{256} << 20;
constexpr size_t kMainStack = size_t{8} << 20;

// Runs f to completion on a new thread with a stack of the given size, so the depth at which a
// case overflows does not depend on the test runner's own stack. The join keeps the caller
// waiting, which is why the callers' lambdas may capture their locals by reference and read them
// right after. It returns void because the ASSERT macros need that.
void OnStack(size_t bytes, const std::function<void()>& f) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  ASSERT_EQ(pthread_attr_setstacksize(&attr, bytes), 0);
  pthread_t th;
  // The lambda captures nothing, so it converts to the plain function pointer that pthread_create
  // takes; f itself travels through the void* argument.
  auto body = [](void* p) -> void* {
    (*static_cast<const std::function<void()>*>(p))();
    return nullptr;
  };
  // The cast only fits f to the void* parameter, since the body turns it back into a const
  // pointer. The pointer stays valid because the thread is joined before this function returns.
  ASSERT_EQ(pthread_create(&th, &attr, body, const_cast<std::function<void()>*>(&f)), 0);
  pthread_join(th, nullptr);
  pthread_attr_destroy(&attr);
}

// Repeat("ab", 3) is "ababab", and n of 0 gives the empty string. The single reserve lets the
// inputs of 100,000 pieces grow without reallocation.
std::string Repeat(std::string_view s, size_t n) {
  std::string r;
  r.reserve(s.size() * n);
  for (size_t i = 0; i < n; i++) r += s;
  return r;
}

// Reads the whole fixture as bytes. A file that cannot be opened is recorded as a failure under
// its relative name, but the function still returns, with an empty string: a function that returns
// a value cannot use ASSERT.
std::string Fixture(const std::string& rel) {
  std::ifstream in(fs::path(QUARN_ROBUST_FIXTURES) / rel, std::ios::binary);
  EXPECT_TRUE(in.good()) << rel;
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// ---- Templates ----

enum class Want {
  kAny,         // a result or an error
  kDepthError,  // an execution stops at the invocation depth limit
  kOutput,      // parses and prints `output` against the context record
};

// The text is a function, not a string, so an input of several megabytes is built only when its
// own case runs, not when the table is initialized. The later fields have defaults, so a row with
// just a name and a text accepts a result or an error.
struct TemplateCase {
  const char* name;
  std::function<std::string()> text;
  Want want = Want::kAny;
  // Compared only under Want::kOutput.
  const char* output = "";
  // Null lets the case run; otherwise it is skipped and this path is printed.
  const char* knownFault = nullptr;  // finding that still fails
};

// $v is n - 1, so only the last branch matches and execution has to try each comparison before it.
// ElseIfChain(2) gives {{$v := 1}}{{if eq $v 0}}0{{else if eq $v 1}}1{{end}}: one end closes the
// whole chain, however long it is.
std::string ElseIfChain(int n) {
  std::string s = "{{$v := " + std::to_string(n - 1) + "}}";
  for (int i = 0; i < n; i++) s += (i ? "{{else if eq $v " : "{{if eq $v ") + std::to_string(i) + "}}" + std::to_string(i);
  return s + "{{end}}";
}

// Each template calls the next, so execution nests n deep without any recursion. With n = 2, t0
// calls t1 and t1 calls t2, a name for which the text has no define; the chain therefore ends in a
// lookup of an undefined template.
std::string DefineChain(int n) {
  std::string s;
  for (int i = 0; i < n; i++) {
    s += "{{define \"t" + std::to_string(i) + "\"}}{{template \"t" + std::to_string(i + 1) + "\" .}}{{end}}";
  }
  return s + "{{template \"t0\" .}}";
}

// Each name becomes part of a gtest test name, so it must be unique in the table and hold only
// letters, digits and underscores.
const TemplateCase kTemplates[] = {
    {"RecursiveDefine", [] { return std::string(R"({{define "x"}}{{template "x" .}}{{end}}{{template "x" .}})"); },
     Want::kDepthError},
    {"MutualRecursion",
     [] {
       return std::string(
           R"({{define "a"}}{{template "b" .}}{{end}}{{define "b"}}{{template "a" .}}{{end}}{{template "a" .}})");
     },
     Want::kDepthError},
    {"RecursionThroughIfWithRange",
     [] {
       // Inside the range, dot is one string of .Strings, so the call passes $, the data the
       // template was entered with. That way each level finds .Strings again and the recursion
       // goes on.
       return std::string(
           R"({{define "x"}}{{if 1}}{{with .}}{{range .Strings}}{{template "x" $}}{{end}}{{end}}{{end}}{{end}}{{template "x" .}})");
     },
     Want::kDepthError},
    {"RecursiveBlock", [] { return std::string(R"({{block "b" .}}{{template "b" .}}{{end}})"); }, Want::kDepthError},
    {"Parens400", [] { return "{{" + Repeat("(print ", 400) + "1" + Repeat(")", 400) + "}}"; }, Want::kOutput, "1"},
    {"Parens999", [] { return "{{" + Repeat("(print ", 999) + "1" + Repeat(")", 999) + "}}"; }},
    {"Parens100000", [] { return "{{" + Repeat("(print ", 100000) + "1" + Repeat(")", 100000) + "}}"; }},
    {"BareParens100000", [] { return "{{" + Repeat("(", 100000) + "1" + Repeat(")", 100000) + "}}"; }},
    {"UnclosedParens100000", [] { return "{{" + Repeat("(", 100000); }},
    {"If100000", [] { return Repeat("{{if 1}}", 100000) + "x" + Repeat("{{end}}", 100000); }},
    {"Range100000", [] { return Repeat("{{range .Strings}}", 100000) + "x" + Repeat("{{end}}", 100000); }},
    {"With100000", [] { return Repeat("{{with 1}}", 100000) + "x" + Repeat("{{end}}", 100000); }},
    {"Block100000",
     [] {
       // A block also defines a template, so each one gets a name of its own, b0 to b99999,
       // instead of defining the same name again and again.
       std::string s;
       for (int i = 0; i < 100000; i++) s += "{{block \"b" + std::to_string(i) + "\" .}}";
       return s + "x" + Repeat("{{end}}", 100000);
     }},
    {"UnclosedIf100000", [] { return Repeat("{{if 1}}", 100000); }},
    {"ElseIfChain200000", [] { return ElseIfChain(200000); }},
    {"DefineChain100000", [] { return DefineChain(100000); }},
    {"Pipeline100000", [] { return "{{1" + Repeat(" | print", 100000) + "}}"; }},
    {"Assignments100000", [] { return "{{$x := 1}}" + Repeat("{{$x = 2}}", 100000) + "{{$x}}"; }},
    {"Arguments200000", [] { return "{{print" + Repeat(" 1", 200000) + "}}"; }},
    {"IndexArguments100000", [] { return "{{index .Strings" + Repeat(" 0", 100000) + "}}"; }},
    {"FieldChain100000", [] { return "{{.Map" + Repeat(".d", 100000) + "}}"; }},
    {"Actions100000", [] { return Repeat("{{", 100000); }},
    {"LongText10MB", [] { return std::string(10'000'000, 'x'); }},
    {"LongString5MB", [] { return "{{\"" + std::string(5'000'000, 'y') + "\"}}"; }},
    {"LongRawString5MB", [] { return "{{`" + std::string(5'000'000, '\n') + "`}}"; }},
    {"LongComment10MB", [] { return "{{/*" + std::string(10'000'000, 'c') + "*/}}"; }},
    {"LongNumber", [] { return "{{" + std::string(100000, '9') + "}}"; }},
    {"LongIdentifier", [] { return "{{" + std::string(100000, 'a') + "}}"; }},
    {"LongVariable", [] { return "{{$" + std::string(100000, 'v') + " := 1}}"; }},
};

class Templates : public ::testing::TestWithParam<TemplateCase> {};

TEST_P(Templates, GiveAResultOrAnError) {
  const TemplateCase& c = GetParam();
  // Skipping comes before the text is built, so a known fault costs neither time nor memory.
  if (c.knownFault) GTEST_SKIP() << "known fault, " << c.knownFault;
  std::string text = c.text();
  quarn::fuzz::TemplateOutcome o;
  // Only the run itself needs the big stack; the text is built on the test's own thread. The
  // outcome is written through the reference and read after the join.
  OnStack(kWorkerStack, [&] { o = quarn::fuzz::RunTemplate(text); });
  switch (c.want) {
    // Getting here is the whole check: a crash or a hang would have ended the run before.
    case Want::kAny:
      break;
    case Want::kDepthError: {
      // The limit is met during execution, so a text that already fails to parse proves nothing
      // about it.
      ASSERT_FALSE(o.parse) << *o.parse;
      bool limited = false;
      for (const auto& e : o.exec) {
        // One execution that stops at the limit is enough; the others may end in another way. The
        // message is searched for inside the error, so text around it, such as a position, does
        // not matter.
        if (e && e->find("exceeded maximum template depth (100000)") != std::string::npos) limited = true;
      }
      EXPECT_TRUE(limited) << (o.exec[0] ? *o.exec[0] : "") << " / " << (o.exec[1] ? *o.exec[1] : "");
      break;
    }
    case Want::kOutput:
      ASSERT_FALSE(o.parse) << *o.parse;
      // Index 0 is the execution against the context record, the only one whose output is
      // compared.
      ASSERT_FALSE(o.exec[0]) << *o.exec[0];
      EXPECT_EQ(o.out[0], c.output);
      break;
  }
}

INSTANTIATE_TEST_SUITE_P(Robust, Templates, ::testing::ValuesIn(kTemplates),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Go source (what the run formats) ----

struct GoCase {
  const char* name;
  std::function<std::string()> src;
  const char* knownFault = nullptr;
};

// Wraps a body into a complete source file. The two Fragment cases do without it and so hand the
// formatter bare statements with no package clause.
std::string File(const std::string& body) { return "package p\n\n" + body + "\n"; }

constexpr const char* kChainFault = "fuzz/findings/gofmt/deep-chains-stack-overflow.md";

const GoCase kGoSources[] = {
    {"GoBuildLineInBlockFragment", [] { return Fixture("go/buildtag-go-build-in-block.go"); }},
    {"PlusBuildLineInBlockFragment", [] { return Fixture("go/buildtag-plus-build-in-block.go"); }},
    {"DeepChainsBinary", [] { return File("var x = 1" + Repeat(" + 1", 100000)); }, kChainFault},
    {"DeepChainsMixedOperators",
     [] {
       std::string s = "var x = 1";
       // Each round adds eight operators, so 12,500 rounds make 100,000, as many as in
       // DeepChainsBinary, but of mixed precedence.
       for (int i = 0; i < 12500; i++) s += " + 1 * 1 - 1 / 1 << 1 && 1 || 1 == 1";
       return File(s);
     },
     kChainFault},
    {"DeepChainsCalls", [] { return File("var x = f" + Repeat("()", 100000)); }, kChainFault},
    {"DeepChainsIndex", [] { return File("var x = a" + Repeat("[0]", 100000)); }, kChainFault},
    {"DeepChainsSelectors", [] { return File("var x = a" + Repeat(".b", 100000)); }, kChainFault},
    {"Parens100000", [] { return File("var x = " + Repeat("(", 100000) + "1" + Repeat(")", 100000)); }},
    {"UnclosedParens100000", [] { return File("var x = " + Repeat("(", 100000)); }},
    {"Blocks100000", [] { return File("func f() {\n" + Repeat("{", 100000) + Repeat("}", 100000) + "\n}"); }},
    {"UnclosedBlocks100000", [] { return File("func f() {" + Repeat("{", 100000)); }},
    {"NestedIf10000", [] { return File("func f() {\n" + Repeat("if a {\n", 10000) + Repeat("}\n", 10000) + "}"); }},
    {"ElseIfChain100000", [] { return File("func f() {\nif a {\n" + Repeat("} else if a {\n", 100000) + "}\n}"); }},
    {"Unary100000", [] { return File("var x = " + Repeat("-+^!", 25000) + "1"); }},
    {"PointerTypes100000", [] { return File("var x " + Repeat("*", 100000) + "int"); }},
    {"SliceTypes100000", [] { return File("var x " + Repeat("[]", 100000) + "int"); }},
    {"ChanTypes100000", [] { return File("var x " + Repeat("chan ", 100000) + "int"); }},
    {"MapTypes100000", [] { return File("var x " + Repeat("map[int]", 100000) + "int"); }},
    {"FuncTypes100000", [] { return File("type T " + Repeat("func() ", 100000)); }},
    {"TypeArguments100000", [] { return File("var x T" + Repeat("[T", 100000) + Repeat("]", 100000)); }},
    {"FuncLiterals10000", [] { return File("var x = " + Repeat("func() {", 10000) + Repeat("}", 10000)); }},
    {"CompositeLiterals10000",
     [] { return File("var x = " + Repeat("[]interface{}{", 10000) + Repeat("}", 10000)); }},
    {"Structs10000", [] { return File("type T " + Repeat("struct { a ", 10000) + "int" + Repeat("}", 10000)); }},
    {"Interfaces10000", [] { return File("type T " + Repeat("interface { M() ", 10000) + Repeat("}", 10000)); }},
    {"FragmentParens100000", [] { return "x = " + Repeat("(", 100000) + "1" + Repeat(")", 100000) + "\n"; }},
    {"FragmentBlocks100000", [] { return Repeat("{", 100000) + Repeat("}", 100000); }},
    {"LongString5MB", [] { return File("var x = \"" + std::string(5'000'000, 'a') + "\""); }},
    {"LongComment5MB", [] { return File("// " + std::string(5'000'000, 'c')); }},
    {"LongRawString5MB", [] { return File("var x = `" + std::string(5'000'000, '\n') + "`"); }},
    {"Statements100000", [] { return File("func f() {\n" + Repeat("x++\n", 100000) + "}"); }},
    {"Arguments100000", [] { return File("var x = f(" + Repeat("1, ", 100000) + ")"); }},
    {"Imports10000",
     [] {
       std::string s = "import (\n";
       // Names count up while paths count down, from p0 "x/10000" to p9999 "x/1", so the imports
       // do not arrive in the order of their paths.
       for (int i = 0; i < 10000; i++) s += "\tp" + std::to_string(i) + " \"x/" + std::to_string(10000 - i) + "\"\n";
       return File(s + ")");
     }},
};

class GoSources : public ::testing::TestWithParam<GoCase> {};

TEST_P(GoSources, GiveAResultOrAnError) {
  const GoCase& c = GetParam();
  if (c.knownFault) GTEST_SKIP() << "known fault, " << c.knownFault;
  std::string src = c.src();
  quarn::gofmt::Result r;
  // The formatter gets the small stack, as it does in the run, so recursion that the 256 MB of a
  // worker would hide shows up here.
  OnStack(kMainStack, [&] { r = quarn::fuzz::RunGo(src); });
  // Either outcome passes, but it must say something: success needs a text and failure needs a
  // message.
  if (r.ok) {
    EXPECT_FALSE(r.text.empty());
  } else {
    EXPECT_FALSE(r.error.empty());
  }
}

INSTANTIATE_TEST_SUITE_P(Robust, GoSources, ::testing::ValuesIn(kGoSources),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Requests (decoding, dispatch, formatting, serialization) ----

struct RequestCase {
  const char* name;
  const char* fixture;
  // Whether decoding is expected to succeed. The check goes both ways: a bad request that decodes
  // fails the test just like a good one that does not.
  bool decodes;
  const char* knownFault = nullptr;
};

const RequestCase kRequests[] = {
    {"ZeroTag", "requests/decode-zero-tag.bin", false},
    {"TruncatedTag", "requests/decode-truncated-tag.bin", false},
    {"TrailingZeroByte", "requests/decode-trailing-zero.bin", false},
    {"Greeter", "requests/ok-greeter.bin", true},
    {"HttpAllComponents", "requests/ok-http-all-components.bin", true},
    {"SinglePackageMode", "requests/ok-single-package.bin", true},
};

class Requests : public ::testing::TestWithParam<RequestCase> {};

TEST_P(Requests, GiveAResponseOrAnError) {
  const RequestCase& c = GetParam();
  if (c.knownFault) GTEST_SKIP() << "known fault, " << c.knownFault;
  std::string bytes = Fixture(c.fixture);
  quarn::fuzz::RequestOutcome o;
  OnStack(kWorkerStack, [&] { o = quarn::fuzz::RunRequest(bytes); });
  EXPECT_EQ(!o.decodeError, c.decodes) << (o.decodeError ? *o.decodeError : "decoded");
  if (c.decodes) {
    // Template errors count as much as rendered files here. A sum of zero would mean that the
    // decoded request never reached a template.
    EXPECT_GT(o.rendered + o.templateErrors, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Robust, Requests, ::testing::ValuesIn(kRequests),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
