#include "driver/run.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <google/protobuf/arena.h>
#include <google/protobuf/descriptor.h>
#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/stubs/logging.h>
#include <google/protobuf/wire_format_lite.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

#include "base/log.h"
#include "base/memory.h"
#include "base/pool.h"
#include "base/text.h"
#include "driver/params.h"
#include "driver/wire_check.h"
#include "proto/registration.h"

namespace quarn::driver {
namespace {

using base::ErrnoText;

// protobuf reports invalid UTF-8 in string fields through its log: for
// proto3 fields as the cause of a failed decoding, for proto2 fields as a
// warning only. While a thread decodes, those lines are collected instead
// of going to standard error; the last one about a proto3 field is the
// error text. protobuf's log handler is process-wide, a plain function
// pointer without a context argument: the capturing one is installed once,
// before the first decoding, and hands the lines of threads that are not
// decoding to the handler it replaced. Rendering threads decode files
// again while others log.
thread_local std::vector<std::string>* decodeLog = nullptr;
google::protobuf::LogHandler* otherLog = nullptr;
std::once_flag captureInstalled;

void CaptureLog(google::protobuf::LogLevel level, const char* file, int line, const std::string& message) {
  if (decodeLog != nullptr) {
    if (level >= google::protobuf::LOGLEVEL_ERROR) decodeLog->push_back(message);
    return;
  }
  if (otherLog != nullptr) otherLog(level, file, line, message);
}

bool NamesProto3Field(const std::string& message) {
  size_t open = message.find('\'');
  size_t close = open == std::string::npos ? open : message.find('\'', open + 1);
  if (close == std::string::npos) return false;
  quarn::protos::RegisterGeneratedFiles();  // the field is looked up by name
  const auto* field = google::protobuf::DescriptorPool::generated_pool()->FindFieldByName(
      message.substr(open + 1, close - open - 1));
  return field != nullptr && field->file()->syntax() == google::protobuf::FileDescriptor::SYNTAX_PROTO3;
}

}  // namespace

namespace {

// Parses one message with protobuf log lines turned into the error text.
template <typename Parse>
std::optional<std::string> Decode(Parse parse) {
  std::call_once(captureInstalled, [] { otherLog = google::protobuf::SetLogHandler(&CaptureLog); });
  std::vector<std::string> logged;
  decodeLog = &logged;
  bool parsed = parse();
  decodeLog = nullptr;
  if (parsed) return std::nullopt;
  for (auto it = logged.rbegin(); it != logged.rend(); ++it) {
    if (NamesProto3Field(*it)) return "proto: " + *it;
  }
  return std::string("proto: cannot parse invalid wire-format data");
}

std::string MissingRequired(const google::protobuf::Message& m) {
  std::vector<std::string> missing;
  m.FindInitializationErrors(&missing);
  return "proto: required field " + (missing.empty() ? std::string("?") : missing.front()) + " not set";
}

constexpr int kProtoFileField = 15;
// The largest request whose files to render are kept whole (see Generate).
constexpr size_t kWholeRequestBytes = 64 << 10;

void KeepMessageOutline(const google::protobuf::DescriptorProto& from, google::protobuf::DescriptorProto& to) {
  if (from.has_name()) to.set_name(from.name());
  for (const auto& field : from.field()) {
    if (!field.proto3_optional()) continue;
    auto* f = to.add_field();
    if (field.has_name()) f->set_name(field.name());
    f->set_proto3_optional(true);
  }
  for (const auto& nested : from.nested_type()) KeepMessageOutline(nested, *to.add_nested_type());
}

// A file's name and its proto and Go packages, as every outline has them.
void KeepPackages(const FileDescriptorProto& from, FileDescriptorProto& to) {
  if (from.has_name()) to.set_name(from.name());
  if (from.has_package()) to.set_package(from.package());
  if (from.has_options() && from.options().has_go_package()) {
    to.mutable_options()->set_go_package(from.options().go_package());
  }
}

// What the run reads of a file it renders nothing for but whose messages a
// rendered file can name, or that has proto3 optional fields: the name, the
// proto and Go packages, the names of its messages (to name them in the
// code of other files) and of its top-level enums (Go names of its package,
// which generated names must not take), and its proto3 optional fields (the
// response declares their support).
void KeepOutline(const FileDescriptorProto& from, FileDescriptorProto& to) {
  KeepPackages(from, to);
  if (from.has_syntax()) to.set_syntax(from.syntax());
  for (const auto& m : from.message_type()) KeepMessageOutline(m, *to.add_message_type());
  for (const auto& e : from.enum_type()) {
    auto* kept = to.add_enum_type();
    if (e.has_name()) kept->set_name(e.name());
  }
}

// How many tasks check the entries of a request of `bytes` bytes: one below
// a size where threads pay for themselves, then one per slice of that size,
// up to the machine's cores.
size_t CheckTasks(size_t bytes, size_t files, base::Pool* pool) {
  constexpr size_t kSliceBytes = size_t{256} << 10;
  if (pool == nullptr || files < 2) return 1;
  return std::min({bytes / kSliceBytes, files, base::WorkerCount(files)});
}

// What the run reads of a file it renders, outside its renderings (which
// decode the whole file again): the outline above and its services whole
// (the encoders, their Go names and their methods' options).
void KeepNeededOutline(const FileDescriptorProto& from, FileDescriptorProto& to) {
  KeepOutline(from, to);
  *to.mutable_service() = from.service();
}

// Entries are decoded with the depth they have inside the request.
bool ParseEntry(std::string_view bytes, FileDescriptorProto& into) {
  namespace io = google::protobuf::io;
  io::CodedInputStream in(reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<int>(bytes.size()));
  in.SetRecursionLimit(io::CodedInputStream::GetDefaultRecursionLimit() - 1);
  return into.MergePartialFromCodedStream(&in) && in.ConsumedEntireMessage();
}

bool MessageUsesProto3Optional(const google::protobuf::DescriptorProto& m) {
  for (const auto& field : m.field())
    if (field.proto3_optional()) return true;
  for (const auto& nested : m.nested_type())
    if (MessageUsesProto3Optional(nested)) return true;
  return false;
}

// The names of the files to generate, indexed when first asked: the files
// of most requests never need the lookup. `req` outlives it.
class NamesToGenerate {
 public:
  explicit NamesToGenerate(const CodeGeneratorRequest& req) : req_(req) {}
  bool Has(std::string_view name) {
    if (names_.empty()) names_.insert(req_.file_to_generate().begin(), req_.file_to_generate().end());
    return names_.count(name) > 0;
  }

