// AlignCells against layouts that gofmt produces (struct fields, trailing
// comments, const declarations, indentation).
#include <gtest/gtest.h>

#include <string>

#include "gofmt/tabwriter.h"

namespace {

// `in` holds cell text with its control bytes: tabs and \v end cells, \f ends a block, and a pair
// of \xff bytes encloses text whose tabs are not separators. `want` is the laid-out text, with no
// \v, \f or \xff left in it.
struct Case {
  const char* name;
  const char* in;
  const char* want;
};

// A column is as wide as its widest cell plus one blank. In "fields", bbbb is 4 wide, so a is
// followed by 4 blanks and both types start 5 columns after the indent.
TEST(AlignCells, Layouts) {
  const Case cases[] = {
      {"fields", "\ta\vint\n\tbbbb\vstring\n", "\ta    int\n\tbbbb string\n"},
      {"trailing cell is not a column", "\ta\vint\t// c\n\tbbbb\vstring\n", "\ta    int // c\n\tbbbb string\n"},
      {"comments align", "\t1,\t// a\n\t22222222222222,\t// b\n", "\t1,              // a\n\t22222222222222, // b\n"},
      {"empty soft column discarded", "a\v\v= 1\nbb\v\v= 2\n", "a  = 1\nbb = 2\n"},
      {"empty column kept by a typed constant", "\tA\vint\v= iota\t// x\n\tBBB\v\v\t// y\n",
       "\tA   int = iota // x\n\tBBB            // y\n"},
      {"line without cells ends the block", "a\vb\nx\nccc\vd\n", "a b\nx\nccc d\n"},
      {"form feed ends the block", "a\vb\fccc\vd\n", "a b\nccc d\n"},
      {"escaped text is one cell", "\xff\"a\tb\"\xff\vx\ny\vz\n", "\"a\tb\" x\ny     z\n"},
      {"width counts code points", "\xc3\xa9\vx\nab\vy\n", "\xc3\xa9  x\nab y\n"},
      // Runs longer than a word, and control bytes on word boundaries.
      {"code points in a long run", "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9 abcdefgh\vx\nab\vy\n",
       "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9 abcdefgh x\nab             y\n"},
      {"long escaped text with a tab", "\xff\"\xc3\xa9\tlonger text here\"\xff\vx\ny\vz\n",
       "\"\xc3\xa9\tlonger text here\" x\ny                    z\n"},
      {"cells of eight and sixteen bytes", "abcdefgh\vx\nabcdefghijklmnop\vy\n",
       "abcdefgh         x\nabcdefghijklmnop y\n"},
      {"trailing padding dropped", "a\v\nbbb\vc\n", "a\nbbb c\n"},
      {"text after the last newline", "a\vb\nc", "a b\nc"},
      {"empty input", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(quarn::gofmt::AlignCells(c.in), c.want) << c.name;
    // The same in the input's own buffer, which holds the cells' text.
    std::string buf = c.in;
    // The copy gives the call writable memory, which a string literal is not, and each row gets a
    // fresh one. buf stays alive until the comparison is done, and size() leaves out the closing
    // NUL.
    EXPECT_EQ(quarn::gofmt::AlignCellsInPlace(buf.data(), buf.size()), c.want) << c.name << " (in place)";
  }
}

}  // namespace
