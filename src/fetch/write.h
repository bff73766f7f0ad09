// Writing repository files below the destination. Internal to the fetch
// folder.
#pragma once

#include <fcntl.h>
#include <sys/types.h>

#include <optional>
#include <string>

#include "fetch/git.h"

namespace quarn::fetch::internal {

// The open flags every repository file is written with: write-only, create,
// truncate.
inline constexpr int kWriteFlags = O_WRONLY | O_CREAT | O_TRUNC;
static_assert(kWriteFlags == 577, "the bit set 1 + 64 + 512 on Linux");

// Writes a regular (0100644) or executable (0100755) file with permission
// 0644 or 0755; refuses every other mode: "unsupported filetype %07o for
// PATH" for the known ones, "malformed mode (%07o)" otherwise.
std::optional<std::string> Materialise(Snapshot& repo, const RepoFile& file, const std::string& destination);

// Creates or truncates destination/file.path, making missing parent
// directories with permission 0755, and copies the blob into it. Never
// follows a symbolic link below `dir` and never leaves it. A failure to
// close is logged ("Err: failed to close file: ...") and not returned.
std::optional<std::string> writeFile(Snapshot& repo, const RepoFile& file, const std::string& dir, int flags,
                                     mode_t perm);

// Creates `path` and every missing parent with permission 0755; an existing
// directory is left as it is.
std::optional<std::string> MkdirAll(const std::string& path);

}  // namespace quarn::fetch::internal
