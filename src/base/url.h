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
  std::string password;  // unescaped
  std::string host;      // host, or host:port, unescaped
  std::string path;      // unescaped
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
};

UrlResult ParseUrl(std::string_view raw);

}  // namespace quarn::base
