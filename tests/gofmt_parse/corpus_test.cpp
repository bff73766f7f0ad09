// Differential test against gofmt over the Go 1.19 source corpus: where
// gofmt rejects a file, our first error has its line, column and message;
// where it accepts one, we parse it without error. gofmt's verdicts are
// computed at run time.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "gofmt/parser.h"
#include "support/files.h"

namespace quarn::gofmt {
namespace {

namespace fs = std::filesystem;

std::string CorpusRoot() {
  const char* env = std::getenv("QUARN_GO_CORPUS");
  return env != nullptr ? env : "/usr/share/go-1.19/src";
}

bool HaveGofmt() { return std::system("gofmt -h >/dev/null 2>&1") != -1 && fs::exists("/usr/bin/gofmt"); }

std::vector<std::string> CorpusFiles() {
  std::vector<std::string> files;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(CorpusRoot(), ec); it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (ec) break;
    if (it->is_regular_file() && it->path().extension() == ".go") files.push_back(it->path().string());
  }
  std::sort(files.begin(), files.end());
  return files;
}

// The files that cover the language's corners (every testdata file, where
// all the rejected ones are) and a regular sample of the rest.
std::vector<std::string> Subset(const std::vector<std::string>& all) {
  std::vector<std::string> out;
  int n = 0;
  for (const std::string& f : all) {
    if (f.find("/testdata/") != std::string::npos || n++ % 25 == 0) out.push_back(f);
  }
  return out;
}

std::string ShellQuote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// gofmt's first error for every file it rejects: path -> "line:col: message".
std::map<std::string, std::string> GofmtErrors(const std::vector<std::string>& files) {
  std::map<std::string, std::string> errors;
  for (size_t i = 0; i < files.size(); i += 400) {
    std::string cmd = "gofmt -l";
    for (size_t j = i; j < std::min(files.size(), i + 400); ++j) cmd += " " + ShellQuote(files[j]);
    cmd += " 2>&1 >/dev/null";
    FILE* p = popen(cmd.c_str(), "r");
    if (p == nullptr) continue;
    char buf[4096];
    while (std::fgets(buf, sizeof buf, p) != nullptr) {
      std::string line(buf);
      if (!line.empty() && line.back() == '\n') line.pop_back();
      size_t k = line.find(".go:");
      if (k == std::string::npos) continue;
      std::string path = line.substr(0, k + 3);
      if (!errors.count(path)) errors[path] = line.substr(k + 4);
    }
    pclose(p);
  }
  return errors;
}

using quarn::test::ReadFile;

void Compare(const std::vector<std::string>& files) {
  std::map<std::string, std::string> rejected = GofmtErrors(files);
  int nrejected = 0;
  for (const std::string& path : files) {
    ParseResult r = ParseFile(ReadFile(path));
    auto it = rejected.find(path);
    if (it == rejected.end()) {
      EXPECT_TRUE(r.ok) << path << ": " << r.error.Text();
      continue;
    }
    ++nrejected;
    EXPECT_FALSE(r.ok) << path << ": gofmt says " << it->second;
    if (!r.ok) {
      EXPECT_EQ(r.error.Text(), it->second) << path;
    }
  }
  std::printf("%zu files, %d rejected by gofmt\n", files.size(), nrejected);
}

TEST(Corpus, Subset) {
  if (!HaveGofmt()) GTEST_SKIP() << "gofmt is not installed (scripts/setup installs golang-go)";
  std::vector<std::string> files = CorpusFiles();
  if (files.empty()) GTEST_SKIP() << "no Go corpus at " << CorpusRoot() << " (golang-1.19-src)";
  Compare(Subset(files));
}

TEST(Corpus, Whole) {
  if (!HaveGofmt()) GTEST_SKIP() << "gofmt is not installed (scripts/setup installs golang-go)";
  std::vector<std::string> files = CorpusFiles();
  if (files.empty()) GTEST_SKIP() << "no Go corpus at " << CorpusRoot() << " (golang-1.19-src)";
  Compare(files);
}

}  // namespace
}  // namespace quarn::gofmt
