// Private keys in PEM form: RSA, DSA and ECDSA in their traditional
// structures, Ed25519 as PKCS#8.
#include <openssl/core_names.h>
#include <openssl/dsa.h>
#include <openssl/encoder.h>
#include <openssl/err.h>
#include <openssl/evp.h>

#include <string>

#include "catalogue/families.h"
#include "catalogue/keys.h"

namespace quarn::catalogue {

namespace {

// Generates a private key of a named type through OpenSSL and returns it as PEM text.
// GeneratePrivateKey picks the generator, passes the key to KeyPem and frees it. A failed
// generation or unknown type comes back as a message in the same string, while a failed encoding
// gives an empty one.
std::string OpenSslError() {
  unsigned long e = ERR_get_error();
  char buf[256];
  ERR_error_string_n(e, buf, sizeof buf);
  return e ? buf : "unknown error";
}

// DSA takes two stages: domain parameters first, then a key made from them. Returns null on
// failure; the caller frees the key.
EVP_PKEY* GenerateDsa() {
  EVP_PKEY_CTX* pctx = EVP_PKEY_CTX_new_from_name(nullptr, "DSA", nullptr);
  EVP_PKEY* params = nullptr;
  EVP_PKEY* key = nullptr;
  if (pctx && EVP_PKEY_paramgen_init(pctx) > 0 && EVP_PKEY_CTX_set_dsa_paramgen_bits(pctx, 2048) > 0 &&
      EVP_PKEY_CTX_set_dsa_paramgen_q_bits(pctx, 256) > 0 && EVP_PKEY_paramgen(pctx, &params) > 0) {
    EVP_PKEY_CTX* kctx = EVP_PKEY_CTX_new_from_pkey(nullptr, params, nullptr);
    if (kctx && EVP_PKEY_keygen_init(kctx) > 0) EVP_PKEY_keygen(kctx, &key);
    EVP_PKEY_CTX_free(kctx);
  }
  EVP_PKEY_free(params);
  EVP_PKEY_CTX_free(pctx);
  return key;
}

}  // namespace

// The key stays the caller's to free.
std::string KeyPem(EVP_PKEY* key, bool pkcs8) {
  OSSL_ENCODER_CTX* ctx = OSSL_ENCODER_CTX_new_for_pkey(key, OSSL_KEYMGMT_SELECT_ALL, "PEM",
                                                        pkcs8 ? "PrivateKeyInfo" : "type-specific", nullptr);
  unsigned char* data = nullptr;
  size_t len = 0;
  std::string out;
  // A context can exist without an encoder for the requested structure, hence the count.
  if (ctx && OSSL_ENCODER_CTX_get_num_encoders(ctx) > 0 && OSSL_ENCODER_to_data(ctx, &data, &len) == 1)
    out.assign(reinterpret_cast<char*>(data), len);
  OPENSSL_free(data);
  OSSL_ENCODER_CTX_free(ctx);
  return out;
}

std::string GeneratePrivateKey(std::string_view type) {
  EVP_PKEY* key = nullptr;
  bool pkcs8 = false;
  if (type.empty() || type == "rsa") {
    // The size is read as a variadic size_t, so the cast is required.
    key = EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", static_cast<size_t>(4096));
  } else if (type == "dsa") {
    key = GenerateDsa();
    if (!key) return "failed to generate dsa params: " + OpenSslError();
  } else if (type == "ecdsa") {
    key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
  } else if (type == "ed25519") {
    key = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
    // Ed25519 has no traditional structure of its own.
    pkcs8 = true;
  } else {
    return "Unknown type " + std::string(type);
  }
  if (!key) return "failed to generate private key: " + OpenSslError();
  std::string pem = KeyPem(key, pkcs8);
  EVP_PKEY_free(key);
  return pem;
}

void AddKeys(Table& m) {
  Def(m, "genPrivateKey", [](std::string_view type) { return GeneratePrivateKey(type); });
}

}  // namespace quarn::catalogue
