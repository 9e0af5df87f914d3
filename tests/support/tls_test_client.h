#pragma once

// The client end of a TLS connection over memory BIOs, for tests that pump
// ciphertext between it and a server-side stream by hand.
//
// Header-only, like test_certificate.h.

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <stdexcept>
#include <string>
#include <string_view>

namespace zora_testing {

class TlsTestClient {
 public:
  // |minVersion|/|maxVersion| (e.g. TLS1_2_VERSION) pin the versions it
  // offers; 0 leaves the library's range. The server is not verified.
  explicit TlsTestClient(int minVersion = 0, int maxVersion = 0) {
    context_ = SSL_CTX_new(TLS_client_method());
    if (context_ == nullptr) throw std::runtime_error("client context not made");
    SSL_CTX_set_verify(context_, SSL_VERIFY_NONE, nullptr);
    if (minVersion) SSL_CTX_set_min_proto_version(context_, minVersion);
    if (maxVersion) SSL_CTX_set_max_proto_version(context_, maxVersion);
    ssl_ = SSL_new(context_);
    BIO* in = BIO_new(BIO_s_mem());
    BIO* out = BIO_new(BIO_s_mem());
    SSL_set_bio(ssl_, in, out);
    in_ = in;
    out_ = out;
    SSL_set_connect_state(ssl_);
  }
  ~TlsTestClient() {
    SSL_free(ssl_);
    SSL_CTX_free(context_);
  }
  TlsTestClient(const TlsTestClient&) = delete;
  TlsTestClient& operator=(const TlsTestClient&) = delete;

  SSL* ssl() const { return ssl_; }

  // Ciphertext from the server.
  void PutCiphertext(std::string_view bytes) {
    if (!bytes.empty()) BIO_write(in_, bytes.data(), static_cast<int>(bytes.size()));
  }
  // Everything the client has to send.
  std::string TakeCiphertext() {
    std::string bytes;
    char buffer[4096];
    int n;
    while ((n = BIO_read(out_, buffer, sizeof buffer)) > 0) bytes.append(buffer, static_cast<size_t>(n));
    return bytes;
  }

  // One handshake step; true once complete. Fatal errors throw.
  bool Handshake() {
    ERR_clear_error();
    int result = SSL_do_handshake(ssl_);
    if (result == 1) return true;
    int error = SSL_get_error(ssl_, result);
    ERR_clear_error();
    if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE)
      throw std::runtime_error("client handshake failed: " + std::to_string(error));
    return false;
  }
  bool HandshakeDone() const { return SSL_is_init_finished(ssl_) != 0; }

  void Write(std::string_view text) {
    ERR_clear_error();
    if (SSL_write(ssl_, text.data(), static_cast<int>(text.size())) != static_cast<int>(text.size()))
      throw std::runtime_error("client write failed");
  }
  // All text decrypted from what was put in so far.
  std::string Read() {
    std::string text;
    char buffer[4096];
    for (;;) {
      ERR_clear_error();
      int n = SSL_read(ssl_, buffer, sizeof buffer);
      if (n > 0) {
        text.append(buffer, static_cast<size_t>(n));
        continue;
      }
      lastReadError_ = SSL_get_error(ssl_, n);
      ERR_clear_error();
      return text;
    }
  }
  // SSL_get_error of the read that ended the last Read.
  int lastReadError() const { return lastReadError_; }
  // Whether the server's close-notify has arrived (seen by Read).
  bool PeerClosed() const { return (SSL_get_shutdown(ssl_) & SSL_RECEIVED_SHUTDOWN) != 0; }
  void Shutdown() {
    ERR_clear_error();
    SSL_shutdown(ssl_);
    ERR_clear_error();
  }

 private:
  SSL_CTX* context_ = nullptr;
  SSL* ssl_ = nullptr;
  BIO* in_ = nullptr;   // owned by ssl_
  BIO* out_ = nullptr;  // owned by ssl_
  int lastReadError_ = SSL_ERROR_NONE;
};

}  // namespace zora_testing