 private:
  const CodeGeneratorRequest& req_;
  std::unordered_set<std::string_view> names_;
};

// Whether the dispatch makes encoders for `file` when it is to be
// generated: with `all` for every file, otherwise for one with services.
bool MakesEncoders(const FileDescriptorProto& file, const base::RunSettings& settings) {
  return settings.all || file.service_size() > 0;
}

}  // namespace

std::optional<std::string> DecodeRequest(std::string_view bytes, CodeGeneratorRequest& req) {
  // protobuf takes an array of at most INT_MAX bytes; a larger input goes
  // through its string form.
  auto parse = [&] {
    if (bytes.size() > static_cast<size_t>(INT_MAX)) return req.ParsePartialFromString(std::string(bytes));
    return req.ParsePartialFromArray(bytes.data(), static_cast<int>(bytes.size()));
  };
  if (auto err = Decode(parse)) return err;
  if (!req.IsInitialized()) return MissingRequired(req);
  return std::nullopt;
}

void WholeFiles::Keep(const std::vector<std::pair<int, std::string_view>>& files) {
  // The entries first, then the bytes one after another: released in
  // order, the bytes of done files join up into room that the outputs
  // merged next can take.
  for (const auto& [index, bytes] : files) {
    const size_t i = static_cast<size_t>(index);
    if (entries_.size() <= i) entries_.resize(i + 1);
    if (!entries_[i]) count_++;
    entries_[i] = std::make_unique<Entry>();
  }
  for (const auto& [index, bytes] : files) entries_[static_cast<size_t>(index)]->bytes = std::string(bytes);
}

void WholeFiles::Release(int index) {
  const size_t i = static_cast<size_t>(index);
  if (index < 0 || i >= entries_.size() || !entries_[i]) return;
  std::lock_guard<std::mutex> lock(entries_[i]->mu);
  std::string().swap(entries_[i]->bytes);
}

bool WholeFiles::Outlined(int index) const {
  const size_t i = static_cast<size_t>(index);
  return index >= 0 && i < entries_.size() && entries_[i] != nullptr;
}

FileSource WholeFiles::Source(int index) const {
  if (!Outlined(index)) return {};
  const size_t i = static_cast<size_t>(index);
  Entry* entry = entries_[i].get();
  return [entry]() -> std::shared_ptr<const FileDescriptorProto> {
    std::lock_guard<std::mutex> lock(entry->mu);
    if (std::shared_ptr<const FileDescriptorProto> live = entry->live.lock()) return live;
    // The decoder accepted these bytes, so they decode again: on an arena
    // whose first block holds the whole file (a descriptor takes about ten
    // times its encoding), which spares the allocator the file's many small
    // pieces, made on one thread and often freed on another.
    google::protobuf::ArenaOptions options;
    options.start_block_size = std::max<size_t>(4096, entry->bytes.size() * 12);
    options.max_block_size = 64 << 10;
    auto arena = std::make_shared<google::protobuf::Arena>(options);
    FileDescriptorProto* whole = google::protobuf::Arena::CreateMessage<FileDescriptorProto>(arena.get());
    Decode([&] { return ParseEntry(entry->bytes, *whole); });
    std::shared_ptr<const FileDescriptorProto> file(arena, whole);
    entry->live = file;
    return file;
  };
}

namespace {

std::optional<std::string> DecodeLazily(std::string_view bytes, CodeGeneratorRequest& req, const FileNeed& need,
                                        const std::function<bool(const CodeGeneratorRequest&)>& outlineNeeded,
                                        WholeFiles* whole, base::Pool* pool) {
  namespace io = google::protobuf::io;
  using google::protobuf::internal::WireFormatLite;
  if (!need) return DecodeRequest(bytes, req);

  // Split the top level into the proto_file entries and everything else.
  // Anything unusual there goes to the plain decoder, which then reports it.
  struct Span {
    size_t offset, size;
  };
  std::vector<Span> files;
  std::string rest;
  {
    io::CodedInputStream in(reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<int>(bytes.size()));
    if (bytes.size() > static_cast<size_t>(INT_MAX)) return DecodeRequest(bytes, req);
    while (true) {
      int start = in.CurrentPosition();
      uint32_t tag = in.ReadTag();
      if (tag == 0) {
        // A zero tag or a cut-off tag varint also reads as 0: only a tag
        // read from the very end is the clean end of the input.
        if (static_cast<size_t>(start) != bytes.size()) return DecodeRequest(bytes, req);
        break;
      }
      if (tag == WireFormatLite::MakeTag(kProtoFileField, WireFormatLite::WIRETYPE_LENGTH_DELIMITED)) {
        uint32_t len;
        if (!in.ReadVarint32(&len) || len > bytes.size() - static_cast<size_t>(in.CurrentPosition())) {
          return DecodeRequest(bytes, req);
        }
        files.push_back({static_cast<size_t>(in.CurrentPosition()), len});
        if (!in.Skip(static_cast<int>(len))) return DecodeRequest(bytes, req);
        continue;
      }
      if (!WireFormatLite::SkipField(&in, tag)) return DecodeRequest(bytes, req);
      rest.append(bytes.substr(static_cast<size_t>(start), static_cast<size_t>(in.CurrentPosition() - start)));
    }
  }

  // On any problem the plain decoder runs again over the whole input, so
  // that the error is the one it meets first.
  auto plain = [&] {
    req.Clear();
    return DecodeRequest(bytes, req);
  };
  if (Decode([&] { return req.ParsePartialFromString(rest); }) || !req.IsInitialized()) return plain();

  auto parseSpan = [&](const Span& span, FileDescriptorProto& into) {
    return ParseEntry(bytes.substr(span.offset, span.size), into);
  };
  // Entries are checked with the depth they have inside the request.
  const int depthLimit = io::CodedInputStream::GetDefaultRecursionLimit() - 1;
  // Each entry is checked by the wire checker first; what it is not sure
  // of, protobuf decodes, as the needed files. A declined file is kept by
  // name, or in outline when it has proto3 optional fields; the files whose
  // messages a kept file can name (its imports, and their public imports)
  // are outlined after the loop.
  std::vector<EntryFacts> facts(files.size());
  std::unique_ptr<bool[]> checked(new bool[files.size()]());
  auto check = [&](size_t from, size_t to) {
    for (size_t i = from; i < to; i++) {
      checked[i] = CheckFileEntry(bytes.substr(files[i].offset, files[i].size), depthLimit, facts[i]);
    }
  };
  // On the request's arena, if it has one, so that keeping a decoded file
  // swaps pointers instead of copying the file between arena and heap.
  std::unique_ptr<FileDescriptorProto> ownScratch;
  FileDescriptorProto& scratch = *google::protobuf::Arena::CreateMessage<FileDescriptorProto>(req.GetArena());
  if (req.GetArena() == nullptr) ownScratch.reset(&scratch);
  FileDescriptorProto probe;                                           // what `need` sees of a checked entry
  std::vector<size_t> declined;                                        // kept by name only so far, in order
  std::unordered_map<size_t, std::vector<std::string>> publicImports;  // of unchecked declined files that have some
  std::vector<std::string> imported;
  std::optional<bool> outlineWhole;  // asked at the first needed file
  std::vector<size_t> outlinedNeeded;
  // A needed file, decoded into scratch: kept whole, or in outline (with its
  // bytes) for its renderings to decode again.
  auto keepNeeded = [&](size_t i, FileDescriptorProto* kept) {
    for (const std::string& dep : scratch.dependency()) imported.push_back(dep);
    if (!outlineWhole) outlineWhole = whole != nullptr && outlineNeeded && outlineNeeded(req);
    if (*outlineWhole) {
      KeepNeededOutline(scratch, *kept);
      outlinedNeeded.push_back(i);
    } else {
      kept->Swap(&scratch);
    }
  };
  // Keeps entry i, in request order; false: the plain decoder must decide.
  auto keep = [&](size_t i) {
    FileDescriptorProto* kept = req.add_proto_file();
    if (checked[i]) {
      const EntryFacts& f = facts[i];
      if (f.hasName) {
        probe.mutable_name()->assign(f.name);
      } else {
        probe.clear_name();
      }
      while (probe.service_size() > f.services) probe.mutable_service()->RemoveLast();
      while (probe.service_size() < f.services) probe.add_service();
      if (need(req, probe)) {
        scratch.Clear();
        if (Decode([&] { return parseSpan(files[i], scratch); }) || !scratch.IsInitialized()) return false;
        keepNeeded(i, kept);
        return true;
      }
      if (f.proto3Optional) {
        OutlineFileEntry(bytes.substr(files[i].offset, files[i].size), *kept);
        return true;
      }
      if (f.hasName) kept->set_name(f.name.data(), f.name.size());
      declined.push_back(i);
      return true;
    }
    scratch.Clear();
    if (Decode([&] { return parseSpan(files[i], scratch); }) || !scratch.IsInitialized()) return false;
    if (need(req, scratch)) {
      keepNeeded(i, kept);
      return true;
    }
    bool optional = false;
    for (const auto& m : scratch.message_type()) optional = optional || MessageUsesProto3Optional(m);
    if (optional) {
      KeepOutline(scratch, *kept);
      return true;
    }
    if (scratch.has_name()) kept->set_name(scratch.name());
    declined.push_back(i);
    for (int p : scratch.public_dependency()) {
      if (p >= 0 && p < scratch.dependency_size()) publicImports[i].push_back(scratch.dependency(p));
    }
    return true;
  };
  bool ok = true;
  const size_t tasks = CheckTasks(bytes.size(), files.size(), pool);
  if (tasks <= 1) {
    check(0, files.size());
    for (size_t i = 0; i < files.size() && ok; i++) ok = keep(i);
  } else {
    // A large request is checked side by side in slices of about equal
    // bytes; this thread keeps the entries of each slice, in request order,
    // as soon as it and those before it are checked.
    std::vector<size_t> cut(tasks + 1, files.size());
    cut[0] = 0;
    for (size_t i = 0, t = 1; i < files.size() && t < tasks; i++) {
      if (files[i].offset - files[0].offset >= bytes.size() * t / tasks) cut[t++] = i;
    }
    auto slice = [&](size_t t) { return std::make_pair(cut[t], std::max(cut[t], cut[t + 1])); };
    pool->RunOrdered(
        tasks, [&](size_t t) { check(slice(t).first, slice(t).second); },
        [&](size_t t) {
          for (size_t i = slice(t).first; i < slice(t).second && ok; i++) ok = keep(i);
          return ok;
        });
  }
  if (!ok) return plain();
  // The walk over imports, when a needed file has some: declined files by
  // name (the first of a name), and their public imports.
  std::unordered_set<size_t> outline;
  std::unordered_map<std::string_view, size_t> byName;
  if (!imported.empty()) {
    for (size_t i : declined) byName.emplace(req.proto_file(static_cast<int>(i)).name(), i);
  }
  while (!imported.empty()) {
    std::string name = std::move(imported.back());
    imported.pop_back();
    auto it = byName.find(name);
    if (it == byName.end() || !outline.insert(it->second).second) continue;
    const size_t i = it->second;
    if (checked[i]) {
      const EntryFacts& f = facts[i];
      for (int32_t p : f.publicDependencies) {
        if (p >= 0 && static_cast<size_t>(p) < f.dependencies.size()) {
          imported.emplace_back(f.dependencies[static_cast<size_t>(p)]);
        }
      }
      continue;
    }
    auto pub = publicImports.find(i);
    if (pub != publicImports.end()) imported.insert(imported.end(), pub->second.begin(), pub->second.end());
  }
  for (size_t i : outline) {
    FileDescriptorProto* kept = req.mutable_proto_file(static_cast<int>(i));
    kept->Clear();
    if (checked[i]) {
      OutlineFileEntry(bytes.substr(files[i].offset, files[i].size), *kept);
      continue;
    }
    scratch.Clear();
    if (Decode([&] { return parseSpan(files[i], scratch); })) return plain();
    KeepOutline(scratch, *kept);
  }
  if (!outlinedNeeded.empty()) {
    std::vector<std::pair<int, std::string_view>> kept;
    kept.reserve(outlinedNeeded.size());
    for (size_t i : outlinedNeeded)
      kept.emplace_back(static_cast<int>(i), bytes.substr(files[i].offset, files[i].size));
    whole->Keep(kept);
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> DecodeRequest(std::string_view bytes, CodeGeneratorRequest& req, const FileNeed& need,
                                         base::Pool* pool) {
  return DecodeLazily(bytes, req, need, nullptr, nullptr, pool);
}

std::optional<std::string> DecodeRequest(std::string_view bytes, CodeGeneratorRequest& req, const FileNeed& need,
                                         const std::function<bool(const CodeGeneratorRequest& head)>& outline,
                                         WholeFiles& whole, base::Pool* pool) {
  return DecodeLazily(bytes, req, need, outline, &whole, pool);
}

bool UsesProto3Optional(const CodeGeneratorRequest& req) {
  NamesToGenerate toGenerate(req);
  for (const FileDescriptorProto& file : req.proto_file()) {
    bool uses = false;
    for (const auto& m : file.message_type()) uses = uses || MessageUsesProto3Optional(m);
    if (uses && toGenerate.Has(file.name())) return true;
  }
  return false;
}

FileNeed RunFileNeed(std::optional<ParsedParameters>& parsed) {
  struct Files {
    bool ready = false;    // the parameters are parsed
    bool indexed = false;  // the names to generate are in the set
    std::unordered_set<std::string> toGenerate;
  };
  auto files = std::make_shared<Files>();
  return [&parsed, files](const CodeGeneratorRequest& head, const FileDescriptorProto& file) {
    if (!files->ready) {
      if (!parsed || parsed->parameter != head.parameter()) parsed = ParseParameters(head.parameter());
      files->ready = true;
    }
    const base::RunSettings& settings = parsed->settings;
    if (settings.singlePackageMode) return true;
    if (!MakesEncoders(file, settings)) return false;
    // Indexed when a file first could be needed.
    if (!files->indexed) {
      files->toGenerate.insert(head.file_to_generate().begin(), head.file_to_generate().end());
      files->indexed = true;
    }
    return files->toGenerate.count(file.name()) > 0;
  };
}

FileNeed RunFileNeed() {
  auto parsed = std::make_shared<std::optional<ParsedParameters>>();
  FileNeed need = RunFileNeed(*parsed);
  return [parsed, need](const CodeGeneratorRequest& head, const FileDescriptorProto& file) { return need(head, file); };
}

std::optional<std::string> WriteAll(int fd, const std::vector<std::string_view>& pieces) {
  size_t next = 0;    // first piece not completely written
  size_t offset = 0;  // bytes of it already written
  while (next < pieces.size()) {
    if (pieces[next].size() == offset) {
      next++;
      offset = 0;
      continue;
    }
    iovec iov[IOV_MAX];
    int count = 0;
    for (size_t i = next; i < pieces.size() && count < IOV_MAX; i++) {
      size_t skip = i == next ? offset : 0;
      if (pieces[i].size() == skip) continue;
      iov[count].iov_base = const_cast<char*>(pieces[i].data() + skip);
      iov[count].iov_len = pieces[i].size() - skip;
      count++;
    }
    ssize_t n = ::writev(fd, iov, count);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        pollfd p{fd, POLLOUT, 0};
        ::poll(&p, 1, -1);
        continue;
      }
      return "write /dev/stdout: " + ErrnoText(errno);
    }
    // Advance over what was written.
    size_t done = static_cast<size_t>(n);
    while (done > 0 && next < pieces.size()) {
      size_t left = pieces[next].size() - offset;
      if (done < left) {
        offset += done;
        done = 0;
      } else {
        done -= left;
        next++;
        offset = 0;
      }
    }
  }
  return std::nullopt;
}

std::optional<std::string> WriteAll(int fd, const std::string& bytes) {
  return WriteAll(fd, std::vector<std::string_view>{bytes});
}

void Renderer::RenderAll(const base::RunContext& run, const std::vector<EncoderJob>& jobs, const Formatter&,
                         const std::function<bool(size_t, Rendered)>& take) {
  for (size_t i = 0; i < jobs.size(); i++) {
    const EncoderJob& job = jobs[i];
    std::shared_ptr<const FileDescriptorProto> whole = job.source ? job.source() : nullptr;
    const FileDescriptorProto& file = whole ? *whole : *job.file;
    const ServiceDescriptorProto* service = whole && job.service ? &file.service(job.serviceIndex) : job.service;
    Rendered r = service ? RenderService(run, *service, file) : RenderFile(run, file);
    if (!take(i, std::move(r))) return;
  }
}

std::optional<Stop> Dispatch(const CodeGeneratorRequest& req, const base::RunContext& run, Renderer& renderer,
                             ResponseAssembly& response, const PackageClauseReader& clause, const Formatter& format,
                             const std::function<void(int)>& done, const WholeFiles* whole) {
  const base::RunSettings& settings = run.settings;
  NamesToGenerate toGenerate(req);
  std::vector<EncoderJob> jobs;
  std::vector<int> fileOf;  // per job, its proto_file index
  for (int f = 0; f < req.proto_file_size(); f++) {
    const FileDescriptorProto& file = req.proto_file(f);
    if (!MakesEncoders(file, settings) || !toGenerate.Has(file.name())) continue;
    FileSource source = whole != nullptr ? whole->Source(f) : FileSource();
    if (settings.all || (settings.fileMode && file.service_size() > 0)) {
      jobs.push_back({&file, nullptr, -1, source});
      fileOf.push_back(f);
    } else if (!settings.fileMode) {
      for (int s = 0; s < file.service_size(); s++) {
        jobs.push_back({&file, &file.service(s), s, source});
        fileOf.push_back(f);
      }
    }
  }
  // Merges each encoder's files in order, or keeps why the run stops.
  std::optional<Stop> stop;
  renderer.RenderAll(run, jobs, format, [&](size_t j, Rendered r) {
    if (r.stop) {
      stop = std::move(r.stop);
      return false;
    }
    const FileDescriptorProto& file = *jobs[j].file;
    Origin origin{file.name(), file.options().go_package().empty() ? file.package() : file.options().go_package()};
    // The file goes first when this is its last encoder; the outputs are
    // then copied on this thread, into the room it left, and the renderer's
    // copies go back to the threads that render the next ones.
    if (done && (j + 1 == jobs.size() || fileOf[j + 1] != fileOf[j])) done(fileOf[j]);
    for (size_t i = 0; i < r.files.size(); i++) {
      Preformatted pre = i < r.finished.size() ? std::move(r.finished[i]) : Preformatted{};
      ResponseFile kept;
      if (r.files[i].has_name()) kept.set_name(r.files[i].name());
      kept.set_content(r.files[i].content());
      ResponseFile().Swap(&r.files[i]);
      if (std::optional<Failure> refused = response.concatOrAppend(std::move(kept), origin, clause, std::move(pre))) {
        stop = Stop{Stop::Kind::kFailure, refused->message, ""};
        return false;
      }
    }
    return true;
  });
  return stop;
}

std::optional<Stop> Finish(ResponseAssembly& response, const Formatter& format, int outFd, base::Pool* pool) {
  auto error = [](const Failure& f) { return Stop{Stop::Kind::kError, f.message, f.error}; };
  base::SetActivity("formatting output");
  if (std::optional<Failure> f = response.FormatAll(format, pool)) return error(*f);
  ResponseAssembly::Encoding encoded;
  base::SetActivity("writing the response");
  if (std::optional<Failure> f = response.Encode(encoded)) return error(*f);
  if (std::optional<std::string> err = WriteAll(outFd, encoded.pieces)) {
    return Stop{Stop::Kind::kError, "failed to write output proto", *err};
  }
  return std::nullopt;
}

namespace {

// Whether the dispatch makes any encoder.
bool HasEncoders(const CodeGeneratorRequest& req, const base::RunSettings& settings) {
  NamesToGenerate toGenerate(req);
  for (const FileDescriptorProto& file : req.proto_file())
    if (MakesEncoders(file, settings) && toGenerate.Has(file.name())) return true;
  return false;
}

// Once the Go package index is built, what the run reads of a file to
// render is what the dispatch does: its name, its packages and its
// services' names. The entries are made again in one go, so that the room
// of the outlines they replace is one piece for the outputs.
void KeepDispatchOutlines(CodeGeneratorRequest& req, const WholeFiles& whole) {
  google::protobuf::RepeatedPtrField<FileDescriptorProto> kept;
  kept.Reserve(req.proto_file_size());
  for (int i = 0; i < req.proto_file_size(); i++) {
    FileDescriptorProto& from = *req.mutable_proto_file(i);
    FileDescriptorProto& to = *kept.Add();
    if (!whole.Outlined(i)) {
      to.Swap(&from);
      continue;
    }
    KeepPackages(from, to);
    for (const ServiceDescriptorProto& s : from.service()) {
      auto* service = to.add_service();
      if (s.has_name()) service->set_name(s.name());
    }
  }
  req.mutable_proto_file()->Swap(&kept);
}

Stop Error(std::string message, std::string error) {
  return Stop{Stop::Kind::kError, std::move(message), std::move(error)};
}

// The run up to its last line. The run context lives in this frame, so the
// temporary directory is removed, quietly, whichever way the run leaves it;
// where a failed removal must be reported (after a complete response, and
// before the line of a listing failure or a template abort) it is removed
// explicitly first. The request, the response and the pool belong to the
// caller: the process ends without destroying them (the pool's threads are
// not joined, they end with the process). The pool exists before decoding,
// which checks a large request on it; it starts threads when work first
// needs them.
std::optional<Stop> Generate(int inFd, int outFd, const RunHooks& hooks, ResponseAssembly& response, base::Pool& pool) {
  base::SetActivity("reading input");
  Input input;
  if (std::optional<std::string> err = input.Read(inFd)) return Error("reading input", *err);
  const bool small = input.bytes().size() <= kWholeRequestBytes;
  // Kept to the end: the process exits without destroying it. A small
  // request is kept whole to the end, so its messages and strings go on one
  // arena instead of several hundred allocations; a large one stays on the
  // heap, where each file it is done with is released.
  google::protobuf::Arena* arena = small ? new google::protobuf::Arena : nullptr;
  CodeGeneratorRequest& req = *google::protobuf::Arena::CreateMessage<CodeGeneratorRequest>(arena);

  std::optional<ParsedParameters> parsed;
  base::SetActivity("parsing input proto");
  // Outside single-package mode, whose registry reads the whole request,
  // the files to render of a large request are kept in outline and decoded
  // again by their renderings, from their bytes, each released with the
  // file. A small request is kept whole: decoding its files once costs less
  // than decoding them twice, and its memory does not matter.
  WholeFiles whole;
  auto outline = [&parsed, small](const CodeGeneratorRequest& head) {
    if (!parsed || parsed->parameter != head.parameter()) parsed = ParseParameters(head.parameter());
    return !parsed->settings.singlePackageMode && !small;
  };
  if (std::optional<std::string> err = DecodeRequest(input.bytes(), req, RunFileNeed(parsed), outline, whole, &pool)) {
    return Error("parsing input proto", *err);
  }
  input.Release();

  if (req.file_to_generate_size() == 0) return Stop{Stop::Kind::kFailure, "no files to generate", ""};

  if (std::optional<std::string> failure = CheckPathsParameter(req.parameter())) {
    return Stop{Stop::Kind::kFailure, *failure, ""};
  }
  // The decoder parsed the parameters when it met the first proto file.
  if (!parsed || parsed->parameter != req.parameter()) parsed = ParseParameters(req.parameter());
  for (const std::string& line : parsed->lines) base::LogLine(line);

  base::RunContext run;
  run.settings = std::move(parsed->settings);
  run.pool = std::shared_ptr<base::Pool>(std::shared_ptr<void>(), &pool);  // not owned
  base::RunSettings& settings = run.settings;

  // Asked now: the dispatch releases the files it is done with.
  const bool usesProto3Optional = UsesProto3Optional(req);
  // Only encoders read the index: a run that makes none goes without.
  if (hooks.indexGoPackages && HasEncoders(req, settings)) run.goPackages = hooks.indexGoPackages(req);
  if (!whole.empty()) KeepDispatchOutlines(req, whole);

  if (settings.singlePackageMode && hooks.loadRegistry) {
    RegistryLoad loaded = hooks.loadRegistry(req);
    if (!loaded.error.empty()) return Error("registry: failed to load the request", loaded.error);
    run.registry = std::move(loaded.registry);
  }

  if (settings.templateDir.empty() && !settings.templateRepo.empty()) {
    if (std::optional<std::string> err = run.tempDir.Create()) return Error("failed to create tmp dir", *err);
    settings.templateDir = run.tempDir.path();
    std::string err = hooks.clone ? hooks.clone(settings.templateRepo, settings.templateDir)
                                  : "fetching template repositories is not built yet";
    if (!err.empty()) return Error("failed to clone repo", err);
  }

  base::SetActivity("rendering templates");
  if (hooks.renderer != nullptr) {
    // A file kept in outline is released, outline and bytes, once its
    // outputs are all merged (what a template stored of it holds its own
    // decoding). A whole file stays: the registry of single-package mode
    // reads the whole request to the end, and a template may have stored
    // values that refer into it.
    std::function<void(int)> release;
    if (!whole.empty()) {
      release = [&req, &whole](int i) {
        if (!whole.Outlined(i)) return;
        FileDescriptorProto().Swap(req.mutable_proto_file(i));
        whole.Release(i);
      };
    }
    if (std::optional<Stop> stop = Dispatch(req, run, *hooks.renderer, response, hooks.packageClause, hooks.format,
                                            release, &whole)) {
      if (std::optional<std::string> err = run.tempDir.Remove()) return Error("failed to remove tmp dir", *err);
      return stop;
    }
  }
  // protoc refuses a response for files with proto3 optional fields unless
  // their support is declared. buf, which starts the plug-in once per
  // directory, takes one run's declaration for all of them, so every
  // response with files declares it too; a run that renders nothing for
  // files without such fields still writes the empty, zero-byte response.
  if (usesProto3Optional || response.response().file_size() > 0)
    response.DeclareFeatures(CodeGeneratorResponse::FEATURE_PROTO3_OPTIONAL);
  if (std::optional<Stop> stop = Finish(response, hooks.format, outFd, run.pool.get())) return stop;
  if (std::optional<std::string> err = run.tempDir.Remove()) return Error("failed to remove tmp dir", *err);
  return std::nullopt;
}

}  // namespace

void End(const Stop& stop) {
  switch (stop.kind) {
    case Stop::Kind::kError:
      base::ErrorExit(stop.error, {stop.message});
    case Stop::Kind::kFailure:
      base::FailureExit({stop.message});
    case Stop::Kind::kFatal:
      base::Fatal(stop.message);
    case Stop::Kind::kAbort:
      base::Panic(stop.message);
  }
  base::Exit(1);
}

void Run(int inFd, int outFd, const RunHooks& hooks) {
  // An allocation failure anywhere is an error exit naming the stage.
  base::InstallOutOfMemoryExit({"protoc-gen-go: error:%s:out of memory", true, false, 1});
  // Kept to the end: the process exits without destroying them, nor
  // joining the pool's workers (waking each to exit would only delay ours).
  auto* response = new ResponseAssembly;
  auto* pool = new base::Pool(0, base::kLargeStackBytes, hooks.largeStack);
  if (std::optional<Stop> stop = Generate(inFd, outFd, hooks, *response, *pool)) End(*stop);
  base::Exit(0);
}

}  // namespace quarn::driver
