// The printer's output buffer and node memo table against the standard
// containers they stand in for.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gofmt/ast.h"
#include "gofmt/node_map.h"
#include "gofmt/out_text.h"

namespace {

using quarn::gofmt::Ident;
using quarn::gofmt::NodeMap;
using quarn::gofmt::OutText;

// Every length around the short-copy sizes, past the reserved room.
TEST(OutText, AppendsAsAString) {
  OutText out;
  out.Reserve(16);
  std::string want;
  std::string src;
  for (int i = 0; i < 64; ++i) src.push_back(static_cast<char>('a' + i % 26));
  for (size_t n = 0; n <= 40; ++n) {
    out.Append(std::string_view(src).substr(n % 7, n));
    want.append(src, n % 7, n);
    out.Append(n % 4, '\t');
    want.append(n % 4, '\t');
    out.Push('|');
    want.push_back('|');
  }
  EXPECT_EQ(out.view(), want);
  out.Shrink(want.size() - 3);
  want.resize(want.size() - 3);
  EXPECT_EQ(out.str(), want);
  EXPECT_EQ(out[5], want[5]);
}

TEST(NodeMap, FindsWhatWasPut) {
  std::vector<Ident> nodes(5000);
  NodeMap<int> m;
  EXPECT_EQ(m.Find(&nodes[0]), nullptr);
  for (size_t i = 0; i < nodes.size(); i += 2) m.Put(&nodes[i], static_cast<int>(i));
  m.Put(&nodes[10], -1);  // a second Put replaces the value
  for (size_t i = 0; i < nodes.size(); ++i) {
    const int* v = m.Find(&nodes[i]);
    if (i % 2 == 1) {
      EXPECT_EQ(v, nullptr) << i;
    } else {
      ASSERT_NE(v, nullptr) << i;
      EXPECT_EQ(*v, i == 10 ? -1 : static_cast<int>(i)) << i;
    }
  }
}

}  // namespace
