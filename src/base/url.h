// URL parsing with Go's net/url rules: accepts absolute URLs, relative
// references and plain text without a scheme, and rejects what Go rejects
// (control characters, bad percent escapes, a leading ":", a colon in the
// first segment of a scheme-less path, a malformed host or port).
#pragma once

#include <string>
#include <string_view>

namespace quarn::base {

struct Url {
  std::string scheme;    // lower-cased; empty for a relative reference
  std::string opaque;    // the text after "scheme:" when it does not begin with "/"
  bool hasUser = false;  // an "@" introduced user information
  std::string username;  // unescaped
  bool hasPassword = false;
  std::string password;     // unescaped
  std::string host;         // host, or host:port, unescaped
  std::string path;         // unescaped
  bool forceQuery = false;  // the text ends in a lone "?"
  std::string rawQuery;     // as written, without "?"
  std::string fragment;     // unescaped, without "#"

  // The host without the port and without IPv6 brackets.
  std::string Hostname() const;
  // The port text after ":" (empty when none).
  std::string Port() const;
};

struct UrlResult {
  bool ok = false;
  Url url;
  // On failure, Go's text: parse "<raw, quoted>": <reason>.
  std::string error;
  std::string reason;  // the <reason> part alone
};

UrlResult ParseUrl(std::string_view raw);

// `raw` with the password of its user information replaced by "xxxxx", as
// Go's URL redaction prints it; works on text that does not parse too. A
// password is looked for where a URL parser finds one (after "scheme://" or
// a leading "//") and where it would be found once "https://" is put in
// front of a text without that prefix, as template repositories are read.
std::string RedactPassword(std::string_view raw);

}  // namespace quarn::base
