// X.509 certificates: authorities, self-signed and signed certificates with
// IP and DNS alternative names, and records built from given PEM texts.
#include <arpa/inet.h>
#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/text.h"
#include "catalogue/families.h"
#include "catalogue/keys.h"

namespace quarn::catalogue {

using value::Result;
using value::Value;

namespace {

// Both fields hold PEM text. Signed parses them again when the record comes back as the authority
// for another certificate.
struct Certificate {
  std::string Cert;
  std::string Key;
};

// The local static builds the type once, even when first calls run at the same time, so every
// record carries the same type pointer.
const value::Type* CertificateType() {
  static const value::Type* t = value::RecordBuilder<Certificate>("catalogue.Certificate")
                                    .Field("Cert", &Certificate::Cert)
                                    .Field("Key", &Certificate::Key)
                                    .Build();
  return t;
}

Value CertValue(Certificate c) { return value::RecordBuilder<Certificate>::Own(CertificateType(), std::move(c)); }

// With the free function as a template argument the deleter holds no state. unique_ptr does not
// call it for a null pointer.
template <class T, void (*F)(T*)>
struct Deleter {
  void operator()(T* p) const { F(p); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using CertPtr = std::unique_ptr<X509, Deleter<X509, X509_free>>;

// Takes the earliest entry off the thread's OpenSSL error queue. An empty queue gives 0, and the
// fixed text is returned instead of the buffer.
std::string OpenSslError() {
  unsigned long e = ERR_get_error();
  char buf[256];
  ERR_error_string_n(e, buf, sizeof buf);
  return e ? buf : "unknown error";
}

Result<KeyPtr> NewRsaKey() {
  // The bit count travels through a variadic parameter that is read as size_t, so the cast is
  // required; a plain int would have the wrong type.
  KeyPtr k(EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", static_cast<size_t>(2048)));
  if (!k) return value::Error{"error generating rsa key: " + OpenSslError()};
  return k;
}

Result<KeyPtr> ParseKeyPem(std::string_view pem) {
  // The memory BIO reads the caller's text in place, so `pem` must stay alive until BIO_free. The
  // parsed key does not depend on it afterwards.
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  EVP_PKEY* k = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  if (!k) return value::Error{"no PEM data in input"};
  return KeyPtr(k);
}

// Reads the first certificate in the text; further ones, such as the rest of a chain, are ignored.
Result<CertPtr> ParseCertPem(std::string_view pem) {
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  X509* c = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  if (!c) return value::Error{"unable to decode certificate"};
  return CertPtr(c);
}

// Builds one extension from OpenSSL's configuration syntax, where a leading "critical," sets the
// critical flag. The context supplies the certificate whose key "hash" digests and the issuer from
// which "keyid" is taken, so both must be filled in before the call.
bool AddExt(X509* cert, X509* issuer, int nid, const std::string& value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
  if (!ext) return false;
  X509_add_ext(cert, ext, -1);
  // X509_add_ext stores a copy, so this one is still ours to free.
  X509_EXTENSION_free(ext);
  return true;
}

// The alternative names from a list of IP texts and a list of DNS names.
Result<std::string> AltNames(const Value& ips, const Value& dns) {
  std::string san;
  auto add = [&](const std::string& s) {
    if (!san.empty()) san += ',';
    san += s;
  };
  // An invalid or nil value counts as an empty list, which is what NoList relies on.
  for (std::size_t i = 0; ips.IsValid() && !ips.IsNil() && i < ips.Len(); ++i) {
    Value v = ips.Index(i);
    if (v.kind() != value::Kind::String)
      return value::Error{"error processing ip: " + value::FormatDefault(v) + " is not a string"};
    std::string ip(v.AsString());
    unsigned char buf[16];
    // Parsed only as a check: the bytes are dropped and the text itself goes into the result. The
    // 16 bytes fit the larger, IPv6 form.
    if (inet_pton(AF_INET, ip.c_str(), buf) != 1 && inet_pton(AF_INET6, ip.c_str(), buf) != 1)
      return value::Error{"error parsing ip: " + ip};
    add("IP:" + ip);
  }
  for (std::size_t i = 0; dns.IsValid() && !dns.IsNil() && i < dns.Len(); ++i) {
    Value v = dns.Index(i);
    if (v.kind() != value::Kind::String)
      return value::Error{"error processing alternate dns name: " + value::FormatDefault(v) + " is not a string"};
    std::string name(v.AsString());
    // A comma would end this entry and start another in the joined text.
    if (name.find(',') != std::string::npos) return value::Error{"error processing alternate dns name: " + name};
    add("DNS:" + name);
  }
  return san;
}

// Builds and signs a certificate for `key`, issued by `parent` (null: self).
Result<Certificate> Make(const std::string& cn, const Value& ips, const Value& dns, Int days, bool isCA, EVP_PKEY* key,
                         X509* parent, EVP_PKEY* signer) {
  Result<std::string> san = AltNames(ips, dns);
  if (!san.ok()) return value::Error{san.error()};
  CertPtr cert(X509_new());
  // The version field counts from zero, so 2 means version 3, the one that allows extensions.
  X509_set_version(cert.get(), 2);
  unsigned char serial[16];
  RAND_bytes(serial, sizeof serial);
  // With the top bit clear, the serial encodes as a positive integer in at most 16 bytes; a set
  // bit would need a leading zero byte.
  serial[0] &= 0x7F;
  BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
  BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert.get()));
  BN_free(bn);
  X509_NAME* name = X509_get_subject_name(cert.get());
  if (!cn.empty())
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(cn.c_str()), -1, -1,
                               0);
  // A self-signed certificate copies its own subject as issuer, so the name must be complete by
  // now.
  X509_set_issuer_name(cert.get(), parent ? X509_get_subject_name(parent) : name);
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), 0);
  X509_time_adj_ex(X509_getm_notAfter(cert.get()), static_cast<int>(days), 0, nullptr);
  // Must precede the extensions, because the subject key identifier is a hash of this key.
  X509_set_pubkey(cert.get(), key);
  X509* issuer = parent ? parent : cert.get();
  bool ok = AddExt(cert.get(), issuer, NID_key_usage,
                   isCA ? "critical,digitalSignature,keyEncipherment,keyCertSign"
                        : "critical,digitalSignature,keyEncipherment") &&
            AddExt(cert.get(), issuer, NID_ext_key_usage, "serverAuth,clientAuth") &&
            AddExt(cert.get(), issuer, NID_basic_constraints, isCA ? "critical,CA:TRUE" : "critical,CA:FALSE");
  if (ok && isCA) ok = AddExt(cert.get(), issuer, NID_subject_key_identifier, "hash");
  // Refers to the parent's subject key identifier, so it is left out when the parent has none, and
  // for self-signed certificates.
  if (ok && parent && X509_get0_subject_key_id(parent))
    ok = AddExt(cert.get(), issuer, NID_authority_key_identifier, "keyid");
  if (ok && !san.value().empty()) ok = AddExt(cert.get(), issuer, NID_subject_alt_name, san.value());
  if (!ok) return value::Error{"error creating certificate: " + OpenSslError()};
  // Ed25519 does its own hashing and takes no separate digest. The signer's key type decides, not
  // that of the certified key: an RSA authority signs an Ed25519 certificate with SHA-256.
  const EVP_MD* md = EVP_PKEY_get_id(signer) == EVP_PKEY_ED25519 ? nullptr : EVP_sha256();
  // Signing comes last because the signature covers the names, validity, key and extensions set
  // above.
  if (X509_sign(cert.get(), signer, md) <= 0) return value::Error{"error creating certificate: " + OpenSslError()};
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(bio, cert.get());
  char* data = nullptr;
  // `data` points into the BIO's own buffer, so the text has to be copied into `out` before
  // BIO_free.
  long len = BIO_get_mem_data(bio, &data);
  Certificate out{std::string(data, static_cast<std::size_t>(len)),
                  KeyPem(key, EVP_PKEY_get_id(key) == EVP_PKEY_ED25519)};
  BIO_free(bio);
  return out;
}

