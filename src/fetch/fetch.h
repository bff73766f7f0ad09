// Template repositories: the files of a git repository's current commit,
// fetched over HTTPS and written into a directory.
#pragma once

#include <optional>
#include <string>

namespace quarn::fetch {

// Fetches the repository at `location` ("https://" is put in front when it
// does not begin with it) and writes the files of its HEAD commit below
// `destination`, which is created if missing and swept of generated Go files
// first. Basic authentication comes from the URL's user information only;
// TLS uses the system's CA store, or the one named by SSL_CERT_FILE /
// SSL_CERT_DIR. Returns the error text, in which the URL's password never
// appears; nullopt on success.
std::optional<std::string> clone(const std::string& location, const std::string& destination);

}  // namespace quarn::fetch
