// The git side of a fetch, over libgit2: one commit's tree fetched over
// smart HTTPS into a private scratch repository, walked file by file.
// Internal to the fetch folder.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace quarn::fetch::internal {

struct Remote {
  std::string url;  // https URL, without user information
  bool hasUser = false;
  std::string username, password;  // unescaped; sent only as basic authentication
  bool full = false;               // every branch and tag, not just what HEAD names
};

// A file of the tree: its path from the root ("/"-separated), its git mode
// as written in the tree, and the blob that holds its content.
struct RepoFile {
  std::string path;
  uint32_t mode = 0;
  std::string blob;  // the blob's raw object id
};

class Snapshot {
 public:
  // Fetches what HEAD of `remote` needs into a bare scratch repository in a
  // 0700 temporary directory of its own ($TMPDIR, beside the run's template
  // directory), and resolves HEAD to its commit and tree. Returns the error
  // text.
  static std::optional<std::string> Fetch(const Remote& remote, std::unique_ptr<Snapshot>& out);
  ~Snapshot();

  // Every file entry of the tree once, depth first in tree order, with its
  // full path; directories are stepped into, submodules over. An entry
  // whose name could leave the destination (empty, ".", "..", ".git", or
  // holding "/" or NUL) stops the walk with an error naming its path. The
  // walk stops at the first error `visit` returns and returns it.
  std::optional<std::string> Walk(const std::function<std::optional<std::string>(const RepoFile&)>& visit);

  // The content of a blob; valid until the next call.
  std::optional<std::string> ReadBlob(const RepoFile& file, std::string_view& content);

  // Frees the repository and removes the scratch directory; the error text
  // when the removal fails. The destructor does the same, silently.
  std::optional<std::string> Close();

  struct State;

 private:
  explicit Snapshot(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace quarn::fetch::internal
