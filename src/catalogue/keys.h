// Internal: PEM encoding of private keys, shared by the key and certificate
// functions.
#pragma once

#include <openssl/evp.h>

#include <string>

namespace quarn::catalogue {

// PEM text of `key`: the type's own structure ("RSA PRIVATE KEY", "DSA
// PRIVATE KEY", "EC PRIVATE KEY"), or PKCS#8 ("PRIVATE KEY") for `pkcs8`.
std::string KeyPem(EVP_PKEY* key, bool pkcs8);

}  // namespace quarn::catalogue
