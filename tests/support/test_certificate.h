#pragma once

// A private key and self-signed certificate made afresh for one test, never
// stored in the repository. The key is an EC P-256 key (made in well under a
// millisecond); the engine takes any key type OpenSSL reads.
//
// Header-only: the test programs that use it link OpenSSL through the
// library they test.

#include <fcntl.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <sys/stat.h>
#include <unistd.h>

#include <stdexcept>
#include <string>

namespace zora_testing {

class TestCertificate {
 public:
  explicit TestCertificate(const std::string& commonName = "zora-test") {
    key_ = EVP_EC_gen("P-256");
    cert_ = X509_new();
    if (key_ == nullptr || cert_ == nullptr) throw std::runtime_error("test key not made");
    X509_set_version(cert_, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert_), 1);
    X509_gmtime_adj(X509_getm_notBefore(cert_), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert_), 86400L * 365);
    X509_NAME* name = X509_get_subject_name(cert_);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1, 0);
    X509_set_issuer_name(cert_, name);
    X509_set_pubkey(cert_, key_);
    if (X509_sign(cert_, key_, EVP_sha256()) <= 0) throw std::runtime_error("test certificate not signed");
  }
  ~TestCertificate() {
    X509_free(cert_);
    EVP_PKEY_free(key_);
  }
  TestCertificate(const TestCertificate&) = delete;
  TestCertificate& operator=(const TestCertificate&) = delete;

  EVP_PKEY* key() const { return key_; }
  X509* certificate() const { return cert_; }

  std::string CertificatePem() const {
    return WithMemoryBio([&](BIO* bio) { return PEM_write_bio_X509(bio, cert_); });
  }
  // The key in PEM, encrypted (AES-256-CBC) under |passPhrase| unless it is
  // empty.
  std::string PrivateKeyPem(const std::string& passPhrase) const {
    return WithMemoryBio([&](BIO* bio) {
      const EVP_CIPHER* cipher = passPhrase.empty() ? nullptr : EVP_aes_256_cbc();
      return PEM_write_bio_PrivateKey(bio, key_, cipher, nullptr, 0, nullptr,
                                      const_cast<char*>(passPhrase.c_str()));
    });
  }

  // Writes the key (under |passPhrase|) followed by the certificate to
  // |path|, mode 0600: a cert.pem as the administration program writes it.
  void WriteCertPem(const std::string& path, const std::string& passPhrase = "quindlex") const {
    WriteFile(path, PrivateKeyPem(passPhrase) + CertificatePem());
  }

  static void WriteFile(const std::string& path, const std::string& text) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) throw std::runtime_error("cannot write " + path);
    bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    close(fd);
    if (!ok) throw std::runtime_error("cannot write " + path);
  }

  // A server context with this certificate and key; the caller frees it.
  SSL_CTX* NewServerContext() const {
    SSL_CTX* context = SSL_CTX_new(TLS_server_method());
    if (context == nullptr || SSL_CTX_use_certificate(context, cert_) != 1 ||
        SSL_CTX_use_PrivateKey(context, key_) != 1)
      throw std::runtime_error("test server context not made");
    return context;
  }

 private:
  template <typename Write>
  static std::string WithMemoryBio(Write write) {
    BIO* bio = BIO_new(BIO_s_mem());
    if (bio == nullptr || write(bio) != 1) {
      BIO_free(bio);
      throw std::runtime_error("PEM not written");
    }
    char* data = nullptr;
    long length = BIO_get_mem_data(bio, &data);
    std::string text(data, static_cast<size_t>(length));
    BIO_free(bio);
    return text;
  }

  EVP_PKEY* key_ = nullptr;
  X509* cert_ = nullptr;
};

}  // namespace zora_testing
