#include "fetch/fetch.h"

#include <memory>

#include "base/quote.h"
#include "base/url.h"
#include "fetch/git.h"
#include "fetch/sweep.h"
#include "fetch/write.h"

namespace quarn::fetch {

using internal::RepoFile;
using internal::Snapshot;

std::optional<std::string> clone(const std::string& location, const std::string& destination) {
  const std::string text = location.rfind("https://", 0) == 0 ? location : "https://" + location;
  base::UrlResult parsed = base::ParseUrl(text);
  if (!parsed.ok) return "parse " + base::Quote(base::RedactPassword(text)) + ": " + parsed.reason;

  internal::Remote remote;
  // The text as given, "@" and revision included, less its user
  // information: that goes to the server only as basic authentication.
  size_t authEnd = text.find_first_of("/?#", 8);
  std::string_view authority = std::string_view(text).substr(8, authEnd == std::string::npos ? authEnd : authEnd - 8);
  size_t at = authority.rfind('@');
  remote.url = at == std::string_view::npos ? text : text.substr(0, 8) + text.substr(8 + at + 1);
  remote.hasUser = parsed.url.hasUser;
  remote.username = parsed.url.username;
  remote.password = parsed.url.password;
  // A revision after an "@" in the path (not its first character) turns to
  // fetching everything; HEAD is still what is written.
  size_t rev = parsed.url.path.find('@');
  remote.full = rev != std::string::npos && rev > 0 && rev + 1 < parsed.url.path.size();

  std::unique_ptr<Snapshot> snap;
  // libgit2 never sees the password but as a credential, so its texts
  // cannot show it.
  if (std::optional<std::string> err = Snapshot::Fetch(remote, snap)) return err;
  if (std::optional<std::string> err = internal::MkdirAll(destination)) return err;
  if (std::optional<std::string> err = cleanDir(destination)) return err;
  std::optional<std::string> err = snap->Walk(
      [&](const RepoFile& file) { return internal::Materialise(*snap, file, destination); });
  std::optional<std::string> closeErr = snap->Close();
  return err ? err : closeErr;
}

}  // namespace quarn::fetch
