#include "encoder/encoder.h"
#include "base/quote.h"

#include <cstdlib>
#include <ctime>
#include <map>
#include <mutex>
#include <optional>
#include <unordered_map>

#include "assets/assets.h"
#include "base/log.h"
#include "base/pool.h"
#include "base/text.h"
#include "encoder/ast.h"
#include "encoder/default_trees.h"
#include "encoder/host.h"
#include "helpers/comments.h"
#include "helpers/helpers.h"
#include "proto/registration.h"
#include "protoval/protoval.h"
#include "tmpl/template.h"
#include "value/value.h"

namespace quarn::encoder {
namespace {

namespace pb = google::protobuf;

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

// The store's files, listed as the build listed them for their parse trees
// (the same names, decoded, in the root's order): the store itself is only
// opened to read a template that did not parse at build time.
ListResult ListEmbedded(const std::vector<std::string>& components, bool debug) {
  ListResult out;
  if (debug) base::LogLine("components to generate: " + ListText(components));
  for (size_t i = 0; i < defaults::kDefaultCount; i++) {
    std::string name(defaults::kDefaults[i].name);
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
    if (base::PathExtension(name) == ".tmpl") {
      if (debug) base::LogLine("new template: " + base::Quote(name));
      out.names.push_back(name);
    }
  }
  out.ok = true;
  return out;
}

// A template set sharing the function map, as the table whose functions
// are made when first called (a run makes those its templates call). The
// map is this program's own names and functions, the same in every run,
// and the template checks accept it (the helpers' tests check it), so it
// is shared unchecked.
void UseFuncMap(tmpl::Template& t) { t.ShareCheckedFuncs(helpers::ProtoHelpersFuncs()); }

// An embedded template, parsed: the store's error when it is missing, or a
// null template when it cannot be read to the end, closed or parsed.
struct EmbeddedParse {
  std::optional<std::string> error;
  std::shared_ptr<const tmpl::Template> tmpl;
};

EmbeddedParse ParseEmbedded(const std::string& name) {
  EmbeddedParse out;
  // Parsed at build time from the same store: nothing to read or parse.
  if (const defaults::DefaultParse* d = defaults::FindDefault(name); d != nullptr && d->body != nullptr) {
    auto t = std::make_shared<tmpl::Template>("/" + name);
    UseFuncMap(*t);
    t->AddParsed(*d->body);
    out.tmpl = std::move(t);
    return out;
  }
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
  UseFuncMap(*t);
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

// Both constructors and RenderAll: the fields from the run's settings. The
// file's view is made in the first rendering task.
std::unique_ptr<GenericTemplateBasedEncoder> NewEncoder(const base::RunContext& run, const EncoderSpec& spec) {
  auto e = std::make_unique<GenericTemplateBasedEncoder>();
  const base::RunSettings& settings = run.settings;
  e->templateDir = settings.templateDir;
  e->file = spec.file;
  e->source = spec.source;
  e->service = spec.service;
  e->serviceIndex = spec.serviceIndex;
  e->debug = settings.debug;
  e->destinationDir = settings.destinationDir;
  e->run = &run;
  e->scopedFuncs = helpers::ScopedFuncs(
      {.comments = &e->comments, .registry = run.registry.get(), .goPackages = run.goPackages.get()});
  if (e->debug) {
    std::string line = "new encoder: file=" + base::Quote(spec.file->name());
    if (spec.service) line += " service=" + base::Quote(spec.service->name());
    base::LogLine(line + " template-dir=" + base::Quote(e->templateDir));
  }
  return e;
}

}  // namespace

FileView::~FileView() {
  if (owned && comments != nullptr) *comments = helpers::CommentIndex();
}

value::Value FileView::Wrap(const pb::Message& m) const {
  return owned ? protoval::Wrap(std::shared_ptr<const pb::Message>(owned, &m)) : protoval::Wrap(m);
}

std::shared_ptr<const FileView> GenericTemplateBasedEncoder::MakeView(
    std::shared_ptr<const pb::FileDescriptorProto> whole) const {
  auto v = std::make_shared<FileView>();
  v->owned = std::move(whole);
  v->file = v->owned ? v->owned.get() : file;
  v->service = v->owned && service != nullptr ? &v->file->service(serviceIndex) : service;
  comments = helpers::CommentIndex(*v->file);
  v->comments = &comments;
  v->scopedFuncs = &scopedFuncs;
  return v;
}

std::shared_ptr<const FileView> GenericTemplateBasedEncoder::View() const {
  if (source) return MakeView(source());
  std::call_once(viewed_, [this] { view_ = MakeView(nullptr); });
  return view_;
}

std::unique_ptr<GenericTemplateBasedEncoder> NewGenericTemplateBasedEncoder(const base::RunContext& run,
                                                                            const pb::FileDescriptorProto* file) {
  return NewEncoder(run, {file, nullptr, -1, {}});
}

std::unique_ptr<GenericTemplateBasedEncoder> NewGenericServiceTemplateBasedEncoder(
    const base::RunContext& run, const pb::ServiceDescriptorProto* service, const pb::FileDescriptorProto* file) {
  return NewEncoder(run, {file, service, -1, {}});
}

namespace {

// One template as every encoder of a run uses it: its body parsed (or why
// not: an error, or a null set for an embedded template that cannot be
// read) and its file name parsed as a template. A template directory cannot
// change during a run, so each file is read and parsed once.
struct ParsedTemplate {
  std::once_flag once;
  std::optional<std::string> error;
  std::shared_ptr<const tmpl::Template> body;
  std::string unescaped;  // the name less its query escapes
  std::optional<std::string> unescapeError;
  std::optional<std::string> nameError;
  std::shared_ptr<const tmpl::Template> nameTmpl;
};

// The build facts of the context record; the same for every rendering of a
// run.
struct HostFacts {
  std::once_flag once;
  std::optional<std::string> error;
  std::string hostname, user, gopwd, pwd;
};

// What the encoders of one run share.
struct RunShared {
  const base::RunContext& run;
  std::string templateDir;
  bool debug;
  ListResult listed;
  std::string listingLines;  // the listing's log lines, written for every encoder
  std::vector<std::unique_ptr<ParsedTemplate>> templates;
  HostFacts host;

