#include "engine/tls/ssl_engine.h"

#include <openssl/bio.h>
#include <openssl/err.h>

#include <algorithm>
#include <climits>

namespace ZORAD {

namespace {

int ClampToInt(size_t length) { return static_cast<int>(std::min<size_t>(length, INT_MAX)); }

}  // namespace

CSslEngine::CSslEngine(SSL_CTX* context) {
  ERR_clear_error();
  if (context == nullptr) throw CSslSetupError("no SSL context");
  ssl_ = SSL_new(context);
  readBio_ = BIO_new(BIO_s_mem());
  writeBio_ = BIO_new(BIO_s_mem());
  if (ssl_ == nullptr || readBio_ == nullptr || writeBio_ == nullptr) {
    BIO_free(readBio_);
    BIO_free(writeBio_);
    SSL_free(ssl_);
    ERR_clear_error();
    throw CSslSetupError("SSL object or memory BIO could not be made");
  }
  SSL_set_bio(ssl_, readBio_, writeBio_);
  // Queued plaintext may move in memory between a write that must be
  // retried (handshake still running) and its retry.
  SSL_set_mode(ssl_, SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
}

CSslEngine::~CSslEngine() { SSL_free(ssl_); }

void CSslEngine::SetAcceptState() { SSL_set_accept_state(ssl_); }

void CSslEngine::DisableSessionTickets() { SSL_set_num_tickets(ssl_, 0); }

int CSslEngine::Handshake() {
  ERR_clear_error();
  Result result = Judge(SSL_do_handshake(ssl_));
  handshakeError_ = result.error;
  return result.value;
}

int CSslEngine::GetErrorForTesting(int result) const { return result > 0 ? SSL_ERROR_NONE : handshakeError_; }

bool CSslEngine::IsHandshakeComplete() const { return SSL_is_init_finished(ssl_) != 0; }

size_t CSslEngine::PutIntoReadBio(const char* data, size_t length) {
  size_t taken = 0;
  while (taken < length) {
    int written = BIO_write(readBio_, data + taken, ClampToInt(length - taken));
    if (written <= 0) break;
    taken += static_cast<size_t>(written);
  }
  return taken;
}

CSslEngine::Result CSslEngine::Read(char* buffer, size_t capacity) {
  ERR_clear_error();
  return Judge(SSL_read(ssl_, buffer, ClampToInt(capacity)));
}

CSslEngine::Result CSslEngine::Write(const char* data, size_t length) {
  ERR_clear_error();
  return Judge(SSL_write(ssl_, data, ClampToInt(length)));
}

CSslEngine::Result CSslEngine::SendCloseNotify() {
  ERR_clear_error();
  int value = SSL_shutdown(ssl_);
  // 0 means "ours is sent, the peer's has not come yet": not an error, and
  // SSL_get_error must not be asked about it.
  if (value == 0) {
    ERR_clear_error();
    return Result{0, SSL_ERROR_NONE};
  }
  return Judge(value);
}

size_t CSslEngine::PendingCiphertext() const { return BIO_ctrl_pending(writeBio_); }

int CSslEngine::TakeCiphertext(char* buffer, size_t capacity) {
  return BIO_read(writeBio_, buffer, ClampToInt(capacity));
}

void CSslEngine::Clear() {
  ERR_clear_error();
  SSL_clear(ssl_);
  BIO_reset(readBio_);
  BIO_reset(writeBio_);
  ERR_clear_error();
  handshakeError_ = SSL_ERROR_NONE;
}

CSslEngine::Result CSslEngine::Judge(int value) {
  Result result{value, value > 0 ? SSL_ERROR_NONE : SSL_get_error(ssl_, value)};
  ERR_clear_error();
  return result;
}

}  // namespace ZORAD
