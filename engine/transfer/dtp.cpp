#include "engine/transfer/dtp.h"

#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <new>
#include <utility>

#include "engine/base/exception_line.h"
#include "engine/base/io_pool.h"
#include "engine/files/listing_stream.h"
#include "engine/transfer/dtp_tls_channel.h"
#include "engine/transfer/transfer_pacing.h"
#include "platform/files/open_file_table.h"
#include "platform/files/resolved_access.h"

namespace ZORAD {

static_assert(sizeof(off_t) == 8, "file offsets must be 64-bit");

namespace {

using Clock = std::chrono::steady_clock;
using asio::ip::tcp;

// Entry points named in exception lines.
constexpr unsigned kEntryStart = 201;
constexpr unsigned kEntryIo = 202;
constexpr unsigned kEntryConnectTimer = 203;
constexpr unsigned kEntryThrottleTimer = 204;

// Chunks a transfer may run back to back before it lets the thread go.
constexpr unsigned kChunksPerTurn = 16;

asio::io_context& IdleContext() {
  static asio::io_context idle;
  return idle;
}

asio::io_context& EngineContext() {
  CIoPool* pool = GetIoPool();
  return pool != nullptr ? pool->Context() : IdleContext();
}

CDTP::Address ToAddress(const tcp::endpoint& endpoint) {
  return CDTP::Address{endpoint.address().to_v4().to_uint(), endpoint.port()};
}

tcp::endpoint ToEndpoint(const CDTP::Address& address) {
  return tcp::endpoint(asio::ip::address_v4(address.ip), address.port);
}

uint32_t MillisecondsSince(Clock::time_point start) {
  return static_cast<uint32_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

}  // namespace

// One run of the transfer machine: its data socket, its file and its
// timers. Lives on the owner's strand; ended once by Finish or Abort.
class CDTP::Transfer : public std::enable_shared_from_this<Transfer> {
 public:
  Transfer(std::shared_ptr<CDTP> owner, Start start)
      : owner_(std::move(owner)),
        start_(std::move(start)),
        socket_(owner_->strand_),
        connectTimer_(owner_->strand_),
        throttleTimer_(owner_->strand_),
        idleTimer_(owner_->strand_) {}

  ~Transfer() { CloseFile(); }

  int Kind() const { return start_.kind; }
  bool Ended() const { return ended_.load(); }
  // True for the caller that ends the run.
  bool MarkEnded() { return !ended_.exchange(true); }

  void Prepare(Mode mode, Address target, std::unique_ptr<tcp::acceptor> listener, uint64_t restart,
               bool ssl, SSL_CTX* sslContext, uint32_t socketTimeoutMs, uint32_t connectTimeoutMs,
               uint32_t closeNotifyWaitMs) {
    mode_ = mode;
    target_ = target;
    listener_ = std::move(listener);
    restart_ = restart;
    // Held for the run: the server may drop its own reference meanwhile.
    // A protected run without a context fails rather than go out in clear.
    ssl_ = ssl;
    if (sslContext != nullptr && SSL_CTX_up_ref(sslContext) == 1) sslContext_.reset(sslContext);
    socketTimeoutMs_ = socketTimeoutMs;
    connectTimeoutMs_ = connectTimeoutMs;
    closeNotifyWaitMs_ = closeNotifyWaitMs;
  }

  void Run() {
    Guarded(kEntryStart, [&] {
      if (ssl_ && !sslContext_) return Fail(kErrorStart, 0, kResultSslFailure);
      if (!OpenFile()) return;
      Connect();
    });
  }

  // Closes everything the run holds; on the strand.
  void Close() {
    std::error_code ignored;
    connectTimer_.cancel();
    throttleTimer_.cancel();
    idleTimer_.cancel();
    if (listener_) listener_->close(ignored);
    socket_.close(ignored);
    if (tls_) {
      // A protected download that ended cleanly leaves the client time to
      // answer our close-notify before the socket goes.
      if (lingerTls_)
        tls_->Linger(closeNotifyWaitMs_);
      else
        tls_->Close();
      tls_.reset();
    }
    CloseFile();
    CancelStream();
  }

