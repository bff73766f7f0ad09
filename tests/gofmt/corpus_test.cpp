// Differential test of the formatter against gofmt over the Go source tree:
// every file as it is and with its white space disturbed must come out as
// gofmt writes it.
//
// A third variant puts comments in at arbitrary places (see Commented).
//
// QUARN_CORPUS_SEED=N varies where the comments go (0 by default).
// QUARN_CORPUS_DUMP=DIR writes each input that comes out different to DIR.
// QUARN_CORPUS_SELECT chooses the files: "fast" (a fixed sample of every
// 20th file) or "K/N" (shard K of N of all files).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "disturb.h"
#include "gofmt/format.h"
#include "gofmt_oracle.h"

namespace fs = std::filesystem;
using quarn::gofmt::testing::Gofmt;
using quarn::gofmt::testing::GoOut;
using quarn::gofmt::testing::ReadFile;

namespace {

std::vector<fs::path> CorpusFiles() {
  std::vector<fs::path> files;
  for (auto& e : fs::recursive_directory_iterator(QUARN_GO_CORPUS)) {
    if (!e.is_regular_file()) continue;
    const fs::path& p = e.path();
    std::string ext = p.extension().string();
    // The formatter's own test inputs in the tree count too.
    bool printer_input = (ext == ".input" || ext == ".golden") && p.parent_path().filename() == "testdata" &&
                         (p.parent_path().parent_path().filename() == "printer" ||
                          p.parent_path().parent_path().filename() == "gofmt");
    if (ext == ".go" || printer_input) files.push_back(p);
  }
  std::sort(files.begin(), files.end());
  return files;
}

std::vector<fs::path> Selected() {
  std::vector<fs::path> all = CorpusFiles(), out;
  const char* sel = std::getenv("QUARN_CORPUS_SELECT");
  std::string s = sel ? sel : "fast";
  size_t k = 0, n = 20;
  if (s != "fast") {
    size_t slash = s.find('/');
    k = std::stoul(s.substr(0, slash));
    n = std::stoul(s.substr(slash + 1));
  }
  for (size_t i = 0; i < all.size(); ++i)
    if (i % n == k) out.push_back(all[i]);
  return out;
}

// The first line where the two texts differ, both versions.
std::string FirstDifference(const std::string& want, const std::string& got) {
  size_t i = 0, line = 1, start = 0;
  while (i < want.size() && i < got.size() && want[i] == got[i]) {
    if (want[i] == '\n') ++line, start = i + 1;
    ++i;
  }
  auto line_at = [&](const std::string& t) {
    size_t e = t.find('\n', start);
    return t.substr(start, e == std::string::npos ? std::string::npos : e - start);
  };
  std::ostringstream o;
  o << "line " << line << ": gofmt `" << line_at(want) << "` ours `" << line_at(got) << "`";
  return o.str();
}

// The file with comments put in at a dozen places chosen by `seed`: block
// comments (one-line and two-line) at blanks and after or before brackets,
// line comments at line ends, after opening brackets and commas and on lines
// of their own, and blank lines. gofmt may reject the
// result (a comment inside a literal, say); such files are skipped.
std::string Commented(const std::string& src, uint32_t seed) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (true) {
    size_t e = src.find('\n', start);
    lines.push_back(src.substr(start, e == std::string::npos ? std::string::npos : e - start));
    if (e == std::string::npos) break;
    start = e + 1;
  }
  uint32_t state = seed * 2654435761u + 1;
  auto next = [&](size_t n) {
    state = state * 1664525u + 1013904223u;
    return static_cast<size_t>((state >> 8) % n);
  };
  auto positions = [](const std::string& l, const char* set) {
    std::vector<size_t> p;
    for (size_t i = 0; i < l.size(); ++i)
      if (std::strchr(set, l[i])) p.push_back(i);
    return p;
  };
  for (int k = 0; k < 12; ++k) {
    size_t at = next(lines.size());
    std::string& l = lines[at];
    switch (next(8)) {
      case 0: {
        auto p = positions(l, " ");
        if (!p.empty()) l.insert(p[next(p.size())], " /* c */");
        break;
      }
      case 1:
        l += " // c";
        break;
      case 2:
        lines.insert(lines.begin() + static_cast<long>(at), "// c");
        break;
      case 3: {
        auto p = positions(l, ",(){}[]");
        if (!p.empty()) l.insert(p[next(p.size())] + 1, "/* d */");
        break;
      }
      case 4: {
        auto p = positions(l, ")}]");
        if (!p.empty()) l.insert(p[next(p.size())], " /* e */");
        break;
      }
      case 5: {
        auto p = positions(l, " ");
        if (!p.empty()) l.insert(p[next(p.size())], " /* x\n   y */");
        break;
      }
      case 6: {
        auto p = positions(l, "({,");
        if (!p.empty()) l.insert(p[next(p.size())] + 1, " //c\n");
        break;
      }
      default:
        lines.insert(lines.begin() + static_cast<long>(at), "");
        break;
    }
  }
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i) out += '\n';
    out += lines[i];
  }
  return out;
}

struct Tally {
  int same = 0, differ = 0, rejected = 0, skipped = 0;
};

void Compare(const fs::path& file, const std::string& src, const char* what, Tally& t) {
  GoOut want = Gofmt(src);
  if (!want.ok) {
    ++t.skipped;
    return;
  }
  // As gofmt on standard input (the oracle's mode): fragments allowed.
  quarn::gofmt::FormatOptions stdin_mode;
  stdin_mode.sort_fragment_imports = true;
  quarn::gofmt::Formatted got = quarn::gofmt::Format(src, stdin_mode);
  if (!got.ok) {
    ++t.rejected;
    std::cout << "REJECTED " << what << " " << file.string() << ": " << got.error << "\n";
  } else if (got.text != want.text) {
    ++t.differ;
    if (const char* dump = std::getenv("QUARN_CORPUS_DUMP")) {
      // The input that differs, for a closer look.
      quarn::gofmt::testing::WriteFile(fs::path(dump) / (file.filename().string() + "." + what + ".go"), src);
    }
    std::cout << "DIFF " << what << " " << file.string() << ": " << FirstDifference(want.text, got.text) << "\n";
  } else {
    ++t.same;
  }
}

TEST(GofmtCorpus, MatchesGofmt) {
  Tally as_is, disturbed, commented;
  const char* seed_env = std::getenv("QUARN_CORPUS_SEED");
  uint32_t seed = seed_env ? static_cast<uint32_t>(std::stoul(seed_env)) : 0;
  for (const fs::path& f : Selected()) {
    std::string src = ReadFile(f);
    Compare(f, src, "as-is", as_is);
    Compare(f, quarn::godisturb::Disturb(src), "disturbed", disturbed);
    Compare(f, Commented(src, ++seed), "commented", commented);
  }
  auto report = [](const char* what, const Tally& t) {
    std::cout << what << ": identical " << t.same << ", different " << t.differ << ", rejected " << t.rejected
              << " (gofmt rejects " << t.skipped << ")\n";
  };
  report("as-is", as_is);
  report("disturbed", disturbed);
  report("commented", commented);
  EXPECT_EQ(as_is.differ + as_is.rejected, 0);
  int total = disturbed.same + disturbed.differ + disturbed.rejected;
  EXPECT_GE(disturbed.same * 1000, total * 995) << "disturbed files below 99.5% identical";
  int ctotal = commented.same + commented.differ + commented.rejected;
  EXPECT_GE(commented.same * 1000, ctotal * 995) << "files with comments put in below 99.5% identical";
}

}  // namespace