Value NoList() { return Value(); }

// The cast checks nothing: the value must hold a Certificate, the type AddCerts declares for the
// `ca` parameter.
const Certificate& CertArg(const Value& v) { return *static_cast<const Certificate*>(v.HostPtr()); }

// Issues a non-authority certificate for `key` under the record `ca`. The parsed parent and signer
// are owned here and outlive the call to Make; the returned record carries `key`, not the
// authority's key.
Result<Value> Signed(const std::string& cn, const Value& ips, const Value& dns, Int days, const Value& ca,
                     EVP_PKEY* key) {
  const Certificate& c = CertArg(ca);
  Result<CertPtr> parent = ParseCertPem(c.Cert);
  if (!parent.ok()) return value::Error{parent.error()};
  Result<KeyPtr> signer = ParseKeyPem(c.Key);
  if (!signer.ok()) return value::Error{"error parsing private key: " + signer.error()};
  Result<Certificate> r = Make(cn, ips, dns, days, false, key, parent.value().get(), signer.value().get());
  if (!r.ok()) return value::Error{r.error()};
  return CertValue(std::move(r.value()));
}

Result<Value> Wrap(Result<Certificate> r) {
  if (!r.ok()) return value::Error{r.error()};
  return CertValue(std::move(r.value()));
}

}  // namespace

