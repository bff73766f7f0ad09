// URL parsing into a dictionary and building a URL text from one, with Go's
// net/url rules (parsing from base/url, escaping here).
#include <string>

#include "base/url.h"
#include "catalogue/families.h"

namespace quarn::catalogue {

using value::Value;

namespace {

enum class Mode { kPath, kHost, kUserPassword, kFragment };

// Tells whether byte `c` must be written as %XX in the given part of a URL. ASCII letters and
// digits pass in each mode; a byte named in no list, such as a space, '%' or a byte of a non-ASCII
// character, is escaped.
bool ShouldEscape(unsigned char c, Mode mode) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return false;
  if (mode == Mode::kHost) {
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
        return false;
      default:
        break;
    }
  }
  switch (c) {
    case '-':
    case '_':
    case '.':
    case '~':
      return false;
    case '$':
    case '&':
    case '+':
    case ',':
    case '/':
    case ':':
    case ';':
    case '=':
    case '?':
    case '@':
      switch (mode) {
        case Mode::kPath:
          return c == '?';
        case Mode::kUserPassword:
          // Left bare, these would end the userinfo or split the name from the password.
          return c == '@' || c == '/' || c == '?' || c == ':';
        case Mode::kFragment:
          return false;
        case Mode::kHost:
          return true;
      }
      return true;
    default:
      break;
  }
  if (mode == Mode::kFragment && (c == '!' || c == '(' || c == ')' || c == '*')) return false;
  return true;
}

// Works byte by byte, so "é" becomes "%C3%A9". Text that is already escaped is escaped again:
// "%20" gives "%2520".
std::string Escape(std::string_view s, Mode mode) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    if (ShouldEscape(c, mode)) {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::string UserinfoText(const base::Url& u) {
  std::string s = Escape(u.username, Mode::kUserPassword);
  if (u.hasPassword) s += ":" + Escape(u.password, Mode::kUserPassword);
  return s;
}

Value UrlParse(std::string_view raw) {
  base::UrlResult r = base::ParseUrl(raw);
  if (!r.ok) throw value::Abort("unable to parse url: " + r.error);
  const base::Url& u = r.url;
  Value d = value::MakeMap(value::MapOf(value::StringType(), value::EmptyInterface()));
  auto put = [&](const char* k, std::string v) { d.MapSet(Value::String(k), Value::String(std::move(v))); };
  put("scheme", u.scheme);
  put("host", u.host);
  // UrlJoin reads the other keys but not this one, so changing it does not alter the joined URL.
  put("hostname", u.Hostname());
  put("path", u.path);
  put("query", u.rawQuery);
  put("opaque", u.opaque);
  put("fragment", u.fragment);
  put("userinfo", u.hasUser ? UserinfoText(u) : "");
  return d;
}

std::string UrlJoin(const Value& d) {
  // A missing key counts as an empty string; a value of another type aborts.
  auto get = [&](const char* key) -> std::string {
    Value v = d.MapIndexString(key);
    if (!v.IsValid()) return {};
    if (v.type() != value::StringType())
      throw value::Abort(std::string("unable to parse ") + key + " key, must be of type string, but " +
                         (v.kind() == value::Kind::Interface ? std::string("<nil>") : v.type()->name()) + " found");
    return std::string(v.AsString());
  };
  base::Url u;
  u.scheme = get("scheme");
  u.host = get("host");
  u.path = get("path");
  u.rawQuery = get("query");
  u.opaque = get("opaque");
  u.fragment = get("fragment");
  std::string userinfo = get("userinfo");
  if (!userinfo.empty()) {
    // Wrapping the text in a dummy URL lets ParseUrl split the name from the password; only these
    // are kept, and UserinfoText escapes them again below.
    base::UrlResult r = base::ParseUrl("proto://" + userinfo + "@host");
    if (!r.ok) throw value::Abort("unable to parse userinfo in dict: " + r.error);
    u.hasUser = true;
    u.username = r.url.username;
    u.hasPassword = r.url.hasPassword;
    u.password = r.url.password;
  }
  std::string out;
  if (!u.scheme.empty()) out += u.scheme + ":";
  // An opaque part takes the place of userinfo, host and path and is written unescaped; query and
  // fragment still follow.
  if (!u.opaque.empty()) {
    out += u.opaque;
  } else {
    if (!u.scheme.empty() || !u.host.empty() || u.hasUser) {
      if (!u.host.empty() || !u.path.empty() || u.hasUser) out += "//";
      if (u.hasUser) out += UserinfoText(u) + "@";
      if (!u.host.empty()) out += Escape(u.host, Mode::kHost);
    }
    // Escape would turn a lone "*" into "%2A".
    std::string path = u.path == "*" ? "*" : Escape(u.path, Mode::kPath);
    // Keeps a relative path from running into the host.
    if (!path.empty() && path[0] != '/' && !u.host.empty()) out += '/';
    // With nothing before the path, a colon in its first segment would be read as the end of a
    // scheme, so "a:b" becomes "./a:b"; "x/a:b" needs no prefix.
    if (out.empty()) {
      auto colon = path.find(':');
      if (colon != std::string::npos && path.substr(0, colon).find('/') == std::string::npos) out += "./";
    }
    out += path;
  }
  // The query is added as given, so it must already be escaped, unlike the fragment.
  if (!u.rawQuery.empty()) out += "?" + u.rawQuery;
  if (!u.fragment.empty()) out += "#" + Escape(u.fragment, Mode::kFragment);
  return out;
}

}  // namespace

void AddUrls(Table& m) {
  Def(m, "urlParse", [](std::string_view s) -> value::Dict { return UrlParse(s); });
  Def(m, "urlJoin", [](const value::Dict& d) { return UrlJoin(d); });
}

}  // namespace quarn::catalogue
