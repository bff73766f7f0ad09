// Log lines on standard error and the process exits shared by every module.
#pragma once

#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>

namespace quarn::base {

// "YYYY/MM/DD HH:MM:SS " in local time, the prefix of every log line.
std::string LogPrefix();

// Writes the prefix, the message and a newline to standard error in one
// write; safe to call from several threads.
void LogLine(std::string_view message);

// Registers the end-of-run action (removal of the temporary template
// directory). Replaces an earlier one.
void SetEndOfRun(std::function<void()> action);

// Runs the registered end-of-run action once; later calls do nothing.
void RunEndOfRun();

// "protoc-gen-go: error:" + messages joined with " " + ":" + error, status 1.
// Runs nothing registered for the end of the run.
[[noreturn]] void ErrorExit(std::string_view error, std::initializer_list<std::string_view> messages);

// The same without the error.
[[noreturn]] void FailureExit(std::initializer_list<std::string_view> messages);

// Log line `message` (no prefix added to the text), status 1.
[[noreturn]] void Fatal(std::string_view message);

// Template abort: runs the end-of-run action, then writes "panic: " + text
// and a short stack note to standard error, status 2.
[[noreturn]] void Panic(std::string_view text);

// Flushes standard output and error and ends the process at once, without
// running destructors (worker threads may still hold shared state).
[[noreturn]] void Exit(int status);

}  // namespace quarn::base
