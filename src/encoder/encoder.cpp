#include "base/quote.h"
#include "encoder/encoder.h"

#include <cstdlib>
#include <ctime>
#include <map>
#include <mutex>
#include <optional>

#include "assets/assets.h"
#include "base/log.h"
#include "base/pool.h"
#include "base/text.h"
#include "encoder/ast.h"
#include "encoder/host.h"
#include "helpers/helpers.h"
#include "protoval/protoval.h"
#include "tmpl/template.h"
#include "value/value.h"

namespace quarn::encoder {
namespace {

namespace pb = google::protobuf;

// Stack of each rendering thread. Template invocations nest up to the
// engine's depth limit; the memory is reserved, and only touched pages are
// committed.
constexpr size_t kWorkerStackBytes = size_t{256} << 20;

// Outcome of one rendering task.
struct Outcome {
  std::optional<std::string> error;
  std::string content;
  std::string filename;
};

std::string BaseName(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string ListText(const std::vector<std::string>& items) {
  std::string s = "[";
  for (size_t i = 0; i < items.size(); i++) {
    if (i > 0) s += ' ';
    s += items[i];
  }
  return s + "]";
}

ListResult ListEmbedded(const std::vector<std::string>& components, bool debug) {
  ListResult out;
  auto opened = assets::Assets().Open("/");
  if (opened.err) {
    out.error = "failed to open assets dir";
    return out;
  }
  auto entries = opened.value->Readdir(-1);
  if (entries.err) {
    out.error = "failed to get assets files";
    return out;
  }
  if (debug) base::LogLine("components to generate: " + ListText(components));
  for (const assets::FileInfo* entry : entries.value) {
    std::string name(entry->Name());
    if (auto decoded = base::Base64Decode(name)) name = *decoded;
    bool selected = false;
    for (const std::string& c : components) {
      std::string suffix = "_" + c + ".pb.go.tmpl";
      if (debug) base::LogLine("check file template " + name + " for " + suffix);
      if (c == "all" || name.find(suffix) != std::string::npos) selected = true;
    }
    if (!selected) {
      if (debug) base::LogLine("skip template " + name);
      continue;
    }
    if (!entry->IsDir() && base::PathExtension(name) == ".tmpl") {
      if (debug) base::LogLine("new template: " + base::Quote(name));
      out.names.push_back(name);
    }
  }
  out.ok = true;
  return out;
}

// An embedded template, parsed: the store's error when it is missing, or a
// null template when it cannot be read to the end, closed or parsed.
struct EmbeddedParse {
  std::optional<std::string> error;
  std::shared_ptr<const tmpl::Template> tmpl;
};

EmbeddedParse ParseEmbedded(const std::string& name) {
  EmbeddedParse out;
  auto opened = assets::Assets().Open("/" + base::Base64Encode(name));
  if (opened.err) opened = assets::Assets().Open("/" + name);
  if (opened.err) {
    out.error = opened.err.text;
    return out;
  }
  auto text = assets::ReadAll(*opened.value);
  if (text.err) {
    out.error = text.err.text;
    return out;
  }
  if (opened.value->Close()) return out;
  auto t = std::make_shared<tmpl::Template>("/" + name);
  if (t->ShareFuncs(helpers::ProtoHelpersFuncMap())) return out;
  if (t->Parse(text.value)) return out;
  out.tmpl = std::move(t);
  return out;
}

// The embedded store and the function map never change, so each embedded
// template is read and parsed once per process and then shared by every
// encoder (execution does not change a parsed set; the per-encoder state
// comes in as an execution overlay). A memo of process constants, under its
// lock; the run's parsed templates of a template directory will sit in the
// run context instead.
EmbeddedParse CachedEmbedded(const std::string& name) {
  static std::mutex mu;
  static std::map<std::string, EmbeddedParse>* cache = new std::map<std::string, EmbeddedParse>();
  {
    std::lock_guard<std::mutex> lock(mu);
    auto it = cache->find(name);
    if (it != cache->end()) return it->second;
  }
  EmbeddedParse parsed = ParseEmbedded(name);
  std::lock_guard<std::mutex> lock(mu);
  return cache->emplace(name, std::move(parsed)).first->second;
}

}  // namespace

namespace {

// Both constructors: the fields from the run's settings, then the comment
// index for the file and the helpers bound to it.
std::unique_ptr<GenericTemplateBasedEncoder> NewEncoder(const base::RunContext& run,
                                                        const pb::ServiceDescriptorProto* service,
                                                        const pb::FileDescriptorProto* file) {
  auto e = std::make_unique<GenericTemplateBasedEncoder>();
  const base::RunSettings& settings = run.settings;
  e->templateDir = settings.templateDir;
  e->service = service;
  e->file = file;
  for (const pb::EnumDescriptorProto& en : file->enum_type()) e->enums.push_back(&en);
  e->debug = settings.debug;
  e->destinationDir = settings.destinationDir;
  e->run = &run;
  if (e->debug) {
    std::string line = "new encoder: file=" + base::Quote(file->name());
    if (service) line += " service=" + base::Quote(service->name());
    base::LogLine(line + " template-dir=" + base::Quote(e->templateDir));
  }
  e->comments = helpers::CommentIndex(*file);
  e->scopedFuncs = helpers::ScopedFuncs(
      {.comments = &e->comments, .registry = run.registry.get(), .goPackages = run.goPackages.get()});
  return e;
}

}  // namespace

std::unique_ptr<GenericTemplateBasedEncoder> NewGenericTemplateBasedEncoder(const base::RunContext& run,
                                                                           const pb::FileDescriptorProto* file) {
  return NewEncoder(run, nullptr, file);
}

std::unique_ptr<GenericTemplateBasedEncoder> NewGenericServiceTemplateBasedEncoder(
    const base::RunContext& run, const pb::ServiceDescriptorProto* service, const pb::FileDescriptorProto* file) {
  return NewEncoder(run, service, file);
}

namespace {

// The encoder's operations, one rendering task at a time.
struct Renderer {
  const GenericTemplateBasedEncoder& e;

