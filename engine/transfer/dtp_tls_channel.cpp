#include "engine/transfer/dtp_tls_channel.h"

#include <sys/socket.h>

#include <cerrno>
#include <new>
#include <utility>

#include "engine/transfer/socket_queue.h"

namespace ZORAD {

namespace {

// Ciphertext read from the socket at once: a few records.
constexpr size_t kReceiveBufferBytes = 65536;

}  // namespace

template <class Body>
void CDtpTlsChannel::Guarded(Body body) {
  try {
    body();
  } catch (...) {
    // Only allocation can fail here; the transfer ends and the socket with it.
    try {
      if (handler_) {
        Complete(Outcome::kException);
        return;
      }
    } catch (...) {
    }
    Close();
  }
}

CDtpTlsChannel::CDtpTlsChannel(asio::ip::tcp::socket socket, SSL_CTX* context)
    : socket_(std::move(socket)),
      lingerTimer_(socket_.get_executor()),
      stream_(std::make_unique<CSslStream>(context, this)),
      receiveBuffer_(kReceiveBufferBytes) {
  // Small records (a close-notify after the last chunk) must not wait for
  // the client's delayed acknowledgement of the chunk before them.
  asio::error_code ignored;
  socket_.set_option(asio::ip::tcp::no_delay(true), ignored);
  socket_.native_non_blocking(true, ignored);
  stream_->SetAcceptState();
  // Clients resume the control connection's session; a data connection
  // has no use for tickets of its own, and unsolicited bytes left unread
  // when a client closes after an upload would turn its close into a reset.
  stream_->DisableSessionTickets();
}

CDtpTlsChannel::~CDtpTlsChannel() = default;

// --- Operations -------------------------------------------------------------------

void CDtpTlsChannel::AsyncHandshake(Handler handler) {
  Begin(Operation::kHandshake, std::move(handler));
  Start([&] { Advance(); });
}

void CDtpTlsChannel::AsyncWrite(const char* data, size_t length, Handler handler) {
  Begin(Operation::kWrite, std::move(handler));
  writeLength_ = length;
  Start([&] {
    if (!sslFailed_ && !socketFailed_) {
      // The records of the whole text leave in one socket write.
      stream_->EnsureBuffer(length + 1024);
      stream_->WritePlaintext(data, length);
    }
    Advance();
  });
}

void CDtpTlsChannel::AsyncReadSome(char* destination, size_t capacity, Handler handler) {
  Begin(Operation::kRead, std::move(handler));
  readDestination_ = destination;
  readCapacity_ = capacity;
  Start([&] { Advance(); });
}

void CDtpTlsChannel::AsyncShutdown(Handler handler) {
  Begin(Operation::kShutdown, std::move(handler));
  Start([&] { Advance(); });
}

void CDtpTlsChannel::Close() {
  if (closed_) return;
  closed_ = true;
  lingering_ = false;
  operation_ = Operation::kNone;
  handler_ = nullptr;
  readDestination_ = nullptr;
  asio::error_code ignored;
  lingerTimer_.cancel();
  socket_.close(ignored);
}

uint64_t CDtpTlsChannel::Unsent() {
  const uint64_t here = outgoing_.size() + (inFlight_.size() - inFlightSent_);
  return here + (closed_ ? 0 : SocketQueuedBytes(socket_.native_handle()));
}

void CDtpTlsChannel::Linger(uint32_t milliseconds) {
  if (closed_) return;
  operation_ = Operation::kNone;
  handler_ = nullptr;
  readDestination_ = nullptr;
  if (stream_->PeerClosed() || endOfStream_ || socketFailed_ || sslFailed_) return Close();
  lingering_ = true;
  lingerTimer_.expires_after(std::chrono::milliseconds(milliseconds));
  lingerTimer_.async_wait([self = shared_from_this()](const asio::error_code& error) {
    if (!error) self->Close();
  });
  StartRead();
}

void CDtpTlsChannel::Begin(Operation operation, Handler handler) {
  operation_ = operation;
  handler_ = std::move(handler);
}

template <class Body>
void CDtpTlsChannel::Start(Body body) {
  starting_ = true;
  Guarded(body);
  starting_ = false;
}

void CDtpTlsChannel::Advance() {
  if (closed_) return;
  if (lingering_) {
    if (stream_->PeerClosed() || endOfStream_ || socketFailed_ || sslFailed_) return Close();
    return StartRead();
  }
  switch (operation_) {
    case Operation::kNone:
      return;
    case Operation::kHandshake:
      if (sslFailed_) return Complete(Outcome::kSslError);
      if (socketFailed_) return Complete(Outcome::kIoError);
      if (stream_->IsHandshakeComplete()) return Complete(Outcome::kOk);
      if (endOfStream_ || stream_->PeerClosed()) return Complete(Outcome::kClosed);
      return StartRead();
    case Operation::kWrite:
      // Done once its ciphertext is in the socket write: the next text is
      // read and encrypted while the kernel sends this one.
      if (sslFailed_) return Complete(Outcome::kSslError);
      if (socketFailed_) return Complete(Outcome::kIoError);
      if (outgoing_.empty()) return Complete(Outcome::kOk, writeLength_);
      return;  // the write in flight comes back here
    case Operation::kShutdown:
      return AdvanceShutdown();
    case Operation::kRead:
      return AdvanceRead();
  }
}

// The close-notify goes out once every text has been written, so that a
// peer that leaves after the last byte of text and before the close-notify
// (as a clear transfer's peer may) is told apart from one that left early.
void CDtpTlsChannel::AdvanceShutdown() {
  if (sslFailed_) return Complete(Outcome::kSslError);
  if (!closeNotifyQueued_) {
    if (socketFailed_) return Complete(Outcome::kIoError);
    if (!WritesDrained()) return;  // the write in flight comes back here
    closeNotifyQueued_ = true;
    stream_->Shutdown();
    if (sslFailed_) return Complete(Outcome::kSslError);
  }
  if (socketFailed_) return Complete(Outcome::kClosed);
  if (WritesDrained()) return Complete(Outcome::kOk);
}

// Text already decrypted goes first, before whatever ended the session.
void CDtpTlsChannel::AdvanceRead() {
  if (stream_->PlaintextWaiting() > 0) {
    const size_t count = stream_->ReadPlaintext(readDestination_, readCapacity_);
    return Complete(Outcome::kOk, count);
  }
  if (sslFailed_) return Complete(Outcome::kSslError);
  if (stream_->PeerClosed()) {
    // Our answer goes out before the end is reported; the peer's part is
    // complete whatever becomes of the answer.
    if (!closeNotifyAnswered_) {
      closeNotifyAnswered_ = true;
      if (!socketFailed_) stream_->Shutdown();
    }
    if (WritesDrained() || socketFailed_ || sslFailed_) return Complete(Outcome::kClosed);
    return;
  }
  if (endOfStream_) return Complete(Outcome::kClosed);
  if (socketFailed_) return Complete(Outcome::kIoError);
  StartRead();
}

void CDtpTlsChannel::Complete(Outcome outcome, size_t bytes) {
  operation_ = Operation::kNone;
  readDestination_ = nullptr;
  Handler handler = std::move(handler_);
  handler_ = nullptr;
  if (!handler) return;
  // Inside a socket completion the handler runs at once (we are on the
  // executor, and nobody's call is under way); inside the call that
  // started the operation it is queued.
  if (!starting_) return handler(outcome, bytes);
  asio::post(socket_.get_executor(), [self = shared_from_this(), handler = std::move(handler), outcome, bytes] {
    if (!self->closed_) handler(outcome, bytes);
  });
}

// --- Socket ---------------------------------------------------------------------------

void CDtpTlsChannel::StartRead() {
  if (reading_ || closed_ || endOfStream_ || socketFailed_) return;
  reading_ = true;
  socket_.async_read_some(asio::buffer(receiveBuffer_),
                          [self = shared_from_this()](const asio::error_code& error, size_t bytes) {
                            self->Guarded([&] { self->OnRead(error, bytes); });
                          });
}

void CDtpTlsChannel::OnRead(const asio::error_code& error, size_t bytes) {
  reading_ = false;
  if (closed_) return;
  if (error == asio::error::eof) {
    endOfStream_ = true;
  } else if (error) {
    SocketFailed();
  } else {
    stream_->PutCiphertext(receiveBuffer_.data(), bytes);
  }
  Advance();
}

// The socket is non-blocking: what it takes at once is sent here, and only
// a rest waits for it to become writable, so a socket with room costs no
// round through the executor. Callers look at the outcome (Advance).
void CDtpTlsChannel::StartWrite() {
  if (writing_ || outgoing_.empty() || closed_ || socketFailed_) return;
  writing_ = true;
  inFlight_.swap(outgoing_);
  outgoing_.clear();
  inFlightSent_ = 0;
  if (SendInFlight()) writing_ = false;
}

size_t CDtpTlsChannel::SendNow(const char* data, size_t length, bool& full) {
  full = false;
  size_t done = 0;
  while (done < length) {
    const ssize_t sent = ::send(socket_.native_handle(), data + done, length - done, MSG_NOSIGNAL);
    if (sent > 0) {
      done += static_cast<size_t>(sent);
      continue;
    }
    if (sent < 0 && errno == EINTR) continue;
    if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      full = true;
      return done;
    }
    SocketFailed();
    return done;
  }
  return done;
}

