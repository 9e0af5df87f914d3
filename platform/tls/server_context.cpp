#include "platform/tls/server_context.h"

#include <fcntl.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <unistd.h>

#include <cstring>
#include <memory>

#include "platform/files/regular_file.h"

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

// A buffered reader of |fd| from its start; the descriptor stays its owner's.
BioPtr ReadFromStart(int fd) {
  BioPtr bio(nullptr, BIO_free_all);
  if (::lseek(fd, 0, SEEK_SET) != 0) return bio;
  BIO* raw = BIO_new_fd(fd, BIO_NOCLOSE);
  BIO* buffered = BIO_new(BIO_f_buffer());
  if (raw == nullptr || buffered == nullptr) {
    BIO_free(raw);
    BIO_free(buffered);
    return bio;
  }
  bio.reset(BIO_push(buffered, raw));
  return bio;
}

// The first certificate of the file open as |fd|, and its first private
// key, decrypted with |passPhrase|. The file is opened once, so both come
// from the same file.
bool LoadCertificateAndKey(SSL_CTX* context, int fd, const std::string& pemPath, const std::string& passPhrase,
                           std::string* error) {
  std::string phrase = passPhrase;
  BioPtr certificateText = ReadFromStart(fd);
  std::unique_ptr<X509, decltype(&X509_free)> certificate(
      certificateText ? PEM_read_bio_X509(certificateText.get(), nullptr, PassPhraseCallback, &phrase) : nullptr,
      X509_free);
  if (!certificate || SSL_CTX_use_certificate(context, certificate.get()) != 1) {
    OPENSSL_cleanse(phrase.data(), phrase.size());
    return Fail(error, "certificate not read", pemPath);
  }
  // The pass phrase is handed over only while the key is read, so the
  // context keeps no pointer to it.
  BioPtr keyText = ReadFromStart(fd);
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
                           std::string* error) {
  // The system's reason first: OpenSSL's would only say "system lib".
  const files::RegularFile opened = files::OpenRegularFile(pemPath, O_RDONLY);
  if (!opened.valid()) {
    if (error) *error = "certificate not read (" + pemPath + "): " + opened.FailureText();
    return false;
  }
  return LoadCertificateAndKey(context, opened.file.get(), pemPath, passPhrase, error);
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

SslContextPtr MakeServerContext(const std::string& pemPath, const std::string& passPhrase, std::string* error) {
  ERR_clear_error();
  SslContextPtr context(SSL_CTX_new(TLS_server_method()), SSL_CTX_free);
  if (!context) {
    if (error) *error = "SSL context not made: " + TakeOpenSslError("unknown error");
    return nullptr;
  }
  if (!LoadCertificateAndKey(context.get(), pemPath, passPhrase, error)) return nullptr;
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
