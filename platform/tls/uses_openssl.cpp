/*
 * Initialises OpenSSL with its SSL and crypto error strings, and adds all digests on request; the
 * locks flag is ignored.
 */
#include "platform/tls/uses_openssl.h"

#include <openssl/crypto.h>
#include <openssl/ssl.h>

namespace platform::tls {

CUsesOpenSSL::CUsesOpenSSL(bool /*install_locks*/, bool add_all_digests) {
  OPENSSL_init_ssl(OPENSSL_INIT_LOAD_SSL_STRINGS | OPENSSL_INIT_LOAD_CRYPTO_STRINGS, nullptr);
  if (add_all_digests) OPENSSL_init_crypto(OPENSSL_INIT_ADD_ALL_DIGESTS, nullptr);
}

CUsesOpenSSL::~CUsesOpenSSL() = default;

}  // namespace platform::tls
