// gofmt as a black-box oracle: its output on standard input for a text,
// computed once and cached in the build directory by a hash of the text.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/files.h"

namespace quarn::gofmt::testing {

namespace fs = std::filesystem;

using quarn::test::ReadFile;
using quarn::test::WriteFile;

inline uint64_t Fnv1a(const std::string& s) {
  uint64_t h = 1469598103934665603ull;
  for (unsigned char c : s) h = (h ^ c) * 1099511628211ull;
  return h;
}

struct GoOut {
  bool ok = false;
  std::string text;
};

// gofmt's output for `src` as gofmt on standard input writes it.
inline GoOut Gofmt(const std::string& src) {
  fs::path dir = QUARN_GOFMT_CACHE;
  fs::create_directories(dir);
  char name[32];
  std::snprintf(name, sizeof name, "%016llx", static_cast<unsigned long long>(Fnv1a(src)));
  fs::path in = dir / (std::string(name) + ".go");
  fs::path out = dir / (std::string(name) + ".out");
  fs::path bad = dir / (std::string(name) + ".err");
  if (fs::exists(out)) return {true, ReadFile(out)};
  if (fs::exists(bad)) return {false, ""};
  fs::path tmp_in = in, tmp = out;
  tmp_in += ".tmp" + std::to_string(::getpid());
  tmp += ".tmp" + std::to_string(::getpid());
  WriteFile(tmp_in, src);
  std::string cmd = "gofmt < '" + tmp_in.string() + "' > '" + tmp.string() + "' 2>/dev/null";
  int rc = std::system(cmd.c_str());
  fs::remove(tmp_in);
  if (rc != 0) {
    fs::remove(tmp);
    WriteFile(bad, "");
    return {false, ""};
  }
  fs::rename(tmp, out);
  return {true, ReadFile(out)};
}

}  // namespace quarn::gofmt::testing
