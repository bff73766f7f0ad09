// Lexer and parser: tree shapes, trimming, numbers and every parse error.
#include <gtest/gtest.h>

#include "tmpl/lex.h"
#include "tmpl/tree.h"

namespace quarn::tmpl {
namespace {

// Runs template snippets through ParseText, ParseNumber and Lex and compares the outcome with
// tables of expected results. The parser tests go through Parse, which supplies a fixed template
// name and this function as the lookup for callable names, so an identifier outside these four is
// reported as not defined. Shape turns the resulting set of trees back into one string, which lets
// a whole tree be checked by comparing text. An empty error string means success throughout, and
// the set is read only after that has been established.
bool KnownFunc(std::string_view n) { return n == "printf" || n == "len" || n == "f" || n == "eq"; }

// The name "t" shows up twice in the expectations: errors start with "template: t:" and a line
// number, and the main tree is stored under the key "t".
std::string Parse(const std::string& text, TreeSet* set) { return ParseText("t", text, KnownFunc, set); }

// The main tree written back as text, "; name=body" for the others, or the error.
std::string Shape(const std::string& text) {
  TreeSet set;
  std::string err = Parse(text, &set);
  // The prefix keeps an error from being mistaken for template text, and returning here avoids
  // reading a set that a failed parse may have left without "t".
  if (!err.empty()) return "ERR " + err;
  // Even empty input has to leave a main tree, because at() throws on a missing key and the first
  // row of Shapes parses "".
  std::string out = NodeString(set.at("t")->root);
  std::vector<std::string> names;
  for (auto& [n, t] : set)
    if (n != "t") names.push_back(n);
  // Sorting makes the result independent of the order in which the set hands out its entries.
  std::sort(names.begin(), names.end());
  // A main tree with no nodes still gets the separator, so a text holding only a definition of "a"
  // with body A gives "; a=A".
  for (auto& n : names) out += "; " + n + "=" + NodeString(set.at(n)->root);
  return out;
}

// What want holds depends on the test: the string from Shape, the exact parse error, or the joined
// text tokens.
struct Case {
  std::string text, want;
};

TEST(Parse, Shapes) {
  // Some rows pin rewrites rather than round trips. An else-if becomes an if nested in the else
  // list with its own end, and a block becomes a template call plus a separate definition. A body
  // of blanks counts as empty: it neither replaces nor conflicts with a real definition of the
  // same name, in either order. That also explains the row defining "t", where the main text is
  // only a newline and T survives.
  const Case cases[] = {
      {"", ""},
      {"plain text", "plain text"},
      {"a {{.X}} b", "a {{.X}} b"},
      {"a  \n\n {{- .X -}} \n\t b", "a{{.X}}b"},
      {"x {{/* c\n */}} y", "x  y"},
      {"x \n {{- /* c */ -}} \n y", "xy"},
      {"{{.A.B.C}}", "{{.A.B.C}}"},
      {"{{$x := 1}}{{$x.Y}}", "{{$x := 1}}{{$x.Y}}"},
      {"{{$x := 1}}{{$x = 2}}", "{{$x := 1}}{{$x = 2}}"},
      {"{{(f).A.B}}", "{{(f).A.B}}"},
      {"{{f 1 \"a\" `r` 'c' true nil . | printf \"%d\"}}", "{{f 1 \"a\" `r` 'c' true nil . | printf \"%d\"}}"},
      {"{{if .A}}a{{else if .B}}b{{else}}c{{end}}", "{{if .A}}a{{else}}{{if .B}}b{{else}}c{{end}}{{end}}"},
      {"{{range $i, $e := .}}{{$i}}{{$e}}{{else}}none{{end}}", "{{range $i, $e := .}}{{$i}}{{$e}}{{else}}none{{end}}"},
      {"{{with .X}}{{.}}{{end}}", "{{with .X}}{{.}}{{end}}"},
      {"{{define \"a\"}}A{{end}}x{{template \"a\" .}}", "x{{template \"a\" .}}; a=A"},
      {"{{block \"b\" .}}B{{end}}", "{{template \"b\" .}}; b=B"},
      {"{{define \"a\"}}  {{end}}{{define \"a\"}}A{{end}}", "; a=A"},
      {"{{define \"a\"}}A{{end}}{{define \"a\"}} {{end}}", "; a=A"},
      {"{{define \"t\"}}T{{end}}\n", "T"},
      {"{{(1)}}{{((f))}}", "{{(1)}}{{((f))}}"},
      {"{{\"a\\tb\\x41\\101\\u00e9\\U0001F600\"}}", "{{\"a\\tb\\x41\\101\\u00e9\\U0001F600\"}}"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Shape(c.text), c.want) << c.text;
  }
}

TEST(Parse, Errors) {
  const Case cases[] = {
      {"{{.X", "template: t:1: unclosed action"},
      {"{{.X\n}}", "template: t:1: unclosed action"},
      {"a\nb\n{{.X\r}}", "template: t:3: unclosed action"},
      {"{{`raw\nstring`}}", ""},
      {"{{/* x", "template: t:1: unclosed comment"},
      {"{{/* x */ }}", "template: t:1: comment ends before closing delimiter"},
      {"{{(1}}", "template: t:1: unclosed left paren"},
      {"{{1)}}", "template: t:1: unexpected right paren U+0029 ')'"},
      {"{{\"abc}}", "template: t:1: unterminated quoted string"},
      {"{{`abc}}", "template: t:1: unterminated raw quoted string"},
      {"{{'a}}", "template: t:1: unterminated character constant"},
      {"{{\"\\q\"}}", "template: t:1: invalid syntax"},
      {"{{\"\\400\"}}", "template: t:1: invalid syntax"},
      {"{{\"\\'\"}}", "template: t:1: invalid syntax"},
      {"{{'ab'}}", "template: t:1: malformed character constant: 'ab'"},
      {"{{''}}", "template: t:1: invalid syntax"},
      {"{{3k}}", "template: t:1: bad number syntax: \"3k\""},
      {"{{1+2}}", "template: t:1: bad number syntax: \"1+2\""},
      {"{{-\t1}}", "template: t:1: illegal number syntax: \"-\""},
      {"{{1__0}}", "template: t:1: illegal number syntax: \"1__0\""},
      {"{{0x}}", "template: t:1: illegal number syntax: \"0x\""},
      {"{{0o}}", "template: t:1: illegal number syntax: \"0o\""},
      {"{{0b_}}", "template: t:1: illegal number syntax: \"0b_\""},
      {"{{1e400}}", "template: t:1: illegal number syntax: \"1e400\""},
      {"{{08}}", "template: t:1: integer overflow: \"08\""},
      {"{{99999999999999999999}}", "template: t:1: integer overflow: \"99999999999999999999\""},
      {"{{.x%}}", "template: t:1: bad character U+0025 '%'"},
      {"{{a\xe2\x82\xac}}", "template: t:1: bad character U+20AC '\xe2\x82\xac'"},
      {"{{\xe2\x82\xac}}", "template: t:1: unrecognized character in action: U+20AC '\xe2\x82\xac'"},
      {"{{\x01}}", "template: t:1: unrecognized character in action: U+0001"},
      {"{{$x=1}}", "template: t:1: bad character U+003D '='"},
      {"{{nope}}", "template: t:1: function \"nope\" not defined"},
      {"{{$x}}", "template: t:1: undefined variable \"$x\""},
      {"{{if 1}}{{$x := 1}}{{end}}{{$x}}", "template: t:1: undefined variable \"$x\""},
      {"{{with $x := 1}}{{else}}{{$x}}{{end}}", ""},
      {"{{define \"a\"}}{{$}}{{end}}", ""},
      {"{{$x := 1}}{{define \"a\"}}{{$x}}{{end}}", "template: t:1: undefined variable \"$x\""},
      {"{{1.5.x}}", "template: t:1: unexpected . after term \"1.5\""},
      {"{{\"s\".x}}", "template: t:1: unexpected . after term \"\\\"s\\\"\""},
      {"{{nil.x}}", "template: t:1: unexpected . after term \"nil\""},
      {"{{}}", "template: t:1: missing value for command"},
      {"{{if}}{{end}}", "template: t:1: missing value for if"},
      {"{{range}}{{end}}", "template: t:1: missing value for range"},
      {"{{with}}{{end}}", "template: t:1: missing value for with"},
      {"{{block \"x\"}}{{end}}", "template: t:1: missing value for block clause"},
      {"{{template \"x\" }}", ""},
      {"{{()}}", "template: t:1: missing value for parenthesized pipeline"},
      {"{{1|2}}", "template: t:1: non executable command in pipeline stage 2"},
      {"{{f|f|.}}", "template: t:1: non executable command in pipeline stage 3"},
      {"{{|}}", "template: t:1: unexpected \"|\" in command"},
      {"{{f ,}}", "template: t:1: unexpected \",\" in operand"},
      {"{{else}}", "template: t:1: unexpected {{else}}"},
      {"{{end}}", "template: t:1: unexpected {{end}}"},
      {"{{end x}}", "template: t:1: unexpected \"x\" in end"},
      {"{{if 1}}", "template: t:1: unexpected EOF"},
      {"{{if 1}}\n\n", "template: t:3: unexpected EOF"},
      {"{{if 1}}{{else}}{{else}}{{end}}", "template: t:1: expected end; found {{else}}"},
      {"{{range .}}{{else if 1}}{{end}}", "template: t:1: unexpected <if> in input"},
      {"{{with 1}}{{else with 2}}{{end}}", "template: t:1: unexpected <with> in else"},
      {"{{template x}}", "template: t:1: unexpected \"x\" in template clause"},
      {"{{define \"a\"}}{{end}}{{define 1}}{{end}}", "template: t:1: unexpected \"1\" in define clause"},
      {"{{if 1}}{{define \"a\"}}{{end}}{{end}}", "template: t:1: unexpected <define> in command"},
      {"{{$a, $b := 1}}", "template: t:1: too many declarations in command"},
      {"{{range $a, $b, $c := 1}}{{end}}", "template: t:1: too many declarations in range"},
      {"{{range $a, 1}}{{end}}", "template: t:1: range can only initialize variables"},
      {"{{define \"a\"}}A{{end}}{{define \"a\"}}B{{end}}",
       "template: t:1: template: multiple definition of template \"a\""},
      {"{{define \"t\"}}A{{end}}B", "template: t:1: template: multiple definition of template \"t\""},
      {"{{abcdefghijklmno 1}}", "template: t:1: function \"abcdefghijklmno\" not defined"},
      {"{{f 1 (}}", "template: t:1: unclosed left paren"},
      {"{{f :}}", "template: t:1: expected :="},
      // break and continue are not keywords here.
      {"{{range .}}{{break}}{{end}}", "template: t:1: function \"break\" not defined"},
  };
  for (const auto& c : cases) {
    // A new set for each row keeps the definitions of one row from meeting those of the next,
    // since several rows reuse the name "a".
    TreeSet set;
    EXPECT_EQ(Parse(c.text, &set), c.want) << c.text;
  }
}

TEST(Parse, NestingIsBounded) {
  // Each row repeats open n times and then close n times. The counts stay clear of the limit on
  // both sides, 490 below and 100000 far above, so the exact bound is not fixed here. The large
  // rows must come back with an error instead of exhausting the stack through recursion.
  struct Deep {
    std::string open, close;
    int n;
    bool ok;
  } cases[] = {
      {"(", ")", 490, true},
      {"(", ")", 100000, false},
      {"{{if 1}}", "{{end}}", 490, true},
      {"{{if 1}}", "{{end}}", 100000, false},
      {"{{block \"b\" 1}}", "{{end}}", 100000, false},
  };
  for (const auto& c : cases) {
    // Parentheses nest inside a single action, so they need delimiters and an innermost operand: n
    // = 2 gives {{((1))}}. The other openers are whole actions and may enclose nothing.
    std::string text = c.open == "(" ? "{{" : "";
    for (int i = 0; i < c.n; ++i) text += c.open;
    if (c.open == "(") text += "1";
    for (int i = 0; i < c.n; ++i) text += c.close;
    if (c.open == "(") text += "}}";
    TreeSet set;
    std::string err = Parse(text, &set);
    if (c.ok) {
      EXPECT_EQ(err, "") << c.open << c.n;
    } else {
      // Only the message is searched for, which leaves the prefix and line number open.
      EXPECT_NE(err.find("exceeded maximum nesting depth"), std::string::npos) << err;
    }
  }
}

TEST(Parse, LongElseIfChainIsNotNesting) {
  // An else-if chain is stored as nested ifs yet must not use up the nesting limit: 20000 links
  // parse here, while the 100000 nested ifs of the previous test are refused.
  std::string text = "{{$v := 3}}";
  // Only the first round opens an if; later ones continue it, giving {{if eq $v 0}}0{{else if eq
  // $v 1}}1 and so on. A single end therefore closes the whole chain.
  for (int i = 0; i < 20000; ++i)
    text += (i ? "{{else if eq $v " : "{{if eq $v ") + std::to_string(i) + "}}" + std::to_string(i);
  text += "{{else}}none{{end}}";
  TreeSet set;
  ASSERT_EQ(Parse(text, &set), "");
  auto* root = set.at("t")->root;
  // The two nodes are the declaration of $v and the outermost if; the walk below starts from index
  // 1.
  ASSERT_EQ(root->nodes.size(), 2u);
  // Every link of the chain is an if in the else branch of the previous one.
  int links = 0;
  // The kind check must come before the cast to BranchNode. The walk ends at the last else list,
  // whose first node is the text "none" and not an if, or at null should a list be absent or
  // empty.
  for (const Node* n = root->nodes[1]; n && n->kind == NodeKind::If; ++links) {
    auto* b = static_cast<const BranchNode*>(n);
    n = b->elseList && !b->elseList->nodes.empty() ? b->elseList->nodes[0] : nullptr;
  }
  EXPECT_EQ(links, 20000);
}

TEST(Parse, Numbers) {
  // The flags say which types can hold the value, not how it was spelled. 2.0 and 1e3 are whole,
  // so they count as integers too; -7 cannot be unsigned; 18446744073709551615 is 2^64 - 1, too
  // large for int64_t but not for unsigned. A leading 0 means octal, so 017 is 1*8 + 7 = 15, and
  // 0x1p-2 is 1 * 2^-2 = 0.25. An imaginary zero fits everything. Where isInt or isFloat is false,
  // the matching i or f is just a filler.
  struct Num {
    std::string text;
    bool isInt, isUint, isFloat, isComplex;
    int64_t i;
    double f;
  } cases[] = {
      {"0", true, true, true, false, 0, 0},
      {"-7", true, false, true, false, -7, -7},
      {"+7", true, false, true, false, 7, 7},
      {"0x1F", true, true, true, false, 31, 31},
      {"0o17", true, true, true, false, 15, 15},
      {"017", true, true, true, false, 15, 15},
      {"0_17", true, true, true, false, 15, 15},
      {"00", true, true, true, false, 0, 0},
      {"0b101", true, true, true, false, 5, 5},
      {"1_000", true, true, true, false, 1000, 1000},
      {"0x_1f", true, true, true, false, 31, 31},
      {"1.5", false, false, true, false, 0, 1.5},
      {"2.0", true, true, true, false, 2, 2},
      {"1e3", true, true, true, false, 1000, 1000},
      {"0x1p-2", false, false, true, false, 0, 0.25},
      {".5", false, false, true, false, 0, 0.5},
      {"18446744073709551615", false, true, true, false, 0, 18446744073709551615.0},
      {"-9223372036854775808", true, false, true, false, INT64_MIN, -9223372036854775808.0},
      {"'a'", true, true, true, false, 97, 97},
      {"'\\n'", true, true, true, false, 10, 10},
      {"'\\u00e9'", true, true, true, false, 0xe9, 0xe9},
      {"3i", false, false, false, true, 0, 0},
      {"0i", true, true, true, true, 0, 0},
      {"1+2i", false, false, false, true, 0, 0},
  };
  for (const auto& c : cases) {
    NumberNode n(0, c.text);
    // The second argument is true for rows starting with a quote, the third only for 1+2i. 3i is
    // passed with false and must still come out as complex.
    std::string err = ParseNumber(&n, c.text[0] == '\'', c.text == "1+2i");
    // A failure here ends the test, as the fields of a number that did not parse are not worth
    // comparing.
    ASSERT_EQ(err, "") << c.text;
    EXPECT_EQ(n.isInt, c.isInt) << c.text;
    EXPECT_EQ(n.isUint, c.isUint) << c.text;
    EXPECT_EQ(n.isFloat, c.isFloat) << c.text;
    EXPECT_EQ(n.isComplex, c.isComplex) << c.text;
    if (c.isInt) {
      EXPECT_EQ(n.i, c.i) << c.text;
    }
    if (c.isFloat) {
      EXPECT_EQ(n.f, c.f) << c.text;
    }
  }
}

TEST(Parse, NodePositions) {
  // Positions feed the line and column of execution errors.
  TreeSet set;
  // Offsets count bytes from 0 over the whole text, newline included: the first delimiter is at 3,
  // .X at 6, .Y at 8, and the quote opening "q" at 24. No template "q" exists, which parsing
  // accepts.
  ASSERT_EQ(Parse("ab\n{{ .X.Y }}{{template \"q\"}}", &set), "");
  auto* root = set.at("t")->root;
  // The nodes are the text with its newline, the action and the template call. The unchecked cast
  // below relies on this order.
  ASSERT_EQ(root->nodes.size(), 3u);
  auto* action = static_cast<ActionNode*>(root->nodes[1]);
  EXPECT_EQ(action->pos, 6u);  // first token after the delimiter and blanks
  auto* field = action->pipe->cmds[0]->args[0];
  EXPECT_EQ(field->pos, 8u);            // a chain takes the position of its second field
  EXPECT_EQ(root->nodes[2]->pos, 24u);  // the template's name
}

TEST(Lex, TrimMarkers) {
  // A marker needs a blank between the dash and the content. In {{-1}} the dash belongs to the
  // number, so the blank after "a" stays, and {{1-}} is an error. A trimming comment removes the
  // blanks on both sides, leaving two text tokens that join to "ab".
  const Case cases[] = {
      {"a \n {{- 1}}", "a"},
      {"a {{-1}}", "a "},
      {"{{1 -}} \n\n b", "b"},
      {"{{1-}} b", "ERR"},
      {"a \t{{- /* c */ -}}\n b", "ab"},
  };
  for (const auto& c : cases) {
    std::string lexErr;
    // The lexer is called directly, so the text is seen as it leaves the lexer, before any tree is
    // built. Failure is read from an Error token in the list, and the message is not compared.
    auto toks = Lex(c.text, &lexErr);
    std::string text;
    bool err = false;
    for (auto& t : toks) {
      if (t.kind == Tok::Text) text += t.text;
      if (t.kind == Tok::Error) err = true;
    }
    // An error outranks text already collected, so a row expecting ERR passes whatever was lexed
    // before it.
    EXPECT_EQ(err ? "ERR" : text, c.want) << c.text;
  }
}

}  // namespace
}  // namespace quarn::tmpl
