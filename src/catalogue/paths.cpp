// Slash-separated paths (the "os" variants are the same on this platform),
// encodings and checksums, the environment.
#include <openssl/evp.h>
#include <zlib.h>

#include <cstdlib>
#include <string>

#include "base/text.h"
#include "catalogue/families.h"

// Registers string functions for slash-separated paths, base64, base32, checksums and environment
// variables in a function table. The Add functions each enter one family through Def, as small
// lambdas around the helpers of the unnamed namespace. The helpers keep no state between calls.
// Decoders report failure through an error string, which the registered functions hand back in
// place of the result.
extern char** environ;

namespace quarn::catalogue {

namespace {

// Trailing slashes go first, but one character is kept so that "///" ends as "/" and not as
// nothing; "a/b//" gives "b".
std::string Base(std::string_view p) {
  if (p.empty()) return ".";
  while (p.size() > 1 && p.back() == '/') p.remove_suffix(1);
  if (p == "/") return "/";
  auto slash = p.rfind('/');
  if (slash != std::string_view::npos) p.remove_prefix(slash + 1);
  return std::string(p);
}

std::string Dir(std::string_view p) {
  auto slash = p.rfind('/');
  // The slash stays on the directory part, so "/x" hands "/" to CleanPath and the root is not
  // lost; a path without a slash hands over an empty string.
  std::string_view dir = slash == std::string_view::npos ? std::string_view() : p.substr(0, slash + 1);
  return base::CleanPath(dir);
}

// Scans from the end and stops at a slash, so a dot in a directory name does not count: "x.tar.gz"
// gives ".gz" and "a.b/c" gives nothing.
std::string Ext(std::string_view p) {
  for (std::size_t i = p.size(); i > 0; --i) {
    char c = p[i - 1];
    if (c == '/') break;
    if (c == '.') return std::string(p.substr(i - 1));
  }
  return {};
}

std::string Hex(const unsigned char* d, unsigned n) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned i = 0; i < n; ++i) {
    out += digits[d[i] >> 4];
    out += digits[d[i] & 15];
  }
  return out;
}

std::string Digest(const EVP_MD* md, std::string_view s) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned n = 0;
  EVP_Digest(s.data(), s.size(), out, &n, md, nullptr);
  return Hex(out, n);
}

std::string Base32Encode(std::string_view s) {
  static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
  std::string out;
  for (std::size_t i = 0; i < s.size(); i += 5) {
    unsigned char b[5] = {0, 0, 0, 0, 0};
    std::size_t n = std::min<std::size_t>(5, s.size() - i);
    for (std::size_t j = 0; j < n; ++j) b[j] = static_cast<unsigned char>(s[i + j]);
    uint64_t bits = 0;
    for (unsigned char c : b) bits = (bits << 8) | c;
    // Characters that carry data for n input bytes, the rest of the eight being "=". One byte is 8
    // bits and needs 2 characters: "f" (0x66) splits into 12 and 24 and gives "MY======".
    static const int chars[6] = {0, 2, 4, 5, 7, 8};
    for (int j = 0; j < 8; ++j) out += j < chars[n] ? alphabet[(bits >> (35 - 5 * j)) & 31] : '=';
  }
  return out;
}

