// A set filled from trees made as static data (Template::AddParsed) against
// the same text parsed: the same trees, output, and error positions.
#include <gtest/gtest.h>

#include "tmpl/template.h"
#include "tmpl/tree.h"

namespace quarn::tmpl {
namespace {

// "ab\n{{"q"}}{{.Y}}", as the parser makes it.
constexpr char kText[] = "ab\n{{\"q\"}}{{.Y}}";
// Views a piece of kText itself, so the nodes below point into that array. Offsets count bytes:
// the opening quote is at 5, the dot at 12 and Y at 13.
constexpr std::string_view At(size_t pos, size_t n) { return {kText + pos, n}; }

constinit TypeMemo memos[3];
constinit TextNode text(0, At(0, 3));
// Position 5 is the opening quote. The first view is the quoted source, three bytes, and the
// second the bare q at offset 6.
constinit StringNode quoted(5, At(5, 3), At(6, 1));
constinit Node* const quotedArgs[] = {&quoted};
constinit CommandNode quotedCmd(5, quotedArgs);
constinit CommandNode* const quotedCmds[] = {&quotedCmd};
constinit PipeNode quotedPipe(5, false, {}, quotedCmds);
constinit ActionNode quotedAction(5, &quotedPipe, memos[0]);
constinit const std::string_view fieldNames[] = {At(13, 1)};
constinit FieldNode field(12, fieldNames, &memos[1]);
constinit Node* const fieldArgs[] = {&field};
constinit CommandNode fieldCmd(12, fieldArgs);
constinit CommandNode* const fieldCmds[] = {&fieldCmd};
constinit PipeNode fieldPipe(12, false, {}, fieldCmds);
constinit ActionNode fieldAction(12, &fieldPipe, memos[2]);
constinit Node* const rootNodes[] = {&text, &quotedAction, &fieldAction};
constinit ListNode root(0, rootNodes);
constinit const StaticTree trees[] = {{"t", &root}};
// sizeof kText counts the terminating null, 17 bytes in all, so one is taken off to view the 16
// bytes of text.
constinit const StaticParse parse{"t", "t", At(0, sizeof kText - 1), trees, {}};

TEST(StaticParse, RunsAsItsTextParsed) {
  Template parsed("t"), adopted("t");
  ASSERT_EQ(parsed.Parse(kText), std::nullopt);
  adopted.AddParsed(parse);
  ASSERT_EQ(adopted.Trees().size(), 1u);
  const Tree& tree = *adopted.Trees().at("t");
  EXPECT_EQ(NodeString(tree.root), NodeString(parsed.Trees().at("t")->root));
  EXPECT_EQ(tree.unit->text, kText);
  EXPECT_EQ(tree.unit->name, "t");
  for (int run = 0; run < 2; run++) {  // the second with the memos set
    std::string want, got;
    Error wantErr = parsed.Execute(value::Value::String("x"), want);
    Error gotErr = adopted.Execute(value::Value::String("x"), got);
    EXPECT_EQ(got, "ab\nq");
    EXPECT_EQ(got, want);
    ASSERT_TRUE(wantErr);
    EXPECT_EQ(gotErr, wantErr);  // "template: t:2:9: ... <.Y>: ..."
  }
  EXPECT_FALSE(adopted.NamesFunction("printf"));
}

}  // namespace
}  // namespace quarn::tmpl
