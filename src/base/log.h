// Log lines on standard error and the process exits shared by every module.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace quarn::base {

// "YYYY/MM/DD HH:MM:SS " in local time, the prefix of every log line.
std::string LogPrefix();

// Writes the prefix, the message and a newline to standard error in one
// write; safe to call from several threads.
void LogLine(std::string_view message);

// While one is alive on a thread, LogLine there appends its line (prefix,
// message, newline) to `*into` instead of writing it, so that work done side
// by side can have its lines written later in a fixed order.
class LogCapture {
 public:
  explicit LogCapture(std::string* into);
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

 private:
  std::string* previous_;
};

// Writes lines that a LogCapture collected to standard error in one write.
void WriteLogLines(std::string_view lines);

// The exits below end the process at once: the driver calls them once the
// run's state (its temporary directory) is gone. The one exception is an
// internal fault of the embedded store, which can only happen when no
// temporary directory exists.

// "protoc-gen-go: error:" + messages joined with " " + ":" + error, status 1.
[[noreturn]] void ErrorExit(std::string_view error, std::initializer_list<std::string_view> messages);

// The same without the error.
[[noreturn]] void FailureExit(std::initializer_list<std::string_view> messages);

// Log line `message` (no prefix added to the text), status 1.
[[noreturn]] void Fatal(std::string_view message);

// Template abort: "panic: " + text and a short stack note on standard
// error, status 2.
[[noreturn]] void Panic(std::string_view text);

// Flushes standard output and error and ends the process at once, without
// running destructors (worker threads may still hold shared state).
[[noreturn]] void Exit(int status);

}  // namespace quarn::base
