// Differential test over every code point: the simple case mappings
// (ToUpper, ToLower, ToTitle) and the simple folding classes of base
// against Go's unicode package (tests/oracle/gounicode). Go 1.19 knows
// Unicode 13; code points it does not know may follow the newer tables of
// libutf8proc and are left out of the comparison.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/unicode.h"

namespace {

// Runs a Go program once, keeps its case tables for the whole process, and checks the base
// functions against them code point by code point. Go() starts the program and parses its output;
// the tests only read the result. A code point without an entry counts as mapping to itself, so
// empty tables would pass for an answer, and both comparisons first assert that entries exist.
struct GoCase {
  char32_t up, lo, ti;
  std::vector<char32_t> orbit;  // starting with the code point itself
};

struct GoTables {
  std::vector<bool> assigned = std::vector<bool>(0x110000, true);
  std::map<char32_t, GoCase> cases;
};

// The static is filled on the first call and shared by the tests. If the program cannot be
// started, the tables come back without cases.
const GoTables& Go() {
  static const GoTables tables = [] {
    GoTables t;
    FILE* p = popen(QUARN_GOUNICODE, "r");
    if (p == nullptr) return t;
    std::string out;
    char buf[1 << 16];
    for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    pclose(p);
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
      std::istringstream f(line);
      std::string tag;
      // std::hex stays set on the stream, so the numbers after the tag are read as hexadecimal: "U
      // 378 379" clears 0x378 and 0x379, both ends included.
      f >> tag >> std::hex;
      if (tag == "U") {
        unsigned long lo, hi;
        f >> lo >> hi;
        for (unsigned long r = lo; r <= hi; ++r) t.assigned[r] = false;
      } else if (tag == "C") {
        unsigned long r, up, lo, ti, m;
        f >> r >> up >> lo >> ti;
        GoCase c{char32_t(up), char32_t(lo), char32_t(ti), {}};
        while (f >> m) c.orbit.push_back(char32_t(m));
        t.cases[char32_t(r)] = std::move(c);
      }
    }
    return t;
  }();
  return tables;
}

std::string Hex(char32_t r) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "U+%04X", unsigned(r));
  return buf;
}

TEST(UnicodeOracle, OracleRuns) {
  ASSERT_GT(Go().cases.size(), 2000u);
  ASSERT_TRUE(Go().cases.count('a'));
}

TEST(UnicodeOracle, SimpleCaseMappingOfEveryCodePoint) {
  const GoTables& go = Go();
  ASSERT_FALSE(go.cases.empty());
  int failures = 0;
  for (char32_t r = 0; r <= 0x10FFFF; ++r) {
    if (!go.assigned[r]) continue;
    auto it = go.cases.find(r);
    char32_t up = r, lo = r, ti = r;
    if (it != go.cases.end()) up = it->second.up, lo = it->second.lo, ti = it->second.ti;
    char32_t our_up = quarn::base::ToUpper(r), our_lo = quarn::base::ToLower(r), our_ti = quarn::base::ToTitle(r);
    if (our_up != up || our_lo != lo || our_ti != ti) {
      // The counter also rises for mismatches past the twentieth, so the final check shows the
      // full number.
      if (++failures <= 20) {
        ADD_FAILURE() << Hex(r) << ": upper " << Hex(our_up) << " want " << Hex(up) << ", lower " << Hex(our_lo)
                      << " want " << Hex(lo) << ", title " << Hex(our_ti) << " want " << Hex(ti);
      }
    }
  }
  EXPECT_EQ(failures, 0);
}

TEST(UnicodeOracle, SimpleFoldingClassesOfEveryCodePoint) {
  const GoTables& go = Go();
  ASSERT_FALSE(go.cases.empty());
  // Our classes: every code point that folds to another one, and the
  // representatives they fold to, grouped by representative.
  using quarn::base::FoldRune;
  std::unordered_map<char32_t, std::vector<char32_t>> classes;
  for (char32_t r = 0; r <= 0x10FFFF; ++r) {
    if (FoldRune(r) != r) classes[FoldRune(r)].push_back(r);
  }
  // A representative that folds to itself was skipped by the loop above and joins here: if A folds
  // to a, classes[a] grows from {A} to {A, a}.
  for (auto& [f, members] : classes) members.push_back(f);
  auto ours = [&](char32_t r) {
    std::vector<char32_t> members;
    if (auto it = classes.find(FoldRune(r)); it != classes.end()) {
      // Comparing the folds again drops a representative that itself folds to something else.
      for (char32_t m : it->second)
        if (go.assigned[m] && FoldRune(m) == FoldRune(r)) members.push_back(m);
    }
    // A code point outside the classes stands alone, which matches the default {r} on Go's side.
    if (members.empty()) members.push_back(r);
    std::sort(members.begin(), members.end());
    members.erase(std::unique(members.begin(), members.end()), members.end());
    return members;
  };
  int failures = 0;
  for (char32_t r = 0; r <= 0x10FFFF; ++r) {
    if (!go.assigned[r]) continue;
    std::vector<char32_t> want{r};
    if (auto it = go.cases.find(r); it != go.cases.end()) {
      want.clear();
      for (char32_t m : it->second.orbit)
        if (go.assigned[m]) want.push_back(m);
      // The orbit starts at r, not at its smallest member; with both sides sorted, the vectors
      // compare as sets.
      std::sort(want.begin(), want.end());
    }
    std::vector<char32_t> got = ours(r);
    if (got != want && ++failures <= 20) {
      std::string g, w;
      for (char32_t m : got) g += " " + Hex(m);
      for (char32_t m : want) w += " " + Hex(m);
      ADD_FAILURE() << Hex(r) << ": class" << g << ", Go's orbit" << w;
    }
  }
  EXPECT_EQ(failures, 0);
}

}  // namespace
