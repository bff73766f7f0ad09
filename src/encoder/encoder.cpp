#include "encoder/encoder.h"

#include <cstdlib>
#include <ctime>
#include <map>
#include <mutex>
#include <optional>

#include "assets/assets.h"
#include "base/log.h"
#include "base/pool.h"
#include "base/settings.h"
#include "base/text.h"
#include "encoder/ast.h"
#include "encoder/host.h"
#include "helpers/comments.h"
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

ListResult ListEmbedded(bool debug) {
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
  const std::vector<std::string>& components = base::Settings().components;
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
      if (debug) base::LogLine("new template: " + value::Quote(name));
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
// encoder (execution does not change a parsed set).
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

// Both constructors: the fields, then the comment index for the file.
std::unique_ptr<GenericTemplateBasedEncoder> NewEncoder(const std::string& templateDir,
                                                        const pb::ServiceDescriptorProto* service,
                                                        const pb::FileDescriptorProto* file, bool debug,
                                                        const std::string& destinationDir) {
  auto e = std::make_unique<GenericTemplateBasedEncoder>();
  e->templateDir = templateDir;
  e->service = service;
  e->file = file;
  for (const pb::EnumDescriptorProto& en : file->enum_type()) e->enums.push_back(&en);
  e->debug = debug;
  e->destinationDir = destinationDir;
  if (debug) {
    std::string line = "new encoder: file=" + value::Quote(file->name());
    if (service) line += " service=" + value::Quote(service->name());
    base::LogLine(line + " template-dir=" + value::Quote(templateDir));
  }
  helpers::InitPathMap(*file);
  return e;
}

}  // namespace

std::unique_ptr<GenericTemplateBasedEncoder> NewGenericTemplateBasedEncoder(const std::string& templateDir,
                                                                           const pb::FileDescriptorProto* file,
                                                                           bool debug,
                                                                           const std::string& destinationDir) {
  return NewEncoder(templateDir, nullptr, file, debug, destinationDir);
}

std::unique_ptr<GenericTemplateBasedEncoder> NewGenericServiceTemplateBasedEncoder(
    const std::string& templateDir, const pb::ServiceDescriptorProto* service, const pb::FileDescriptorProto* file,
    bool debug, const std::string& destinationDir) {
  return NewEncoder(templateDir, service, file, debug, destinationDir);
}

namespace {

// The encoder's operations, one rendering task at a time.
struct Renderer {
  const GenericTemplateBasedEncoder& e;

  ListResult Templates() const {
    if (e.templateDir.empty()) return ListEmbedded(e.debug);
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
      base::LogLine("failed to unescape filepath " + value::Quote(name) + ": " + u.error);
    }
    tmpl::Template t("");
    if (auto err = t.ShareFuncs(helpers::ProtoHelpersFuncMap())) return err;
    if (auto err = t.Parse(unescaped)) return err;
    std::string rendered;
    if (auto err = t.Execute(AstValue(ast), rendered)) return err;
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
      if (auto err = own->ParseFile(path)) {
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
    if (auto err = t->Execute(AstValue(std::move(ast)), out.content)) {
      out.error = err;
      out.content.clear();
      return out;
    }
    out.filename = std::move(filename);
    return out;
  }
};

}  // namespace

std::vector<ResponseFile> GenericTemplateBasedEncoder::Files() {
  Renderer r{*this};
  ListResult listed = r.Templates();
  if (!listed.ok) {
    // A temporary template directory goes too, as on every failed run.
    base::RunEndOfRun();
    base::Fatal("cannot get templates from " + value::Quote(templateDir) + ": " + listed.error);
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
  std::vector<ResponseFile> files;
  files.reserve(outcomes.size());
  for (size_t i = 0; i < outcomes.size(); ++i) {
    Outcome& o = outcomes[i];
    if (o.error) base::Panic(*o.error);
    ResponseFile f;
    const std::string& n = o.filename;
    f.set_name(n.size() >= 5 ? n.substr(0, n.size() - 5) : std::string());
    // protoc writes a name with ".." elements outside its output directory:
    // a template may only name files inside it.
    if (const char* why = base::UnsafeOutputName(f.name())) {
      base::RunEndOfRun();
      base::ErrorExit(why, {"template " + value::Quote(names[i]) + " renders the unsafe output name " +
                                value::Quote(f.name())});
    }
    f.set_content(std::move(o.content));
    files.push_back(std::move(f));
  }
  return files;
}

}  // namespace quarn::encoder
