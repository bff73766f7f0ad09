/*
 * Builds log lines and writes them to standard error, and ends the process for the fatal cases.
 * LogLine either appends to the calling thread's capture string or writes under a process-wide
 * mutex; WriteLogLines later puts captured lines out under the same mutex. The exit functions
 * format their text, emit it and finish in Exit.
 */
#include "base/log.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>

namespace quarn::base {
namespace {

// Process-wide on purpose: standard error is one per process, and lines
// from several threads must not interleave.
std::mutex& WriteMutex() {
  static std::mutex mu;
  return mu;
}

void WriteAll(int fd, std::string_view text) {
  while (!text.empty()) {
    // write may take only part of the text, so the loop drops what was taken and goes on. An
    // interrupted call is retried; other errors are given up, as there is nowhere to report them.
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    text.remove_prefix(static_cast<size_t>(n));
  }
}

// No space follows the colon: "a" and "b" give "protoc-gen-go: error:a b".
std::string ExitText(std::initializer_list<std::string_view> messages) {
  std::string text = "protoc-gen-go: error:";
  bool first = true;
  for (std::string_view m : messages) {
    if (!first) text += ' ';
    text += m;
    first = false;
  }
  return text;
}

// One per thread, so appending to it needs no lock.
thread_local std::string* capture = nullptr;

}  // namespace

// Captures nest by remembering the one before, so they must be destroyed in reverse order on the
// thread that made them.
LogCapture::LogCapture(std::string* into) : previous_(capture) { capture = into; }
LogCapture::~LogCapture() { capture = previous_; }

void WriteLogLines(std::string_view lines) {
  if (lines.empty()) return;
  std::lock_guard<std::mutex> lock(WriteMutex());
  WriteAll(STDERR_FILENO, lines);
}

std::string LogPrefix() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  // Room for the widest values an int field can hold, not only real dates.
  char buf[80];
  std::snprintf(buf, sizeof buf, "%04d/%02d/%02d %02d:%02d:%02d ", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buf;
}

void LogLine(std::string_view message) {
  std::string line = LogPrefix();
  line += message;
  line += '\n';
  if (capture != nullptr) {
    *capture += line;
    return;
  }
  std::lock_guard<std::mutex> lock(WriteMutex());
  WriteAll(STDERR_FILENO, line);
}

void Exit(int status) {
  std::fflush(stdout);
  std::fflush(stderr);
  // _Exit does not flush stdio, hence the two calls above.
  std::_Exit(status);
}

void ErrorExit(std::string_view error, std::initializer_list<std::string_view> messages) {
  std::string text = ExitText(messages);
  text += ':';
  text += error;
  LogLine(text);
  Exit(1);
}

void FailureExit(std::initializer_list<std::string_view> messages) {
  LogLine(ExitText(messages));
  Exit(1);
}

void Fatal(std::string_view message) {
  LogLine(message);
  Exit(1);
}

// Writes directly, with no time prefix, even while a LogCapture is active on the thread.
void Panic(std::string_view text) {
  std::string out = "panic: ";
  out += text;
  out += "\n\n[the template run was aborted; no response was written]\n";
  {
    std::lock_guard<std::mutex> lock(WriteMutex());
    WriteAll(STDERR_FILENO, out);
  }
  Exit(2);
}

}  // namespace quarn::base
