#include "engine/protocol/control_channel.h"

#include <netinet/in.h>
#include <poll.h>
#include <openssl/rand.h>

#include <utility>

namespace ZORAD {

CControlChannel::CControlChannel(asio::ip::tcp::socket socket, Strand strand, IControlChannelOwner& owner,
                                 size_t lineLimit)
    : socket_(std::move(socket)), strand_(std::move(strand)), owner_(owner), assembler_(lineLimit) {
  asio::error_code error;
  const auto peer = socket_.remote_endpoint(error);
  if (!error && peer.address().is_v4()) peerAddress_ = htonl(peer.address().to_v4().to_uint());
  // Asked once: every PASV needs it, and it never changes.
  const auto local = socket_.local_endpoint(error);
  if (!error && local.address().is_v4()) localAddress_ = local.address().to_v4().to_uint();
  asio::error_code ignored;
  socket_.set_option(asio::socket_base::keep_alive(true), ignored);
  // Urgent data (the ABOR of most clients) stays in the byte stream.
  socket_.set_option(asio::socket_base::out_of_band_inline(true), ignored);
  // Replies are small single writes; do not let one wait for the ACK of the
  // one before.
  socket_.set_option(asio::ip::tcp::no_delay(true), ignored);
  // A client that never reads its replies holds what the kernel took for
  // it: without a bound the kernel grows the queue to megabytes (a STAT of
  // a big folder), for every such connection.
  socket_.set_option(asio::socket_base::send_buffer_size(kSendBufferBytes), ignored);
}

CControlChannel::~CControlChannel() = default;

asio::io_context& CControlChannel::Context() {
  return static_cast<asio::io_context&>(asio::query(socket_.get_executor(), asio::execution::context));
}

// --- Lines -----------------------------------------------------------------------

CLineAssembler::Result CControlChannel::TakeLine(std::string& line) { return assembler_.TakeLine(line); }

void CControlChannel::SetLineLimit(size_t maxLineBytes) { assembler_.SetLimit(maxLineBytes); }

void CControlChannel::Read() {
  if (reading_ || closed_) return;
  reading_ = true;
  socket_.async_read_some(
      asio::buffer(receiveBuffer_),
      asio::bind_executor(strand_, [this, keep = owner_.KeepAlive()](const asio::error_code& error, size_t bytes) {
        owner_.RunChannelHandler([&] { OnReceived(error, bytes); });
      }));
}

void CControlChannel::WatchHangUp() {
  if (watching_ || reading_ || closed_) return;
  watching_ = true;
  socket_.async_wait(
      asio::ip::tcp::socket::wait_read,
      asio::bind_executor(strand_, [this, keep = owner_.KeepAlive()](const asio::error_code& error) {
        owner_.RunChannelHandler([&] { OnReadable(error); });
      }));
  // A hang-up that came before the wait began wakes it no more.
  if (PeerHungUp()) Fail();
}

void CControlChannel::OnReadable(const asio::error_code& error) {
  watching_ = false;
  if (closed_ || error) return;
  if (PeerHungUp()) return Fail();
  // The client sent more (a pipelined command): it is read in its turn.
  WatchHangUp();
}

bool CControlChannel::PeerHungUp() {
  pollfd peer{socket_.native_handle(), POLLRDHUP, 0};
  return ::poll(&peer, 1, 0) == 1 && (peer.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

void CControlChannel::OnReceived(const asio::error_code& error, size_t bytes) {
  reading_ = false;
  if (closed_) return;
  if (error || bytes == 0) return Fail();
  OnBytesReceived(receiveBuffer_.data(), bytes);
  if (!closed_) owner_.OnChannelInput();
}

void CControlChannel::OnBytesReceived(const char* bytes, size_t count) {
  if (!IsSslActive(tlsState_)) {
    assembler_.Feed(std::string_view(bytes, count));
    return;
  }
  CallStream([&](CSslStream& stream) { stream.PutCiphertext(bytes, count); });
  if (closed_ || tlsState_ != SslState::kHandshaking) return;
  if (sslStream_->IsHandshakeComplete()) {
    tlsState_ = SslState::kSecured;
  } else {
    // The handshake reads on even while a reply (the implicit greeting)
    // waits in the stream for it.
    Read();
  }
}

// --- Replies ---------------------------------------------------------------------

void CControlChannel::Send(std::string bytes, bool commandReply) {
  SendReported(std::move(bytes), commandReply ? Report::kCommandReply : Report::kNothing);
}

void CControlChannel::SendPart(std::string bytes) { SendReported(std::move(bytes), Report::kPart); }

void CControlChannel::SendReported(std::string bytes, Report report) {
  if (closed_) return;
  if (!IsSslActive(tlsState_)) {
    QueueWrite(std::move(bytes), report);
    return;
  }
  if (report != Report::kNothing) reportInStream_ = report;
  CallStream([&](CSslStream& stream) { stream.WritePlaintext(bytes.data(), bytes.size()); });
}

void CControlChannel::QueueWrite(std::string bytes, Report report) {
  if (closed_) return;
  writeQueue_.push_back(Outgoing{std::move(bytes), report});
  if (!writing_) WriteNext();
}

void CControlChannel::WriteNext() {
  writing_ = true;
  asio::async_write(
      socket_, asio::buffer(writeQueue_.front().bytes),
      asio::bind_executor(strand_, [this, keep = owner_.KeepAlive()](const asio::error_code& error, size_t) {
        owner_.RunChannelHandler([&] { OnWritten(error); });
      }));
}

void CControlChannel::OnWritten(const asio::error_code& error) {
  writing_ = false;
  if (closed_) return;
  if (error) return Fail();
  const Report report = writeQueue_.front().report;
  writeQueue_.pop_front();
  if (!writeQueue_.empty()) WriteNext();
  if (report == Report::kPart) return owner_.OnPartWritten();
  if (report != Report::kCommandReply) return;
  // The reply to AUTH is on the wire in plain text: the client's next bytes
  // are its handshake.
  if (tlsState_ == SslState::kAuthAccepted) tlsState_ = SslState::kHandshaking;
  owner_.OnCommandReplyWritten();
}

// --- TLS -------------------------------------------------------------------------

bool CControlChannel::AttachSsl(SSL_CTX* context) {
  if (sslStream_) return true;
  if (context == nullptr) return false;
  try {
    sslStream_ = std::make_unique<CSslStream>(context, static_cast<ISslStreamOwner*>(this));
  } catch (const CSslSetupError&) {
    return false;
  }
  sslStream_->SetAcceptState();
  std::string token(16, '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char*>(token.data()), static_cast<int>(token.size())) == 1) {
    sessionToken_ = std::move(token);
    sslStream_->BindSessions(sessionToken_);
  }
  return true;
}

bool CControlChannel::BeginImplicitTls(SSL_CTX* context) {
  if (!AttachSsl(context)) return false;
  tlsState_ = SslState::kHandshaking;
  return true;
}

bool CControlChannel::AcceptAuth(SSL_CTX* context) {
  if (!AttachSsl(context)) return false;
  tlsState_ = SslState::kAuthAccepted;
  // Text sent behind AUTH before the handshake is not the client's
  // protected conversation: it is dropped, never run.
  assembler_.Clear();
  return true;
}

template <class Call>
void CControlChannel::CallStream(Call call) {
  const uint64_t writesBefore = ciphertextWrites_;
  call(*sslStream_);
  if (reportInStream_ == Report::kNothing || closed_ || ciphertextWrites_ == writesBefore) return;
  bool ciphertextQueued = false;
  bool plaintextQueued = false;
  sslStream_->HasQueuedData(&ciphertextQueued, &plaintextQueued);
  if (plaintextQueued) return;
  // The reply's records are in the last write the stream queued.
  writeQueue_.back().report = reportInStream_;
  reportInStream_ = Report::kNothing;
}

void CControlChannel::SendCiphertext(const char* data, size_t length) {
  if (closed_) return;
  ++ciphertextWrites_;
  QueueWrite(std::string(data, length), Report::kNothing);
}

void CControlChannel::DeliverPlaintext() {
  char text[kReceiveBufferBytes];
  size_t count;
  while ((count = sslStream_->ReadPlaintext(text, sizeof text)) != 0) assembler_.Feed(std::string_view(text, count));
}

void CControlChannel::OnSslError(int /*sslError*/) {
  // A failed handshake or a damaged record: nothing more can be said to
  // this client.
  Fail();
}

// --- Closing ---------------------------------------------------------------------

void CControlChannel::Close() {
  if (closed_) return;
  closed_ = true;
  asio::error_code ignored;
  socket_.close(ignored);
}

void CControlChannel::Fail() {
  if (closed_) return;
  Close();
  owner_.OnChannelFailed();
}

}  // namespace ZORAD
