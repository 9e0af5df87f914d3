#include "engine/transfer/dtp_transfer.h"

#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <new>
#include <utility>
#include <vector>

#include "engine/base/exception_line.h"
#include "engine/files/listing_stream.h"
#include "engine/transfer/socket_queue.h"
#include "engine/transfer/transfer_pacing.h"
#include "platform/files/regular_file.h"

namespace ZORAD {

static_assert(sizeof(off_t) == 8, "file offsets must be 64-bit");

namespace {

// Entry points named in exception lines.
constexpr unsigned kEntryStart = 201;
constexpr unsigned kEntryIo = 202;
constexpr unsigned kEntryConnectTimer = 203;
constexpr unsigned kEntryThrottleTimer = 204;
constexpr unsigned kEntryCountTimer = 205;

// How often the bytes a download's socket has let go are counted while
// some wait in it: the live figures are read once a second.
constexpr auto kCountPeriod = std::chrono::milliseconds(500);

// Chunks a transfer may run back to back before it lets the thread go.
constexpr unsigned kChunksPerTurn = 16;

// The kernel's read-ahead window when a file is first read (128 KiB).
constexpr uint64_t kReadAheadBytes = 128 * 1024;

uint32_t MillisecondsSince(std::chrono::steady_clock::time_point start) {
  return static_cast<uint32_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
}

}  // namespace

CDTP::Transfer::Transfer(std::shared_ptr<CDTP> owner, Start start)
    : owner_(std::move(owner)),
      start_(std::move(start)),
      acceptor_(owner_->strand_),
      socket_(owner_->strand_),
      connectTimer_(owner_->strand_),
      throttleTimer_(owner_->strand_),
      idleTimer_(owner_->strand_),
      countTimer_(owner_->strand_) {}

template <class Body>
void CDTP::Transfer::Guarded(unsigned entry, Body body) {
  try {
    body();
  } catch (const std::bad_alloc&) {
    ReportException(entry, ExceptionKind::kOutOfMemory, 0);
  } catch (...) {
    ReportException(entry, ExceptionKind::kLanguage, kLanguageExceptionCode);
  }
}

void CDTP::Transfer::Prepare(Setup setup) {
  mode_ = setup.mode;
  target_ = setup.target;
  listener_ = std::move(setup.listener);
  opened_ = std::move(setup.opened);
  restart_ = setup.restartOffset;
  // Held for the run: the server may drop its own reference meanwhile.
  // A protected run without a context fails rather than go out in clear.
  ssl_ = setup.ssl;
  requiredSession_ = std::move(setup.requiredSession);
  if (setup.sslContext != nullptr && SSL_CTX_up_ref(setup.sslContext) == 1) sslContext_.reset(setup.sslContext);
  settings_ = setup.settings;
}

void CDTP::Transfer::Run() {
  Guarded(kEntryStart, [&] {
    if (ssl_ && !sslContext_) return Fail(Error::kStart, 0, Result::kSslFailure);
    if (!OpenFile()) return;
    Connect();
  });
}

void CDTP::Transfer::Close(Result result) {
  // Whatever ended the download, what the socket took counts, as it did
  // when a download counted chunk by chunk: a client that stops or aborts
  // a download has not received it for free.
  if (start_.kind == Kind::kDownload) CountRest();
  std::error_code ignored;
  connectTimer_.cancel();
  throttleTimer_.cancel();
  idleTimer_.cancel();
  countTimer_.cancel();
  listener_ = platform::files::Descriptor();
  acceptor_.close(ignored);
  data_ = platform::files::Descriptor();
  socket_.close(ignored);
  if (tls_) {
    // A protected download that ended cleanly leaves the client time to
    // answer our close-notify before the socket goes.
    if (lingerTls_)
      tls_->Linger(settings_.closeNotifyWaitMs);
    else
      tls_->Close();
    tls_.reset();
  }
  // The socket is closed: no block can reach the file any more.
  if (start_.kind == Kind::kUpload && result != Result::kDone && start_.partial == PartialUpload::kTakeBack)
    TakeBackUpload();
  CloseFile();
  CancelStream();
}

void CDTP::Transfer::CancelStream() {
  if (start_.stream) start_.stream->Cancel();
}

void CDTP::Transfer::ReportException(unsigned entry, unsigned category, unsigned code) {
  LogCaughtException(category, entry, code, static_cast<unsigned>(Result::kException));
  if (Ended()) return;
  const Error error = category == ExceptionKind::kOutOfMemory ? Error::kOutOfMemory : Error::kException;
  owner_->CallError(start_.kind, error, static_cast<int>(code));
  End(Result::kException);
}

void CDTP::Transfer::Fail(Error error, int systemError, Result result) {
  owner_->CallError(start_.kind, error, systemError);
  End(result);
}

bool CDTP::Transfer::OpenFile() {
  if (start_.kind == Kind::kDownload) return OpenForReading();
  if (start_.kind == Kind::kUpload) return OpenForWriting();
  // A listing's length is known only once its stream has ended.
  total_ = UINT64_MAX;
  return true;
}

void CDTP::Transfer::HoldFile() {
  if (start_.kind == Kind::kDownload)
    lease_ = platform::files::OpenFileTable::Global().Acquire(start_.path, platform::files::ShareMode::kRead);
  else if (start_.kind == Kind::kUpload)
    lease_ = platform::files::OpenFileTable::Global().Acquire(start_.path, platform::files::ShareMode::kWrite);
}

bool CDTP::Transfer::OpenForReading() {
  if (!lease_)
    lease_ = platform::files::OpenFileTable::Global().Acquire(start_.path, platform::files::ShareMode::kRead);
  if (!lease_) return Fail(Error::kOpenRead, EBUSY, Result::kNotStarted), false;
  struct stat info {};
  const int error = opened_.valid() ? TakeOpenedFile(O_RDONLY, info) : OpenRegularFile(O_RDONLY, info);
  if (error != 0) return Fail(Error::kOpenRead, error, Result::kNotStarted), false;
  total_ = static_cast<uint64_t>(info.st_size);
  position_ = restart_;
  // A file within the kernel's first read-ahead is read whole at once
  // anyway: the hint pays for larger ones only.
  if (total_ > kReadAheadBytes) ::posix_fadvise(file_.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
  owner_->CallOpened(start_.kind, OpenedFile{total_, false, false});
  return true;
}

bool CDTP::Transfer::OpenForWriting() {
  if (!lease_)
    lease_ = platform::files::OpenFileTable::Global().Acquire(start_.path, platform::files::ShareMode::kWrite);
  if (!lease_) return Fail(Error::kOpenWrite, EBUSY, Result::kNotStarted), false;
  const bool replace = !start_.append && restart_ == 0;
  struct stat info {};
  int error = OpenUploadFile(info);
  const uint64_t found = created_ ? 0 : static_cast<uint64_t>(info.st_size);
  startSize_ = found;
  if (error == 0 && replace && !created_) {
    if (::ftruncate(file_.get(), 0) != 0) {
      error = errno;
    } else {
      emptied_ = true;
      startSize_ = 0;
    }
  }
  if (error != 0) return Fail(Error::kOpenWrite, error, Result::kNotStarted), false;
  position_ = start_.append ? found : restart_;
  total_ = position_;
  owner_->CallOpened(start_.kind, OpenedFile{found, created_, emptied_});
  return true;
}

int CDTP::Transfer::OpenUploadFile(struct stat& info) {
  // Made here only when it is missing, so that a failed upload knows
  // whether the file is its own. Another process may make or remove it
  // between the two opens: they are tried again.
  constexpr int kAttempts = 8;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    const int error = OpenRegularFile(O_WRONLY, info);
    if (error != ENOENT) return error;
    const int made = OpenRegularFile(O_WRONLY | O_CREAT | O_EXCL, info);
    if (made != EEXIST) {
      created_ = made == 0;
      return made;
    }
  }
  return EEXIST;
}

void CDTP::Transfer::TakeBackUpload() {
  struct stat info {};
  if (!file_.valid() || ::fstat(file_.get(), &info) != 0) return;
  const auto size = static_cast<uint64_t>(info.st_size);
  uint64_t taken = 0;
  if (created_ || emptied_) {
    // Everything in it is this upload's.
    if (!PathStillNamesFile() || platform::files::UnlinkResolved(start_.path) != 0) return;
    taken = size;
  } else {
    // What was there before stays; what this upload added past it goes.
    if (size <= startSize_ || ::ftruncate(file_.get(), static_cast<off_t>(startSize_)) != 0) return;
    taken = size - startSize_;
  }
  owner_->bytesTakenBack_.store(taken);
}

bool CDTP::Transfer::PathStillNamesFile() const {
  struct stat open {};
  struct stat named {};
  return ::fstat(file_.get(), &open) == 0 && platform::files::StatResolved(start_.path, named) == 0 &&
         open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

int CDTP::Transfer::OpenRegularFile(int flags, struct stat& info) {
  opened_ = platform::files::OpenRegularFile(start_.path, flags, 0666, platform::files::PathWalk::kNoLinks);
  if (opened_.error == platform::files::kNotRegularFile) return S_ISDIR(opened_.info.st_mode) ? EISDIR : EINVAL;
  if (!opened_.valid()) return opened_.error;
  return TakeOpenedFile(flags, info);
}

int CDTP::Transfer::TakeOpenedFile(int flags, struct stat& info) {
  info = opened_.info;
  file_ = std::move(opened_.file);
  // The descriptor of a regular file, now known as one, may block: its
  // status flags become those asked for (F_SETFL takes the status flags
  // among them, without the O_NONBLOCK the opening added).
  if (::fcntl(file_.get(), F_SETFL, flags) != 0) return errno;
  return 0;
}

void CDTP::Transfer::CloseFile() {
  file_ = platform::files::Descriptor();
  opened_.file = platform::files::Descriptor();
  lease_.Release();
}

void CDTP::Transfer::Connect() {
  if (mode_ == Mode::kPassive) return AcceptNext();
  ArmConnectTimer();
  if (owner_->CallConnect(target_) == Verdict::kRefuse) return End(Result::kNotStarted);
  socket_.async_connect(ToEndpoint(target_), [self = shared_from_this()](std::error_code ec) {
    if (self->Ended()) return;
    self->Guarded(kEntryIo, [&] {
      if (ec) return self->Fail(Error::kConnect, ec.value(), Result::kNotStarted);
      self->Connected();
    });
  });
}

void CDTP::Transfer::ArmConnectTimer() {
  if (connectTimerArmed_) return;
  connectTimerArmed_ = true;
  connectTimer_.expires_after(std::chrono::milliseconds(settings_.connectTimeoutMs));
  connectTimer_.async_wait([self = shared_from_this()](std::error_code ec) {
    if (ec || self->Ended() || self->connected_) return;
    self->Guarded(kEntryConnectTimer, [&] { self->End(Result::kNotStarted); });
  });
}

void CDTP::Transfer::AcceptNext() {
  if (acceptor_.is_open()) return AwaitConnection();
  if (!listener_.valid()) return Fail(Error::kAccept, EBADF, Result::kNotStarted);
  for (;;) {
    sockaddr_in from{};
    socklen_t size = sizeof from;
    const int peer =
        ::accept4(listener_.get(), reinterpret_cast<sockaddr*>(&from), &size, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (peer >= 0) return Admit(platform::files::Descriptor(peer), FromSocketAddress(from));
    // A connection reset while it waited is gone: the next one is looked for.
    if (errno == EINTR || errno == ECONNABORTED) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return Fail(Error::kAccept, errno, Result::kNotStarted);
    break;
  }
  // The client has not connected yet: the reactor watches the listener
  // from now on.
  std::error_code ec;
  acceptor_.assign(tcp::v4(), listener_.get(), ec);
  if (ec) return Fail(Error::kAccept, ec.value(), Result::kNotStarted);
  listener_.Release();
  AwaitConnection();
}

void CDTP::Transfer::AwaitConnection() {
  ArmConnectTimer();
  // The peer's address comes with the connection; its own is the
  // listener's.
  acceptor_.async_accept(owner_->strand_, peer_, [self = shared_from_this()](std::error_code ec, tcp::socket peer) {
    if (self->Ended()) return;
    self->Guarded(kEntryIo, [&] {
      if (ec) return self->Fail(Error::kAccept, ec.value(), Result::kNotStarted);
      // accept(2) does not pass the listener's O_NONBLOCK on: a blocking
      // data socket would hold the thread in sendfile behind a client that
      // stops reading, out of reach of the time-outs.
      std::error_code released;
      peer.native_non_blocking(true, released);
      if (released) return self->Fail(Error::kAccept, released.value(), Result::kNotStarted);
      const int fd = peer.release(released);
      if (released) return self->Fail(Error::kAccept, released.value(), Result::kNotStarted);
      self->Admit(platform::files::Descriptor(fd), ToAddress(self->peer_));
    });
  });
}

void CDTP::Transfer::Admit(platform::files::Descriptor peer, const Address& from) {
  if (owner_->CallAccepted(from, target_) == Verdict::kRefuse) {
    const linger reset{1, 0};
    ::setsockopt(peer.get(), SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    peer = platform::files::Descriptor();
    return AcceptNext();
  }
  data_ = std::move(peer);
  listener_ = platform::files::Descriptor();
  std::error_code ignored;
  acceptor_.close(ignored);
  Connected();
}

void CDTP::Transfer::Connected() {
  connected_ = true;
  if (connectTimerArmed_) connectTimer_.cancel();
  std::error_code ignored;
  // An accepted socket is non-blocking already, and gets keep-alive when
  // it is first waited on (AdoptDataSocket).
  if (socket_.is_open()) {
    socket_.set_option(asio::socket_base::keep_alive(true), ignored);
    socket_.native_non_blocking(true, ignored);
  }
  started_ = windowStart_ = Clock::now();
  windowBytes_ = 0;
  if (ssl_) return StartTls();
  Next();
}

bool CDTP::Transfer::AdoptDataSocket() {
  if (!data_.valid()) return socket_.is_open();
  std::error_code ec;
  socket_.assign(tcp::v4(), data_.get(), ec);
  if (ec) return false;
  data_.Release();
  socket_.set_option(asio::socket_base::keep_alive(true), ec);
  socket_.native_non_blocking(true, ec);
  return true;
}

CDtpTlsChannel::Handler CDTP::Transfer::TlsStep(void (Transfer::*step)(TlsOutcome, size_t)) {
  return [self = shared_from_this(), step](TlsOutcome outcome, size_t bytes) {
    if (self->Ended()) return;
    self->Guarded(kEntryIo, [&] { ((*self).*step)(outcome, bytes); });
  };
}

void CDTP::Transfer::StartTls() {
  if (!AdoptDataSocket()) return End(Result::kIoError);
  try {
    tls_ = std::make_shared<CDtpTlsChannel>(std::move(socket_), sslContext_.get());
  } catch (const CSslSetupError&) {
    return Fail(Error::kStart, 0, Result::kSslFailure);
  }
  AwaitPeer();
  tls_->AsyncHandshake(TlsStep(&Transfer::OnTlsHandshake));
}

void CDTP::Transfer::OnTlsHandshake(TlsOutcome outcome, size_t) {
  if (outcome != TlsOutcome::kOk) return EndTls(outcome);
  if (!requiredSession_.empty()) {
    switch (tls_->ResumptionOf(requiredSession_)) {
      case CSslEngine::Resumption::kBound: break;
      case CSslEngine::Resumption::kNew: return Fail(Error::kTlsNotResumed, 0, Result::kSslFailure);
      case CSslEngine::Resumption::kForeign: return Fail(Error::kTlsForeignSession, 0, Result::kSslFailure);
    }
  }
  started_ = windowStart_ = Clock::now();
  Next();
}

void CDTP::Transfer::OnTlsSent(TlsOutcome outcome, size_t bytes) {
  if (outcome != TlsOutcome::kOk) return EndTls(outcome);
  handed_ += bytes;
  Completed(bytes);
}

void CDTP::Transfer::OnTlsReceived(TlsOutcome outcome, size_t bytes) {
  if (outcome == TlsOutcome::kClosed) return End(Result::kDone);
  if (outcome != TlsOutcome::kOk) return EndTls(outcome);
  if (bytes == 0) return ReceiveChunk();
  Received(bytes);
}

void CDTP::Transfer::OnTlsClosed(TlsOutcome outcome, size_t) {
  if (outcome != TlsOutcome::kOk && outcome != TlsOutcome::kClosed) return EndTls(outcome);
  lingerTls_ = outcome == TlsOutcome::kOk;
  End(Result::kDone);
}

void CDTP::Transfer::EndTls(TlsOutcome outcome) {
  if (outcome == TlsOutcome::kSslError) return End(Result::kSslFailure);
  if (outcome == TlsOutcome::kException) return ReportException(kEntryIo, ExceptionKind::kOutOfMemory, 0);
  End(Result::kIoError);
}

void CDTP::Transfer::SendingDone() {
  // Everything is out: what the socket still holds counts now, as it did
  // when a download was counted chunk by chunk.
  if (start_.kind == Kind::kDownload) CountRest();
  if (!tls_) return End(Result::kDone);
  AwaitPeer();
  tls_->AsyncShutdown(TlsStep(&Transfer::OnTlsClosed));
}

void CDTP::Transfer::Next() {
  switch (start_.kind) {
    case Kind::kListing: return SendListChunk();
    case Kind::kDownload: return SendFileChunk();
    default: return ReceiveChunk();
  }
}

void CDTP::Transfer::AwaitPeer() {
  chunksThisTurn_ = 0;
  ArmIdleTimer();
  ArmCountTimer();
}

void CDTP::Transfer::ArmIdleTimer() {
  if (settings_.socketTimeoutMs == 0) return;
  idleDeadline_ = Clock::now() + std::chrono::milliseconds(settings_.socketTimeoutMs);
  if (!idleTimerWaiting_) WaitForIdleDeadline();
}

void CDTP::Transfer::WaitForIdleDeadline() {
  idleTimerWaiting_ = true;
  idleTimer_.expires_at(idleDeadline_);
  idleTimer_.async_wait([self = shared_from_this()](std::error_code ec) {
    self->idleTimerWaiting_ = false;
    if (ec || self->Ended() || self->idleDeadline_ == Clock::time_point::max()) return;
    if (Clock::now() < self->idleDeadline_) return self->WaitForIdleDeadline();
    self->Guarded(kEntryIo, [&] { self->End(Result::kIoError); });
  });
}

void CDTP::Transfer::SendListChunk() {
  const uint64_t most = TransferPacing::NextChunkSize(total_, position_, owner_->DownloadLimit(), ssl_);
  const CListingStream::Piece piece = start_.stream->Take(static_cast<size_t>(most));
  switch (piece.state) {
    case CListingStream::State::kWaiting: return AwaitStream();
    case CListingStream::State::kFailed: return End(Result::kIoError);
    case CListingStream::State::kEnded: total_ = position_; return SendingDone();
    case CListingStream::State::kText: break;
  }
  position_ += piece.size;
  AwaitPeer();
  if (tls_) return tls_->AsyncWrite(piece.data, piece.size, TlsStep(&Transfer::OnTlsSent));
  if (!AdoptDataSocket()) return End(Result::kIoError);
  asio::async_write(socket_, asio::buffer(piece.data, piece.size),
                    [self = shared_from_this()](std::error_code ec, size_t sent) {
                      if (self->Ended()) return;
                      self->Guarded(kEntryIo, [&] {
                        if (ec) return self->End(Result::kIoError);
                        self->Completed(sent);
                      });
                    });
}

void CDTP::Transfer::AwaitStream() {
  chunksThisTurn_ = 0;
  SuspendIdleTimer();
  start_.stream->WhenReady([self = shared_from_this()] {
    asio::post(self->owner_->strand_, [self] {
      if (self->Ended()) return;
      self->Guarded(kEntryIo, [&] { self->Next(); });
    });
  });
}

void CDTP::Transfer::SendFileChunk() {
  const uint64_t size = TransferPacing::NextChunkSize(total_, position_, owner_->DownloadLimit(), ssl_);
  if (size == 0) return SendingDone();
  // The credit must cover what was sent and is not counted yet too.
  const uint64_t owed = std::min<uint64_t>(size + Uncounted(), UINT32_MAX);
  if (owner_->CallCheckCredit(Kind::kDownload, static_cast<uint32_t>(owed)) == Verdict::kRefuse) {
    return End(Result::kNotStarted);
  }
  chunkSize_ = size;
  chunkLeft_ = size;
  if (tls_) return EncryptFileChunk();
  PumpFile();
}

void CDTP::Transfer::EncryptFileChunk() {
  std::vector<char>& buffer = owner_->buffer_;
  if (buffer.size() < chunkSize_) buffer.assign(chunkSize_, 0);
  size_t got = 0;
  while (got < chunkSize_) {
    const ssize_t n = ::pread(file_.get(), buffer.data() + got, chunkSize_ - got, static_cast<off_t>(position_ + got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // The file ended early (it shrank) or could not be read.
      owner_->CallProgress(start_.kind, n == 0 ? EIO : errno, 0);
      return End(Result::kIoError);
    }
    got += static_cast<size_t>(n);
  }
  position_ += chunkSize_;
  AwaitPeer();
  tls_->AsyncWrite(buffer.data(), chunkSize_, TlsStep(&Transfer::OnTlsSent));
}

void CDTP::Transfer::PumpFile() {
  const int socketFd = DataSocket();
  while (chunkLeft_ > 0) {
    off_t offset = static_cast<off_t>(position_);
    const ssize_t sent = ::sendfile(socketFd, file_.get(), &offset, chunkLeft_);
    if (sent > 0) {
      position_ += static_cast<uint64_t>(sent);
      handed_ += static_cast<uint64_t>(sent);
      chunkLeft_ -= static_cast<uint64_t>(sent);
      continue;
    }
    if (sent < 0 && errno == EINTR) continue;
    if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return AwaitWritable();
    // The file ended early (it shrank) or the socket failed.
    const int error = sent == 0 ? EIO : errno;
    owner_->CallProgress(start_.kind, error, static_cast<uint32_t>(chunkSize_ - chunkLeft_));
    return End(Result::kIoError);
  }
  Completed(chunkSize_);
}

void CDTP::Transfer::AwaitWritable() {
  AwaitPeer();
  if (!AdoptDataSocket()) return End(Result::kIoError);
  socket_.async_wait(tcp::socket::wait_write, [self = shared_from_this()](std::error_code ec) {
    if (self->Ended()) return;
    self->Guarded(kEntryIo, [&] {
      if (ec) return self->End(Result::kIoError);
      self->PumpFile();
    });
  });
}

void CDTP::Transfer::ReceiveChunk() {
  std::vector<char>& buffer = owner_->buffer_;
  const size_t wanted = TransferPacing::ReceiveBufferSize(owner_->UploadLimit(), ssl_);
  if (buffer.size() < wanted) buffer.assign(wanted, 0);
  AwaitPeer();
  if (tls_) return tls_->AsyncReadSome(buffer.data(), wanted, TlsStep(&Transfer::OnTlsReceived));
  if (!AdoptDataSocket()) return End(Result::kIoError);
  socket_.async_read_some(asio::buffer(buffer), [self = shared_from_this()](std::error_code ec, size_t received) {
    if (self->Ended()) return;
    self->Guarded(kEntryIo, [&] {
      if (ec == asio::error::eof) return self->End(Result::kDone);
      if (ec) return self->End(Result::kIoError);
      self->Received(received);
    });
  });
}

void CDTP::Transfer::Received(size_t count) {
  windowBytes_ += count;
  if (owner_->CallCheckCredit(Kind::kUpload, static_cast<uint32_t>(count)) == Verdict::kRefuse) {
    return End(Result::kStopped);
  }
  int error = 0;
  const size_t written = WriteBlock(count, error);
  total_ = position_;
  // Counted once on disk, and only what reached it: a block the disk took
  // in part counts that part.
  const Verdict verdict = Count(written);
  if (error != 0) return Fail(Error::kWrite, error, Result::kNotStarted);
  if (verdict == Verdict::kRefuse) return End(Result::kStopped);
  Pace();
}

size_t CDTP::Transfer::WriteBlock(size_t count, int& error) {
  const char* data = owner_->buffer_.data();
  size_t written = 0;
  while (written < count) {
    const ssize_t n = ::pwrite(file_.get(), data + written, count - written, static_cast<off_t>(position_));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error = n < 0 ? errno : ENOSPC;
      break;
    }
    written += static_cast<size_t>(n);
    position_ += static_cast<uint64_t>(n);
  }
  return written;
}

void CDTP::Transfer::Completed(uint64_t count) {
  // The pace is kept on what was handed over; the count follows what left.
  windowBytes_ += count;
  Verdict verdict = Verdict::kProceed;
  if (start_.kind != Kind::kDownload) {
    verdict = Count(count);
  } else if (position_ < total_) {
    verdict = CountGone();
  } else {
    // The whole file is handed over: it counts now (SendingDone would),
    // without asking the socket what it still holds.
    verdict = CountRest();
  }
  if (verdict == Verdict::kRefuse) return End(Result::kStopped);
  Pace();
}

CDTP::Verdict CDTP::Transfer::Count(uint64_t count) {
  owner_->bytesTransferred_ += count;
  owner_->elapsedMs_.store(MillisecondsSince(started_));
  return owner_->CallProgress(start_.kind, 0, static_cast<uint32_t>(count));
}

CDTP::Verdict CDTP::Transfer::CountGone() {
  const uint64_t queued = Queued();
  const uint64_t gone = handed_ > queued ? handed_ - queued : 0;
  return gone > counted_ ? CountDownload(gone - counted_) : Verdict::kProceed;
}

CDTP::Verdict CDTP::Transfer::CountRest() { return Uncounted() > 0 ? CountDownload(Uncounted()) : Verdict::kProceed; }

CDTP::Verdict CDTP::Transfer::CountDownload(uint64_t count) {
  counted_ += count;
  Verdict verdict = Verdict::kProceed;
  // The progress report carries 32 bits.
  for (uint64_t left = count; left > 0;) {
    const uint64_t part = std::min<uint64_t>(left, UINT32_MAX);
    if (Count(part) == Verdict::kRefuse) verdict = Verdict::kRefuse;
    left -= part;
  }
  return verdict;
}

uint64_t CDTP::Transfer::Queued() {
  if (tls_) return tls_->Unsent();
  return SocketQueuedBytes(DataSocket());
}

void CDTP::Transfer::ArmCountTimer() {
  if (start_.kind != Kind::kDownload || countTimerWaiting_ || Uncounted() == 0) return;
  countTimerWaiting_ = true;
  countTimer_.expires_after(kCountPeriod);
  countTimer_.async_wait([self = shared_from_this()](std::error_code ec) {
    self->countTimerWaiting_ = false;
    if (ec || self->Ended()) return;
    self->Guarded(kEntryCountTimer, [&] {
      if (self->CountGone() == Verdict::kRefuse) return self->End(Result::kStopped);
      self->ArmCountTimer();
    });
  });
}

void CDTP::Transfer::Pace() {
  // Aborted from the control connection while this step ran: nothing
  // more goes out or is counted.
  if (Ended()) return;
  // A listing or download that has sent everything ends without a pause.
  if (start_.kind != Kind::kUpload && position_ >= total_) return SendingDone();
  const uint32_t limit = start_.kind == Kind::kUpload ? owner_->UploadLimit() : owner_->DownloadLimit();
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

void CDTP::Transfer::PauseFor(uint64_t delay, bool windowFull) {
  chunksThisTurn_ = 0;
  SuspendIdleTimer();
  ArmCountTimer();
  throttleTimer_.expires_after(std::chrono::milliseconds(delay));
  throttleTimer_.async_wait([self = shared_from_this(), windowFull](std::error_code ec) {
    if (ec || self->Ended()) return;
    self->Guarded(kEntryThrottleTimer, [&] {
      if (windowFull) self->StartWindow();
      self->Next();
    });
  });
}

void CDTP::Transfer::StartWindow() {
  windowBytes_ = 0;
  windowStart_ = Clock::now();
}

}  // namespace ZORAD
