// Generated doc comments against gofmt: comments assembled from line kinds
// that the reformatting rules tell apart (text, headings, list markers of
// both kinds, indented and unindented items, code, brace lines, link
// definitions, directives, quote pairs), as // groups and /* */ blocks, at
// the top level and inside a function. The sequence is fixed (seeded), and
// gofmt's outputs are cached like the corpus test's.
#include <gtest/gtest.h>

#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "gofmt/format.h"
#include "gofmt_oracle.h"

namespace {

const char* const kPieces[] = {
    "Text here.",
    "More words, and (parens).",
    "Heading Title",
    "# Hash Head",
    "- item",
    "* star item",
    "1. first",
    "2) second",
    "10. tenth",
    "  - indented item",
    "   continued text",
    "\tcode line",
    "\t\tdeeper code",
    "  two spaces",
    "if x {",
    "}",
    "} else {",
    "",
    "",
    "",
    "[link]: http://x.y",
    "See [link].",
    "``quoted''",
    "//go:generate foo",
    "go:embed x",
    "lint:ignore",
    "+build linux",
    "A.B.c",
    "It's fine",
    "    four spaces",
    "\t",
    " ",
    "x",
    "Deprecated: no.",
    "\xe2\x80\xa2  bullet",
    "-no space",
    "1.no space",
    "\t- tab item",
    "  1. indented num",
    "   ",
    "#",
    "# ",
    "Title Case Heading",
    "URL http://x.com/a.",
    "A (B, C)",
    "\t\tif y {",
    "\t}",
    "  }",
    "x {",
    "5.",
    "- ",
};

std::string Generate(std::mt19937& rng) {
  auto pick = [&](size_t n) { return static_cast<size_t>(rng() % n); };
  size_t n = 1 + pick(8);
  std::vector<std::string> lines;
  for (size_t i = 0; i < n; ++i) lines.emplace_back(kPieces[pick(std::size(kPieces))]);
  bool block = pick(100) < 15;
  bool inside = pick(100) < 30;
  std::string c;
  if (block) {
    c = "/*\n";
    for (const auto& l : lines) c += l + "\n";
    c += "*/";
  } else {
    for (size_t i = 0; i < lines.size(); ++i) {
      const std::string& l = lines[i];
      if (i) c += "\n";
      c += "//";
      if (!l.empty() && l.rfind("go:", 0) != 0 && l[0] != '\t') c += " ";
      c += l;
    }
  }
  return inside ? "package p\n\nfunc f() {\n" + c + "\nx()\n}\n" : "package p\n\n" + c + "\nfunc F() {}\n";
}

TEST(DocComments, GeneratedMatchGofmt) {
  std::mt19937 rng(20221222);
  int same = 0, different = 0;
  for (int i = 0; i < 400; ++i) {
    std::string src = Generate(rng);
    quarn::gofmt::testing::GoOut want = quarn::gofmt::testing::Gofmt(src);
    if (!want.ok) continue;
    quarn::gofmt::Formatted got = quarn::gofmt::FormatFile(src);
    if (got.ok && got.text == want.text) {
      ++same;
    } else {
      ++different;
      ADD_FAILURE() << "input:\n" << src << "\ngofmt:\n" << want.text << "\nours:\n" << got.text << got.error;
    }
  }
  std::cout << "generated doc comments: identical " << same << ", different " << different << "\n";
}

}  // namespace