  RunShared(const base::RunContext& r) : run(r), templateDir(r.settings.templateDir), debug(r.settings.debug) {}

  void List() {
    base::LogCapture capture(&listingLines);
    listed = templateDir.empty() ? ListEmbedded(run.settings.components, debug) : ListTemplateDir(templateDir, debug);
    for (size_t i = 0; i < listed.names.size(); i++) templates.push_back(std::make_unique<ParsedTemplate>());
  }

  const ParsedTemplate& Parsed(size_t i) {
    ParsedTemplate& p = *templates[i];
    std::call_once(p.once, [&] { Parse(listed.names[i], p); });
    return p;
  }

  void Parse(const std::string& name, ParsedTemplate& p) const {
    if (!templateDir.empty()) {
      std::string path = base::CleanPath(templateDir + "/" + name);
      auto own = std::make_shared<tmpl::Template>(BaseName(path));
      UseFuncMap(*own);
      if (auto perr = own->ParseFile(path, name)) {
        // Named after its base name; errors name the path below the
        // template directory, which tells apart equal base names in
        // different folders.
        p.error = perr;
      } else {
        p.body = std::move(own);
      }
    } else {
      EmbeddedParse e = CachedEmbedded(name);
      p.error = e.error;
      p.body = std::move(e.tmpl);
    }
    base::UnescapeResult u = base::QueryUnescape(name);
    if (u.ok) {
      p.unescaped = std::move(u.text);
    } else {
      p.unescaped = name;
      p.unescapeError = u.error;
    }
    // Named after the template file, so that its errors say which one.
    auto t = std::make_shared<tmpl::Template>(name);
    UseFuncMap(*t);
    const defaults::DefaultParse* d = templateDir.empty() ? defaults::FindDefault(name) : nullptr;
    if (d != nullptr && d->fileName != nullptr && d->fileName->text == p.unescaped) {
      t->AddParsed(*d->fileName);  // parsed at build time
      p.nameTmpl = std::move(t);
    } else if (auto perr = t->Parse(p.unescaped)) {
      p.nameError = perr;
    } else {
      p.nameTmpl = std::move(t);
    }
  }