// Registers the functions as variations of one path: get a key, newly generated or parsed from
// PEM, then call Make with that key as its own signer, or Signed to use an authority's. Keys are
// freed when the lambda returns, since the record holds only text.
void AddCerts(Table& m) {
  // The certificate type is built when a signature first needs it.
  const value::Type* (*cert)() = &CertificateType;
  // The elements may be of any type, so AltNames itself has to check that each one is a string.
  const value::Type* list = value::SliceOf(value::EmptyInterface());
  const value::FuncTypes result{.result = cert};
  Def(
      m, "genCA",
      [](std::string cn, Int days) -> Result<Value> {
        Result<KeyPtr> k = NewRsaKey();
        if (!k.ok()) return value::Error{k.error()};
        return Wrap(Make(cn, NoList(), NoList(), days, true, k.value().get(), nullptr, k.value().get()));
      },
      result);
  Def(
      m, "genCAWithKey",
      [](std::string cn, Int days, std::string_view pem) -> Result<Value> {
        Result<KeyPtr> k = ParseKeyPem(pem);
        if (!k.ok()) return value::Error{"parsing private key: " + k.error()};
        return Wrap(Make(cn, NoList(), NoList(), days, true, k.value().get(), nullptr, k.value().get()));
      },
      result);
  Def(m, "genSelfSignedCert",
      [](std::string cn, const Value& ips, const Value& dns, Int days) -> Result<Value> {
        Result<KeyPtr> k = NewRsaKey();
        if (!k.ok()) return value::Error{k.error()};
        return Wrap(Make(cn, ips, dns, days, false, k.value().get(), nullptr, k.value().get()));
      },
      {.params = {nullptr, list, list}, .result = cert});
  Def(m, "genSelfSignedCertWithKey",
      [](std::string cn, const Value& ips, const Value& dns, Int days, std::string_view pem) -> Result<Value> {
        Result<KeyPtr> k = ParseKeyPem(pem);
        if (!k.ok()) return value::Error{"parsing private key: " + k.error()};
        return Wrap(Make(cn, ips, dns, days, false, k.value().get(), nullptr, k.value().get()));
      },
      {.params = {nullptr, list, list}, .result = cert});
  Def(m, "genSignedCert",
      [](std::string cn, const Value& ips, const Value& dns, Int days, const Value& ca) -> Result<Value> {
        Result<KeyPtr> k = NewRsaKey();
        if (!k.ok()) return value::Error{k.error()};
        return Signed(cn, ips, dns, days, ca, k.value().get());
      },
      {.params = {nullptr, list, list, nullptr, cert}, .result = cert});
  Def(m, "genSignedCertWithKey",
      [](std::string cn, const Value& ips, const Value& dns, Int days, const Value& ca,
         std::string_view pem) -> Result<Value> {
        Result<KeyPtr> k = ParseKeyPem(pem);
        if (!k.ok()) return value::Error{"parsing private key: " + k.error()};
        return Signed(cn, ips, dns, days, ca, k.value().get());
      },
      {.params = {nullptr, list, list, nullptr, cert}, .result = cert});
  Def(
      m, "buildCustomCert",
      [](std::string_view b64cert, std::string_view b64key) -> Result<Value> {
        std::optional<std::string> cert = base::Base64Decode(b64cert);
        if (!cert) return value::Error{"unable to decode base64 certificate"};
        std::optional<std::string> key = base::Base64Decode(b64key);
        if (!key) return value::Error{"unable to decode base64 private key"};
        // The certificate and the key are parsed only to see that they can be read; the record
        // keeps the decoded texts as given, including anything around the PEM blocks.
        Result<CertPtr> c = ParseCertPem(*cert);
        if (!c.ok()) return value::Error{c.error()};
        Result<KeyPtr> k = ParseKeyPem(*key);
        if (!k.ok()) return value::Error{"unable to decode key"};
        return CertValue(Certificate{*cert, *key});
      },
      result);
}

}  // namespace quarn::catalogue
