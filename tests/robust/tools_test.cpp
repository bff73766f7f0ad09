// quarn-render and quarn-gofmt on hostile and extreme inputs, each run as a
// child with the 2 GiB address space and 8 MiB stack of CI machines and
// containers. Go is the oracle (as a black box): gofmt for the formatter,
// a small Go program (gofunc/) for regexp and fmt.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cstdlib>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/text.h"
#include "support/limits.h"

namespace {

namespace fs = std::filesystem;

// A child that could not be started keeps status -1, which no exit status or signal can give.
// Death by signal 11 gives 139.
struct Outcome {
  int status = -1;  // exit status, or 128 + signal
  std::string out, err;
  long peakKb = 0;  // the child's peak resident set
};

// A file that cannot be opened reads as the empty string, with no failure recorded.
std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Creates the parent directories and replaces what the file held. The stream is a temporary,
// closed at the end of the statement, so the text is on disk before a child is started to read it.
void WriteFile(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

std::string Repeat(std::string_view s, size_t n) {
  std::string r;
  r.reserve(s.size() * n);
  for (size_t i = 0; i < n; i++) r += s;
  return r;
}

// One directory for each test, so tests run in parallel processes do not overwrite each other's
// files. Only the test's name goes into it, not the suite's, so names must differ across the
// suites here. It has to be called inside a running test, because there is no current test
// otherwise.
fs::path Dir() {
  fs::path d = fs::path(QUARN_ROBUST_TMP) /
               ("tools-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
  fs::create_directories(d);
  return d;
}

// Runs argv with `input` on standard input; `limited`: through a shell that
// sets the limits of support/limits.h first. The peak resident set is measured by GNU time, whose
// child starts small (a child of this process would count its pages).
Outcome Exec(const std::vector<std::string>& argv, const std::string& input, bool limited = true) {
  fs::path dir = Dir();
  // Each call in a test uses the same four files again, so runs must follow one another; the
  // results are copied into the Outcome before the next run overwrites them.
  fs::path in = dir / "stdin", out = dir / "stdout", err = dir / "stderr", rss = dir / "rss";
  WriteFile(in, input);
  // Without this, a run for which no measurement is written would report the peak of the run
  // before it.
  fs::remove(rss);
  // The measurement goes to a file of its own, because the tests compare the child's standard
  // error exactly.
  std::vector<std::string> full = {"/usr/bin/time", "-f", "%M", "-o", rss.string()};
  // After sh -c and the script, the shell takes the first word as $0 and the rest as $1 onward. So
  // the program to run reaches the script as $0 and its arguments as the positional parameters.
  if (limited) full.insert(full.end(), {"sh", "-c", quarn::test::LimitsScript()});
  full.insert(full.end(), argv.begin(), argv.end());
  std::vector<char*> args;
  // The pointers refer to the strings inside full, so full must not change from here until the
  // spawn. The list has to end with a null pointer, and the same holds for envp below.
  for (const std::string& a : full) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  // Files take the place of pipes: a child can write megabytes to both streams without blocking on
  // a reader, and this process only has to wait for it.
  posix_spawn_file_actions_addopen(&fa, 0, in.c_str(), O_RDONLY, 0);
  // Truncating matters because the file is used again: a short output would otherwise keep the
  // tail of a longer one before it.
  posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // The child sees these three variables and nothing else, so Go settings in the tester's
  // environment cannot change the oracle's answers. PATH is passed on because sh and gofmt are
  // found through it.
  std::vector<std::string> env = {"GOCACHE=" QUARN_GO_CACHE, "HOME=" QUARN_ROBUST_TMP,
                                  "PATH=" + std::string(getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin")};
  std::vector<char*> envp;
  for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  pid_t pid = -1;
  Outcome r;
  // posix_spawnp returns an error number, not -1, so any value other than 0 is a failure. The
  // untouched Outcome then carries status -1 and fails the caller's status check.
  if (posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), envp.data()) != 0) return r;
  posix_spawn_file_actions_destroy(&fa);
  int status = 0;
  waitpid(pid, &status, 0);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  r.out = ReadFile(out);
  r.err = ReadFile(err);
  // An empty or absent file gives 0.
  r.peakKb = std::atol(ReadFile(rss).c_str());
  return r;
}

// quarn-render on a template text and JSON data.
Outcome Render(const std::string& tmpl, const std::string& json = "{}") {
  // The file names are the same for each call, so a test renders its cases one after another. The
  // paths are absolute or relative just as QUARN_ROBUST_TMP is.
  fs::path dir = Dir();
  WriteFile(dir / "t.tmpl", tmpl);
  WriteFile(dir / "data.json", json);
  return Exec({QUARN_RENDER, (dir / "t.tmpl").string(), (dir / "data.json").string()}, "");
}

// The text after "error calling NAME: " in a template error, or "" when the
// run did not fail.
std::string CallError(const Outcome& o, const std::string& name) {
  // For standard error ending in "error calling bcrypt: bcrypt: password contains a NUL byte" and
  // the name bcrypt, the result is "bcrypt: password contains a NUL byte". If another function
  // failed, the key is not found and the result is "", so comparing with an expected error also
  // checks which call failed.
  std::string key = "error calling " + name + ": ";
  size_t at = o.err.find(key);
  if (o.status == 0 || at == std::string::npos) return "";
  // Everything up to the end of standard error is kept, inner line breaks included; only the
  // newlines at the end go.
  std::string rest = o.err.substr(at + key.size());
  while (!rest.empty() && rest.back() == '\n') rest.pop_back();
  return rest;
}

// ---- Deep and self-containing values (quarn-render) ----

TEST(Values, DeepAndSelfContainingValues) {
  // set returns the dictionary, and assigning it to $_ keeps it out of the output.
  const std::string self = "{{$d := dict \"a\" 1}}{{$_ := set $d \"self\" $d}}";
  // Each round wraps the dictionary of the round before under "k", so the innermost, empty one
  // lies 100,000 levels down. The loop assigns with = because := would declare a new variable that
  // ends with the range body.
  const std::string deep = "{{$d := dict}}{{range until 100000}}{{$d = dict \"k\" $d}}{{end}}";
  const std::string deepList = "{{$l := list}}{{range until 100000}}{{$l = list $l}}{{end}}";
  // The error names the type of the value that was met again, so a cycle found at a list reads
  // []interface {} instead.
  const std::string cycle = "encountered a cycle via map[string]interface {}";
  // Status 0 compares the whole output, status 1 the error of one named call. Where only a length
  // is printed, it counts the top level: the deep merge gives 2 because the top dictionary holds
  // "k" and "n", however deep "k" goes.
  const struct {
    const char* name;
    std::string tmpl;
    int status;
    std::string out;    // standard output, when status is 0
    const char* call;   // the failing call, when status is 1
    std::string error;  // its error
  } cases[] = {
      {"deepCopy of a dictionary holding itself", self + "{{deepCopy $d}}", 1, "", "deepCopy",
       "deepCopy error: " + cycle},
      {"mustDeepCopy of it", self + "{{mustDeepCopy $d}}", 1, "", "mustDeepCopy", "deepCopy error: " + cycle},
      {"a list holding itself through a dictionary",
       "{{$d := dict}}{{$l := list $d}}{{$_ := set $d \"l\" $l}}{{mustDeepCopy $l}}", 1, "", "mustDeepCopy",
       "deepCopy error: encountered a cycle via []interface {}"},
      {"merge of it into itself gives the empty string", self + "[{{merge $d $d}}]", 0, "[]", nullptr, ""},
      {"mergeOverwrite the same", self + "[{{mergeOverwrite $d $d}}]", 0, "[]", nullptr, ""},
      {"mustMerge reports the cycle", self + "{{mustMerge $d $d}}", 1, "", "mustMerge", cycle},
      {"mustMergeOverwrite too", self + "{{mustMergeOverwrite $d $d}}", 1, "", "mustMergeOverwrite", cycle},
      {"merging it into a fresh dictionary shares it", self + "{{len (merge (dict) $d)}}", 0, "2", nullptr, ""},
      {"a value met twice is no cycle", "{{$a := dict \"x\" 1}}{{len (deepCopy (list $a $a (dict \"b\" $a)))}}", 0, "3",
       nullptr, ""},
      {"deepCopy 100,000 deep", deep + "{{$c := deepCopy $d}}{{len $c}}", 0, "1", nullptr, ""},
      {"the copy is a copy",
       "{{$d := dict \"a\" (dict \"b\" 1)}}{{$c := deepCopy $d}}{{$_ := set $c.a \"b\" 2}}{{$d.a.b}}", 0, "1", nullptr,
       ""},
      {"deepCopy of a list 100,000 deep", deepList + "{{len (deepCopy $l)}}", 0, "1", nullptr, ""},
      {"merge 100,000 deep",
       deep + "{{$e := dict}}{{range until 100000}}{{$e = dict \"k\" $e \"n\" 1}}{{end}}"
              "{{$m := merge $e $d}}{{len $m}}",
       0, "2", nullptr, ""},
      {"mergeOverwrite 100,000 deep", deep + "{{$m := mergeOverwrite (deepCopy $d) $d}}{{len $m}}", 0, "1", nullptr,
       ""},
      {"printing a dictionary that holds itself twice marks the cycles",
       self + "{{$l := list $d}}{{$_ := set $d \"l\" $l}}{{$d}}|{{$l}}|{{$a := list 1}}{{list $a $a}}", 0,
       "map[a:1 l:[%!v(CYCLE)] self:%!v(CYCLE)]|[map[a:1 l:%!v(CYCLE) self:%!v(CYCLE)]]|[[1] [1]]", nullptr, ""},
      {"a dictionary holding itself twice as a key of dict",
       self + "{{$l := list $d}}{{$_ := set $d \"l\" $l}}{{len (dict $d 1)}}", 0, "1", nullptr, ""},
      {"a dictionary 500,000 deep built and let go",
       "{{$d := dict}}{{range until 500000}}{{$d = dict \"k\" $d}}{{end}}{{$d = 0}}ok", 0, "ok", nullptr, ""},
      {"a list 500,000 deep built and let go", "{{$l := list}}{{range until 500000}}{{$l = list $l}}{{end}}ok", 0, "ok",
       nullptr, ""},
  };
  for (const auto& c : cases) {
    // The run has the limited stack, so a copy, merge, print or release that recursed once per
    // level and overflowed would end in a signal status, not in the expected 0 or 1.
    Outcome o = Render(c.tmpl);
    EXPECT_EQ(o.status, c.status) << c.name << ": " << o.err.substr(0, 300);
    if (c.status == 0) {
      EXPECT_EQ(o.out, c.out) << c.name;
    } else {
      EXPECT_EQ(CallError(o, c.call), c.error) << c.name << ": " << o.err.substr(0, 300);
    }
  }
}

// ---- Passwords (quarn-render) ----

TEST(Passwords, BcryptTakesAtMost72BytesAndNoNul) {
  // One byte apart, so the two strings sit on either side of the limit: 72 must be hashed and 73
  // refused, not cut short.
  const std::string p72(72, 'p'), p73(73, 'p');
  const struct {
    const char* name;
    std::string tmpl;
    const char* call;  // null: succeeds
    const char* error;
  } cases[] = {
      {"72 bytes", "{{bcrypt \"" + p72 + "\"}}", nullptr, ""},
      {"73 bytes", "{{bcrypt \"" + p73 + "\"}}", "bcrypt", "bcrypt: password length exceeds 72 bytes"},
      {"72 bytes then more", "{{bcrypt \"" + p72 + "different tail\"}}", "bcrypt",
       "bcrypt: password length exceeds 72 bytes"},
      {"a NUL byte", "{{bcrypt \"ab\\x00cd\"}}", "bcrypt", "bcrypt: password contains a NUL byte"},
      {"htpasswd, 73 bytes", "{{htpasswd \"user\" \"" + p73 + "\"}}", "htpasswd",
       "bcrypt: password length exceeds 72 bytes"},
      {"htpasswd, a NUL byte", "{{htpasswd \"user\" \"a\\x00\"}}", "htpasswd", "bcrypt: password contains a NUL byte"},
      {"htpasswd, 72 bytes", "{{htpasswd \"user\" \"" + p72 + "\"}}", nullptr, ""},
  };
  for (const auto& c : cases) {
    Outcome o = Render(c.tmpl);
    if (c.call == nullptr) {
      EXPECT_EQ(o.status, 0) << c.name << ": " << o.err;
      // The salt is random, so the hash differs from run to run and only its start can be checked:
      // the 2b variant at cost 10. It is searched for, not compared at position 0, because
      // htpasswd puts the user name before it.
      EXPECT_NE(o.out.find("$2b$10$"), std::string::npos) << c.name << ": " << o.out;
    } else {
      EXPECT_EQ(o.status, 1) << c.name;
      // Under htpasswd the failing call is htpasswd, while the error text still starts with
      // bcrypt.
      EXPECT_EQ(CallError(o, c.call), c.error) << c.name << ": " << o.err;
    }
  }
}

// ---- Huge values and the template file (quarn-render) ----

TEST(Render, HugeValuesAndDirectories) {
  // The out-of-memory cases depend on the limit: without it they would try to take the machine's
  // real memory.
  if (!quarn::test::kAddressSpaceLimited) GTEST_SKIP() << "needs the address-space limit";
  // Two kinds of failure are told apart. 100,000,000,000 bytes is a valid length that does not fit
  // in memory, while 4611686018427387904 times two bytes is 2^63, one more than a signed 64-bit
  // length can hold, so it is refused as an overflow. The doubled string starts at 16 bytes, and
  // 27 doublings already make 2 GiB, the whole address space.
  const struct {
    const char* name;
    std::string tmpl;
    const char* call;
    const char* error;
  } cases[] = {
      {"until a billion", "{{until 1000000000 | len}}", "until", "out of memory"},
      {"a string doubled 40 times",
       "{{$s := \"xxxxxxxxxxxxxxxx\"}}{{range until 40}}{{$s = cat $s $s}}{{end}}{{len $s}}", "cat", "out of memory"},
      {"repeat past memory", "{{repeat 100000000000 \"x\"}}", "repeat", "out of memory"},
      {"repeat whose result cannot exist", "{{repeat 9223372036854775807 \"x\"}}", "repeat",
       "strings: Repeat count causes overflow"},
      {"repeat overflowing with a longer string", "{{repeat 4611686018427387904 \"xy\"}}", "repeat",
       "strings: Repeat count causes overflow"},
      {"indent by an impossible width", "{{indent 9223372036854775807 \"x\"}}", "indent",
       "strings: Repeat count causes overflow"},
  };
  for (const auto& c : cases) {
    Outcome o = Render(c.tmpl);
    EXPECT_EQ(o.status, 1) << c.name << ": " << o.err.substr(0, 300);
    EXPECT_EQ(CallError(o, c.call), c.error) << c.name << ": " << o.err.substr(0, 300);
    // Running out of memory has to arrive as an error of the template call; the name of the C++
    // exception must not show anywhere.
    EXPECT_EQ(o.err.find("bad_alloc"), std::string::npos) << c.name;
  }
  // A directory given as the template fails as Go's template loading does.
  fs::path dir = Dir() / "a-directory";
  fs::create_directories(dir);
  // The data file is valid, so the directory is the only reason for the run to fail.
  WriteFile(Dir() / "data.json", "{}");
  // Exec is called directly because Render always writes a regular file as the template.
  Outcome o = Exec({QUARN_RENDER, dir.string(), (Dir() / "data.json").string()}, "");
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(o.err, "read " + dir.string() + ": is a directory\n");
}

// ---- Regular expressions against Go's regexp (quarn-render) ----

// The Go oracle's answers for `lines`, one per line ("O text" or "E text",
// texts decoded).
std::vector<std::pair<char, std::string>> Oracle(const char* mode, const std::string& lines) {
  // The limits are meant for the program under test, so the oracle runs without them.
  Outcome o = Exec({QUARN_GOFUNC, mode}, lines, false);
  EXPECT_EQ(o.status, 0) << o.err;
  std::vector<std::pair<char, std::string>> out;
  std::istringstream in(o.out);
  std::string line;
  while (std::getline(in, line)) {
    // The tag is the first character and the base64 text starts after one space, at index 2.
    // Base64 keeps line breaks and invalid UTF-8 inside a single line.
    auto text = quarn::base::Base64Decode(line.substr(2));
    // Text that does not decode becomes "?", so the entry still takes its place and the answers
    // stay in step with the input lines.
    out.emplace_back(line[0], text ? *text : "?");
  }
  return out;
}

std::string B64(std::string_view s) { return quarn::base::Base64Encode(s); }

TEST(Regexp, AsGoRegexpHasThem) {
  // Each pair is a pattern and the text it is applied to; the expected answers come from the
  // oracle, so a new case needs only these two. Literals are split after some \xff escapes because
  // a hex escape takes all hex digits that follow, and "\xffb" would be a single escape. The
  // nesting cases come in neighbouring counts, such as 999 and 1000 groups, to stand on both sides
  // of the limit.
  const std::pair<std::string, std::string> cases[] = {
      // Syntax that RE2 has and Go does not, or reads otherwise.
      {"a\\Cb", "axb"},
      {"[\\C]", "C"},
      {"\\Q\\C\\E", "\\C"},
      {"\\C\xff", ""},
      {"\xff\\C", ""},
      {"a{99999999999}", "a"},
      {"a{2,99999999999}", "a"},
      {"{99999999999}", ""},
      {"a{10000000}", ""},
      {"a{00000001}", "aa"},
      {"a{1001}", "a"},
      {"a{1000}", "a"},
      {"a{3,2}", ""},
      {"a{99999999999", "a{99999999999"},
      {"[{99999999999}]", "{"},
      {"\\Q{99999999999}\\E", "{99999999999}"},
      {"a**{99999999999}", ""},
      {"x|{99999999999}", ""},
      {"(?i){99999999999}", ""},
      // Invalid UTF-8: in the pattern an error quoting it; in the text each
      // bad byte is U+FFFD.
      {"\xff", "x"},
      {"a\xff"
       "b",
       "x"},
      {"(\xff", ""},
      {".",
       "a\xff"
       "b"},
      {"[^a]",
       "a\xff\xfe"
       "b"},
      {"\\x{FFFD}", "\xff\xef\xbf\xbd"},
      {"[\\x{FFFD}]", "\xff"},
      {"a.b",
       "a\xc0\x80"
       "b"},
      {"\\pL+", "h\xc3\xa9\xff"},
      {"\\b",
       "a\xff"
       "b"},
      {"^", "\xff"},
      {"",
       "\xff"
       "a"},
      {"x*", "\xff\xfe"},
      {"(.)(.)", "\xff\xfe\xfd"},
      // Nesting: Go's limit on the height of the parsed expression.
      {Repeat("(", 999) + "a" + Repeat(")", 999), "a"},
      {Repeat("(", 1000) + "a" + Repeat(")", 1000), "a"},
      {Repeat("(?:", 1001) + "a" + Repeat(")", 1001), "a"},
      {Repeat("(a|", 500) + "b" + Repeat(")", 500), "b"},
      {Repeat("(a|", 501) + "b" + Repeat(")", 501), "b"},
      {Repeat("(a*", 499) + Repeat(")", 499), "a"},
      {Repeat("(a*", 500) + Repeat(")", 500), "a"},
      {Repeat("(ab", 500) + Repeat(")", 500), "ab"},
      {Repeat("(ab", 501) + Repeat(")", 501), "ab"},
      {Repeat("(a", 333) + Repeat(")*", 333), "a"},
      {Repeat("(a", 334) + Repeat(")*", 334), "a"},
      {Repeat("(?:a", 500) + Repeat(")*", 500), "a"},
      {Repeat("(?:a", 501) + Repeat(")*", 501), "a"},
      {Repeat("(?:a|", 1001) + "b" + Repeat(")", 1001), "b"},
      // Errors both report, and ordinary matching.
      {"(", ""},
      {"a)", ""},
      {"[z-a]", ""},
      {"[z-a]\xff", ""},
      {"x{2}{3}", ""},
      {"\\pX", ""},
      {"(?P<n>a)(?P<n>b)", ""},
      {"(?<n>a)", "a"},
      {"(a{1000}){1000}", ""},
      {"(?i)\xe2\x84\xaa", "k"},
      {"(?U)a+", "aaa"},
      {"a|b|", "ab"},
      {"\\", ""},
      {"(?z)", ""},
      {"(\\w+)@(\\w+)", "x@y, z@w"},
  };
  std::string lines;
  // One line for each case: pattern, space, text, both in base64. An empty text leaves nothing
  // after the space.
  for (const auto& [p, text] : cases) lines += B64(p) + " " + B64(text) + "\n";
  auto want = Oracle("regexp", lines);
  // The loop below indexes both lists with the same i, so it must not start with a missing answer.
  ASSERT_EQ(want.size(), std::size(cases));
  // Pattern and text travel as base64 because JSON cannot carry their invalid UTF-8 bytes.
  // Matching, finding, replacing and splitting end up in one JSON list, compared as a whole; -1
  // asks for all matches. mustRegexMatch comes first, so a bad pattern fails there, and that is
  // the call whose error is looked up below.
  const std::string tmpl =
      "{{$p := b64dec .p}}{{$s := b64dec .s}}{{toJson (list (mustRegexMatch $p $s) (mustRegexFindAll $p $s -1) "
      "(mustRegexReplaceAll $p $s \"<${0}>\") (mustRegexSplit $p $s -1))}}";
  for (size_t i = 0; i < std::size(cases); i++) {
    const auto& [p, text] = cases[i];
    Outcome o = Render(tmpl, "{\"p\": \"" + B64(p) + "\", \"s\": \"" + B64(text) + "\"}");
    // Some patterns are thousands of characters long, so the label shows only the first 40.
    std::string label = p.substr(0, 40) + " on " + text;
    if (want[i].first == 'E') {
      EXPECT_EQ(o.status, 1) << label;
      EXPECT_EQ(CallError(o, "mustRegexMatch"), want[i].second) << label;
    } else {
      EXPECT_EQ(o.status, 0) << label << ": " << o.err.substr(0, 300);
      EXPECT_EQ(o.out, want[i].second) << label;
    }
  }
}

// ---- printf widths and precisions against Go's fmt (quarn-render) ----

TEST(Printf, WidthsAndPrecisionsAsGoFmtHasThem) {
  struct Case {
    std::string format;
    // Written as they appear in the template; the loop further down translates them for the
    // oracle.
    std::vector<std::string> args;  // template constants: 1, 1.5, "a"
  };
  std::vector<Case> cases;
  // Kept as strings because the largest fit no integer type. Among them are 2^31, the largest
  // signed 64-bit value 2^63 - 1, then 2^63, and 2^64.
  const char* widths[] = {"1000000",
                          "1000001",
                          "9999999",
                          "10000000",
                          "10000009",
                          "10000010",
                          "100000000",
                          "2147483648",
                          "9223372036854775807",
                          "9223372036854775808",
                          "18446744073709551616",
                          "1000000000000000000000000000000"};
  for (const char* w : widths) {
    std::string n = w;
    cases.push_back({"%" + n + "d|", {"1"}});
    cases.push_back({"%-" + n + "s|x", {"\"a\""}});
    cases.push_back({"%." + n + "d|", {"1"}});
    cases.push_back({"%." + n + "f|", {"1.5"}});
    cases.push_back({"%" + n + "." + n + "f|", {"1.5"}});
    // Here the number is an argument index, not a width.
    cases.push_back({"%[" + n + "]d|", {"1"}});
    // With * the number is passed as an argument and must be a valid integer constant in the
    // template. A number of at most 18 digits always fits in 64 bits; those of 19 digits and more
    // are left to the forms above, where they are part of the format text.
    if (n.size() < 19) {
      cases.push_back({"%*d|", {n, "1"}});
      cases.push_back({"%*d|", {"-" + n, "1"}});
      cases.push_back({"%.*d|", {n, "1"}});
      // Takes three arguments in order: width, precision, value.
      cases.push_back({"%-*.*x|", {n, n, "255"}});
    }
  }
  // The width comes from the second argument, 1000001, and the value from the first, 1.
  cases.push_back({"%[2]*[1]d|", {"1", "1000001"}});
  // The first 0 is the padding flag and the width is 999999; the minus sign has to stand before
  // the zeros.
  cases.push_back({"%0999999d", {"-1"}});
  std::string lines;
  for (const Case& c : cases) {
    lines += B64(c.format);
    for (const std::string& a : c.args) {
      // The oracle needs the type of each argument: a leading quote means a string, sent without
      // its quotes in base64, a point means a float, and anything else is an integer. So "a"
      // becomes s:YQ==, 1.5 becomes f:1.5 and 1 becomes i:1.
      lines += a[0] == '"' ? " s:" + B64(a.substr(1, a.size() - 2))
                           : (a.find('.') != std::string::npos ? " f:" : " i:") + a;
    }
    lines += "\n";
  }
  auto want = Oracle("printf", lines);
  ASSERT_EQ(want.size(), cases.size());
  for (size_t i = 0; i < cases.size(); i++) {
    std::string call = "{{printf \"" + cases[i].format + "\"";
    for (const std::string& a : cases[i].args) call += " " + a;
    Outcome o = Render(call + "}}");
    // Go's fmt reports a bad width inside the formatted text, not as an error, so even the
    // impossible ones must render with status 0.
    EXPECT_EQ(o.status, 0) << call << ": " << o.err.substr(0, 300);
    EXPECT_EQ(o.out.size(), want[i].second.size()) << call;
    // Compared inside EXPECT_TRUE so that a mismatch prints 60 characters of each side, not
    // strings of a million.
    EXPECT_TRUE(o.out == want[i].second) << call << ": " << o.out.substr(0, 60) << " vs "
                                         << want[i].second.substr(0, 60);
  }
}

// ---- quarn-gofmt against gofmt ----

std::string NestedFuncs(int depth) {
  // NestedFuncs(2) holds func() {func() {}} on a single line; the formatter decides all the line
  // breaks.
  return "package p\n\nvar x = " + Repeat("func() {", depth) + Repeat("}", depth) + "\n";
}
std::string NestedLiterals(int depth) {
  // Unlike the functions above, each opening brace is followed by a line break. The closing braces
  // share one line, so no trailing commas are needed.
  return "package p\n\nvar x = " + Repeat("[]interface{}{\n", depth) + Repeat("}", depth) + "\n";
}

// Memory grows with the output, not with a power of the depth: at depths
// 500 and 1000 the output is gofmt's and the peak at most twice gofmt's
// (measured here); at 2000 and 4000 at most twice the peaks gofmt 1.19
// showed on this machine (func literals 54 and 138 MB, composite literals
// 39 and 90 MB), whose own time there grows to minutes.
TEST(Gofmt, MemoryOnDeepNesting) {
  // A sanitizer's own memory would count towards the peak and make the comparison meaningless.
  if (quarn::test::kSanitized) GTEST_SKIP() << "measures an uninstrumented program";
  fs::path dir = Dir();
  const struct {
    const char* name;
    std::string (*src)(int);
    // Peaks in kilobytes, the unit of Outcome::peakKb, for the two depths at which gofmt is not
    // run.
    long gofmtKb2000, gofmtKb4000;
  } forms[] = {
      {"func literals", NestedFuncs, 54216, 138320},
      {"composite literals", NestedLiterals, 39100, 90428},
  };
  for (const auto& form : forms) {
    for (int depth : {500, 1000, 2000, 4000}) {
      std::string src = form.src(depth);
      WriteFile(dir / "deep.go", src);
      Outcome ours = Exec({QUARN_GOFMT_TOOL, (dir / "deep.go").string()}, "");
      std::string label = std::string(form.name) + " at " + std::to_string(depth);
      // Stops the test on failure, since the output and peak of a failed run say nothing about
      // formatting.
      ASSERT_EQ(ours.status, 0) << label << ": " << ours.err;
      if (depth <= 1000) {
        Outcome theirs = Exec({"gofmt", (dir / "deep.go").string()}, "", false);
        EXPECT_TRUE(ours.out == theirs.out) << label;
        EXPECT_LE(ours.peakKb, 2 * theirs.peakKb) << label;
      } else {
        // For func literals at depth 4000 the bound is 2 * 138320 = 276640 KB.
        EXPECT_LE(ours.peakKb, 2 * (depth == 2000 ? form.gofmtKb2000 : form.gofmtKb4000)) << label;
      }
    }
  }
}

// Nesting that gofmt accepts is accepted: 99,998 parentheses (gofmt keeps
// one pair, in 14 s) and 49,999 composite literals; past gofmt's limit both
// stop with its error.
TEST(Gofmt, NestingLimitsNoLowerThanGofmts) {
  if (quarn::test::kSanitized) GTEST_SKIP() << "measures an uninstrumented program";
  fs::path dir = Dir();
  std::string parens = "package p\n\nvar x = " + Repeat("(", 99998) + "1" + Repeat(")", 99998) + "\n";
  WriteFile(dir / "parens.go", parens);
  Outcome o = Exec({QUARN_GOFMT_TOOL, (dir / "parens.go").string()}, "");
  EXPECT_EQ(o.status, 0) << o.err.substr(0, 200);
  // The 99,998 pairs shrink to one, so the expected text is short enough to write out and gofmt
  // need not run.
  EXPECT_EQ(o.out, "package p\n\nvar x = (1)\n");

  std::string literals = "package p\n\nvar x = " + Repeat("[]interface{}{", 49999) + Repeat("}", 49999) + "\n";
  WriteFile(dir / "literals.go", literals);
  Outcome ours = Exec({QUARN_GOFMT_TOOL, (dir / "literals.go").string()}, "");
  Outcome theirs = Exec({"gofmt", (dir / "literals.go").string()}, "", false);
  EXPECT_EQ(ours.status, 0) << ours.err.substr(0, 200);
  EXPECT_EQ(theirs.status, 0);
  // Both outputs are large, so only their equality is reported, not the texts.
  EXPECT_TRUE(ours.out == theirs.out);

  // Twice as deep as the accepted case and clearly past the limit; here an orderly error is
  // expected, not a crash.
  std::string deeper = "package p\n\nvar x = " + Repeat("(", 200000) + "1" + Repeat(")", 200000) + "\n";
  WriteFile(dir / "deeper.go", deeper);
  o = Exec({QUARN_GOFMT_TOOL, (dir / "deeper.go").string()}, "");
  EXPECT_EQ(o.status, 2);
  // The leading colon ends the position that stands before the message, and the position itself is
  // not checked.
  EXPECT_NE(o.err.find(": exceeded max nesting depth\n"), std::string::npos) << o.err.substr(0, 200);
}

// Files with many syntax errors: standard error and status as gofmt's (it
// prints its parser's errors, at most one per line, stopping after the
// eleventh).
TEST(Gofmt, ManySyntaxErrorsAsGofmtPrintsThem) {
  fs::path dir = Dir();
  std::string vars, funcs, exprs, mixed;
  // Fifteen faulty lines are more than the eleven errors after which gofmt stops, so the cut-off
  // is tested too. The three-error case below stays under it.
  for (int i = 0; i < 15; i++) vars += "var x" + std::to_string(i) + " = )\n";
  for (int i = 0; i < 15; i++) funcs += "func f" + std::to_string(i) + "() { x := ] }\n";
  for (int i = 0; i < 15; i++) exprs += "x := " + std::to_string(i) + " +\n)\n";
  // Three different faulty lines in each round, 18 in all, so the parser has to recover from one
  // kind of error straight into another.
  for (int i = 0; i < 6; i++) mixed += "type T" + std::to_string(i) + " struct { a b c }\nvar = 1\nfunc (\n";
  const std::pair<const char*, std::string> cases[] = {
      {"declarations", "package p\n\n" + vars},
      {"function bodies", "package p\n\n" + funcs},
      {"statements", "package p\n\nfunc f() {\n" + exprs + "}\n"},
      {"mixed", "package p\n\n" + mixed},
      {"two per line", "package p\n\nvar a = ) ; var b = )\nvar c = )\n"},
      {"three errors", "package p\nvar a = )\nvar b = ]\nvar c = }\n"},
  };
  for (const auto& [name, src] : cases) {
    WriteFile(dir / "bad.go", src);
    Outcome ours = Exec({QUARN_GOFMT_TOOL, (dir / "bad.go").string()}, "");
    // Both programs get the same path because their messages name the file.
    Outcome theirs = Exec({"gofmt", (dir / "bad.go").string()}, "", false);
    EXPECT_EQ(ours.status, theirs.status) << name;
    EXPECT_EQ(ours.err, theirs.err) << name;
    // The same on standard input.
    Outcome oursIn = Exec({QUARN_GOFMT_TOOL}, src);
    Outcome theirsIn = Exec({"gofmt"}, src, false);
    EXPECT_EQ(oursIn.status, theirsIn.status) << name;
    // On standard input there is no path to print, so this also checks the name that stands in its
    // place in the messages.
    EXPECT_EQ(oursIn.err, theirsIn.err) << name;
  }
}

}  // namespace
