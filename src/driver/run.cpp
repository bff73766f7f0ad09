#include "driver/run.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/stubs/logging.h>
#include <google/protobuf/wire_format_lite.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <random>
#include <unordered_set>

#include "base/log.h"
#include "base/memory.h"
#include "base/text.h"
#include "driver/params.h"

namespace quarn::driver {
namespace {

using base::ErrnoText;

// protobuf reports invalid UTF-8 in string fields through its log: for
// proto3 fields as the cause of a failed decoding, for proto2 fields as a
// warning only. While decoding, those lines are collected instead of going
// to standard error; the last one about a proto3 field is the error text.
std::mutex decodeLogMu;
std::vector<std::string>* decodeLog = nullptr;

void CaptureLog(google::protobuf::LogLevel level, const char*, int, const std::string& message) {
  if (decodeLog != nullptr && level >= google::protobuf::LOGLEVEL_ERROR) decodeLog->push_back(message);
}

bool NamesProto3Field(const std::string& message) {
  size_t open = message.find('\'');
  size_t close = open == std::string::npos ? open : message.find('\'', open + 1);
  if (close == std::string::npos) return false;
  const auto* field =
      google::protobuf::DescriptorPool::generated_pool()->FindFieldByName(message.substr(open + 1, close - open - 1));
  return field != nullptr && field->file()->syntax() == google::protobuf::FileDescriptor::SYNTAX_PROTO3;
}

// The temporary template directory, while it exists.
struct TempDirState {
  std::mutex mu;
  std::string path;
};

TempDirState& TempDir() {
  static TempDirState s;
  return s;
}

void RemoveTempDir() {
  TempDirState& t = TempDir();
  std::lock_guard<std::mutex> lock(t.mu);
  if (t.path.empty()) return;
  std::error_code ec;
  std::filesystem::remove_all(t.path, ec);
  std::string path = std::move(t.path);
  t.path.clear();
  // The end-of-run action: after a complete response, and before the
  // "panic: " line of a template abort, a failed removal is the error exit.
  if (ec) base::ErrorExit("remove " + path + ": " + ErrnoText(ec.value()), {"failed to remove tmp dir"});
}

// Removal on the way out of another error exit, whose error is the one to
// report.
void RemoveTempDirQuietly() {
  base::SetEndOfRun({});
  TempDirState& t = TempDir();
  std::lock_guard<std::mutex> lock(t.mu);
  if (t.path.empty()) return;
  std::error_code ec;
  std::filesystem::remove_all(t.path, ec);
  t.path.clear();
}

}  // namespace

std::optional<std::string> ReadAll(int fd, std::string& out) {
  // Reads straight into the string's storage, which grows geometrically (or
  // is sized up front for a regular file).
  struct stat st;
  size_t capacity = 1 << 16;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) capacity = static_cast<size_t>(st.st_size) + 1;
  out.resize(capacity);
  size_t used = 0;
  while (true) {
    if (used == out.size()) out.resize(out.size() * 2);
    ssize_t n = ::read(fd, out.data() + used, out.size() - used);
    if (n > 0) {
      used += static_cast<size_t>(n);
      continue;
    }
    if (n == 0) {
      out.resize(used);
      return std::nullopt;
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      pollfd p{fd, POLLIN, 0};
      ::poll(&p, 1, -1);
      continue;
    }
    out.clear();
    return "read /dev/stdin: " + ErrnoText(errno);
  }
}

namespace {

// Parses one message with protobuf log lines turned into the error text.
template <typename Parse>
std::optional<std::string> Decode(Parse parse) {
  std::vector<std::string> logged;
  bool parsed;
  {
    std::lock_guard<std::mutex> lock(decodeLogMu);
    decodeLog = &logged;
    google::protobuf::LogHandler* previous = google::protobuf::SetLogHandler(&CaptureLog);
    parsed = parse();
    google::protobuf::SetLogHandler(previous);
    decodeLog = nullptr;
  }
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

}  // namespace

std::optional<std::string> DecodeRequest(const std::string& bytes, CodeGeneratorRequest& req) {
  if (auto err = Decode([&] { return req.ParsePartialFromString(bytes); })) return err;
  if (!req.IsInitialized()) return MissingRequired(req);
  return std::nullopt;
}

std::optional<std::string> DecodeRequest(const std::string& bytes, CodeGeneratorRequest& req, const FileNeed& need) {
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
      rest.append(bytes, static_cast<size_t>(start), static_cast<size_t>(in.CurrentPosition() - start));
    }
  }

  // On any problem the plain decoder runs again over the whole input, so
  // that the error is the one it meets first.
  auto plain = [&] {
    req.Clear();
    return DecodeRequest(bytes, req);
  };
  if (Decode([&] { return req.ParsePartialFromString(rest); }) || !req.IsInitialized()) return plain();

  // Entries are checked with the depth they have inside the request.
  const int depthLimit = io::CodedInputStream::GetDefaultRecursionLimit() - 1;
  auto parseSpan = [&](const Span& span, FileDescriptorProto& into) {
    io::CodedInputStream in(reinterpret_cast<const uint8_t*>(bytes.data()) + span.offset, static_cast<int>(span.size));
    in.SetRecursionLimit(depthLimit);
    return into.MergePartialFromCodedStream(&in) && in.ConsumedEntireMessage();
  };
  FileDescriptorProto scratch;
  for (size_t i = 0; i < files.size(); i++) {
    scratch.Clear();
    if (Decode([&] { return parseSpan(files[i], scratch); }) || !scratch.IsInitialized()) return plain();
    FileDescriptorProto* kept = req.add_proto_file();
    if (need(req, scratch)) {
      kept->Swap(&scratch);
    } else if (scratch.has_name()) {
      kept->set_name(scratch.name());
    }
  }
  return std::nullopt;
}

