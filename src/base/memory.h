// Running out of memory as an error: an allocation failure that no caller
// handles ends the process with one line and the program's error status,
// never with a signal.
#pragma once

namespace quarn::base {

// Called with what the process was doing when an allocation failed; writes
// the program's error line and ends the process.
using OutOfMemoryExit = void (*)(const char* activity);

// Installs `exit` for every allocation failure that escapes (a std::bad_alloc
// reaching std::terminate, on any thread); other terminations abort as
// before. Call once at start-up.
void InstallOutOfMemoryExit(OutOfMemoryExit exit);

// What the process is doing now, for the out-of-memory line ("rendering
// templates"). `activity` must be a string that lives for the whole run.
void SetActivity(const char* activity);

}  // namespace quarn::base
