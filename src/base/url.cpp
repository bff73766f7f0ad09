/*
 * Splits URL text into the fields of Url and hides passwords in text. ParseUrl cuts from the
 * outside in: fragment, scheme, query, authority, then path. Parts are percent-decoded only after
 * they have been cut out, so an escaped delimiter such as "%2F" cannot move a boundary. The
 * helpers hand back an error text, which ParseUrl wraps while clearing the half-filled Url.
 * RedactPassword does not call ParseUrl; it searches the raw text, and so also works where parsing
 * fails.
 */
#include "base/url.h"

#include "base/quote.h"

#include <cstdint>
#include <cstdio>
#include <utility>
#include <vector>

namespace quarn::base {
namespace {

// Only kHost and kZone change what Unescape accepts; the other three modes behave alike and refuse
// nothing but malformed escapes.
enum class Mode { kPath, kHost, kZone, kUserPassword, kFragment };

bool IsAlnum(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

int Unhex(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Whether a host character would need escaping, i.e. is not allowed as is.
bool HostCharNeedsEscape(unsigned char c) {
  if (IsAlnum(c)) return false;
  switch (c) {
    case '!':
    case '$':
    case '&':
    case '\'':
    case '(':
    case ')':
    case '*':
    case '+':
    case ',':
    case ';':
    case '=':
    case ':':
    case '[':
    case ']':
    case '<':
    case '>':
    case '"':
    case '-':
    case '_':
    case '.':
    case '~':
      return false;
    default:
      return true;
  }
}

struct Unescaped {
  bool ok = true;
  std::string text;
  std::string error;
};

// Decodes in one pass and stops at the first problem. A "+" stays a plus here, and decoded text is
// not scanned again, so "%2541" gives "%41".
Unescaped Unescape(std::string_view s, Mode mode) {
  Unescaped out;
  for (size_t i = 0; i < s.size(); i++) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c == '%') {
      // Two characters must follow the "%": in "a%4", i is 1 and the size 3, so 1 + 2 >= 3 refuses
      // it before s[3] is read.
      if (i + 2 >= s.size() || Unhex(s[i + 1]) < 0 || Unhex(s[i + 2]) < 0) {
        std::string_view bad = s.substr(i, 3);
        out.ok = false;
        out.error = "invalid URL escape " + Quote(bad);
        return out;
      }
      int v = Unhex(s[i + 1]) << 4 | Unhex(s[i + 2]);
      std::string_view esc = s.substr(i, 3);
      // In a host, an escape may only stand for a non-ASCII byte or for "%" itself: "%41" has the
      // first digit 4, below 8, and fails, while "%C3" passes.
      if (mode == Mode::kHost && Unhex(s[i + 1]) < 8 && esc != "%25") {
        out.ok = false;
        out.error = "invalid URL escape " + Quote(esc);
        return out;
      }
      // A zone may also escape the space and whatever a host allows unescaped, so "%41" passes
      // here and "%2F" does not.
      if (mode == Mode::kZone && esc != "%25" && v != ' ' && v < 0x80 && HostCharNeedsEscape(v)) {
        out.ok = false;
        out.error = "invalid URL escape " + Quote(esc);
        return out;
      }
      out.text += static_cast<char>(v);
      i += 2;
      continue;
    }
    if ((mode == Mode::kHost || mode == Mode::kZone) && c < 0x80 && HostCharNeedsEscape(c)) {
      out.ok = false;
      out.error = "invalid character " + Quote(std::string_view(&s[i], 1)) + " in host name";
      return out;
    }
    out.text += static_cast<char>(c);
  }
  return out;
}

// Takes the port together with its colon. Empty text and a lone ":" both pass, and the number has
// no upper limit: ":99999" is accepted.
bool ValidOptionalPort(std::string_view port) {
  if (port.empty()) return true;
  if (port[0] != ':') return false;
  for (char c : port.substr(1)) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// Runs on the text before decoding, hence the "%" in the list. "@" is there because ParseAuthority
// splits at the last one, so "a@b@host" has the user "a@b".
bool ValidUserinfo(std::string_view s) {
  for (unsigned char c : s) {
    if (IsAlnum(c)) continue;
    switch (c) {
      case '-':
      case '.':
      case '_':
      case ':':
      case '~':
      case '!':
      case '$':
      case '&':
      case '\'':
      case '(':
      case ')':
      case '*':
      case '+':
      case ',':
      case ';':
      case '=':
      case '%':
      case '@':
        continue;
      default:
        return false;
    }
  }
  return true;
}

// Checks the port and decodes the host. Brackets and port stay in the result, because Hostname and
// Port need them to take the text apart again.
Unescaped ParseHost(std::string_view host) {
  if (!host.empty() && host[0] == '[') {
    size_t close = host.rfind(']');
    if (close == std::string_view::npos) return {false, "", "missing ']' in host"};
    std::string_view colonPort = host.substr(close + 1);
    if (!ValidOptionalPort(colonPort)) return {false, "", "invalid port " + Quote(colonPort) + " after host"};
    // An IPv6 zone, introduced by "%25", has looser escaping rules.
    size_t zone = host.substr(0, close).find("%25");
    // The three pieces follow different rules: "[fe80::1%25en0]:80" splits into "[fe80::1",
    // "%25en0" and "]:80", and joins to "[fe80::1%en0]:80".
    if (zone != std::string_view::npos) {
      Unescaped h1 = Unescape(host.substr(0, zone), Mode::kHost);
      if (!h1.ok) return h1;
      Unescaped h2 = Unescape(host.substr(zone, close - zone), Mode::kZone);
      if (!h2.ok) return h2;
      Unescaped h3 = Unescape(host.substr(close), Mode::kHost);
      if (!h3.ok) return h3;
      return {true, h1.text + h2.text + h3.text, ""};
    }
  } else {
    size_t colon = host.rfind(':');
    if (colon != std::string_view::npos) {
      std::string_view colonPort = host.substr(colon);
      if (!ValidOptionalPort(colonPort)) return {false, "", "invalid port " + Quote(colonPort) + " after host"};
    }
  }
  return Unescape(host, Mode::kHost);
}

// Fills user information and host from the authority (the text after "//").
std::string ParseAuthority(std::string_view authority, Url& u) {
  // The host is parsed before the user information, so its error is the one reported when both are
  // bad.
  size_t at = authority.rfind('@');
  Unescaped host = ParseHost(at == std::string_view::npos ? authority : authority.substr(at + 1));
  if (!host.ok) return host.error;
  u.host = host.text;
  if (at == std::string_view::npos) return "";
  std::string_view userinfo = authority.substr(0, at);
  if (!ValidUserinfo(userinfo)) return "net/url: invalid userinfo";
  u.hasUser = true;
  size_t colon = userinfo.find(':');
  Unescaped name = Unescape(userinfo.substr(0, colon), Mode::kUserPassword);
  if (!name.ok) return name.error;
  u.username = name.text;
  // The colon alone decides hasPassword: "user:@host" has an empty password, "user@host" has none.
  if (colon != std::string_view::npos) {
    Unescaped pass = Unescape(userinfo.substr(colon + 1), Mode::kUserPassword);
    if (!pass.ok) return pass.error;
    u.hasPassword = true;
    u.password = pass.text;
  }
  return "";
}

// Splits off the scheme. Returns false with `error` set for a leading ":".
bool GetScheme(std::string_view raw, std::string& scheme, std::string_view& rest, std::string& error) {
  for (size_t i = 0; i < raw.size(); i++) {
    char c = raw[i];
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) continue;
    if ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.') {
      // A scheme cannot begin with a digit or sign. The text then counts as having no scheme,
      // which is not an error here.
      if (i == 0) break;
      continue;
    }
    if (c == ':') {
      if (i == 0) {
        error = "missing protocol scheme";
        return false;
      }
      // Whatever precedes the first colon is the scheme, even in "localhost:8080", which yields
      // "localhost" and the rest "8080".
      scheme = std::string(raw.substr(0, i));
      rest = raw.substr(i + 1);
      return true;
    }
    break;
  }
  rest = raw;
  return true;
}

}  // namespace