FileNeed RunFileNeed() {
  struct Mode {
    bool ready = false;
    base::RunSettings settings;
    std::unordered_set<std::string> toGenerate;
  };
  auto mode = std::make_shared<Mode>();
  return [mode](const CodeGeneratorRequest& head, const FileDescriptorProto& file) {
    if (!mode->ready) {
      // The parameters as the run will read them; only the mode flags matter.
      ApplyParameters(head.parameter(), mode->settings);
      mode->toGenerate.insert(head.file_to_generate().begin(), head.file_to_generate().end());
      mode->ready = true;
    }
    if (mode->settings.singlePackageMode) return true;
    return mode->toGenerate.count(file.name()) > 0 && (mode->settings.all || file.service_size() > 0);
  };
}

std::optional<std::string> WriteAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n >= 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      pollfd p{fd, POLLOUT, 0};
      ::poll(&p, 1, -1);
      continue;
    }
    return "write /dev/stdout: " + ErrnoText(errno);
  }
  return std::nullopt;
}

std::optional<std::string> MakeTempDir(std::string& path) {
  const char* env = std::getenv("TMPDIR");
  std::string dir = env != nullptr && *env != '\0' ? env : "/tmp";
  std::random_device rd;
  std::mt19937 gen((static_cast<uint64_t>(rd()) << 32) ^ rd());
  std::uniform_int_distribution<uint32_t> dist;
  std::string candidate;
  for (int attempt = 0; attempt < 10000; attempt++) {
    candidate = base::CleanPath(dir + "/gen-" + std::to_string(dist(gen)));
    if (::mkdir(candidate.c_str(), 0700) == 0) {
      path = candidate;
      return std::nullopt;
    }
    if (errno != EEXIST) return "mkdir " + candidate + ": " + ErrnoText(errno);
  }
  return "mkdir " + candidate + ": " + ErrnoText(EEXIST);
}

void Dispatch(const CodeGeneratorRequest& req, const base::RunSettings& settings, Renderer& renderer,
              ResponseAssembly& response) {
  std::unordered_set<std::string> filesToGenerate(req.file_to_generate().begin(), req.file_to_generate().end());
  auto merge = [&](std::vector<ResponseFile> files) {
    for (ResponseFile& f : files) response.concatOrAppend(std::move(f));
  };
  for (const FileDescriptorProto& file : req.proto_file()) {
    if (filesToGenerate.count(file.name()) == 0) continue;
    if (settings.all || (settings.fileMode && file.service_size() > 0)) {
      merge(renderer.RenderFile(settings.templateDir, file, settings.debug, settings.destinationDir));
    } else if (!settings.fileMode) {
      for (const ServiceDescriptorProto& service : file.service()) {
        merge(renderer.RenderService(settings.templateDir, service, file, settings.debug, settings.destinationDir));
      }
    }
  }
}

// Every exit after the temporary directory was made removes it first, so
// that a failed run leaves nothing behind in the temporary directory.
namespace {
[[noreturn]] void CleanErrorExit(const std::string& error, const std::string& message) {
  RemoveTempDirQuietly();
  base::ErrorExit(error, {message});
}
}  // namespace

void Finish(ResponseAssembly& response, const Formatter& format, int outFd) {
  base::SetActivity("formatting output");
  if (std::optional<Failure> f = response.FormatAll(format)) CleanErrorExit(f->error, f->message);
  std::string bytes;
  base::SetActivity("writing the response");
  if (std::optional<Failure> f = response.Serialize(bytes)) CleanErrorExit(f->error, f->message);
  if (std::optional<std::string> err = WriteAll(outFd, bytes)) CleanErrorExit(*err, "failed to write output proto");
  base::RunEndOfRun();
  base::Exit(0);
}

void Run(int inFd, int outFd, const RunHooks& hooks) {
  // An allocation failure anywhere is an error exit naming the stage.
  base::InstallOutOfMemoryExit({"protoc-gen-go: error:%s:out of memory", true, false, 1});
  base::SetActivity("reading input");
  std::string input;
  if (std::optional<std::string> err = ReadAll(inFd, input)) base::ErrorExit(*err, {"reading input"});

  CodeGeneratorRequest req;
  base::SetActivity("parsing input proto");
  if (std::optional<std::string> err = DecodeRequest(input, req, RunFileNeed())) {
    base::ErrorExit(*err, {"parsing input proto"});
  }
  input = std::string();

  if (req.file_to_generate_size() == 0) base::FailureExit({"no files to generate"});

  base::RunSettings& settings = base::Settings();
  ParseParameters(req.parameter(), settings);

  ResponseAssembly response;

  if (settings.singlePackageMode && hooks.loadRegistry) {
    std::string err = hooks.loadRegistry(req);
    if (!err.empty()) base::ErrorExit(err, {"registry: failed to load the request"});
  }

  if (settings.templateDir.empty() && !settings.templateRepo.empty()) {
    std::string dir;
    if (std::optional<std::string> err = MakeTempDir(dir)) base::ErrorExit(*err, {"failed to create tmp dir"});
    settings.templateDir = dir;
    {
      TempDirState& t = TempDir();
      std::lock_guard<std::mutex> lock(t.mu);
      t.path = dir;
    }
    base::SetEndOfRun(&RemoveTempDir);
    std::string err = hooks.clone ? hooks.clone(settings.templateRepo, dir)
                                  : "fetching template repositories is not built yet";
    if (!err.empty()) CleanErrorExit(err, "failed to clone repo");
  }

  base::SetActivity("rendering templates");
  if (hooks.renderer != nullptr) Dispatch(req, settings, *hooks.renderer, response);
  Finish(response, hooks.format, outFd);
}

}  // namespace quarn::driver
