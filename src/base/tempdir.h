// A temporary directory that removes itself, with everything in it, when
// its owner goes away.
#pragma once

#include <optional>
#include <string>

namespace quarn::base {

class TempDir {
 public:
  TempDir() = default;
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  TempDir(TempDir&& other) noexcept;
  TempDir& operator=(TempDir&& other) noexcept;
  // Removes the directory, if any, ignoring failures: the way out of a run
  // that already has an error to report.
  ~TempDir();

  // Creates "gen-<random decimal>" with mode 0700 in $TMPDIR (else /tmp).
  // Returns the error text on failure ("mkdir P: ..."), leaving the object
  // empty.
  std::optional<std::string> Create();

  // Removes the directory now; the error text ("remove P: ...") when that
  // fails. The object is empty afterwards either way.
  std::optional<std::string> Remove();

  // The directory's path; empty when there is none.
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace quarn::base
