// Running out of memory as an error: an allocation failure that no caller
// handles ends the process with one line and the program's error status,
// never with a signal.
#pragma once

namespace quarn::base {

// How a program ends on an allocation failure. The line is written without
// allocating: `format` holds one "%s", what the process was doing.
struct OutOfMemoryExit {
  const char* format;  // "protoc-gen-go: error:%s:out of memory"
  bool logPrefix;      // the line starts with the log date and time
  bool flushStdout;    // what was written to standard output goes out first
  int status;
};

// Installs `exit` for every allocation failure that escapes (a std::bad_alloc
// reaching std::terminate, on any thread); other terminations abort as
// before, with the exception's text. Call once at start-up.
void InstallOutOfMemoryExit(const OutOfMemoryExit& exit);

// What the process is doing now, for the out-of-memory line ("rendering
// templates"). `activity` must be a string that lives for the whole run.
void SetActivity(const char* activity);

}  // namespace quarn::base
