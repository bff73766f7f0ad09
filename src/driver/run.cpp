#include "driver/run.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <google/protobuf/stubs/logging.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <random>
#include <unordered_set>

#include "base/log.h"
#include "driver/params.h"

namespace quarn::driver {
namespace {

// Error texts in the lower-case style of the Go tool chain's system errors.
std::string ErrnoText(int err) {
  std::string text = std::strerror(err);
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z' && !(text.size() > 1 && text[1] >= 'A' && text[1] <= 'Z')) {
    text[0] = static_cast<char>(text[0] - 'A' + 'a');
  }
  return text;
}

// protobuf reports some decoding problems (invalid UTF-8 in proto3 strings)
// through its log; while decoding, those go into the decoder's error text
// instead of standard error.
std::mutex decodeLogMu;
std::string* decodeLog = nullptr;

void CaptureLog(google::protobuf::LogLevel level, const char*, int, const std::string& message) {
  if (decodeLog != nullptr && level >= google::protobuf::LOGLEVEL_ERROR && decodeLog->empty()) *decodeLog = message;
}

// The temporary template directory and the outcome of its removal.
struct TempDirState {
  std::mutex mu;
  std::string path;
  std::string removeError;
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
  if (ec) t.removeError = "remove " + t.path + ": " + ErrnoText(ec.value());
  t.path.clear();
}

}  // namespace

std::optional<std::string> ReadAll(int fd, std::string& out) {
  out.clear();
  struct stat st;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) out.reserve(static_cast<size_t>(st.st_size));
  char buf[1 << 16];
  while (true) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
      out.append(buf, static_cast<size_t>(n));
      continue;
    }
    if (n == 0) return std::nullopt;
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      pollfd p{fd, POLLIN, 0};
      ::poll(&p, 1, -1);
      continue;
    }
    return "read /dev/stdin: " + ErrnoText(errno);
  }
}

std::optional<std::string> DecodeRequest(const std::string& bytes, CodeGeneratorRequest& req) {
  std::string logged;
  bool parsed;
  {
    std::lock_guard<std::mutex> lock(decodeLogMu);
    decodeLog = &logged;
    google::protobuf::LogHandler* previous = google::protobuf::SetLogHandler(&CaptureLog);
    parsed = req.ParsePartialFromString(bytes);
    google::protobuf::SetLogHandler(previous);
    decodeLog = nullptr;
  }
  if (!parsed) {
    if (!logged.empty()) return "proto: " + logged;
    return std::string("proto: cannot parse invalid wire-format data");
  }
  if (!req.IsInitialized()) {
    std::vector<std::string> missing;
    req.FindInitializationErrors(&missing);
    return "proto: required field " + (missing.empty() ? std::string("?") : missing.front()) + " not set";
  }
  return std::nullopt;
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
    candidate = dir + (dir.back() == '/' ? "" : "/") + "gen-" + std::to_string(dist(gen));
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
  base::RunEndOfRun();
  base::ErrorExit(error, {message});
}
}  // namespace

void Finish(ResponseAssembly& response, const Formatter& format, int outFd) {
  if (std::optional<Failure> f = response.FormatAll(format)) CleanErrorExit(f->error, f->message);
  std::string bytes;
  if (std::optional<Failure> f = response.Serialize(bytes)) CleanErrorExit(f->error, f->message);
  if (std::optional<std::string> err = WriteAll(outFd, bytes)) CleanErrorExit(*err, "failed to write output proto");
  base::RunEndOfRun();
  {
    TempDirState& t = TempDir();
    std::lock_guard<std::mutex> lock(t.mu);
    if (!t.removeError.empty()) base::ErrorExit(t.removeError, {"failed to remove tmp dir"});
  }
  base::Exit(0);
}

void Run(int inFd, int outFd, const RunHooks& hooks) {
  std::string input;
  if (std::optional<std::string> err = ReadAll(inFd, input)) base::ErrorExit(*err, {"reading input"});

  CodeGeneratorRequest req;
  if (std::optional<std::string> err = DecodeRequest(input, req)) base::ErrorExit(*err, {"parsing input proto"});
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

  if (hooks.renderer != nullptr) Dispatch(req, settings, *hooks.renderer, response);
  Finish(response, hooks.format, outFd);
}

}  // namespace quarn::driver