  // A listing's builder stops reading a directory nobody will receive.
  void CancelStream() {
    if (start_.stream) start_.stream->Cancel();
  }

 private:
  template <class Body>
  void Guarded(unsigned entry, Body body) {
    try {
      body();
    } catch (const std::bad_alloc&) {
      ReportException(entry, ExceptionKind::kOutOfMemory, 0);
    } catch (...) {
      ReportException(entry, ExceptionKind::kLanguage, kLanguageExceptionCode);
    }
  }

  void ReportException(unsigned entry, unsigned category, unsigned code) {
    LogCaughtException(category, entry, code, unsigned{kResultException});
    if (Ended()) return;
    owner_->CallError(Kind(), static_cast<int>(category), static_cast<int>(code));
    End(kResultException);
  }

  void End(int result) { owner_->Finish(shared_from_this(), result, Kind()); }

  void Fail(int code, int systemError, int result) {
    owner_->CallError(Kind(), code, systemError);
    End(result);
  }

  // --- Files -------------------------------------------------------------

  bool OpenFile() {
    if (Kind() == kKindDownload) return OpenForReading();
    if (Kind() == kKindUpload) return OpenForWriting();
    // A listing's length is known only once its stream has ended.
    total_ = UINT64_MAX;
    return true;
  }

  bool OpenForReading() {
    lease_ = platform::files::OpenFileTable::Global().Acquire(start_.path, platform::files::ShareMode::kRead);
    if (!lease_) return Fail(kErrorOpenRead, EBUSY, kResultNotStarted), false;
    struct stat info {};
    const int error = OpenRegularFile(O_RDONLY, info);
    if (error != 0) return Fail(kErrorOpenRead, error, kResultNotStarted), false;
    total_ = static_cast<uint64_t>(info.st_size);
    position_ = restart_;
    ::posix_fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL);
    return true;
  }

  bool OpenForWriting() {
    lease_ = platform::files::OpenFileTable::Global().Acquire(start_.path, platform::files::ShareMode::kWrite);
    if (!lease_) return Fail(kErrorOpenWrite, EBUSY, kResultNotStarted), false;
    const bool truncate = !start_.append && restart_ == 0;
    struct stat info {};
    int error = OpenRegularFile(O_WRONLY | O_CREAT, info);
    if (error == 0 && truncate && ::ftruncate(fd_, 0) != 0) error = errno;
    if (error != 0) return Fail(kErrorOpenWrite, error, kResultNotStarted), false;
    position_ = start_.append ? static_cast<uint64_t>(info.st_size) : restart_;
    total_ = position_;
    return true;
  }

  // Opens the transfer's file with |flags| into fd_: 0, or the error that
  // refused it. This runs on an I/O thread, and opening a named pipe (or a
  // device) waits for another process: the file is opened without waiting
  // and anything but a regular file is refused before a byte moves. The
  // path is the resolved one the rights were judged on, reached without
  // following anything: a folder swapped for a link since is refused.
  int OpenRegularFile(int flags, struct stat& info) {
    int error = 0;
    fd_ = platform::files::OpenResolved(start_.path, flags | O_NONBLOCK | O_NOCTTY, 0666, error).Release();
    if (fd_ < 0) return error;
    if (::fstat(fd_, &info) != 0) return errno;
    if (S_ISDIR(info.st_mode)) return EISDIR;
    if (!S_ISREG(info.st_mode)) return EINVAL;
    const int status = ::fcntl(fd_, F_GETFL);
    if (status == -1 || ::fcntl(fd_, F_SETFL, status & ~O_NONBLOCK) != 0) return errno;
    return 0;
  }

  void CloseFile() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    lease_.Release();
  }

  // --- The data connection -----------------------------------------------

