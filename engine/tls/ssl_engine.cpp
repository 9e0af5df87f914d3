/*
 * Runs one OpenSSL connection over two memory BIOs and turns each library call into a Result.
 * Every call clears the thread's error queue first, and Judge reads SSL_get_error before clearing
 * it again. Sessions are tied to a connection by a token string kept in the SSL object's ex-data.
 * The token is copied into session ticket appdata when a ticket is made, through callbacks that
 * BindSessionsInContext installs on the context. It is also copied when a handshake completes.
 * ResumptionOf then compares that appdata with a caller's token.
 */
#include "engine/tls/ssl_engine.h"

#include <openssl/bio.h>
#include <openssl/err.h>

#include <algorithm>
#include <climits>

namespace ZORAD {

namespace {

// Lengths above INT_MAX are offered as INT_MAX (3 GiB becomes INT_MAX), so a caller gets a short
// count and must loop or queue the rest.
int ClampToInt(size_t length) { return static_cast<int>(std::min<size_t>(length, INT_MAX)); }

// OpenSSL calls this free callback when the SSL object is freed, so the token string stored by
// BindSessions dies with its connection.
void FreeToken(void*, void* token, CRYPTO_EX_DATA*, int, long, void*) { delete static_cast<std::string*>(token); }

// Where an SSL object keeps the token of BindSessions.
int TokenIndex() {
  // Allocated once per process on first use, and shared by every SSL object; C++ makes the static
  // initialisation itself thread-safe.
  static const int index = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, FreeToken);
  return index;
}

const std::string* TokenOf(const SSL* ssl) {
  return static_cast<const std::string*>(SSL_get_ex_data(ssl, TokenIndex()));
}

// Does nothing without a token or a session; otherwise it replaces any appdata the session already
// had with the token's bytes.
void MarkSession(SSL* ssl) {
  const std::string* token = TokenOf(ssl);
  SSL_SESSION* session = SSL_get0_session(ssl);
  if (token != nullptr && session != nullptr) SSL_SESSION_set1_ticket_appdata(session, token->data(), token->size());
}

// A ticket about to be made carries the token of its connection.
int OnTicketMade(SSL* ssl, void*) {
  // Returning 1 lets the ticket be made; any other value would fail ticket creation.
  MarkSession(ssl);
  return 1;
}

// What OpenSSL does without a callback.
SSL_TICKET_RETURN OnTicketRead(SSL*, SSL_SESSION*, const unsigned char*, size_t, SSL_TICKET_STATUS status, void*) {
  // An empty or undecryptable ticket leads to a full handshake with a fresh ticket; unknown
  // statuses abort the handshake.
  switch (status) {
    case SSL_TICKET_SUCCESS:
      return SSL_TICKET_RETURN_USE;
    case SSL_TICKET_SUCCESS_RENEW:
      return SSL_TICKET_RETURN_USE_RENEW;
    case SSL_TICKET_EMPTY:
    case SSL_TICKET_NO_DECRYPT:
      return SSL_TICKET_RETURN_IGNORE_RENEW;
    default:
      return SSL_TICKET_RETURN_ABORT;
  }
}

}  // namespace

