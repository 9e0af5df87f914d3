#pragma once

// CSslStream is the TLS filter of one protected connection, control or data.
// The owner does all socket I/O: it hands received ciphertext to
// PutCiphertext and text to send to WritePlaintext; the stream gives back
// ciphertext to send (ISslStreamOwner::SendCiphertext) and announces
// decrypted text (ISslStreamOwner::DeliverPlaintext), which the owner takes
// with ReadPlaintext.
//
// After every call the stream pumps until nothing can move: received
// ciphertext is fed to OpenSSL and everything it decrypts is read out;
// queued plaintext is encrypted unless the handshake must first read from
// the peer (then it waits for the next ciphertext); whatever OpenSSL wrote
// (handshake messages, records, session tickets, alerts) is handed to the
// owner at once, after reads as well as after writes.
//
// Decrypted text waits in its own buffer and outgoing ciphertext is staged in
// another, so output caused by a callback (a reply to a command just
// delivered) never overwrites text the owner has not read. Text written from
// inside a callback is queued and encrypted as soon as the running call has
// finished with OpenSSL, in order. Decrypted text is delivered in order:
// all text of one received block before any fatal error of that block.
//
// Every SSL result is judged: want-read (the handshake needs the peer) and
// zero-return (the peer's close-notify) are normal; any other error is fatal,
// reported once through ISslStreamOwner::OnSslError, and leaves the stream
// dead (later input and output are dropped).
//
// Thread safety: none of its own. The owner serialises every call, callbacks
// included (a re-entrant lock or a strand); calls may come from a callback
// of the same stream on the same thread.

#include <cstddef>
#include <deque>
#include <string>

#include "engine/tls/ssl_engine.h"
#include "engine/tls/ssl_stream_owner.h"

namespace ZORAD {

class CSslStream final : public CSslEngine {
 public:
  // Capacity the decrypted-text and staging buffers start from.
  static constexpr size_t kInitialBufferSize = 16384;

  // A stream for |context| whose callbacks go to |owner| (not owned; it
  // outlives the stream). Throws CSslSetupError when OpenSSL cannot make the
  // connection object. The owner then calls SetAcceptState.
  CSslStream(SSL_CTX* context, ISslStreamOwner* owner);
  ~CSslStream() override;

  // A handshake step (see CSslEngine), after which anything it produced is
  // handed to the owner.
  int Handshake() override;

  // Queues |length| bytes of text to encrypt and send, then pumps.
  void WritePlaintext(const char* data, size_t length);
  // Queues |length| received bytes of ciphertext, then pumps.
  void PutCiphertext(const char* data, size_t length);
  // Copies up to |maximum| bytes of decrypted text, oldest first, and
  // removes them from the stream. Returns the number copied.
  size_t ReadPlaintext(char* destination, size_t maximum);
  // Decrypted bytes not yet read.
  size_t PlaintextWaiting() const;

  // Whether received ciphertext (or produced ciphertext not yet handed over)
  // and plaintext to encrypt are still queued.
  void HasQueuedData(bool* ciphertextQueued, bool* plaintextQueued) const;

  // Reserves room so that the ciphertext of |size| bytes of text is staged
  // without growing the buffer (it is handed over in one SendCiphertext).
  void EnsureBuffer(size_t size);

  // Sends our close-notify after the text already queued. Nothing is sent
  // when the handshake has not completed. Further writes are errors.
  void Shutdown();
  // The peer's close-notify has arrived.
  bool PeerClosed() const { return peerClosed_; }
  // A fatal error was reported; the stream does nothing more.
  bool Failed() const { return failed_; }

  // Forgets everything queued or waiting and readies the connection object
  // for a new handshake under the same context (a data connection's next
  // transfer). The owner calls SetAcceptState again. Not from a callback.
  void Reset();

 private:
  void Pump();
  // One pass of the pump; false when nothing could move.
  bool PumpOnce();
  void FlushCiphertextQueue();
  bool FlushPlaintextQueue();
  size_t FeedCiphertext(const char* data, size_t length);
  size_t SslWrite(const char* data, size_t length);
  void DrainWriteBio();
  void DeliverWaitingPlaintext();
  // Judges the result of an SSL call that did not succeed.
  void CheckError(const Result& result);
  void Fail(int sslError);
  void OnPeerClosed();

  ISslStreamOwner* owner_;
  std::deque<std::string> plaintextQueue_;   // text to encrypt, in order
  std::deque<std::string> ciphertextQueue_;  // received, not yet fed
  std::string plaintext_;                    // decrypted, from plaintextStart_
  size_t plaintextStart_ = 0;
  std::string staging_;  // outgoing ciphertext of one hand-over
  bool pumping_ = false;
  bool wantRead_ = false;
  bool shutdownRequested_ = false;
  bool shutdownSent_ = false;
  bool peerClosed_ = false;
  bool peerClosedAnnounced_ = false;
  bool failed_ = false;
};

}  // namespace ZORAD