  void Connect() {
    connectTimer_.expires_after(std::chrono::milliseconds(connectTimeoutMs_));
    connectTimer_.async_wait([self = shared_from_this()](std::error_code ec) {
      if (ec || self->Ended() || self->connected_) return;
      self->Guarded(kEntryConnectTimer, [&] { self->End(kResultNotStarted); });
    });
    if (mode_ == Mode::kPassive) return AcceptNext();
    if (owner_->CallConnect(target_) != 0) return End(kResultNotStarted);
    socket_.async_connect(ToEndpoint(target_), [self = shared_from_this()](std::error_code ec) {
      if (self->Ended()) return;
      self->Guarded(kEntryIo, [&] {
        if (ec) return self->Fail(kErrorConnect, ec.value(), kResultNotStarted);
        self->Connected();
      });
    });
  }

  void AcceptNext() {
    if (!listener_ || !listener_->is_open()) return Fail(kErrorAccept, EBADF, kResultNotStarted);
    listener_->async_accept(owner_->strand_, [self = shared_from_this()](std::error_code ec, tcp::socket peer) {
      if (self->Ended()) return;
      self->Guarded(kEntryIo, [&] {
        if (ec) return self->Fail(kErrorAccept, ec.value(), kResultNotStarted);
        self->Admit(std::move(peer));
      });
    });
  }

  // A refused peer is reset and the wait goes on for the client.
  void Admit(tcp::socket peer) {
    std::error_code ec;
    const tcp::endpoint remote = peer.remote_endpoint(ec);
    const tcp::endpoint local = peer.local_endpoint(ec);
    if (ec || owner_->CallAccepted(ToAddress(remote), ToAddress(local)) != 0) {
      std::error_code ignored;
      peer.set_option(asio::socket_base::linger(true, 0), ignored);
      peer.close(ignored);
      return AcceptNext();
    }
    socket_ = std::move(peer);
    listener_->close(ec);
    Connected();
  }

  void Connected() {
    connected_ = true;
    connectTimer_.cancel();
    std::error_code ignored;
    socket_.set_option(asio::socket_base::keep_alive(true), ignored);
    socket_.native_non_blocking(true, ignored);
    started_ = windowStart_ = Clock::now();
    windowBytes_ = 0;
    if (ssl_) return StartTls();
    Next();
  }

  // --- TLS -------------------------------------------------------------------

  using TlsOutcome = CDtpTlsChannel::Outcome;

  // A channel handler that runs |step| on this run unless it has ended.
  CDtpTlsChannel::Handler TlsStep(void (Transfer::*step)(TlsOutcome, size_t)) {
    return [self = shared_from_this(), step](TlsOutcome outcome, size_t bytes) {
      if (self->Ended()) return;
      self->Guarded(kEntryIo, [&] { ((*self).*step)(outcome, bytes); });
    };
  }

  // The client speaks first; the transfer's steps begin once the session
  // is up, and its clock with them.
  void StartTls() {
    try {
      tls_ = std::make_shared<CDtpTlsChannel>(std::move(socket_), sslContext_.get());
    } catch (const CSslSetupError&) {
      return Fail(kErrorStart, 0, kResultSslFailure);
    }
    AwaitPeer();
    tls_->AsyncHandshake(TlsStep(&Transfer::OnTlsHandshake));
  }

  void OnTlsHandshake(TlsOutcome outcome, size_t) {
    if (outcome != TlsOutcome::kOk) return EndTls(outcome);
    started_ = windowStart_ = Clock::now();
    Next();
  }

  void OnTlsSent(TlsOutcome outcome, size_t bytes) {
    if (outcome != TlsOutcome::kOk) return EndTls(outcome);
    Completed(bytes);
  }

  void OnTlsReceived(TlsOutcome outcome, size_t bytes) {
    if (outcome == TlsOutcome::kClosed) return End(kResultDone);
    if (outcome != TlsOutcome::kOk) return EndTls(outcome);
    if (bytes == 0) return ReceiveChunk();
    Received(bytes);
  }

  // Everything was written: as with a clear transfer, a peer that left
  // right after the last byte does not fail it.
  void OnTlsClosed(TlsOutcome outcome, size_t) {
    if (outcome != TlsOutcome::kOk && outcome != TlsOutcome::kClosed) return EndTls(outcome);
    lingerTls_ = outcome == TlsOutcome::kOk;
    End(kResultDone);
  }

