#pragma once

// CSslEngine is one OpenSSL connection object run over two memory BIOs
// instead of a socket: received ciphertext is written into the read BIO,
// ciphertext to send is taken out of the write BIO. It does no socket I/O
// and calls nobody back; CSslStream builds the queues and the owner's
// callbacks on top of it.
//
// Each operation clears this thread's OpenSSL error queue before it calls
// into the library and again after it has read the error code, so errors of
// one connection never leak into the verdict on another connection served by
// the same thread.
//
// Thread safety: none. An OpenSSL connection object is used by one thread at
// a time; the owner serialises every call.

#include <openssl/ssl.h>

#include <cstddef>
#include <stdexcept>
#include <string>

#include "engine/base/object.h"

namespace ZORAD {

// The SSL object or one of its BIOs could not be made.
class CSslSetupError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class CSslEngine : public CObject {
 public:
  // What an OpenSSL call returned, with SSL_get_error's verdict on it
  // (SSL_ERROR_NONE when the result is positive).
  struct Result {
    int value = 0;
    int error = SSL_ERROR_NONE;
  };

  // Makes the SSL object for |context| (which it references, so the caller
  // may drop its own reference later) and joins it to two new memory BIOs.
  // Throws CSslSetupError when any of them cannot be made.
  explicit CSslEngine(SSL_CTX* context);
  // Frees the SSL object, which frees its BIOs.
  ~CSslEngine() override;
  CSslEngine(const CSslEngine&) = delete;
  CSslEngine& operator=(const CSslEngine&) = delete;

  // Server side of the handshake.
  void SetAcceptState();
  // Issues no TLS 1.3 session tickets on this connection (its peer resumes
  // a session of another connection, or none).
  void DisableSessionTickets();

  // Marks the sessions this connection hands out (its tickets, and its
  // session as the server's cache keeps it) with |token|, so that another
  // connection can tell that its peer resumed one of them. Before the
  // handshake. Needs a context made ready by BindSessionsInContext.
  void BindSessions(const std::string& token);
  // Once the handshake is complete, which session it made in the light of
  // |token| (BindSessions of another connection): one marked with it
  // resumed, a new one, or another session resumed.
  enum class Resumption { kBound, kNew, kForeign };
  Resumption ResumptionOf(const std::string& token) const;
  // Makes |context| mark the tickets of its connections as BindSessions
  // says; its tickets are otherwise as before.
  static void BindSessionsInContext(SSL_CTX* context);

  // One handshake step: 1 once the handshake is complete, else OpenSSL's
  // result (0 or less).
  virtual int Handshake();
  // The SSL error code of the last handshake step when |result| is what it
  // returned: SSL_ERROR_NONE for a positive result, SSL_ERROR_WANT_READ
  // while the peer's next message is awaited.
  int GetErrorForTesting(int result) const;
  bool IsHandshakeComplete() const;

 protected:
  // Puts received ciphertext into the read BIO; returns the bytes taken
  // (all of them unless memory runs out).
  size_t PutIntoReadBio(const char* data, size_t length);
  // SSL_read into |buffer|.
  Result Read(char* buffer, size_t capacity);
  // SSL_write of |length| bytes (at most INT_MAX are offered).
  Result Write(const char* data, size_t length);
  // SSL_shutdown: queues our close-notify.
  Result SendCloseNotify();

  // Ciphertext waiting in the write BIO.
  size_t PendingCiphertext() const;
  // Takes up to |capacity| bytes of it; 0 or less when none could be taken.
  int TakeCiphertext(char* buffer, size_t capacity);

  // Makes the object ready for a new handshake on the same context and
  // empties both BIOs.
  void Clear();

 private:
  Result Judge(int value);
  // The session the handshake just completed is kept by the server's
  // cache: marked with this connection's token when it has one.
  void MarkCompletedSession();

  SSL* ssl_ = nullptr;
  BIO* readBio_ = nullptr;   // owned by ssl_ once joined
  BIO* writeBio_ = nullptr;  // owned by ssl_ once joined
  int handshakeError_ = SSL_ERROR_NONE;
};

}  // namespace ZORAD
