// embed-assets MANIFEST TEMPLATE_DIR OUTPUT
//
// Build tool: compresses every *.tmpl file of TEMPLATE_DIR into one gzip
// member and writes a C++ source with the table of the embedded store
// (src/assets/embedded.h): stored names, modification times from MANIFEST,
// compressed bytes and uncompressed sizes, in the order of MANIFEST, which is
// the order in which the root directory lists them. A name that holds
// template actions is stored as its base64.
//
// The output is byte-for-byte reproducible: the gzip header carries no time
// and no file name, and nothing is taken from the file system's clocks.
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "../cxx_string.h"
#include "base/text.h"

namespace {

namespace fs = std::filesystem;

[[noreturn]] void Die(const std::string& message) {
  std::cerr << "embed-assets: " << message << "\n";
  std::exit(1);
}

// Parses "YYYY-MM-DDTHH:MM:SS[.fraction]Z" into nanoseconds since the epoch.
std::optional<std::int64_t> ParseTime(const std::string& s) {
  int y, mo, d, h, mi, sec;
  int consumed = 0;
  if (std::sscanf(s.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%n", &y, &mo, &d, &h, &mi, &sec, &consumed) != 6) {
    return std::nullopt;
  }
  std::size_t i = consumed;
  std::int64_t frac = 0;
  if (i < s.size() && s[i] == '.') {
    i++;
    int digits = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
      if (digits == 9) return std::nullopt;
      frac = frac * 10 + (s[i] - '0');
      digits++;
      i++;
    }
    if (digits == 0) return std::nullopt;
    for (; digits < 9; digits++) frac *= 10;
  }
  if (i + 1 != s.size() || s[i] != 'Z') return std::nullopt;
  using namespace std::chrono;
  year_month_day ymd{year(y), month(mo), day(d)};
  if (!ymd.ok() || h > 23 || mi > 59 || sec > 59) return std::nullopt;
  auto tp = sys_days(ymd) + hours(h) + minutes(mi) + seconds(sec);
  return duration_cast<nanoseconds>(tp.time_since_epoch()).count() + frac;
}

std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) Die("cannot read " + p.string());
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string Gzip(const std::string& text) {
  z_stream zs{};
  // windowBits 15 + 16: gzip wrapper; zlib writes MTIME 0 and no name.
  // Stored blocks: the plug-in decompresses a template every run, and
  // copying stored blocks costs a fraction of decoding Huffman codes; the
  // five texts take some 40 KB more of the binary.
  if (deflateInit2(&zs, Z_NO_COMPRESSION, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY) != Z_OK) {
    Die("deflateInit2 failed");
  }
  std::string out(deflateBound(&zs, text.size()) + 32, '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  zs.avail_in = static_cast<uInt>(text.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  if (deflate(&zs, Z_FINISH) != Z_STREAM_END) Die("deflate failed");
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

struct Member {
  std::string fileName;
  std::string storedName;
  std::int64_t modTime = 0;
  std::string gzip;
  std::int64_t size = 0;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) Die("usage: embed-assets MANIFEST TEMPLATE_DIR OUTPUT");
  const fs::path manifest = argv[1], dir = argv[2], output = argv[3];

  std::optional<std::int64_t> rootTime;
  std::map<std::string, std::int64_t> times;
  std::vector<std::string> order;
  {
    std::istringstream in(ReadFile(manifest));
    std::string line;
    int lineNo = 0;
    while (std::getline(in, line)) {
      lineNo++;
      if (line.empty() || line[0] == '#') continue;
      std::size_t sp = line.find(' ');
      if (sp == std::string::npos || sp + 1 == line.size()) {
        Die(manifest.string() + ":" + std::to_string(lineNo) + ": want \"TIME NAME\"");
      }
      auto t = ParseTime(line.substr(0, sp));
      if (!t) Die(manifest.string() + ":" + std::to_string(lineNo) + ": bad time " + line.substr(0, sp));
      std::string name = line.substr(sp + 1);
      if (name == "/") {
        rootTime = *t;
      } else if (!times.emplace(name, *t).second) {
        Die(manifest.string() + ":" + std::to_string(lineNo) + ": duplicate name " + name);
      } else {
        order.push_back(name);
      }
    }
  }
  if (!rootTime) Die(manifest.string() + ": no time for the root \"/\"");

  std::set<std::string> found;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) {
    std::string name = e.path().filename().string();
    if (e.is_regular_file() && e.path().extension() == ".tmpl") found.insert(name);
  }
  if (ec) Die("cannot list " + dir.string() + ": " + ec.message());

  for (const std::string& name : found) {
    if (!times.count(name)) Die(name + " is in " + dir.string() + " but not in " + manifest.string());
  }
  std::vector<Member> members;
  for (const std::string& name : order) {
    if (!found.count(name)) Die(name + " is in " + manifest.string() + " but not in " + dir.string());
    auto it = times.find(name);
    Member m;
    m.fileName = name;
    m.storedName = name.find("{{") != std::string::npos ? quarn::base::Base64Encode(name) : name;
    m.modTime = it->second;
    std::string text = ReadFile(dir / name);
    m.size = static_cast<std::int64_t>(text.size());
    m.gzip = Gzip(text);
    members.push_back(std::move(m));
  }

  std::ostringstream out;
  out << "// Generated by embed-assets from " << dir.filename().string() << "/; do not edit.\n"
      << "#include \"assets/embedded.h\"\n\n"
      << "namespace quarn::assets::embedded {\nnamespace {\n\n";
  for (std::size_t i = 0; i < members.size(); i++) {
    const Member& m = members[i];
    out << "// " << m.fileName << "\n";
    out << "const unsigned char kGzip" << i << "[] = {";
    for (std::size_t k = 0; k < m.gzip.size(); k++) {
      if (k % 16 == 0) out << "\n   ";
      char buf[8];
      std::snprintf(buf, sizeof buf, " 0x%02x,", static_cast<unsigned char>(m.gzip[k]));
      out << buf;
    }
    out << "\n};\n\n";
  }
  out << "}  // namespace\n\n"
      << "const std::int64_t kRootModTimeUnixNanos = " << *rootTime << ";\n\n"
      << "const Member kMembers[] = {\n";
  for (std::size_t i = 0; i < members.size(); i++) {
    const Member& m = members[i];
    out << "    {" << CxxString(m.storedName) << ", " << m.modTime << ", kGzip" << i << ", sizeof kGzip" << i << ", "
        << m.size << "},\n";
  }
  out << "};\n\nconst std::size_t kMemberCount = " << members.size() << ";\n\n"
      << "}  // namespace quarn::assets::embedded\n";

  // Rewrite only on change, so that an unchanged table does not recompile.
  std::string text = out.str();
  if (fs::exists(output) && ReadFile(output) == text) return 0;
  std::ofstream f(output, std::ios::binary | std::ios::trunc);
  f << text;
  f.close();
  if (!f) Die("cannot write " + output.string());
  return 0;
}