  // A session that failed: the peer went away (a close before the
  // transfer's end is not a clean one), the socket failed, or TLS did.
  void EndTls(TlsOutcome outcome) {
    if (outcome == TlsOutcome::kSslError) return End(kResultSslFailure);
    if (outcome == TlsOutcome::kException) return ReportException(kEntryIo, ExceptionKind::kOutOfMemory, 0);
    End(kResultIoError);
  }

  // Everything of a listing or download is out: a protected one ends its
  // session with a close-notify first.
  void SendingDone() {
    if (!tls_) return End(kResultDone);
    AwaitPeer();
    tls_->AsyncShutdown(TlsStep(&Transfer::OnTlsClosed));
  }

  // --- Steps ---------------------------------------------------------------

  void Next() {
    switch (Kind()) {
      case kKindListing:
        return SendListChunk();
      case kKindDownload:
        return SendFileChunk();
      default:
        return ReceiveChunk();
    }
  }

  // Every wait for the peer ends the run of chunks on this thread and
  // restarts the inactivity clock.
  void AwaitPeer() {
    chunksThisTurn_ = 0;
    ArmIdleTimer();
  }

  // The inactivity timer runs to a deadline that every step moves on. It
  // is started once and only re-armed when it wakes before the deadline: a
  // fast transfer would otherwise cancel and queue a timer wait per chunk,
  // and every cancelled wait is a handler some other thread has to run.
  void ArmIdleTimer() {
    if (socketTimeoutMs_ == 0) return;
    idleDeadline_ = Clock::now() + std::chrono::milliseconds(socketTimeoutMs_);
    if (!idleTimerWaiting_) WaitForIdleDeadline();
  }

  // A pause for the speed limit is not inactivity.
  void SuspendIdleTimer() { idleDeadline_ = Clock::time_point::max(); }

  void WaitForIdleDeadline() {
    idleTimerWaiting_ = true;
    idleTimer_.expires_at(idleDeadline_);
    idleTimer_.async_wait([self = shared_from_this()](std::error_code ec) {
      self->idleTimerWaiting_ = false;
      if (ec || self->Ended() || self->idleDeadline_ == Clock::time_point::max()) return;
      if (Clock::now() < self->idleDeadline_) return self->WaitForIdleDeadline();
      self->Guarded(kEntryIo, [&] { self->End(kResultIoError); });
    });
  }

  void SendListChunk() {
    const uint64_t most = TransferPacing::NextChunkSize(total_, position_, owner_->DownloadLimit(), ssl_);
    const CListingStream::Piece piece = start_.stream->Take(static_cast<size_t>(most));
    switch (piece.state) {
      case CListingStream::State::kWaiting:
        return AwaitStream();
      case CListingStream::State::kFailed:
        return End(kResultIoError);
      case CListingStream::State::kEnded:
        total_ = position_;
        return SendingDone();
      case CListingStream::State::kText:
        break;
    }
    position_ += piece.size;
    AwaitPeer();
    if (tls_) return tls_->AsyncWrite(piece.data, piece.size, TlsStep(&Transfer::OnTlsSent));
    asio::async_write(socket_, asio::buffer(piece.data, piece.size),
                      [self = shared_from_this()](std::error_code ec, size_t sent) {
                        if (self->Ended()) return;
                        self->Guarded(kEntryIo, [&] {
                          if (ec) return self->End(kResultIoError);
                          self->Completed(sent);
                        });
                      });
  }

  // The listing is still being read from the disk: the client is not idle,
  // so the inactivity clock stops until more text is there.
  void AwaitStream() {
    chunksThisTurn_ = 0;
    SuspendIdleTimer();
    start_.stream->WhenReady([self = shared_from_this()] {
      asio::post(self->owner_->strand_, [self] {
        if (self->Ended()) return;
        self->Guarded(kEntryIo, [&] { self->Next(); });
      });
    });
  }

