// quarn-gofmt: formats Go source as gofmt does. Without arguments it reads
// standard input (fragments allowed); otherwise it formats the files named
// and every .go file below the directories named. -l lists the files whose
// formatting differs instead of writing them. Syntax errors go to standard
// error as "<file>:line:column: message" and make the exit status 2.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "base/cli.h"
#include "base/memory.h"
#include "base/pool.h"
#include "gofmt/format.h"

namespace fs = std::filesystem;
using quarn::gofmt::Format;
using quarn::gofmt::FormatOptions;
using quarn::gofmt::Formatted;

namespace {

bool list_only = false;
int status = 0;

// What processing one file writes, held until the files before it are
// written: files are formatted side by side, and their lines come out in
// the order of the walk.
struct Output {
  std::string out;
  std::string err;
  int status = 0;

  void Err(const std::string& text) {
    err += text;
    err += '\n';
    status = 2;
  }
};

bool ReadAll(std::FILE* f, std::string& out) {
  char buf[1 << 16];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  return !std::ferror(f);
}

// System error texts as Go writes them ("no such file or directory").
std::string GoErrno(std::string msg) {
  if (!msg.empty() && msg[0] >= 'A' && msg[0] <= 'Z') msg[0] = static_cast<char>(msg[0] - 'A' + 'a');
  return msg;
}

void Report(const std::string& name, const std::string& msg, Output& o) { o.Err(name + ":" + msg); }

void Process(const std::string& name, const std::string& src, bool stdin_mode, Output& o) {
  FormatOptions opts;
  opts.allow_fragments = stdin_mode;
  opts.sort_fragment_imports = true;
  Formatted r = Format(src, opts);
  if (!r.ok) {
    // gofmt prints every error its parser reported, one per line.
    for (const quarn::gofmt::FormatError& e : r.errors) {
      if (e.remapped) {
        // Under a //line directive gofmt prints the directive's position
        // alone, a relative name joined to the directory of the file read.
        std::string dir = stdin_mode ? "" : fs::path(name).parent_path().string();
        bool relative = !e.remapped_file.empty() && e.remapped_file[0] != '/';
        o.Err(((relative && !dir.empty()) ? (dir + "/") : std::string()) + e.text);
      } else {
        Report(name, e.text, o);
      }
    }
    return;
  }
  if (list_only) {
    if (r.text != src) o.out += name + "\n";
    return;
  }
  o.out += r.text;
}

void ProcessFile(const std::string& path, Output& o) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) {
    o.Err("open " + path + ": " + GoErrno(std::strerror(errno)));
    return;
  }
  std::string src;
  bool ok = ReadAll(f, src);
  std::fclose(f);
  if (!ok) {
    o.Err("read " + path + ": " + GoErrno(std::strerror(errno)));
    return;
  }
  Process(path, src, false, o);
}

// One step of the run in walk order: a file to format, or a line the walk
// itself reports.
struct Item {
  std::string path;
  std::string walkError;  // set: nothing to format
};

void Walk(const fs::path& dir, std::vector<Item>& items) {
  std::error_code ec;
  std::vector<fs::directory_entry> entries;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) entries.push_back(*it);
  if (ec) {
    items.push_back({"", dir.string() + ": " + GoErrno(ec.message())});
    return;
  }
  std::sort(entries.begin(), entries.end(), [](const fs::directory_entry& a, const fs::directory_entry& b) {
    return a.path().filename().string() < b.path().filename().string();
  });
  for (const auto& e : entries) {
    std::error_code ec2;
    // As gofmt: files whose names begin with "." are skipped (directories
    // are entered whatever their names).
    bool dotName = e.path().filename().string().rfind('.', 0) == 0;
    if (dotName && !e.is_directory(ec2)) continue;
    if (e.is_symlink(ec2)) {
      if (e.path().extension() == ".go" && fs::is_regular_file(e.path(), ec2)) items.push_back({e.path().string(), ""});
      continue;  // links to directories are not followed
    }
    if (e.is_directory(ec2)) {
      Walk(e.path(), items);
    } else if (e.is_regular_file(ec2) && e.path().extension() == ".go") {
      items.push_back({e.path().string(), ""});
    }
  }
}

// Formats the files of `items` on all cores and writes what each produced
// in item order, each as soon as it and every item before it are done.
void ProcessAll(const std::vector<Item>& items) {
  std::vector<Output> outputs(items.size());
  quarn::base::Pool pool(0, quarn::base::kLargeStackBytes);
  pool.RunOrdered(
      items.size(),
      [&](size_t i) {
        if (items[i].walkError.empty()) ProcessFile(items[i].path, outputs[i]);
      },
      [&](size_t i) {
        Output& o = outputs[i];
        if (!items[i].walkError.empty()) o.Err(items[i].walkError);
        std::fwrite(o.out.data(), 1, o.out.size(), stdout);
        if (!o.err.empty()) {
          std::fflush(stdout);
          std::fwrite(o.err.data(), 1, o.err.size(), stderr);
        }
        if (o.status != 0) status = o.status;
        o = Output();
        return true;
      });
}

}  // namespace

int Run(int argc, char** argv) {
  if (auto answered = quarn::base::AnswerInfoFlag(
          argc, argv, "quarn-gofmt",
          "Usage: quarn-gofmt [-l] [path ...]\n"
          "\n"
          "Formats Go source as gofmt does: standard input (fragments allowed) to standard\n"
          "output, or the files named and every .go file below the directories named.\n"
          "-l lists the files whose formatting differs instead. A syntax error makes the\n"
          "exit status 2. See README.md of protoc-gen-quarn.\n")) {
    return *answered;
  }
  std::vector<std::string> paths;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "-l") {
      list_only = true;
    } else if (a == "--") {
      for (++i; i < argc; ++i) paths.push_back(argv[i]);
    } else if (a.size() > 1 && a[0] == '-') {
      std::fprintf(stderr, "flag provided but not defined: %s\nusage: quarn-gofmt [-l] [path ...]\n", a.c_str());
      return 2;
    } else {
      paths.push_back(a);
    }
  }
  static char outbuf[1 << 16];
  std::setvbuf(stdout, outbuf, _IOFBF, sizeof outbuf);
  if (paths.empty()) {
    std::string src;
    if (!ReadAll(stdin, src)) {
      std::fprintf(stderr, "read <standard input>: %s\n", GoErrno(std::strerror(errno)).c_str());
      return 2;
    }
    Output o;
    Process("<standard input>", src, true, o);
    std::fwrite(o.out.data(), 1, o.out.size(), stdout);
    std::fwrite(o.err.data(), 1, o.err.size(), stderr);
    status = o.status;
  }
  std::vector<Item> items;
  for (const std::string& p : paths) {
    std::error_code ec;
    fs::file_status st = fs::status(p, ec);
    if (ec) {
      items.push_back({"", "stat " + p + ": " + GoErrno(ec.message())});
    } else if (fs::is_directory(st)) {
      Walk(p, items);
    } else {
      items.push_back({p, ""});
    }
  }
  ProcessAll(items);
  std::fflush(stdout);
  return status;
}

int main(int argc, char** argv) {
  quarn::base::InstallOutOfMemoryExit({"quarn-gofmt: out of memory %s", false, true, 2});
  quarn::base::SetActivity("formatting Go source");
  // Deeply nested source recurses in the parser and printer: standard input
  // too is formatted on a thread whose stack holds gofmt's deepest nesting.
  int rc = 2;
  quarn::base::Pool(1, quarn::base::kLargeStackBytes).Run(1, [&](size_t) { rc = Run(argc, argv); });
  return rc;
}