std::string Url::Hostname() const {
  std::string_view h = host;
  if (!h.empty() && h[0] == '[') {
    // Cutting at the bracket keeps the address's own colons from being read as a port: "[::1]:80"
    // gives "::1".
    size_t close = h.find(']');
    return std::string(close == std::string_view::npos ? h.substr(1) : h.substr(1, close - 1));
  }
  size_t colon = h.rfind(':');
  return std::string(colon == std::string_view::npos ? h : h.substr(0, colon));
}

std::string Url::Port() const {
  std::string_view h = host;
  size_t from = 0;
  if (!h.empty() && h[0] == '[') {
    from = h.find(']');
    if (from == std::string_view::npos) return "";
  }
  size_t colon = h.find(':', from);
  if (colon == std::string_view::npos || !ValidOptionalPort(h.substr(colon))) return "";
  return std::string(h.substr(colon + 1));
}

UrlResult ParseUrl(std::string_view raw) {
  UrlResult res;
  auto fail = [&](const std::string& reason) {
    res.ok = false;
    res.url = Url{};
    res.error = "parse " + Quote(raw) + ": " + reason;
    res.reason = reason;
    return res;
  };
  for (unsigned char c : raw) {
    if (c < 0x20 || c == 0x7f) return fail("net/url: invalid control character in URL");
  }
  Url& u = res.url;
  std::string_view rest = raw;
  std::string_view frag;
  bool hasFrag = false;
  // The fragment goes first, so that a "?" or "/" after the "#" belongs to it and not to the query
  // or path.
  if (size_t hash = raw.find('#'); hash != std::string_view::npos) {
    rest = raw.substr(0, hash);
    frag = raw.substr(hash + 1);
    hasFrag = true;
  }
  if (rest == "*") {
    u.path = "*";
  } else {
    std::string err;
    std::string_view afterScheme;
    if (!GetScheme(rest, u.scheme, afterScheme, err)) return fail(err);
    for (char& c : u.scheme) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    rest = afterScheme;
    if (!rest.empty() && rest.back() == '?' && rest.find('?') == rest.size() - 1) {
      u.forceQuery = true;
      rest.remove_suffix(1);
    } else if (size_t q = rest.find('?'); q != std::string_view::npos) {
      u.rawQuery = std::string(rest.substr(q + 1));
      rest = rest.substr(0, q);
    }
    if (rest.empty() || rest[0] != '/') {
      // "mailto:a@b" ends up here: the opaque text is kept undecoded, and the emptied rest gives
      // an empty path.
      if (!u.scheme.empty()) {
        u.opaque = std::string(rest);
        rest = {};
      } else {
        // Without a scheme, a colon in the first segment would read as one.
        size_t slash = rest.find('/');
        if (rest.substr(0, slash).find(':') != std::string_view::npos) {
          return fail("first path segment in URL cannot contain colon");
        }
      }
    }
    if (u.opaque.empty() && (!u.scheme.empty() || rest.substr(0, 3) != "///") && rest.substr(0, 2) == "//") {
      std::string_view authority = rest.substr(2);
      size_t slash = authority.find('/');
      rest = slash == std::string_view::npos ? std::string_view{} : authority.substr(slash);
      authority = authority.substr(0, slash);
      std::string aerr = ParseAuthority(authority, u);
      if (!aerr.empty()) return fail(aerr);
    }
    Unescaped path = Unescape(rest, Mode::kPath);
    if (!path.ok) return fail(path.error);
    u.path = path.text;
  }
  if (hasFrag) {
    Unescaped f = Unescape(frag, Mode::kFragment);
    if (!f.ok) return fail(f.error);
    u.fragment = f.text;
  }
  res.ok = true;
  return res;
}