  void SendFileChunk() {
    const uint64_t size = TransferPacing::NextChunkSize(total_, position_, owner_->DownloadLimit(), ssl_);
    if (size == 0) return SendingDone();
    if (owner_->CallCheckCredit(kKindDownload, static_cast<uint32_t>(size)) != 0) return End(kResultNotStarted);
    chunkSize_ = size;
    chunkLeft_ = size;
    if (tls_) return EncryptFileChunk();
    PumpFile();
  }

  // TLS cannot use sendfile: the chunk is read here and encrypted.
  void EncryptFileChunk() {
    std::vector<char>& buffer = owner_->buffer_;
    if (buffer.size() < chunkSize_) buffer.assign(chunkSize_, 0);
    size_t got = 0;
    while (got < chunkSize_) {
      const ssize_t n = ::pread(fd_, buffer.data() + got, chunkSize_ - got, static_cast<off_t>(position_ + got));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        // The file ended early (it shrank) or could not be read.
        owner_->CallProgress(Kind(), n == 0 ? EIO : errno, 0);
        return End(kResultIoError);
      }
      got += static_cast<size_t>(n);
    }
    position_ += chunkSize_;
    AwaitPeer();
    tls_->AsyncWrite(buffer.data(), chunkSize_, TlsStep(&Transfer::OnTlsSent));
  }

  // sendfile(2) until the chunk is out or the socket is full; then wait for
  // the socket to take more.
  void PumpFile() {
    const int socketFd = socket_.native_handle();
    while (chunkLeft_ > 0) {
      off_t offset = static_cast<off_t>(position_);
      const ssize_t sent = ::sendfile(socketFd, fd_, &offset, chunkLeft_);
      if (sent > 0) {
        position_ += static_cast<uint64_t>(sent);
        chunkLeft_ -= static_cast<uint64_t>(sent);
        continue;
      }
      if (sent < 0 && errno == EINTR) continue;
      if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return AwaitWritable();
      // The file ended early (it shrank) or the socket failed.
      const int error = sent == 0 ? EIO : errno;
      owner_->CallProgress(Kind(), error, static_cast<uint32_t>(chunkSize_ - chunkLeft_));
      return End(kResultIoError);
    }
    Completed(chunkSize_);
  }

  void AwaitWritable() {
    AwaitPeer();
    socket_.async_wait(tcp::socket::wait_write, [self = shared_from_this()](std::error_code ec) {
      if (self->Ended()) return;
      self->Guarded(kEntryIo, [&] {
        if (ec) return self->End(kResultIoError);
        self->PumpFile();
      });
    });
  }

  void ReceiveChunk() {
    std::vector<char>& buffer = owner_->buffer_;
    const size_t wanted = TransferPacing::ReceiveBufferSize(owner_->UploadLimit(), ssl_);
    if (buffer.size() < wanted) buffer.assign(wanted, 0);
    AwaitPeer();
    if (tls_) return tls_->AsyncReadSome(buffer.data(), wanted, TlsStep(&Transfer::OnTlsReceived));
    socket_.async_read_some(asio::buffer(buffer), [self = shared_from_this()](std::error_code ec, size_t received) {
      if (self->Ended()) return;
      self->Guarded(kEntryIo, [&] {
        if (ec == asio::error::eof) return self->End(kResultDone);
        if (ec) return self->End(kResultIoError);
        self->Received(received);
      });
    });
  }

  // The block is judged (size, quota) before it is written.
  void Received(size_t count) {
    if (Count(count) != 0) return End(kResultStopped);
    const char* data = owner_->buffer_.data();
    size_t left = count;
    while (left > 0) {
      const ssize_t written = ::pwrite(fd_, data + (count - left), left, static_cast<off_t>(position_));
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) return Fail(kErrorWrite, written < 0 ? errno : ENOSPC, kResultNotStarted);
      left -= static_cast<size_t>(written);
      position_ += static_cast<uint64_t>(written);
    }
    total_ = position_;
    Pace();
  }

  void Completed(uint64_t count) {
    if (Count(count) != 0) return End(kResultStopped);
    Pace();
  }

  // Counts a completed send or receive and asks the owner to go on.
  int Count(uint64_t count) {
    windowBytes_ += count;
    owner_->bytesTransferred_ += count;
    owner_->elapsedMs_.store(MillisecondsSince(started_));
    return owner_->CallProgress(Kind(), 0, static_cast<uint32_t>(count));
  }

  // Goes on with the next step, after a pause when the window is ahead of
  // the limit. Every chunk is held to its window's pace, not only the one
  // that fills the window: a window of several chunks is spread over its
  // second, so the last chunk of a transfer, which ends without a pause,
  // is a small part of it and the transfer as a whole keeps the rate.
  // A few chunks follow each other on this thread, which keeps a fast
  // download on one core instead of handing every chunk to another thread;
  // then the next step goes through the strand's queue, so a socket that is
  // never full neither deepens the stack without bound nor keeps the
  // thread from other connections.
  void Pace() {
    // Aborted from the control connection while this step ran: nothing
    // more goes out or is counted.
    if (Ended()) return;
    // A listing or download that has sent everything ends without a pause.
    if (Kind() != kKindUpload && position_ >= total_) return SendingDone();
    const uint32_t limit = Kind() == kKindUpload ? owner_->UploadLimit() : owner_->DownloadLimit();
    if (limit != 0) {
      const bool windowFull = TransferPacing::IsOverLimit(windowBytes_, limit);
      const uint64_t delay = TransferPacing::WindowDelayMs(windowBytes_, limit, MillisecondsSince(windowStart_));
      if (delay > 0) return PauseFor(delay, windowFull);
      if (windowFull) StartWindow();
    }
    if (++chunksThisTurn_ < kChunksPerTurn) return Next();
    chunksThisTurn_ = 0;
    asio::post(owner_->strand_, [self = shared_from_this()] {
      if (self->Ended()) return;
      self->Guarded(kEntryIo, [&] { self->Next(); });
    });
  }

  // A window that carried the limit starts anew after its pause.
  void PauseFor(uint64_t delay, bool windowFull) {
    chunksThisTurn_ = 0;
    SuspendIdleTimer();
    throttleTimer_.expires_after(std::chrono::milliseconds(delay));
    throttleTimer_.async_wait([self = shared_from_this(), windowFull](std::error_code ec) {
      if (ec || self->Ended()) return;
      self->Guarded(kEntryThrottleTimer, [&] {
        if (windowFull) self->StartWindow();
        self->Next();
      });
    });
  }

  void StartWindow() {
    windowBytes_ = 0;
    windowStart_ = Clock::now();
  }

  std::shared_ptr<CDTP> owner_;
  const Start start_;
  std::atomic<bool> ended_{false};
  Mode mode_ = Mode::kActive;
  Address target_;
  std::unique_ptr<tcp::acceptor> listener_;
  uint64_t restart_ = 0;
  bool ssl_ = false;
  std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> sslContext_{nullptr, SSL_CTX_free};
  std::shared_ptr<CDtpTlsChannel> tls_;
  bool lingerTls_ = false;
  uint32_t socketTimeoutMs_ = 0;
  uint32_t connectTimeoutMs_ = kConnectTimeoutMs;
  uint32_t closeNotifyWaitMs_ = kCloseNotifyWaitMs;

  tcp::socket socket_;
  asio::steady_timer connectTimer_;
  asio::steady_timer throttleTimer_;
  asio::steady_timer idleTimer_;
  Clock::time_point idleDeadline_;
  bool idleTimerWaiting_ = false;
  bool connected_ = false;
  unsigned chunksThisTurn_ = 0;

  int fd_ = -1;
  platform::files::FileLease lease_;
  uint64_t total_ = 0;
  uint64_t position_ = 0;
  uint64_t chunkSize_ = 0;
  uint64_t chunkLeft_ = 0;
  uint64_t windowBytes_ = 0;
  Clock::time_point started_;
  Clock::time_point windowStart_;
};

