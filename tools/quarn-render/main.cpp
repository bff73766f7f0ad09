// quarn-render TEMPLATE DATA.json: renders one template file against a JSON
// data file. Output on standard output (also what was written before an
// error), the error on standard error with exit status 1.
//
// --builtins-only leaves out the plug-in's function map, so that only the
// template language's own functions are there (used by the oracle tests).
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "base/cli.h"
#include "base/memory.h"
#include "json_data.h"
#include "tmpl/template.h"
#ifdef QUARN_HAVE_HELPERS
#include "helpers/helpers.h"
#endif

namespace {

bool ReadFile(const std::string& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream ss;
  ss << in.rdbuf();
  out = ss.str();
  return !in.bad();
}

constexpr const char* kUsage = "usage: quarn-render [--builtins-only] TEMPLATE DATA.json\n";

constexpr const char* kHelp =
    "\n"
    "Renders the template file against the JSON data file, with the plug-in's\n"
    "function map (only the template language's own functions with\n"
    "--builtins-only). Output on standard output; a template error on standard\n"
    "error with exit status 1. See README.md of protoc-gen-quarn.\n";

int Usage() {
  std::fputs(kUsage, stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (auto answered = quarn::base::AnswerInfoFlag(argc, argv, "quarn-render", std::string(kUsage) + kHelp)) {
    return *answered;
  }
  bool builtinsOnly = false;
  int i = 1;
  if (i < argc && std::strcmp(argv[i], "--builtins-only") == 0) {
    builtinsOnly = true;
    ++i;
  }
  if (argc - i != 2) return Usage();
  std::string tmplPath = argv[i], dataPath = argv[i + 1];
  // An allocation failure outside a template call (which reports it as the
  // call's error) is one line and status 1.
  quarn::base::InstallOutOfMemoryExit({"quarn-render: out of memory %s", false, true, 1});
  static std::string activity;
  activity = "reading " + dataPath;
  quarn::base::SetActivity(activity.c_str());

  std::string raw;
  if (!ReadFile(dataPath, raw)) {
    std::fprintf(stderr, "open %s: %s\n", dataPath.c_str(), std::strerror(errno));
    return 1;
  }
  quarn::value::Value data;
  std::string jerr;
  if (!quarn::jsondata::Decode(raw, data, jerr)) {
    std::fprintf(stderr, "%s: %s\n", dataPath.c_str(), jerr.c_str());
    return 1;
  }

  size_t slash = tmplPath.find_last_of('/');
  std::string base = slash == std::string::npos ? tmplPath : tmplPath.substr(slash + 1);
  quarn::tmpl::Template t(base);
#ifdef QUARN_HAVE_HELPERS
  if (!builtinsOnly) {
    if (auto err = t.Funcs(quarn::helpers::ProtoHelpersFuncMap())) {
      std::fprintf(stderr, "%s\n", err->c_str());
      return 1;
    }
  }
#else
  (void)builtinsOnly;
#endif
  static std::string rendering;
  rendering = "rendering " + tmplPath;
  quarn::base::SetActivity(rendering.c_str());
  if (auto err = t.ParseFile(tmplPath)) {
    std::fprintf(stderr, "%s\n", err->c_str());
    return 1;
  }
  std::string out;
  auto err = t.Execute(data, out);
  std::fwrite(out.data(), 1, out.size(), stdout);
  std::fflush(stdout);
  if (err) {
    std::fprintf(stderr, "%s\n", err->c_str());
    return 1;
  }
  return 0;
}
