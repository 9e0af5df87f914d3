#include "platform/tls/uses_openssl.h"

#include <gtest/gtest.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>

#include <string>

namespace platform::tls {
namespace {

// Both programs' forms of the object leave the library ready for a server
// context; the administration program's also finds digests by name, and
// error codes come with their texts.
TEST(UsesOpenSSLTest, LibraryIsReadyAfterConstruction) {
  for (bool admin : {false, true}) {
    CUsesOpenSSL openssl(true, admin);
    SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
    ASSERT_NE(ctx, nullptr);
    SSL_CTX_free(ctx);
    if (admin) {
      EXPECT_NE(EVP_get_digestbyname("sha256"), nullptr);
    }
  }
  const unsigned long no_certificate = ERR_PACK(ERR_LIB_SSL, 0, SSL_R_NO_CERTIFICATE_ASSIGNED);
  EXPECT_NE(ERR_reason_error_string(no_certificate), nullptr);
}

}  // namespace
}  // namespace platform::tls