CDTP::CDTP() : CDTP(EngineContext()) {}

CDTP::CDTP(asio::io_context& io) : strand_(asio::make_strand(io)) {}

// A running transfer keeps its owner alive, so nothing runs here.
CDTP::~CDTP() = default;

std::optional<CDTP::Address> CDTP::SetDataAddress(Mode mode, const Address& address) {
  std::unique_ptr<tcp::acceptor> previous;
  if (mode == Mode::kActive) {
    std::lock_guard<std::mutex> hold(mutex_);
    mode_ = mode;
    dataAddress_ = address;
    previous = std::move(listener_);
    if (previous) asio::post(strand_, [closing = std::shared_ptr<tcp::acceptor>(std::move(previous))] {});
    return dataAddress_;
  }
  auto listener = std::make_unique<tcp::acceptor>(strand_);
  std::error_code ec;
  listener->open(tcp::v4(), ec);
  if (!ec) listener->set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) listener->bind(ToEndpoint(address), ec);
  if (!ec) listener->listen(1, ec);
  tcp::endpoint bound;
  if (!ec) bound = listener->local_endpoint(ec);
  std::lock_guard<std::mutex> hold(mutex_);
  mode_ = mode;
  previous = std::move(listener_);
  if (previous) asio::post(strand_, [closing = std::shared_ptr<tcp::acceptor>(std::move(previous))] {});
  if (ec) return std::nullopt;
  listener_ = std::move(listener);
  return ToAddress(bound);
}