// Standard padded base32 (Go's rules: line breaks are removed first).
std::string Base32Decode(std::string_view raw, std::string& error) {
  std::string src;
  for (char c : raw)
    if (c != '\n' && c != '\r') src += c;
  std::string out;
  std::size_t olen = src.size();
  std::string_view s = src;
  while (!s.empty()) {
    int buf[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    int dlen = 8;
    bool end = false;
    for (int j = 0; j < 8;) {
      // Input ran out inside a group of eight. The reported offset is where that group starts,
      // counted in the text without line breaks: "MY" fails at 0.
      if (s.empty()) {
        error = "illegal base32 data at input byte " + std::to_string(olen - static_cast<std::size_t>(j));
        return out;
      }
      unsigned char in = static_cast<unsigned char>(s[0]);
      s.remove_prefix(1);
      // Padding is only accepted from the third character of a group and within the last eight
      // characters; elsewhere "=" falls through to the alphabet test and is refused.
      if (in == '=' && j >= 2 && s.size() < 8) {
        if (s.size() + static_cast<std::size_t>(j) < 7) {
          error = "illegal base32 data at input byte " + std::to_string(olen);
          return out;
        }
        for (int k = 0; k < 7 - j; ++k) {
          if (s.size() > static_cast<std::size_t>(k) && s[static_cast<std::size_t>(k)] != '=') {
            error = "illegal base32 data at input byte " +
                    std::to_string(olen - s.size() + static_cast<std::size_t>(k) - 1);
            return out;
          }
        }
        dlen = j;
        end = true;
        // 3 or 6 characters hold 15 or 30 bits, and no whole number of bytes encodes to that many
        // characters.
        if (dlen == 1 || dlen == 3 || dlen == 6) {
          error = "illegal base32 data at input byte " + std::to_string(olen - s.size() - 1);
          return out;
        }
        break;
      }
      int v = (in >= 'A' && in <= 'Z') ? in - 'A' : (in >= '2' && in <= '7') ? in - '2' + 26 : -1;
      if (v < 0) {
        error = "illegal base32 data at input byte " + std::to_string(olen - s.size() - 1);
        return out;
      }
      buf[j++] = v;
    }
    uint64_t bits = 0;
    for (int v : buf) bits = (bits << 5) | static_cast<uint64_t>(v);
    // Bytes held by dlen characters. Unused slots of buf are zero, so the data stays at the top of
    // the 40 bits and the shifts below fit short groups as well.
    static const int bytes[9] = {0, 0, 1, 0, 2, 3, 0, 4, 5};
    for (int k = 0; k < bytes[dlen]; ++k) out += static_cast<char>((bits >> (32 - 8 * k)) & 0xFF);
    if (end) return out;
  }
  return out;
}

// An unset variable and an empty one both come back as "". The copy supplies the NUL terminator
// that getenv needs and a string_view lacks.
std::string Getenv(std::string_view name) {
  const char* v = std::getenv(std::string(name).c_str());
  return v ? v : "";
}

bool IsNameChar(char c) {
  return c == '_' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// $name and ${name} replaced by the variable's value (os.ExpandEnv).
std::string ExpandEnv(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '$' || i + 1 >= s.size()) {
      out += s[i];
      continue;
    }
    std::size_t j = i + 1;
    std::string name;
    if (s[j] == '{') {
      auto close = s.find('}', j + 1);
      if (close == std::string_view::npos) {  // bad syntax: the "${" is dropped
        i = j;
        continue;
      }
      name = std::string(s.substr(j + 1, close - j - 1));
      if (name.empty()) {  // "${}": dropped
        i = close;
        continue;
      }
      // i is left on the last character consumed because the loop adds one; the inserted value is
      // not scanned again.
      i = close;
    } else if (s[j] == '*' || s[j] == '#' || s[j] == '$' || s[j] == '@' || s[j] == '!' || s[j] == '?' || s[j] == '-' ||
               (s[j] >= '0' && s[j] <= '9')) {
      // These names are one character long: "$12" looks up "1" and then copies the "2".
      name = std::string(1, s[j]);
      i = j;
    } else {
      std::size_t k = j;
      while (k < s.size() && IsNameChar(s[k])) ++k;
      if (k == j) {  // "$" before something else stays
        out += '$';
        continue;
      }
      name = std::string(s.substr(j, k - j));
      i = k - 1;
    }
    out += Getenv(name);
  }
  return out;
}

}  // namespace

std::string GoBase64Decode(std::string_view src, std::string& error) { return base::Base64DecodeGo(src, error); }

void AddPaths(Table& m) {
  for (std::string prefix : {"", "os"}) {
    auto name = [&](const char* n) {
      std::string s = prefix.empty() ? n : prefix + static_cast<char>(n[0] - 'a' + 'A') + (n + 1);
      return s;
    };
    Def(m, name("base"), [](std::string_view p) { return Base(p); });
    Def(m, name("dir"), [](std::string_view p) { return Dir(p); });
    Def(m, name("clean"), [](std::string_view p) { return base::CleanPath(p); });
    Def(m, name("ext"), [](std::string_view p) { return Ext(p); });
    Def(m, prefix.empty() ? "isAbs" : "osIsAbs", [](std::string_view p) { return p.starts_with("/"); });
  }
}

void AddEncodings(Table& m) {
  Def(m, "b64enc", [](std::string_view s) { return base::Base64Encode(s); });
  Def(m, "b32enc", [](std::string_view s) { return Base32Encode(s); });
  Def(m, "b64dec", [](std::string_view s) {
    std::string error;
    std::string out = GoBase64Decode(s, error);
    // A caller gets the error text as an ordinary string, in place of what was decoded before the
    // failure.
    return error.empty() ? out : error;
  });
  Def(m, "b32dec", [](std::string_view s) {
    std::string error;
    std::string out = Base32Decode(s, error);
    return error.empty() ? out : error;
  });
  Def(m, "sha1sum", [](std::string_view s) { return Digest(EVP_sha1(), s); });
  Def(m, "sha256sum", [](std::string_view s) { return Digest(EVP_sha256(), s); });
  Def(m, "adler32sum", [](std::string_view s) {
    // The call with Z_NULL yields the starting value 1, so empty text gives "1". The sum is
    // printed in decimal, unlike the hex digests.
    uLong a = adler32(0L, Z_NULL, 0);
    a = adler32(a, reinterpret_cast<const Bytef*>(s.data()), static_cast<uInt>(s.size()));
    return std::to_string(a);
  });
}

void AddEnv(Table& m) {
  Def(m, "env", [](std::string_view name) { return Getenv(name); });
  Def(m, "expandenv", [](std::string_view s) { return ExpandEnv(s); });
}

}  // namespace quarn::catalogue