  ListResult Templates() const {
    if (e.templateDir.empty()) return ListEmbedded(e.run->settings.components, e.debug);
    return ListTemplateDir(e.templateDir, e.debug);
  }

  // Builds the context record and renders the template's file name.
  std::optional<std::string> GenAst(const std::string& name, Ast& ast) const {
    HostResult host = Hostname();
    if (!host.ok) return host.error;
    HostResult wd = WorkingDir();
    if (!wd.ok) return wd.error;
    HostResult gopwd = GoWorkspaceDir(wd.value);
    if (!gopwd.ok) return gopwd.error;
    ast.BuildDate = catalogue::Time::Now();
    ast.BuildHostname = host.value;
    const char* user = std::getenv("USER");
    ast.BuildUser = user ? user : "";
    ast.GoPWD = gopwd.value;
    ast.PWD = wd.value;
    ast.Debug = e.debug;
    ast.DestinationDir = e.destinationDir;
    ast.File = protoval::Wrap(*e.file);
    ast.RawFilename = name;
    ast.TemplateDir = e.templateDir;
    const value::Type* serviceType = protoval::TypeOf(pb::ServiceDescriptorProto::descriptor());
    ast.Service = e.service ? protoval::Wrap(*e.service) : value::Value::Nil(serviceType);
    const value::Type* enumList = value::SliceOf(protoval::TypeOf(pb::EnumDescriptorProto::descriptor()));
    if (e.enums.empty()) {
      ast.Enum = value::Value::Nil(enumList);
    } else {
      std::vector<value::Value> refs;
      refs.reserve(e.enums.size());
      for (const pb::EnumDescriptorProto* en : e.enums) refs.push_back(protoval::Wrap(*en));
      ast.Enum = value::MakeSlice(enumList, std::move(refs));
    }

    std::string unescaped = name;
    base::UnescapeResult u = base::QueryUnescape(name);
    if (u.ok) {
      unescaped = std::move(u.text);
    } else {
      base::LogLine("failed to unescape filepath " + base::Quote(name) + ": " + u.error);
    }
    // Named after the template file, so that its errors say which one.
    tmpl::Template t(name);
    if (auto err = t.ShareFuncs(helpers::ProtoHelpersFuncMap())) return err;
    if (auto err = t.Parse(unescaped)) return err;
    std::string rendered;
    if (auto err = t.Execute(AstValue(ast), rendered, &e.scopedFuncs)) return err;
    ast.Filename = std::move(rendered);
    return std::nullopt;
  }