CDTP::Mode CDTP::GetMode() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return mode_;
}

void CDTP::SetSocketTimeout(uint32_t milliseconds) {
  std::lock_guard<std::mutex> hold(mutex_);
  socketTimeoutMs_ = milliseconds;
}

void CDTP::SetConnectTimeout(uint32_t milliseconds) {
  std::lock_guard<std::mutex> hold(mutex_);
  connectTimeoutMs_ = milliseconds;
}

void CDTP::SetCloseNotifyWait(uint32_t milliseconds) {
  std::lock_guard<std::mutex> hold(mutex_);
  closeNotifyWaitMs_ = milliseconds;
}

void CDTP::SetType(int type) {
  std::lock_guard<std::mutex> hold(mutex_);
  type_ = type;
}

int CDTP::GetType() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return type_;
}

void CDTP::SetRestartOffset(uint64_t offset) {
  std::lock_guard<std::mutex> hold(mutex_);
  restartOffset_ = offset;
}

uint64_t CDTP::GetRestartOffset() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return restartOffset_;
}

void CDTP::SetDownloadLimit(uint32_t bytesPerSecond) {
  std::lock_guard<std::mutex> hold(mutex_);
  downloadLimit_ = bytesPerSecond;
}

void CDTP::SetUploadLimit(uint32_t bytesPerSecond) {
  std::lock_guard<std::mutex> hold(mutex_);
  uploadLimit_ = bytesPerSecond;
}

uint32_t CDTP::DownloadLimit() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return downloadLimit_;
}

uint32_t CDTP::UploadLimit() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return uploadLimit_;
}

void CDTP::SetOnAccepted(AcceptedCallback callback) {
  std::lock_guard<std::mutex> hold(mutex_);
  onAccepted_ = std::move(callback);
}

void CDTP::SetOnConnect(ConnectCallback callback) {
  std::lock_guard<std::mutex> hold(mutex_);
  onConnect_ = std::move(callback);
}

void CDTP::SetOnCheckCredit(CheckCreditCallback callback) {
  std::lock_guard<std::mutex> hold(mutex_);
  onCheckCredit_ = std::move(callback);
}

void CDTP::SetOnProgress(ProgressCallback callback) {
  std::lock_guard<std::mutex> hold(mutex_);
  onProgress_ = std::move(callback);
}

void CDTP::SetOnError(ErrorCallback callback) {
  std::lock_guard<std::mutex> hold(mutex_);
  onError_ = std::move(callback);
}

void CDTP::SetOnComplete(CompleteCallback callback) {
  std::lock_guard<std::mutex> hold(mutex_);
  onComplete_ = std::move(callback);
}

int CDTP::CallAccepted(const Address& peer, const Address& own) {
  AcceptedCallback call;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    call = onAccepted_;
  }
  return call ? call(peer, own) : 0;
}

