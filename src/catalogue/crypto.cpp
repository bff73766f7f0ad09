// Site passwords from a master password (the Master Password scheme),
// AES encryption of texts, and host name resolution.
#include <arpa/inet.h>
#include <netdb.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <sys/socket.h>

#include <algorithm>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "base/text.h"
#include "catalogue/families.h"

namespace quarn::catalogue {

using value::Result;

namespace {

// Registers four functions in a Table: a repeatable site password, encryption and decryption of
// texts, and a host name lookup. The helpers sit in an unnamed namespace and are reached through
// the bindings in AddCrypto. For a password, scrypt turns the master password and user into a key,
// an HMAC under that key mixes in site and counter, and the HMAC bytes pick a template and then
// its characters. Encrypt and Decrypt share Key and one layout, a 16-byte IV followed by the
// ciphertext, so a change to one must be mirrored in the other.
constexpr std::string_view kSeed = "com.lyndir.masterpassword";

const std::map<std::string, std::vector<std::string>, std::less<>>& Templates() {
  // Built on first use and never freed, so the reference stays valid during static destruction.
  // The order inside each list is part of the scheme: DerivePassword picks by index, and moving an
  // entry would change passwords already in use.
  static const auto* t = new std::map<std::string, std::vector<std::string>, std::less<>>{
      {"maximum", {"anoxxxxxxxxxxxxxxxxx", "axxxxxxxxxxxxxxxxxno"}},
      {"long",
       {"CvcvnoCvcvCvcv", "CvcvCvcvnoCvcv", "CvcvCvcvCvcvno", "CvccnoCvcvCvcv", "CvccCvcvnoCvcv", "CvccCvcvCvcvno",
        "CvcvnoCvccCvcv", "CvcvCvccnoCvcv", "CvcvCvccCvcvno", "CvcvnoCvcvCvcc", "CvcvCvcvnoCvcc", "CvcvCvcvCvccno",
        "CvccnoCvccCvcv", "CvccCvccnoCvcv", "CvccCvccCvcvno", "CvcvnoCvccCvcc", "CvcvCvccnoCvcc", "CvcvCvccCvccno",
        "CvccnoCvcvCvcc", "CvccCvcvnoCvcc", "CvccCvcvCvccno"}},
      {"medium", {"CvcnoCvc", "CvcCvcno"}},
      {"short", {"Cvcn"}},
      {"basic", {"aaanaaan", "aannaaan", "aaannaaa"}},
      {"pin", {"nnnn"}},
  };
  return *t;
}

// The order of the characters matters as much as the set, because DerivePassword indexes it with
// an HMAC byte.
std::string_view Characters(char c) {
  switch (c) {
    case 'V':
      return "AEIOU";
    case 'C':
      return "BCDFGHJKLMNPQRSTVWXYZ";
    case 'v':
      return "aeiou";
    case 'c':
      return "bcdfghjklmnpqrstvwxyz";
    case 'A':
      return "AEIOUBCDFGHJKLMNPQRSTVWXYZ";
    case 'a':
      return "AEIOUaeiouBCDFGHJKLMNPQRSTVWXYZbcdfghjklmnpqrstvwxyz";
    case 'n':
      return "0123456789";
    case 'o':
      return "@&%?,=[]_:-+*$#!'^~;()/.";
    case 'x':
      return "AEIOUaeiouBCDFGHJKLMNPQRSTVWXYZbcdfghjklmnpqrstvwxyz0123456789!@#$%^&*()";
    default:
      // DerivePassword takes a remainder by the size of the set, so each letter used in Templates
      // needs a case above; an empty set would divide by zero.
      return "";
  }
}

// Most significant byte first: 258 is appended as 00 00 01 02.
void AppendBE32(std::string& s, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) s += static_cast<char>((v >> shift) & 0xFF);
}

std::string DerivePassword(uint32_t counter, std::string_view type, std::string_view password, std::string_view user,
                           std::string_view site) {
  auto it = Templates().find(type);
  // An unknown type comes back as ordinary result text, not as an Error; a scrypt failure is
  // reported the same way.
  if (it == Templates().end()) return "cannot find password template " + std::string(type);
  std::string salt(kSeed);
  AppendBE32(salt, static_cast<uint32_t>(user.size()));
  salt += user;
  unsigned char key[64];
  // The cost parameters are part of the result, so changing one changes the passwords. The table
  // takes 128 * 32768 * 8 bytes, 32 MiB, which fits under the 64 MiB limit passed here.
  if (EVP_PBE_scrypt(password.data(), password.size(), reinterpret_cast<const unsigned char*>(salt.data()), salt.size(),
                     32768, 8, 2, 64ull << 20, key, sizeof key) != 1)
    return "failed to derive password: scrypt failed";
  // The length in front of the site keeps its bytes apart from the counter that follows; raising
  // the counter yields a new password for the same site.
  std::string message(kSeed);
  AppendBE32(message, static_cast<uint32_t>(site.size()));
  message += site;
  AppendBE32(message, counter);
  unsigned char seed[EVP_MAX_MD_SIZE];
  unsigned seedLen = 0;
  HMAC(EVP_sha256(), key, sizeof key, reinterpret_cast<const unsigned char*>(message.data()), message.size(), seed,
       &seedLen);
  // The first HMAC byte is spent on the template: with the three "basic" entries, byte 200 gives
  // 200 % 3 = 2, the last one.
  const std::string& tmpl = it->second[seed[0] % it->second.size()];
  std::string out;
  for (std::size_t i = 0; i < tmpl.size(); ++i) {
    std::string_view chars = Characters(tmpl[i]);
    // Character i uses byte i + 1, so a template may have at most 31 characters for the 32 bytes
    // of SHA-256. For 'n', byte 137 gives index 7, the digit 7.
    out += chars[seed[i + 1] % chars.size()];
  }
  return out;
}

// AES-256-CBC with a random IV in front, PKCS#7 padding, base64; the key is
// the password's first 32 bytes, zero-filled.
void Key(std::string_view password, unsigned char key[32]) {
  std::fill(key, key + 32, 0);
  std::copy_n(password.begin(), std::min<std::size_t>(32, password.size()), key);
}

Result<std::string> Encrypt(std::string_view password, std::string_view plain) {
  if (plain.empty()) return std::string();
  unsigned char key[32];
  Key(password, key);
  std::string content(plain);
  // The pad is 1 to 16 bytes, each holding the pad length: 5 bytes of text gain 11, and 16 bytes
  // gain a whole block, so Decrypt can rely on a last pad byte.
  std::size_t pad = 16 - content.size() % 16;
  content.append(pad, static_cast<char>(pad));
  std::string out(16 + content.size(), '\0');
  auto* iv = reinterpret_cast<unsigned char*>(out.data());
  if (RAND_bytes(iv, 16) != 1) return value::Error{"crypto/rand: failed to read random data"};
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  int n = 0;
  EVP_EncryptInit_ex(ctx, EVP_aes_256_cbc(), nullptr, key, iv);
  // The content is already padded to whole blocks, so the update call writes all of it and no
  // final call is needed.
  EVP_CIPHER_CTX_set_padding(ctx, 0);
  EVP_EncryptUpdate(ctx, reinterpret_cast<unsigned char*>(out.data()) + 16, &n,
                    reinterpret_cast<const unsigned char*>(content.data()), static_cast<int>(content.size()));
  EVP_CIPHER_CTX_free(ctx);
  return base::Base64Encode(out);
}

Result<std::string> Decrypt(std::string_view password, std::string_view text) {
  if (text.empty()) return std::string();
  std::string error;
  std::optional<std::string> raw = GoBase64Decode(text, error);
  if (!error.empty()) return value::Error{error};
  // The three checks run in this order so that the IV can be read, the rest is whole blocks, and
  // plain.back() below has a byte to return.
  if (raw->size() < 16)
    return value::Error{"runtime error: slice bounds out of range [:16] with capacity " + std::to_string(raw->size())};
  std::size_t n = raw->size() - 16;
  if (n % 16 != 0) return value::Error{"crypto/cipher: input not full blocks"};
  if (n == 0) return value::Error{"runtime error: index out of range [-1]"};
  unsigned char key[32];
  Key(password, key);
  std::string plain(n, '\0');
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  int outLen = 0;
  EVP_DecryptInit_ex(ctx, EVP_aes_256_cbc(), nullptr, key, reinterpret_cast<const unsigned char*>(raw->data()));
  // With padding on, OpenSSL would hold back the last block until a final call; off, the update
  // writes all n bytes.
  EVP_CIPHER_CTX_set_padding(ctx, 0);
  EVP_DecryptUpdate(ctx, reinterpret_cast<unsigned char*>(plain.data()), &outLen,
                    reinterpret_cast<const unsigned char*>(raw->data()) + 16, static_cast<int>(n));
  EVP_CIPHER_CTX_free(ctx);
  std::size_t pad = static_cast<unsigned char>(plain.back());
  // The byte can be as large as 255, for instance after decryption with another password, and the
  // subtraction below would then wrap around. A pad of 200 on 16 bytes reports [:-184].
  if (pad > plain.size())
    return value::Error{"runtime error: slice bounds out of range [:" +
                        std::to_string(static_cast<Int>(plain.size()) - static_cast<Int>(pad)) + "]"};
  plain.resize(plain.size() - pad);
  return plain;
}

std::string HostByName(std::string_view name) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  // Fixing the socket type keeps the resolver from listing an address once per socket type.
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* res = nullptr;
  std::vector<std::string> addrs;
  if (getaddrinfo(std::string(name).c_str(), nullptr, &hints, &res) == 0) {
    for (addrinfo* p = res; p; p = p->ai_next) {
      char buf[INET6_ADDRSTRLEN] = {0};
      const void* src = p->ai_family == AF_INET
                            ? static_cast<const void*>(&reinterpret_cast<sockaddr_in*>(p->ai_addr)->sin_addr)
                            : static_cast<const void*>(&reinterpret_cast<sockaddr_in6*>(p->ai_addr)->sin6_addr);
      if (inet_ntop(p->ai_family, src, buf, sizeof buf) == nullptr) continue;
      // Duplicates are dropped so that each address has the same chance in the draw.
      if (std::find(addrs.begin(), addrs.end(), buf) == addrs.end()) addrs.emplace_back(buf);
    }
    freeaddrinfo(res);
  }
  // Covers a failed lookup as well as an empty list, and keeps addrs.size() - 1 below from
  // wrapping.
  if (addrs.empty()) throw value::Abort("invalid argument to Intn");
  // One engine per thread, seeded once: no lock, and no shared state.
  static thread_local std::mt19937_64 rng{std::random_device{}()};
  return addrs[std::uniform_int_distribution<std::size_t>(0, addrs.size() - 1)(rng)];
}

}  // namespace

void AddCrypto(Table& m) {
  Def(m, "derivePassword",
      [](uint32_t counter, std::string_view type, std::string_view password, std::string_view user,
         std::string_view site) { return DerivePassword(counter, type, password, user, site); });
  Def(m, "encryptAES", [](std::string_view password, std::string_view text) { return Encrypt(password, text); });
  Def(m, "decryptAES", [](std::string_view password, std::string_view text) { return Decrypt(password, text); });
  Def(m, "getHostByName", [](std::string_view name) { return HostByName(name); });
}

}  // namespace quarn::catalogue
