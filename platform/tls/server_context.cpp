#include "platform/tls/server_context.h"

#include <openssl/err.h>

#include <cstring>

namespace platform::tls {

namespace {

// Hands the pass phrase to OpenSSL's PEM reader. |userdata| is the
// std::string given for the duration of the key load.
int PassPhraseCallback(char* buffer, int size, int /*rwflag*/, void* userdata) {
  const auto* passPhrase = static_cast<const std::string*>(userdata);
  if (passPhrase == nullptr || size <= 0) return 0;
  if (passPhrase->size() > static_cast<size_t>(size)) return -1;
  std::memcpy(buffer, passPhrase->data(), passPhrase->size());
  return static_cast<int>(passPhrase->size());
}

bool Fail(std::string* error, const std::string& what, const std::string& path) {
  if (error) *error = what + " (" + path + "): " + TakeOpenSslError("unknown error");
  ERR_clear_error();
  return false;
}

bool LoadCertificateAndKey(SSL_CTX* context, const std::string& pemPath, const std::string& passPhrase,
                           std::string* error) {
  if (SSL_CTX_use_certificate_file(context, pemPath.c_str(), SSL_FILETYPE_PEM) <= 0)
    return Fail(error, "certificate not read", pemPath);
  // The pass phrase is handed over only while the key is read, so the
  // context keeps no pointer to it.
  std::string phrase = passPhrase;
  SSL_CTX_set_default_passwd_cb(context, PassPhraseCallback);
  SSL_CTX_set_default_passwd_cb_userdata(context, &phrase);
  const int keyLoaded = SSL_CTX_use_PrivateKey_file(context, pemPath.c_str(), SSL_FILETYPE_PEM);
  SSL_CTX_set_default_passwd_cb_userdata(context, nullptr);
  SSL_CTX_set_default_passwd_cb(context, nullptr);
  OPENSSL_cleanse(phrase.data(), phrase.size());
  if (keyLoaded <= 0) return Fail(error, "private key not read (wrong pass phrase?)", pemPath);
  if (SSL_CTX_check_private_key(context) != 1)
    return Fail(error, "private key does not match the certificate", pemPath);
  return true;
}

}  // namespace

std::string TakeOpenSslError(const std::string& fallback) {
  unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) return fallback;
  char text[256];
  ERR_error_string_n(code, text, sizeof text);
  return text;
}

SslContextPtr MakeServerContext(const std::string& pemPath, const std::string& passPhrase, std::string* error) {
  ERR_clear_error();
  SslContextPtr context(SSL_CTX_new(TLS_server_method()), SSL_CTX_free);
  if (!context) {
    if (error) *error = "SSL context not made: " + TakeOpenSslError("unknown error");
    return nullptr;
  }
  if (!LoadCertificateAndKey(context.get(), pemPath, passPhrase, error)) return nullptr;
  SSL_CTX_set_verify(context.get(), SSL_VERIFY_NONE, nullptr);
  SSL_CTX_set_options(context.get(), SSL_OP_ALL);
  SSL_CTX_set_mode(context.get(), SSL_MODE_RELEASE_BUFFERS);
  return context;
}

}  // namespace platform::tls