int CDTP::CallConnect(const Address& target) {
  ConnectCallback call;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    call = onConnect_;
  }
  return call ? call(target) : 0;
}

int CDTP::CallCheckCredit(int kind, uint32_t size) {
  CheckCreditCallback call;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    call = onCheckCredit_;
  }
  return call ? call(kind, size) : 0;
}

int CDTP::CallProgress(int kind, int code, uint32_t bytes) {
  ProgressCallback call;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    call = onProgress_;
  }
  return call ? call(kind, code, bytes) : 0;
}

void CDTP::CallError(int kind, int code, int systemError) {
  ErrorCallback call;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    call = onError_;
  }
  if (call) call(kind, code, systemError);
}

void CDTP::CallComplete(int result, int kind) {
  CompleteCallback call;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    call = onComplete_;
  }
  if (call) call(result, kind);
}

void CDTP::AttachSsl(SSL_CTX* context) {
  const bool requested = context != nullptr;
  if (requested && SSL_CTX_up_ref(context) != 1) context = nullptr;
  std::lock_guard<std::mutex> hold(mutex_);
  sslRequested_ = requested;
  sslContext_.reset(context);
}

// A listing made whole is a stream that has already ended: one way of
// sending serves both.
void CDTP::SendList(std::string listing) {
  auto stream = std::make_shared<CListingStream>();
  stream->Append(std::move(listing));
  stream->Finish();
  SendList(std::move(stream));
}

void CDTP::SendList(std::shared_ptr<CListingStream> stream) {
  Start start;
  start.kind = kKindListing;
  start.stream = std::move(stream);
  Begin(std::move(start));
}

void CDTP::SendFile(const std::string& path) {
  Start start;
  start.kind = kKindDownload;
  start.path = path;
  Begin(std::move(start));
}

void CDTP::ReceiveFile(const std::string& path, bool append) {
  Start start;
  start.kind = kKindUpload;
  start.path = path;
  start.append = append;
  Begin(std::move(start));
}

void CDTP::Begin(Start start) {
  if (!closed_.load()) Abort(kResultStopped);
  const int kind = start.kind;
  const std::string path = start.path;
  auto run = std::make_shared<Transfer>(shared_from_this(), std::move(start));
  {
    std::lock_guard<std::mutex> hold(mutex_);
    run->Prepare(mode_, dataAddress_, mode_ == Mode::kPassive ? std::move(listener_) : nullptr, restartOffset_,
                 sslRequested_, sslContext_.get(), socketTimeoutMs_, connectTimeoutMs_, closeNotifyWaitMs_);
    restartOffset_ = 0;
    path_ = path;
    current_ = run;
  }
  bytesTransferred_.store(0);
  elapsedMs_.store(0);
  activity_.store(kind == kKindListing ? kActivityListing
                                       : kind == kKindDownload ? kActivitySending : kActivityReceiving);
  closed_.store(false);
  asio::post(strand_, [run] {
    if (!run->Ended()) run->Run();
  });
}

void CDTP::Finish(const std::shared_ptr<Transfer>& run, int result, int kind) {
  if (!run->MarkEnded()) return;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    if (current_ == run) {
      current_.reset();
      path_.clear();
    }
  }
  closed_.store(true);
  activity_.store(kActivityNone);
  run->Close();
  CallComplete(result, kind);
}

void CDTP::Abort(int result, std::function<void()> closed) {
  std::shared_ptr<Transfer> run;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    run = std::move(current_);
    path_.clear();
  }
  if (!run || !run->MarkEnded()) {
    // A run that ended by itself closes its file in Finish, on the strand:
    // behind it, the file is free.
    if (closed) asio::post(strand_, std::move(closed));
    return;
  }
  closed_.store(true);
  activity_.store(kActivityNone);
  run->CancelStream();
  asio::post(strand_, [this, run, closed = std::move(closed)] {
    run->Close();
    if (closed) closed();
  });
  CallComplete(result, kKindIdle);
}

std::string CDTP::GetPath() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return path_;
}

}  // namespace ZORAD