CSslEngine::CSslEngine(SSL_CTX* context) {
  // Errors left on this thread by another connection must not be read as failures of SSL_new or
  // BIO_new below.
  ERR_clear_error();
  if (context == nullptr) throw CSslSetupError("no SSL context");
  ssl_ = SSL_new(context);
  readBio_ = BIO_new(BIO_s_mem());
  writeBio_ = BIO_new(BIO_s_mem());
  // The BIOs are not yet joined here, so each is freed on its own; all three free functions accept
  // null.
  if (ssl_ == nullptr || readBio_ == nullptr || writeBio_ == nullptr) {
    BIO_free(readBio_);
    BIO_free(writeBio_);
    SSL_free(ssl_);
    ERR_clear_error();
    throw CSslSetupError("SSL object or memory BIO could not be made");
  }
  // From here ssl_ owns both BIOs, which is why the destructor frees only ssl_.
  SSL_set_bio(ssl_, readBio_, writeBio_);
  // Queued plaintext may move in memory between a write that must be
  // retried (handshake still running) and its retry.
  SSL_set_mode(ssl_, SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
}

CSslEngine::~CSslEngine() { SSL_free(ssl_); }

void CSslEngine::SetAcceptState() { SSL_set_accept_state(ssl_); }

void CSslEngine::DisableSessionTickets() { SSL_set_num_tickets(ssl_, 0); }

void CSslEngine::BindSessions(const std::string& token) {
  auto* held = new std::string(token);
  // SSL_set_ex_data does not free the value it replaces, so the old token is deleted by hand; if
  // the set fails, the new copy is deleted too.
  delete static_cast<std::string*>(SSL_get_ex_data(ssl_, TokenIndex()));
  if (SSL_set_ex_data(ssl_, TokenIndex(), held) != 1) delete held;
}

CSslEngine::Resumption CSslEngine::ResumptionOf(const std::string& token) const {
  // A full handshake, or one not yet finished, is reported as kNew whatever the token.
  if (!IsHandshakeComplete() || SSL_session_reused(ssl_) != 1) return Resumption::kNew;
  void* data = nullptr;
  size_t length = 0;
  const SSL_SESSION* session = SSL_get0_session(ssl_);
  // A resumed session that carries no appdata counts as foreign.
  if (session == nullptr ||
      SSL_SESSION_get0_ticket_appdata(const_cast<SSL_SESSION*>(session), &data, &length) != 1)
    return Resumption::kForeign;
  // An empty token never matches; token "abc" against appdata "abcd" fails on length and gives
  // kForeign.
  const bool bound =
      length == token.size() && length != 0 && std::equal(token.begin(), token.end(), static_cast<char*>(data));
  return bound ? Resumption::kBound : Resumption::kForeign;
}

void CSslEngine::BindSessionsInContext(SSL_CTX* context) {
  // Both callbacks apply to every connection later made from this context, so this must run before
  // those connections are created.
  SSL_CTX_set_session_ticket_cb(context, OnTicketMade, OnTicketRead, nullptr);
}

void CSslEngine::MarkCompletedSession() { MarkSession(ssl_); }

int CSslEngine::Handshake() {
  ERR_clear_error();
  // Read before the step so that only the step which completes the handshake marks the session;
  // later calls that also return 1 do not mark it again.
  const bool wasComplete = IsHandshakeComplete();
  Result result = Judge(SSL_do_handshake(ssl_));
  handshakeError_ = result.error;
  // A session resumed by its id (TLS 1.2 without tickets) is the cache's
  // object: marked once the handshake has made it.
  if (result.value == 1 && !wasComplete) MarkCompletedSession();
  return result.value;
}

// For a non-positive result this reports the code of the last Handshake step, not of any Read or
// Write since.
int CSslEngine::GetErrorForTesting(int result) const { return result > 0 ? SSL_ERROR_NONE : handshakeError_; }

bool CSslEngine::IsHandshakeComplete() const { return SSL_is_init_finished(ssl_) != 0; }

size_t CSslEngine::PutIntoReadBio(const char* data, size_t length) {
  size_t taken = 0;
  while (taken < length) {
    // A memory BIO write may take fewer bytes than offered, and offers are capped at INT_MAX, so
    // writing continues from where it stopped.
    int written = BIO_write(readBio_, data + taken, ClampToInt(length - taken));
    // Returning a short count tells the caller the rest was not taken.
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
  // BIO_read returns 0 or -1 when the write BIO is empty.
  return BIO_read(writeBio_, buffer, ClampToInt(capacity));
}

void CSslEngine::Clear() {
  ERR_clear_error();
  // SSL_clear keeps the context and the joined BIOs; the resets drop bytes left over from the
  // previous connection.
  SSL_clear(ssl_);
  BIO_reset(readBio_);
  BIO_reset(writeBio_);
  ERR_clear_error();
  handshakeError_ = SSL_ERROR_NONE;
}

CSslEngine::Result CSslEngine::Judge(int value) {
  // SSL_get_error consults the error queue, so it is asked before the queue is cleared, and only
  // for non-positive values.
  Result result{value, value > 0 ? SSL_ERROR_NONE : SSL_get_error(ssl_, value)};
  ERR_clear_error();
  return result;
}

}  // namespace ZORAD