namespace {

// The password range inside the authority that starts at `start`, if any.
void PasswordAt(std::string_view s, size_t start, std::vector<std::pair<size_t, size_t>>& out) {
  std::string_view authority = s.substr(start);
  authority = authority.substr(0, authority.find_first_of("/?#"));
  size_t at = authority.rfind('@');
  if (at == std::string_view::npos) return;
  size_t colon = authority.find(':');
  // A colon after the "@" introduces a port, as in "u@h:80".
  if (colon == std::string_view::npos || colon > at) return;
  out.emplace_back(start + colon + 1, start + at);
}

}  // namespace

std::string RedactPassword(std::string_view raw) {
  // Ranges in ascending order; they never overlap: the second reading's
  // authority ends at the first "/", before any "//".
  std::vector<std::pair<size_t, size_t>> spans;
  if (raw.substr(0, 8) != "https://") PasswordAt(raw, 0, spans);
  // As a URL parser reads it: "scheme://authority" or "//authority".
  size_t i = 0;
  if (!raw.empty() && ((raw[0] >= 'a' && raw[0] <= 'z') || (raw[0] >= 'A' && raw[0] <= 'Z'))) {
    i = 1;
    while (i < raw.size() && (IsAlnum(raw[i]) || raw[i] == '+' || raw[i] == '-' || raw[i] == '.')) i++;
  }
  if (i > 0 && raw.substr(i, 3) == "://") {
    PasswordAt(raw, i + 3, spans);
  } else if (raw.substr(0, 2) == "//") {
    PasswordAt(raw, 2, spans);
  }
  std::string out(raw);
  // Going from the last range back keeps the earlier offsets valid, since a replacement can change
  // the length. An empty password is replaced too.
  for (auto it = spans.rbegin(); it != spans.rend(); ++it) out.replace(it->first, it->second - it->first, "xxxxx");
  return out;
}

}  // namespace quarn::base
