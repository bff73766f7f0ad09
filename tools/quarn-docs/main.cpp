// quarn-docs OUT.md: writes the function reference for template authors.
// Every entry of the plug-in's function map gets its Go-style signature
// (taken from the function value itself) and the one-line rule of rules.inc;
// a function without a rule, or a rule without a function, is an error, so
// the reference always names exactly the functions a template can call.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "helpers/helpers.h"
#include "value/value.h"

namespace {

struct Rule {
  const char* name;
  const char* group;
  const char* text;
};

const Rule kRules[] = {
#include "rules.inc"
};

// The record every template and template file name is rendered against.
const char* const kContext = R"(## The context record

Every template body and every template file name is rendered with one record as dot:

| field | type | content |
|---|---|---|
| `.File` | `*descriptorpb.FileDescriptorProto` | the proto file being generated |
| `.Service` | `*descriptorpb.ServiceDescriptorProto` | the service, per service; nil with `all` or `file-mode` |
| `.Enum` | `[]*descriptorpb.EnumDescriptorProto` | the file's top-level enums |
| `.DestinationDir` | `string` | the `destination_dir` parameter, default "." |
| `.TemplateDir` | `string` | the template directory (the fetched one for `template_repo`); empty for the built-in templates |
| `.RawFilename` | `string` | the template's name as listed, relative to the template directory |
| `.Filename` | `string` | the rendered output name, still ending in ".tmpl"; empty while the name itself is rendered |
| `.Debug` | `bool` | the `debug` parameter |
| `.BuildDate` | `time.Time` | when the record was built (`{{.BuildDate.Year}}`, `{{date "2006-01-02" .BuildDate}}`) |
| `.BuildHostname` | `string` | the host name |
| `.BuildUser` | `string` | `$USER` |
| `.PWD` | `string` | the working directory |
| `.GoPWD` | `string` | the working directory relative to `$GOPATH/src`, when it lies below it |

Descriptor records have the fields of descriptor.proto in CamelCase (`.File.Package`, `.Service.Method`,
`.InputType`, `.Options`); every field also has a `Get` form (`.GetName`) that reads nil as its zero
value. Proto2-style optional scalars are references: print them with the `Get` form
(`{{.GetName}}`), since a reference prints as an address.

)";

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: quarn-docs OUT.md\n", stderr);
    return 2;
  }
  const auto& funcs = quarn::helpers::ProtoHelpersFuncMap();
  std::map<std::string, const Rule*> rules;
  int bad = 0;
  for (const Rule& r : kRules) {
    if (!funcs.count(r.name)) {
      std::fprintf(stderr, "quarn-docs: rule for %s, which the function map lacks\n", r.name);
      ++bad;
    }
    if (!rules.emplace(r.name, &r).second) {
      std::fprintf(stderr, "quarn-docs: two rules for %s\n", r.name);
      ++bad;
    }
  }
  std::vector<std::string> names;
  for (const auto& [name, fn] : funcs) {
    names.push_back(name);
    if (!rules.count(name)) {
      std::fprintf(stderr, "quarn-docs: no rule for %s\n", name.c_str());
      ++bad;
    }
  }
  if (bad) return 1;
  std::sort(names.begin(), names.end());

  // Groups in the order of their first rule.
  std::vector<std::string> groups;
  for (const Rule& r : kRules)
    if (std::find(groups.begin(), groups.end(), r.group) == groups.end()) groups.push_back(r.group);

  std::string out;
  out += "# Template functions\n\n";
  out += "<!-- Written by tools/quarn-docs from the function map; do not edit by hand. -->\n\n";
  out += "Every template is executed with these " + std::to_string(names.size()) +
         " functions besides the template language's built-ins (`and`, `call`, `eq`, `html`, `index`, `js`, "
         "`len`, `not`, `or`, `print`, `printf`, `println`, `slice`, `urlquery`, `ge`, `gt`, `le`, `lt`, "
         "`ne`); `index` and `slice` below replace the built-ins of the same name. Signatures are written as "
         "Go types: a template passes a pipeline's value as the last argument, so functions take their "
         "subject last. `interface {}` takes any value; descriptor parameters take the records of "
         "descriptor.proto (`.File`, `.Service`, a method of `.Service.Method`, ...). A function that cannot "
         "complete stops the template with `error calling NAME: ...`.\n\n";
  out += kContext;
  for (const std::string& g : groups) {
    out += "## " + g + "\n\n| function | signature | rule |\n|---|---|---|\n";
    for (const std::string& n : names) {
      const Rule* r = rules[n];
      if (r->group != g) continue;
      quarn::value::Value fn = funcs.at(n);
      std::string sig = quarn::value::Sprintf("%T", std::span<const quarn::value::Value>(&fn, 1));
      std::string esc;
      for (char c : sig) {
        if (c == '|') esc += "\\|";
        else esc += c;
      }
      out += "| `" + n + "` | `" + esc + "` | " + r->text + " |\n";
    }
    out += "\n";
  }
  std::ofstream f(argv[1], std::ios::binary);
  f << out;
  f.close();
  if (!f) {
    std::fprintf(stderr, "quarn-docs: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
