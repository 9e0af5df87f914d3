#pragma once

// CControlChannel is the byte side of one FTP control connection: its
// socket, the command lines that arrive on it, the replies written to it
// and, once the client asks for it, the TLS stream both pass through. It
// knows nothing of commands: its owner (CPI) takes lines off it and gives it
// replies.
//
// Reply order: replies reach the socket in the order given, with one write
// in flight and the rest queued behind it. A reply given as a command reply
// is reported written (IControlChannelOwner::OnCommandReplyWritten) once its
// last byte has been written to the socket: in plain text, its own write;
// through TLS, the write of the record that carries its end. The owner runs
// the next pipelined command only then, so a client never sees a reply
// before the one to the command it sent earlier. A part of a long reply
// (SendPart: STAT's listing, a piece at a time) is reported written
// (OnPartWritten) the same way, so that the owner sends the next part only
// then and the client's own pace holds the listing back. Other replies (a
// transfer's end) report nothing.
//
// Hang-up: while its owner runs a command and reads nothing, the channel
// still notices a client that has gone (WatchHangUp): the peer's close
// (or reset) fails the channel at once, without reading what the client
// sent before it, so that the work of a client that has gone is dropped
// and its connection leaves.
//
// TLS (SslState, engine/login/ssl_state.h): on an implicit-SSL server the channel
// starts handshaking (BeginImplicitTls); on an explicit one the reply to AUTH
// goes out in plain text (AcceptAuth) and the handshake begins once that
// reply is written. Lines that arrived behind AUTH are dropped. From the
// handshake on, received bytes and replies pass through the stream.
//
// A closed socket, a read or write error or a TLS error closes the channel
// and is reported once (OnChannelFailed); after Close nothing more is
// reported and whatever is given is dropped.
//
// Threads: strand only. Every call, and every callback to the owner, runs on
// the strand given at construction, one at a time; that strand also
// serialises every call into the SSL stream (its callbacks run inside those
// calls), so the stream needs no lock of its own.

#include <openssl/ssl.h>

#include <array>
#include <asio.hpp>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>

#include "engine/login/ssl_state.h"
#include "engine/protocol/line_assembler.h"
#include "engine/protocol/secure_commands.h"
#include "engine/tls/ssl_stream.h"
#include "engine/tls/ssl_stream_owner.h"

namespace ZORAD {

class IControlChannelOwner {
 public:
  // Held by every pending socket operation, so that the owner (and the
  // channel inside it) outlives it.
  virtual std::shared_ptr<void> KeepAlive() = 0;
  // Runs a socket handler inside the owner's exception frame.
  virtual void RunChannelHandler(const std::function<void()>& handler) = 0;
  // Bytes arrived: lines may be waiting (TakeLine).
  virtual void OnChannelInput() = 0;
  // A command reply is wholly written.
  virtual void OnCommandReplyWritten() = 0;
  // A part given with SendPart is wholly written.
  virtual void OnPartWritten() = 0;
  // The channel closed itself: the peer left, or the socket or TLS failed.
  virtual void OnChannelFailed() = 0;

 protected:
  ~IControlChannelOwner() = default;
};

class CControlChannel : private ISslStreamOwner {
 public:
  using Strand = asio::strand<asio::io_context::executor_type>;

  static constexpr size_t kReceiveBufferBytes = 520;
  // The socket's send buffer (SO_SNDBUF; the kernel doubles it for its own
  // book-keeping): replies are small, and a long one (STAT's listing) goes
  // out a part at a time, each part given only once the one before left.
  static constexpr int kSendBufferBytes = 64 * 1024;

  // |socket| is connected; |owner| outlives the channel. Sets the socket's
  // options: keep-alive, urgent data inline (the ABOR of most clients), no
  // delay for the small single writes replies are, a bounded send buffer.
  CControlChannel(asio::ip::tcp::socket socket, Strand strand, IControlChannelOwner& owner, size_t lineLimit);
  ~CControlChannel();
  CControlChannel(const CControlChannel&) = delete;
  CControlChannel& operator=(const CControlChannel&) = delete;

  // IPv4 of the peer, network byte order; 0 when it is not IPv4.
  uint32_t PeerAddress() const { return peerAddress_; }
  // The local IPv4 address, host byte order; 0 when unknown or not IPv4.
  uint32_t LocalAddress() const { return localAddress_; }
  asio::io_context& Context();

  // --- Lines ---------------------------------------------------------------
  // The next complete line; on kNeedMore call Read.
  CLineAssembler::Result TakeLine(std::string& line);
  void SetLineLimit(size_t maxLineBytes);
  // Reads once more, unless a read is pending or the channel is closed.
  void Read();
  // Until the next Read, fails the channel (OnChannelFailed) as soon as the
  // peer closes its side or resets, whatever it sent before that.
  void WatchHangUp();

  // --- Replies -------------------------------------------------------------
  // |bytes| for the client behind those already given; through the stream
  // once the handshake has begun.
  void Send(std::string bytes, bool commandReply);
  // The same for a part of a long reply, reported by OnPartWritten.
  void SendPart(std::string bytes);

  // --- TLS -----------------------------------------------------------------
  // false when OpenSSL cannot make the stream (the connection is to be
  // closed).
  bool BeginImplicitTls(SSL_CTX* context);
  bool AcceptAuth(SSL_CTX* context);
  SslState TlsState() const { return tlsState_; }
  // A random text the TLS sessions of this connection are marked with
  // (CSslEngine::BindSessions): a data connection that resumed one of them
  // is this client's. Empty before TLS begins.
  const std::string& SessionToken() const { return sessionToken_; }

  void Close();
  bool IsClosed() const { return closed_; }

 private:
  // What the owner is told when a write is done.
  enum class Report { kNothing, kCommandReply, kPart };
  struct Outgoing {
    std::string bytes;
    Report report;
  };

  bool AttachSsl(SSL_CTX* context);
  void OnReceived(const asio::error_code& error, size_t bytes);
  void OnBytesReceived(const char* bytes, size_t count);
  void SendReported(std::string bytes, Report report);
  void QueueWrite(std::string bytes, Report report);
  void OnReadable(const asio::error_code& error);
  // Whether the peer has closed its side or the connection has failed.
  bool PeerHungUp();
  void WriteNext();
  void OnWritten(const asio::error_code& error);
  void Fail();
  // Runs |call| on the stream. When a reported text (a command reply, a
  // part) went into the stream and its ciphertext has now been queued, that
  // write is marked as the one whose completion is reported.
  template <class Call>
  void CallStream(Call call);

  // ISslStreamOwner, called from inside the stream calls above.
  void SendCiphertext(const char* data, size_t length) override;
  void DeliverPlaintext() override;
  void OnSslError(int sslError) override;

  asio::ip::tcp::socket socket_;
  Strand strand_;
  IControlChannelOwner& owner_;
  uint32_t peerAddress_ = 0;
  uint32_t localAddress_ = 0;  // host order; 0 when not IPv4

  std::array<char, kReceiveBufferBytes> receiveBuffer_{};
  CLineAssembler assembler_;
  std::deque<Outgoing> writeQueue_;
  bool writing_ = false;
  bool reading_ = false;
  bool watching_ = false;  // a wait for the socket to become readable is pending
  bool closed_ = false;
  SslState tlsState_ = SslState::kNone;
  std::unique_ptr<CSslStream> sslStream_;
  std::string sessionToken_;
  Report reportInStream_ = Report::kNothing;  // its ciphertext has not been queued yet
  uint64_t ciphertextWrites_ = 0;      // writes queued by the stream so far
};

}  // namespace ZORAD