  Outcome BuildContent(const std::string& name) const {
    Outcome out;
    std::shared_ptr<const tmpl::Template> t;
    if (!e.templateDir.empty()) {
      std::string path = base::CleanPath(e.templateDir + "/" + name);
      auto own = std::make_shared<tmpl::Template>(BaseName(path));
      if (auto err = own->ShareFuncs(helpers::ProtoHelpersFuncMap())) {
        out.error = err;
        return out;
      }
      // Named after its base name; errors name the path below the template
      // directory, which tells apart equal base names in different folders.
      if (auto err = own->ParseFile(path, name)) {
        out.error = err;
        return out;
      }
      t = std::move(own);
    } else {
      EmbeddedParse p = CachedEmbedded(name);
      if (p.error) {
        out.error = p.error;
        return out;
      }
      t = std::move(p.tmpl);
    }
    if (!t) {
      out.error = "template for " + name + " is nil";
      return out;
    }
    Ast ast;
    if (auto err = GenAst(name, ast)) {
      out.error = err;
      return out;
    }
    std::string filename = ast.Filename;
    if (auto err = t->Execute(AstValue(std::move(ast)), out.content, &e.scopedFuncs)) {
      out.error = err;
      out.content.clear();
      return out;
    }
    out.filename = std::move(filename);
    return out;
  }
};

}  // namespace

Rendered GenericTemplateBasedEncoder::Files() const {
  Renderer r{*this};
  ListResult listed = r.Templates();
  if (!listed.ok) {
    return {{}, Failure{Failure::Kind::kListing,
                        "cannot get templates from " + base::Quote(templateDir) + ": " + listed.error, ""}};
  }
  // The first local-time conversion loads the time zone; do it here, so
  // that the rendering tasks only read the loaded zone.
  tzset();
  const std::vector<std::string>& names = listed.names;
  std::vector<Outcome> outcomes(names.size());
  base::RunTasks(names.size(), base::WorkerCount(names.size()), kWorkerStackBytes,
           [&](size_t i) { outcomes[i] = r.BuildContent(names[i]); });
  // Outcomes are taken in template-list order, so that equal output names
  // concatenate the same way on every run and the reported error is the
  // same whatever order the tasks finished in.
  Rendered out;
  out.files.reserve(outcomes.size());
  for (size_t i = 0; i < outcomes.size(); ++i) {
    Outcome& o = outcomes[i];
    if (o.error) return {{}, Failure{Failure::Kind::kTemplate, std::move(*o.error), ""}};
    ResponseFile f;
    const std::string& n = o.filename;
    f.set_name(n.size() >= 5 ? n.substr(0, n.size() - 5) : std::string());
    // protoc writes a name with ".." elements outside its output directory:
    // a template may only name files inside it.
    if (const char* why = base::UnsafeOutputName(f.name())) {
      return {{}, Failure{Failure::Kind::kOutputName,
                          "template " + base::Quote(names[i]) + " renders the unsafe output name " + base::Quote(f.name()),
                          why}};
    }
    f.set_content(std::move(o.content));
    out.files.push_back(std::move(f));
  }
  return out;
}

}  // namespace quarn::encoder
