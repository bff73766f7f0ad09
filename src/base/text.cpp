/*
 * Text helpers without shared state: base64 both ways, slash-separated paths, URL query
 * unescaping, system error texts and a check of output names. CleanPath and RelPath work on the
 * elements that SplitElements yields, and RelPath cleans both arguments first so that equal
 * elements can be compared one by one. Failures come back as values or text, not as exceptions of
 * their own.
 */
#include "base/text.h"

#include <cstring>
#include <vector>

namespace quarn::base {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int HexDigit(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Empty elements are dropped, so "/a//b/" gives a and b; whether the path was rooted must be
// checked by the caller. The views point into `p`, whose storage must outlive the result.
std::vector<std::string_view> SplitElements(std::string_view p) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < p.size()) {
    size_t j = p.find('/', i);
    if (j == std::string_view::npos) j = p.size();
    if (j > i) out.push_back(p.substr(i, j - i));
    i = j + 1;
  }
  return out;
}

}  // namespace

std::string Base64Encode(std::string_view data) {
  std::string out;
  // Each started group of three bytes takes four characters: 4 bytes give (4 + 2) / 3 * 4 = 8.
  out.reserve((data.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= data.size(); i += 3) {
    unsigned v = (unsigned char)data[i] << 16 | (unsigned char)data[i + 1] << 8 | (unsigned char)data[i + 2];
    out += kAlphabet[v >> 18 & 63];
    out += kAlphabet[v >> 12 & 63];
    out += kAlphabet[v >> 6 & 63];
    out += kAlphabet[v & 63];
  }
  size_t rest = data.size() - i;
  // One byte fills two characters, the second padded with zero bits: "M" is 77, which splits into
  // 19 and 16 and gives "TQ==".
  if (rest == 1) {
    unsigned v = (unsigned char)data[i] << 16;
    out += kAlphabet[v >> 18 & 63];
    out += kAlphabet[v >> 12 & 63];
    out += "==";
  } else if (rest == 2) {
    unsigned v = (unsigned char)data[i] << 16 | (unsigned char)data[i + 1] << 8;
    out += kAlphabet[v >> 18 & 63];
    out += kAlphabet[v >> 12 & 63];
    out += kAlphabet[v >> 6 & 63];
    out += '=';
  }
  return out;
}

namespace {

std::string Corrupt(std::size_t at) { return "illegal base64 data at input byte " + std::to_string(at); }

int B64Value(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

// Standard padded base64 with Go's rules: line breaks are skipped, and a
// failure names the offending input byte. Returns the decoded bytes or the
// error text in `error`.
std::string Base64DecodeGo(std::string_view src, std::string& error) {
  // `error` must be empty on entry, because the test after each group takes any text in it as a
  // failure. On failure the result still holds bytes decoded so far.
  std::string out;
  std::size_t si = 0;
  auto isNl = [&](std::size_t i) { return src[i] == '\n' || src[i] == '\r'; };
  while (true) {
    int buf[4] = {0, 0, 0, 0};
    int len = 4;
    bool end = false;
    for (int j = 0; j < 4; ++j) {
      if (si == src.size()) {
        // Input may end only between groups. Inside one, the error points back to the group's
        // start if no line break lies in it: "QUJDR" stops with si 5 and j 1, so it names byte 4.
        if (j == 0) return out;
        error = Corrupt(si - static_cast<std::size_t>(j));
        return out;
      }
      unsigned char in = static_cast<unsigned char>(src[si++]);
      int v = B64Value(in);
      if (v >= 0) {
        buf[j] = v;
        continue;
      }
      if (in == '\n' || in == '\r') {
        // This cancels the loop's increment, so a line break uses up no place in the group.
        --j;
        continue;
      }
      // Padding can stand only in the third or fourth place, as a single character carries too few
      // bits for a byte.
      if (in != '=' || j < 2) {
        error = Corrupt(si - 1);
        return out;
      }
      if (j == 2) {  // a second "=" must follow
        while (si < src.size() && isNl(si)) ++si;
        if (si == src.size()) {
          error = Corrupt(src.size());
          return out;
        }
        if (src[si] != '=') {
          error = Corrupt(si - 1);
          return out;
        }
        ++si;
      }
      while (si < src.size() && isNl(si)) ++si;
      // Nothing but line breaks may follow the padding; the last group is still decoded below.
      if (si < src.size()) error = Corrupt(si);
      len = j;
      end = true;
      break;
    }
    unsigned v = (static_cast<unsigned>(buf[0]) << 18) | (static_cast<unsigned>(buf[1]) << 12) |
                 (static_cast<unsigned>(buf[2]) << 6) | static_cast<unsigned>(buf[3]);
    // A group of `len` characters carries len - 1 bytes: "TQ==" has len 2 and yields the single
    // byte 77.
    for (int k = 0; k < len - 1; ++k) out += static_cast<char>((v >> (16 - 8 * k)) & 0xFF);
    if (end || !error.empty()) return out;
  }
}

std::optional<std::string> Base64Decode(std::string_view text) {
  std::string error;
  std::string out = Base64DecodeGo(text, error);
  // Unlike Base64DecodeGo, this drops a partly decoded result.
  if (!error.empty()) return std::nullopt;
  return out;
}

std::string CleanPath(std::string_view path) {
  if (path.empty()) return ".";
  bool rooted = path[0] == '/';
  std::vector<std::string_view> kept;
  for (std::string_view e : SplitElements(path)) {
    if (e == ".") continue;
    if (e == "..") {
      // A ".." cancels the element before it, but not another "..": "a/../../b" becomes "../b". At
      // the root there is nothing above, so "/../b" becomes "/b".
      if (!kept.empty() && kept.back() != "..") {
        kept.pop_back();
      } else if (!rooted) {
        kept.push_back(e);
      }
      continue;
    }
    kept.push_back(e);
  }
  std::string out = rooted ? "/" : "";
  for (size_t i = 0; i < kept.size(); i++) {
    if (i > 0) out += '/';
    out += kept[i];
  }
  // Everything cancelled out, as in "a/..".
  if (out.empty()) return ".";
  return out;
}

// The search runs from the end and stops at a slash, so "a.b/c" has no extension. The dot is part
// of the result, and the view points into `path`.
std::string_view PathExtension(std::string_view path) {
  for (size_t i = path.size(); i > 0; i--) {
    char c = path[i - 1];
    if (c == '/') break;
    if (c == '.') return path.substr(i - 1);
  }
  return {};
}

RelResult RelPath(std::string_view basepath, std::string_view targpath) {
  std::string base = CleanPath(basepath);
  std::string targ = CleanPath(targpath);
  if (base == targ) return {true, ".", ""};
  // The current directory must count as no elements, or it would add a ".." to the result.
  if (base == ".") base.clear();
  bool baseRooted = !base.empty() && base[0] == '/';
  bool targRooted = !targ.empty() && targ[0] == '/';
  auto fail = [&] {
    return RelResult{false, "", "Rel: can't make " + std::string(targpath) + " relative to " + std::string(basepath)};
  };
  if (baseRooted != targRooted) return fail();
  std::vector<std::string_view> b = SplitElements(base);
  std::vector<std::string_view> t = SplitElements(targ);
  size_t common = 0;
  while (common < b.size() && common < t.size() && b[common] == t[common]) common++;
  // A ".." left in the base leads out of a directory whose name is unknown, so there is no way to
  // write the step back.
  for (size_t i = common; i < b.size(); i++) {
    if (b[i] == "..") return fail();
  }
  std::string out;
  // One ".." climbs out of each remaining base element, then the target's own remainder follows:
  // from "a/b" to "a/c/d" gives "../c/d".
  for (size_t i = common; i < b.size(); i++) {
    if (!out.empty()) out += '/';
    out += "..";
  }
  for (size_t i = common; i < t.size(); i++) {
    if (!out.empty()) out += '/';
    out += t[i];
  }
  if (out.empty()) out = ".";
  return {true, out, ""};
}

UnescapeResult QueryUnescape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  // Decoded bytes are not looked at again: "%2B" gives a plus sign, not a space, and "%2541" gives
  // "%41".
  for (size_t i = 0; i < s.size(); i++) {
    char c = s[i];
    if (c == '+') {
      out += ' ';
    } else if (c == '%') {
      // A digit beyond the end counts as a bad one, so a cut-off "%4" fails and is quoted as it
      // stands.
      int hi = i + 1 < s.size() ? HexDigit(s[i + 1]) : -1;
      int lo = i + 2 < s.size() ? HexDigit(s[i + 2]) : -1;
      if (hi < 0 || lo < 0) {
        std::string_view bad = s.substr(i, 3);
        return {false, "", "invalid URL escape \"" + std::string(bad) + "\""};
      }
      out += static_cast<char>(hi << 4 | lo);
      i += 2;
    } else {
      out += c;
    }
  }
  return {true, out, ""};
}

std::string ErrnoText(int err) {
  std::string text = std::strerror(err);
  // The first letter is lowered unless a second capital follows, which keeps leading acronyms
  // intact: "No such file" becomes "no such file".
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z' && !(text.size() > 1 && text[1] >= 'A' && text[1] <= 'Z')) {
    text[0] = static_cast<char>(text[0] - 'A' + 'a');
  }
  return text;
}

// Returns the reason for refusing the name, or null when no rule is broken.
const char* UnsafeOutputName(std::string_view name) {
  if (name.find('\0') != std::string_view::npos) return "a NUL byte in the name";
  if (!name.empty() && name[0] == '/') return "an absolute path";
  size_t start = 0;
  for (;;) {
    size_t end = name.find('/', start);
    std::string_view elem = name.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    // This also catches an empty name and a trailing slash, since "a/" ends in an empty element.
    if (elem.empty()) return "an empty path element";
    if (elem == "..") return "a \"..\" element leaves the output directory";
    if (end == std::string_view::npos) return nullptr;
    start = end + 1;
  }
}

}  // namespace quarn::base
