#pragma once

// CDtpTlsChannel is the TLS layer of one protected data connection: it takes
// over the connected data socket, plays the server side of the handshake
// (the client speaks first, for passive and active connections alike),
// encrypts what the transfer sends and decrypts what it receives, and ends
// the session with close-notify alerts. Underneath it is a CSslStream over
// memory BIOs; the channel does the socket I/O with one ciphertext write and
// one read in flight at most.
//
// Operations are asynchronous in the manner of asio and one runs at a time:
//  - AsyncHandshake: done once the handshake is complete.
//  - AsyncWrite: done once the ciphertext of the text is handed to the
//    socket (the write in flight), so that the next text is encrypted while
//    it is sent; the bytes reported are the text's, never the TLS overhead.
//  - AsyncReadSome: done with the next decrypted text (at most |capacity|
//    bytes; the rest waits for the next call), or kClosed when the peer has
//    ended: after its close-notify (answered with ours, which is written
//    before the operation ends) or at the end of the stream.
//  - AsyncShutdown: done once everything, our close-notify last, has been
//    written to the socket; kClosed when the text was all written but the
//    peer was gone before the close-notify could follow it.
// Handlers run on the socket's executor (the transfer's strand) and never
// from inside the call that started the operation.
//
// Closing:
//  - Close: at once; a pending handler is dropped, never called.
//  - Linger: after a shutdown, the socket stays open until the peer's
//    close-notify or end of stream arrives, or |milliseconds| pass, so that
//    a peer still answering is not met with a reset. The channel keeps
//    itself alive meanwhile; nothing is reported.
//
// Thread safety: none of its own; every call is made on the socket's
// executor (a strand).

#include <asio.hpp>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/tls/ssl_stream.h"
#include "engine/tls/ssl_stream_owner.h"

namespace ZORAD {

class CDtpTlsChannel final : public ISslStreamOwner, public std::enable_shared_from_this<CDtpTlsChannel> {
 public:
  enum class Outcome {
    kOk,
    kClosed,     // the peer ended the session (close-notify or end of stream)
    kIoError,    // the socket failed (reset, broken pipe, ...)
    kSslError,   // a failed handshake or a damaged record
    kException,  // memory ran out inside the channel
  };
  using Handler = std::function<void(Outcome outcome, size_t bytes)>;

  // Takes over the connected |socket| and makes the TLS connection object
  // for |context| in server mode. Throws CSslSetupError when OpenSSL cannot
  // make it.
  CDtpTlsChannel(asio::ip::tcp::socket socket, SSL_CTX* context);
  ~CDtpTlsChannel();
  CDtpTlsChannel(const CDtpTlsChannel&) = delete;
  CDtpTlsChannel& operator=(const CDtpTlsChannel&) = delete;

  void AsyncHandshake(Handler handler);
  // |data| is copied before the call returns.
  void AsyncWrite(const char* data, size_t length, Handler handler);
  // |destination| is written only on the executor, when the handler is
  // queued; it must stay valid until then or until Close.
  void AsyncReadSome(char* destination, size_t capacity, Handler handler);
  void AsyncShutdown(Handler handler);

  void Close();
  void Linger(uint32_t milliseconds);
  // After the handshake: whether it resumed a session marked with |token|
  // (CSslEngine::BindSessions), made a new one or resumed another.
  CSslEngine::Resumption ResumptionOf(const std::string& token) const { return stream_->ResumptionOf(token); }

  // Ciphertext written and not yet gone: what waits here for the socket
  // and what the socket still holds (socket_queue.h).
  uint64_t Unsent();

 private:
  enum class Operation { kNone, kHandshake, kWrite, kRead, kShutdown };

  // ISslStreamOwner.
  void SendCiphertext(const char* data, size_t length) override;
  void DeliverPlaintext() override;
  void OnSslError(int sslError) override;

  void Begin(Operation operation, Handler handler);
  // Decides whether the running operation is done; reads on when it needs
  // the peer.
  void Advance();
  void AdvanceRead();
  void AdvanceShutdown();
  void Complete(Outcome outcome, size_t bytes = 0);
  bool WritesDrained() const { return !writing_ && outgoing_.empty(); }

  void StartRead();
  void OnRead(const asio::error_code& error, size_t bytes);
  void StartWrite();
  // Sends what the socket takes of |length| bytes at once: the count sent;
  // |full| when it had no more room (a failure marks the socket failed).
  size_t SendNow(const char* data, size_t length, bool& full);
  // Sends what the socket takes of the write in flight; true once it is
  // all sent or the socket failed, false while waiting for room.
  bool SendInFlight();
  void OnWritable(const asio::error_code& error);
  void SocketFailed();

  // Runs |body|; memory running out ends the running operation.
  template <class Body>
  void Guarded(Body body);
  // Guarded, for the call that starts an operation.
  template <class Body>
  void Start(Body body);

  asio::ip::tcp::socket socket_;
  asio::steady_timer lingerTimer_;
  std::unique_ptr<CSslStream> stream_;
  std::vector<char> receiveBuffer_;
  std::string outgoing_;  // ciphertext waiting for the write in flight
  std::string inFlight_;  // ciphertext of the write in flight
  size_t inFlightSent_ = 0;
  Operation operation_ = Operation::kNone;
  Handler handler_;
  char* readDestination_ = nullptr;
  size_t readCapacity_ = 0;
  size_t writeLength_ = 0;
  bool reading_ = false;
  bool writing_ = false;
  bool endOfStream_ = false;
  bool socketFailed_ = false;
  bool sslFailed_ = false;
  bool closeNotifyAnswered_ = false;
  bool closeNotifyQueued_ = false;
  bool lingering_ = false;
  bool closed_ = false;
  bool starting_ = false;  // inside the call that starts an operation
};

}  // namespace ZORAD