bool CDtpTlsChannel::SendInFlight() {
  bool full = false;
  inFlightSent_ += SendNow(inFlight_.data() + inFlightSent_, inFlight_.size() - inFlightSent_, full);
  if (!full) return true;
  socket_.async_wait(asio::ip::tcp::socket::wait_write, [self = shared_from_this()](const asio::error_code& error) {
    self->Guarded([&] { self->OnWritable(error); });
  });
  return false;
}

void CDtpTlsChannel::OnWritable(const asio::error_code& error) {
  if (closed_) return;
  if (error) {
    SocketFailed();
  } else if (!SendInFlight()) {
    return;
  }
  writing_ = false;
  StartWrite();
  Advance();
}

void CDtpTlsChannel::SocketFailed() {
  socketFailed_ = true;
  outgoing_.clear();
}

// --- ISslStreamOwner -------------------------------------------------------------------

// With no write in flight the socket takes the ciphertext straight from the
// stream's buffer; only what it has no room for is copied to wait.
void CDtpTlsChannel::SendCiphertext(const char* data, size_t length) {
  if (closed_ || socketFailed_) return;
  if (!writing_ && outgoing_.empty()) {
    bool full = false;
    const size_t sent = SendNow(data, length, full);
    if (socketFailed_ || sent == length) return;
    data += sent;
    length -= sent;
  }
  outgoing_.append(data, length);
  StartWrite();
}

// Decrypted text stays in the stream until a read asks for it.
void CDtpTlsChannel::DeliverPlaintext() {}

void CDtpTlsChannel::OnSslError(int /*sslError*/) { sslFailed_ = true; }

}  // namespace ZORAD
