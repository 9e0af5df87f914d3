#include "platform/tls/server_context.h"

#include <openssl/err.h>
#include <openssl/pem.h>

#include <cstring>
#include <memory>

#include "platform/files/bounded_read.h"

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

using BioPtr = std::unique_ptr<BIO, decltype(&BIO_free_all)>;

// A reader of |text|, which stays the caller's.
BioPtr ReadFrom(const std::string& text) {
  return BioPtr(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())), BIO_free_all);
}

// The first certificate of |pem|, the file's text, and its first private
// key, decrypted with |passPhrase|. Both come from the one text read.
bool LoadCertificateAndKeyFrom(SSL_CTX* context, const std::string& pem, const std::string& pemPath,
                               const std::string& passPhrase, std::string* error) {
  std::string phrase = passPhrase;
  BioPtr certificateText = ReadFrom(pem);
  std::unique_ptr<X509, decltype(&X509_free)> certificate(
      certificateText ? PEM_read_bio_X509(certificateText.get(), nullptr, PassPhraseCallback, &phrase) : nullptr,
      X509_free);
  if (!certificate || SSL_CTX_use_certificate(context, certificate.get()) != 1) {
    OPENSSL_cleanse(phrase.data(), phrase.size());
    return Fail(error, "certificate not read", pemPath);
  }
  // The pass phrase is handed over only while the key is read, so the
  // context keeps no pointer to it.
  BioPtr keyText = ReadFrom(pem);
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
      keyText ? PEM_read_bio_PrivateKey(keyText.get(), nullptr, PassPhraseCallback, &phrase) : nullptr, EVP_PKEY_free);
  OPENSSL_cleanse(phrase.data(), phrase.size());
  if (!key || SSL_CTX_use_PrivateKey(context, key.get()) != 1)
    return Fail(error, "private key not read (wrong pass phrase?)", pemPath);
  if (SSL_CTX_check_private_key(context) != 1)
    return Fail(error, "private key does not match the certificate", pemPath);
  return true;
}

bool LoadCertificateAndKey(SSL_CTX* context, const std::string& pemPath, const std::string& passPhrase,
                           std::string* error, files::PathWalk walk) {
  // The system's reason first: OpenSSL's would only say "system lib".
  files::BoundedFile read = files::ReadBoundedFile(pemPath, kMaxCertificateFileBytes, walk);
  if (!read.valid()) {
    if (error) *error = "certificate not read (" + pemPath + "): " + read.FailureText();
    return false;
  }
  const bool loaded = LoadCertificateAndKeyFrom(context, read.text, pemPath, passPhrase, error);
  OPENSSL_cleanse(read.text.data(), read.text.size());
  return loaded;
}

// TLS 1.2 suites in the server's order of preference: ECDHE key exchange
// (forward secrecy) with an AEAD cipher only. Static-RSA key exchange and
// the CBC suites with their SHA-1 MACs are left out; since every suite here
// needs TLS 1.2, older versions find nothing to agree on. TLS 1.3 keeps the
// library's own suites, which all meet the same bar.
constexpr char kTls12Ciphers[] =
    "ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-RSA-AES128-GCM-SHA256:"
    "ECDHE-ECDSA-AES256-GCM-SHA384:ECDHE-RSA-AES256-GCM-SHA384:"
    "ECDHE-ECDSA-CHACHA20-POLY1305:ECDHE-RSA-CHACHA20-POLY1305";

bool ApplyCipherPolicy(SSL_CTX* context) {
  return SSL_CTX_set_cipher_list(context, kTls12Ciphers) == 1 &&
         SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION) == 1;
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

SslContextPtr MakeServerContext(const std::string& pemPath, const std::string& passPhrase, std::string* error,
                                files::PathWalk walk) {
  ERR_clear_error();
  SslContextPtr context(SSL_CTX_new(TLS_server_method()), SSL_CTX_free);
  if (!context) {
    if (error) *error = "SSL context not made: " + TakeOpenSslError("unknown error");
    return nullptr;
  }
  if (!LoadCertificateAndKey(context.get(), pemPath, passPhrase, error, walk)) return nullptr;
  if (!ApplyCipherPolicy(context.get())) {
    if (error) *error = "cipher policy not applied: " + TakeOpenSslError("unknown error");
    return nullptr;
  }
  SSL_CTX_set_verify(context.get(), SSL_VERIFY_NONE, nullptr);
  SSL_CTX_set_options(context.get(), SSL_OP_ALL | SSL_OP_CIPHER_SERVER_PREFERENCE);
  SSL_CTX_set_mode(context.get(), SSL_MODE_RELEASE_BUFFERS);
  return context;
}

}  // namespace platform::tls