  const HostFacts& Host() {
    std::call_once(host.once, [&] {
      HostResult h = Hostname();
      if (!h.ok) {
        host.error = h.error;
        return;
      }
      HostResult wd = WorkingDir();
      if (!wd.ok) {
        host.error = wd.error;
        return;
      }
      HostResult gopwd = GoWorkspaceDir(wd.value);
      if (!gopwd.ok) {
        host.error = gopwd.error;
        return;
      }
      host.hostname = h.value;
      const char* user = std::getenv("USER");
      host.user = user ? user : "";
      host.gopwd = gopwd.value;
      host.pwd = wd.value;
    });
    return host;
  }
};

// One phase's view of an encoder's file, shared by the encoder's renderings
// in that phase: the first that needs it makes it, the last of the phase
// (every rendering of the phase calls Done once) drops it.
class SharedView {
 public:
  void Expect(size_t renderings) { left_ = renderings; }
  std::shared_ptr<const FileView> Get(const GenericTemplateBasedEncoder& e) {
    std::lock_guard<std::mutex> lock(mu_);
    if (!view_) view_ = e.View();
    return view_;
  }
  void Done() {
    std::lock_guard<std::mutex> lock(mu_);
    if (--left_ == 0) view_.reset();
  }

 private:
  std::mutex mu_;
  std::shared_ptr<const FileView> view_;
  size_t left_ = 0;
};

// One rendering: template `index` of one encoder, in two steps (the context
// record and the file name, then the body).
struct Slot {
  const GenericTemplateBasedEncoder* e = nullptr;
  size_t index = 0;
  std::string lines;  // its log lines
  std::optional<std::string> error;
  // After the first step: the context record's own facts (the others are
  // the run's and the encoder's), from which the body builds it again,
  // bound to its own view of the file.
  std::optional<catalogue::Time> buildDate;
  std::string content;
  std::string filename;
  bool finish = false;  // its output is finished in the task
  Finished finished;
};

// The context record of template `name` for one encoder, built on `date`
// and bound to `view`; without the rendered file name.
Ast MakeAst(const HostFacts& host, const GenericTemplateBasedEncoder& e, const FileView& view, const std::string& name,
            const catalogue::Time& date) {
  Ast ast;
  ast.BuildDate = date;
  ast.BuildHostname = host.hostname;
  ast.BuildUser = host.user;
  ast.GoPWD = host.gopwd;
  ast.PWD = host.pwd;
  ast.Debug = e.debug;
  ast.DestinationDir = e.destinationDir;
  ast.File = view.Wrap(*view.file);
  const value::Type* serviceType = protoval::TypeOf<pb::ServiceDescriptorProto>();
  ast.Service = view.service ? view.Wrap(*view.service) : value::Value::Nil(serviceType);
  const value::Type* enumList = value::SliceOf(protoval::TypeOf<pb::EnumDescriptorProto>());
  if (view.file->enum_type().empty()) {
    ast.Enum = value::Value::Nil(enumList);
  } else {
    std::vector<value::Value> refs;
    refs.reserve(static_cast<size_t>(view.file->enum_type_size()));
    for (const pb::EnumDescriptorProto& en : view.file->enum_type()) refs.push_back(view.Wrap(en));
    ast.Enum = value::MakeSlice(enumList, std::move(refs));
  }
  ast.RawFilename = name;
  ast.TemplateDir = e.templateDir;
  return ast;
}

// The context record and the rendered file name (genAst), after the body
// template is known to exist.
void RenderName(RunShared& shared, Slot& s, SharedView& share) {
  base::LogCapture capture(&s.lines);
  const GenericTemplateBasedEncoder& e = *s.e;
  const std::string& name = shared.listed.names[s.index];
  const ParsedTemplate& p = shared.Parsed(s.index);
  if (p.error) {
    s.error = p.error;
    return;
  }
  if (!p.body) {
    s.error = "template for " + name + " is nil";
    return;
  }
  const HostFacts& host = shared.Host();
  if (host.error) {
    s.error = host.error;
    return;
  }
  std::shared_ptr<const FileView> view = share.Get(e);
  const catalogue::Time date = catalogue::Time::Now();
  Ast ast = MakeAst(host, e, *view, name, date);
  if (p.unescapeError) base::LogLine("failed to unescape filepath " + base::Quote(name) + ": " + *p.unescapeError);
  if (p.nameError) {
    s.error = p.nameError;
    return;
  }
  std::string rendered;
  if (auto err = p.nameTmpl->Execute(AstValue(ast), rendered, view->scopedFuncs)) {
    s.error = err;
    return;
  }
  s.filename = std::move(rendered);
  s.buildDate = date;
}

// The body, then the finishing of its output when that is the task's.
void RenderBody(RunShared& shared, Slot& s, const Finisher& finish, SharedView& share) {
  if (s.error || !s.buildDate) {
    share.Done();
    return;
  }
  base::LogCapture capture(&s.lines);
  const ParsedTemplate& p = shared.Parsed(s.index);
  {
    std::shared_ptr<const FileView> view = share.Get(*s.e);
    Ast ast = MakeAst(shared.Host(), *s.e, *view, shared.listed.names[s.index], *s.buildDate);
    ast.Filename = s.filename;
    if (auto err = p.body->Execute(AstValue(std::move(ast)), s.content, view->scopedFuncs)) {
      s.error = err;
      s.content.clear();
    }
    s.buildDate.reset();
  }
  share.Done();
  if (!s.error && s.finish && finish) {
    s.finished.done = true;
    s.finished.ok = finish(s.content, s.finished.error);
  }
}

// Before the renderings start, on this one thread: when the templates may
// look up generated files by name or number or read messages of the option
// protos, every generated file registered (the embedded templates that do
// neither leave the rest unregistered: start-up cost).
void PrepareGeneratedFiles(const RunShared& shared) {
  bool all = !shared.templateDir.empty();
  for (size_t i = 0; i < shared.templates.size() && !all; i++) {
    const ParsedTemplate& p = *shared.templates[i];
    for (const auto* t : {p.body.get(), p.nameTmpl.get()}) {
      if (t != nullptr && t->NamesFunction(helpers::ReachesGeneratedFiles)) all = true;
    }
  }
  if (all) protos::RegisterGeneratedFiles();
}

// See RenderEncoders: the default templates make two renderings an encoder.
constexpr size_t kAloneRenderings = 2;

std::string OutputName(const std::string& filename) {
  return filename.size() >= 5 ? filename.substr(0, filename.size() - 5) : std::string();
}

bool EndsWithGo(const std::string& name) { return name.size() >= 3 && name.compare(name.size() - 3, 3, ".go") == 0; }

// The encoders of a run (made in order, with their log lines) rendered side
// by side; see RenderAll.
// `release(i)` is called once encoder i is taken and no longer used.
void RenderEncoders(const base::RunContext& run, const std::vector<const GenericTemplateBasedEncoder*>& encoders,
                    std::vector<std::string>& encoderLines, const Finisher& finish,
                    const std::function<bool(size_t, Rendered)>& take, const std::function<void(size_t)>& release) {
  const size_t k = encoders.size();
  if (k == 0) return;
  RunShared shared(run);
  shared.List();
  if (!shared.listed.ok) {
    base::WriteLogLines(encoderLines[0]);
    base::WriteLogLines(shared.listingLines);
    take(0, {{},
             Failure{Failure::Kind::kListing,
                     "cannot get templates from " + base::Quote(shared.templateDir) + ": " + shared.listed.error, ""},
             {}});
    return;
  }
  const size_t n = shared.listed.names.size();
  if (n == 0) {
    for (size_t i = 0; i < k; i++) {
      base::WriteLogLines(encoderLines[i]);
      base::WriteLogLines(shared.listingLines);
      if (!take(i, {})) return;
    }
    return;
  }
  helpers::ProtoHelpersFuncs();

  std::unique_ptr<base::Pool> own;
  base::Pool* pool = run.pool.get();
  if (pool == nullptr) {
    own = std::make_unique<base::Pool>();
    pool = own.get();
  }
  // A run of at most kAloneRenderings renderings is done on this thread
  // alone: starting a worker (and ending it with the process) costs more
  // than rendering the second output beside the first saves.
  const bool alone = k * n <= kAloneRenderings;
  // The first local-time conversion (of a log line) loads the time zone;
  // when tasks render side by side, it is loaded here, so that they only
  // read the loaded zone. A run on this thread alone loads it when a line
  // first needs it, which most runs never do.
  if (!alone) tzset();
  auto runTasks = [&](size_t count, const std::function<void(size_t)>& task,
                      const std::function<bool(size_t)>& deliver) {
    if (!alone) return pool->RunOrdered(count, task, deliver);
    for (size_t i = 0; i < count; i++) {
      task(i);
      if (!deliver(i)) return;
    }
  };
  auto always = [](size_t) { return true; };

  runTasks(
      n, [&](size_t i) { shared.Parsed(i); }, always);
  // Templates that write the store and templates that read it make the
  // encoders depend on each other's order: what one encoder stored is seen
  // by every encoder after it. Such a run renders its encoders one after
  // another (each one's templates side by side); any other, all at once.
  bool sets = false, gets = false;
  for (size_t i = 0; i < n; i++) {
    const ParsedTemplate& p = shared.Parsed(i);
    for (const auto* t : {p.body.get(), p.nameTmpl.get()}) {
      if (t == nullptr) continue;
      sets = sets || t->NamesFunction("setStore");
      gets = gets || t->NamesFunction("getStore");
    }
  }
  const bool oneByOne = sets && gets;
  PrepareGeneratedFiles(shared);

  std::vector<Slot> slots(k * n);
  for (size_t i = 0; i < slots.size(); i++) {
    slots[i].e = encoders[i / n];
    slots[i].index = i % n;
  }
  // Each encoder's file, decoded for its renderings of one phase; a run on
  // this thread alone keeps one decoding for both phases (too few files to
  // hold for memory to matter).
  std::vector<SharedView> nameViews(k), bodyViews(alone ? 0 : k);
  for (size_t i = 0; i < k; i++) {
    nameViews[i].Expect(alone ? 2 * n : n);
    if (!alone) bodyViews[i].Expect(n);
  }
  // Renders encoders [first, last): false when the run stops.
  auto render = [&](size_t first, size_t last) {
    const size_t begin = first * n;
    size_t end = last * n;
    // First every context record and file name: the names tell which
    // outputs no other output joins, and those are finished as soon as
    // rendered (when all encoders render at once). Names are quick: one
    // task renders an encoder's names, on one decoding of its file.
    runTasks(
        last - first,
        [&](size_t i) {
          const size_t enc = first + i;
          for (size_t slot = enc * n; slot < (enc + 1) * n; slot++) {
            RenderName(shared, slots[slot], nameViews[enc]);
            nameViews[enc].Done();
          }
        },
        always);
    // Nothing after the encoder of the first failure is rendered or taken.
    for (size_t i = begin; i < end; i++) {
      if (slots[i].error) {
        end = (i / n + 1) * n;
        break;
      }
    }
    if (!oneByOne) {
      std::unordered_map<std::string, int> uses;
      for (size_t i = begin; i < end; i++) {
        if (!slots[i].error) uses[OutputName(slots[i].filename)]++;
      }
      for (size_t i = begin; i < end; i++) {
        if (slots[i].error) continue;
        std::string out = OutputName(slots[i].filename);
        slots[i].finish = EndsWithGo(out) && uses[out] == 1;
      }
    }
    // Then the bodies, taken encoder by encoder in order.
    bool going = true;
    runTasks(
        end - begin,
        [&](size_t i) {
          const size_t slot = begin + i;
          RenderBody(shared, slots[slot], finish, alone ? nameViews[slot / n] : bodyViews[slot / n]);
        },
        [&](size_t d) {
          const size_t i = begin + d;
          if ((i + 1) % n != 0) return true;
          const size_t enc = i / n;
          base::WriteLogLines(encoderLines[enc]);
          base::WriteLogLines(shared.listingLines);
          Rendered out;
          // Outcomes are taken in template-list order, so that equal output
          // names concatenate the same way on every run and the reported
          // error is the same whatever order the tasks finished in.
          for (size_t j = enc * n; j <= i; j++) {
            base::WriteLogLines(slots[j].lines);
            std::string().swap(slots[j].lines);
            if (out.failure) continue;
            if (slots[j].error) {
              out.failure = Failure{Failure::Kind::kTemplate, *slots[j].error, ""};
              continue;
            }
            // protoc writes a name with ".." elements outside its output
            // directory: a template may only name files inside it.
            std::string name = OutputName(slots[j].filename);
            if (const char* why = base::UnsafeOutputName(name)) {
              out.failure = Failure{Failure::Kind::kOutputName,
                                    "template " + base::Quote(shared.listed.names[j % n]) +
                                        " renders the unsafe output name " + base::Quote(name),
                                    why};
            }
          }
          if (out.failure) {
            take(enc, std::move(out));
            going = false;
            return false;
          }
          out.files.reserve(n);
          out.finished.reserve(n);
          for (size_t j = enc * n; j <= i; j++) {
            ResponseFile f;
            f.set_name(OutputName(slots[j].filename));
            f.set_content(std::move(slots[j].content));
            std::string().swap(slots[j].content);
            std::string().swap(slots[j].filename);
            out.files.push_back(std::move(f));
            out.finished.push_back(std::move(slots[j].finished));
          }
          // What the encoder's renderings no longer need goes now.
          if (release) release(enc);
          going = take(enc, std::move(out));
          return going;
        });
    return going;
  };
  if (!oneByOne) {
    render(0, k);
    return;
  }
  for (size_t i = 0; i < k; i++) {
    if (!render(i, i + 1)) return;
  }
}

}  // namespace

Rendered GenericTemplateBasedEncoder::Files() const {
  // This encoder alone, as a run of one.
  Rendered result;
  std::vector<std::string> lines(1);
  RenderEncoders(
      *run, {this}, lines, nullptr,
      [&](size_t, Rendered r) {
        result = std::move(r);
        return true;
      },
      nullptr);
  return result;
}

void RenderAll(const base::RunContext& run, const std::vector<EncoderSpec>& specs, const Finisher& finish,
               const std::function<bool(size_t, Rendered)>& take) {
  std::vector<std::unique_ptr<GenericTemplateBasedEncoder>> owned;
  std::vector<const GenericTemplateBasedEncoder*> encoders;
  std::vector<std::string> lines(specs.size());
  owned.reserve(specs.size());
  for (size_t i = 0; i < specs.size(); i++) {
    base::LogCapture capture(&lines[i]);
    owned.push_back(NewEncoder(run, specs[i]));
    encoders.push_back(owned.back().get());
  }
  RenderEncoders(run, encoders, lines, finish, take, [&](size_t i) { owned[i].reset(); });
}

}  // namespace quarn::encoder
