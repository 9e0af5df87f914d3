/*
 * Keeps one control connection's data-connection state (mode, address, passive listener, settings,
 * restart offset, TLS context) under one mutex and starts and ends transfers over it. Each starter
 * fills a Start and hands it to Begin, which aborts any running transfer, copies the state into a
 * Setup for a new Transfer and posts the run to the strand. Finish and Abort both pass through the
 * run's MarkEnded, so only one of them closes a run and reports its completion. The Call wrappers
 * answer kProceed for an empty callback, or skip it.
 */
#include "engine/transfer/dtp.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <utility>

#include "engine/base/io_pool.h"
#include "engine/files/listing_stream.h"
#include "engine/transfer/dtp_transfer.h"

namespace ZORAD {

namespace {

using asio::ip::tcp;

// A static context that nothing runs, so handlers posted to it never execute.
asio::io_context& IdleContext() {
  static asio::io_context idle;
  return idle;
}

asio::io_context& EngineContext() {
  CIoPool* pool = GetIoPool();
  return pool != nullptr ? pool->Context() : IdleContext();
}

}  // namespace

CDTP::CDTP() : CDTP(EngineContext()) {}

CDTP::CDTP(asio::io_context& io) : strand_(asio::make_strand(io)) {}

// A running transfer keeps its owner alive, so nothing runs here.
CDTP::~CDTP() = default;

// The old listener is moved into previous, declared before the lock, so it is closed only after
// the mutex is released, on every return path.
std::optional<CDTP::Address> CDTP::SetDataAddress(Mode mode, const Address& address, int* error) {
  platform::files::Descriptor previous;
  if (mode == Mode::kActive) {
    std::lock_guard<std::mutex> hold(mutex_);
    mode_ = mode;
    dataAddress_ = address;
    // An active address drops any listener left from an earlier PASV.
    previous = std::move(listener_);
    return dataAddress_;
  }
  // A plain descriptor: the reactor hears of it only when a transfer has
  // to wait for the client's connection (dtp_transfer.cpp, AcceptNext).
  platform::files::Descriptor listener(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  sockaddr_in bound = ToSocketAddress(address);
  socklen_t size = sizeof bound;
  const int yes = 1;
  int failure = 0;
  // The calls short-circuit, so failure holds the errno of the first step that failed and later
  // steps are skipped; the backlog of 1 queues a single client.
  if (!listener.valid() || ::setsockopt(listener.get(), SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes) != 0 ||
      ::bind(listener.get(), reinterpret_cast<const sockaddr*>(&bound), sizeof bound) != 0 ||
      ::listen(listener.get(), 1) != 0) {
    failure = errno;
  }
  // A port chosen by the caller is where it listens; only the system's
  // choice has to be asked for.
  if (failure == 0 && address.port == 0 &&
      ::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&bound), &size) != 0) {
    // On success with a given port, bound keeps the caller's address unchanged.
    failure = errno;
  }
  // Even on failure the mode becomes passive and the old listener is dropped, so a following
  // passive transfer finds no listener.
  std::lock_guard<std::mutex> hold(mutex_);
  mode_ = mode;
  previous = std::move(listener_);
  if (failure != 0) {
    if (error != nullptr) *error = failure;
    return std::nullopt;
  }
  dataAddress_ = FromSocketAddress(bound);
  listener_ = std::move(listener);
  return dataAddress_;
}

void CDTP::Configure(const Settings& settings) {
  std::lock_guard<std::mutex> hold(mutex_);
  settings_ = settings;
}

CDTP::Settings CDTP::GetSettings() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return settings_;
}

void CDTP::SetRestartOffset(uint64_t offset) {
  std::lock_guard<std::mutex> hold(mutex_);
  restartOffset_ = offset;
}

uint64_t CDTP::GetRestartOffset() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return restartOffset_;
}

uint32_t CDTP::DownloadLimit() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return settings_.downloadLimit;
}

uint32_t CDTP::UploadLimit() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return settings_.uploadLimit;
}

void CDTP::Wire(Callbacks callbacks) { callbacks_ = std::move(callbacks); }

CDTP::Verdict CDTP::CallAccepted(const Address& peer, const Address& own) {
  return callbacks_.accepted ? callbacks_.accepted(peer, own) : Verdict::kProceed;
}

CDTP::Verdict CDTP::CallConnect(const Address& target) {
  return callbacks_.connect ? callbacks_.connect(target) : Verdict::kProceed;
}

CDTP::Verdict CDTP::CallCheckCredit(Kind kind, uint32_t size) {
  return callbacks_.checkCredit ? callbacks_.checkCredit(kind, size) : Verdict::kProceed;
}

CDTP::Verdict CDTP::CallProgress(Kind kind, int code, uint32_t bytes) {
  return callbacks_.progress ? callbacks_.progress(kind, code, bytes) : Verdict::kProceed;
}

void CDTP::CallError(Kind kind, Error error, int detail) {
  if (callbacks_.error) callbacks_.error(kind, error, detail);
}

void CDTP::CallOpened(Kind kind, const OpenedFile& file) {
  if (callbacks_.opened) callbacks_.opened(kind, file);
}

void CDTP::CallComplete(Result result, Kind kind) {
  if (callbacks_.complete) callbacks_.complete(result, kind);
}

void CDTP::AttachSsl(SSL_CTX* context, const std::string& requiredSession) {
  const bool requested = context != nullptr;
  // SSL_CTX_up_ref returns 1 on success; on failure the context is dropped but sslRequested_ stays
  // true, so transfers are still marked protected without a context. reset takes the new reference
  // and frees the one held before.
  if (requested && SSL_CTX_up_ref(context) != 1) context = nullptr;
  std::lock_guard<std::mutex> hold(mutex_);
  sslRequested_ = requested;
  sslContext_.reset(context);
  requiredSession_ = requested ? requiredSession : std::string();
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
  start.kind = Kind::kListing;
  start.stream = std::move(stream);
  Begin(std::move(start));
}

void CDTP::SendFile(const std::string& path, platform::files::RegularFile opened) {
  Start start;
  start.kind = Kind::kDownload;
  start.path = path;
  start.opened = std::move(opened);
  Begin(std::move(start));
}

void CDTP::ReceiveFile(const std::string& path, bool append, PartialUpload partial) {
  Start start;
  start.kind = Kind::kUpload;
  start.path = path;
  start.append = append;
  start.partial = partial;
  Begin(std::move(start));
}

void CDTP::Begin(Start start) {
  // closed_ is false while a transfer may run; that one ends with kStopped before the new one is
  // set up.
  if (!closed_.load()) Abort(Result::kStopped);
  const Kind kind = start.kind;
  const std::string path = start.path;
  // The opened file is taken out before start moves into the Transfer, and reaches it through the
  // Setup.
  platform::files::RegularFile opened = std::move(start.opened);
  auto run = std::make_shared<Transfer>(shared_from_this(), std::move(start));
  {
    std::lock_guard<std::mutex> hold(mutex_);
    Setup setup;
    setup.mode = mode_;
    setup.target = dataAddress_;
    // The accept consumes the listener: a second passive transfer without a new PASV has none.
    if (mode_ == Mode::kPassive) setup.listener = std::move(listener_);
    setup.restartOffset = restartOffset_;
    setup.ssl = sslRequested_;
    setup.sslContext = sslContext_.get();
    setup.requiredSession = requiredSession_;
    setup.settings = settings_;
    setup.opened = std::move(opened);
    run->Prepare(std::move(setup));
    run->HoldFile();
    // The restart offset is used up by this transfer; a later one starts at 0 unless REST is sent
    // again.
    restartOffset_ = 0;
    path_ = path;
    current_ = run;
  }
  bytesTransferred_.store(0);
  elapsedMs_.store(0);
  bytesTakenBack_.store(0);
  activity_.store(kind);
  closed_.store(false);
  // Posting keeps the completion out of the starter's call; a run aborted before the strand
  // reaches it is skipped.
  asio::post(strand_, [run] {
    if (!run->Ended()) run->Run();
  });
}

void CDTP::Finish(const std::shared_ptr<Transfer>& run, Result result, Kind kind) {
  // A run already ended by Abort or an earlier Finish is not reported twice.
  if (!run->MarkEnded()) return;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    // current_ may already hold a newer run started since; only this run's own entry is cleared.
    if (current_ == run) {
      current_.reset();
      path_.clear();
    }
  }
  closed_.store(true);
  activity_.store(Kind::kIdle);
  run->Close(result);
  CallComplete(result, kind);
}

void CDTP::Abort(Result result, std::function<void()> closed) {
  std::shared_ptr<Transfer> run;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    run = std::move(current_);
    path_.clear();
  }
  // Without a run to end, only the closed hook is posted, behind whatever the strand still holds.
  if (!run || !run->MarkEnded()) {
    // A run that ended by itself closes its file in Finish, on the strand:
    // behind it, the file is free.
    if (closed) asio::post(strand_, std::move(closed));
    return;
  }
  closed_.store(true);
  activity_.store(Kind::kIdle);
  run->CancelStream();
  // The completion tells of a file already closed, and of an upload's
  // failure already taken back: what it counts has happened on disk.
  asio::post(strand_, [self = shared_from_this(), run, result, closed = std::move(closed)] {
    run->Close(result);
    self->CallComplete(result, Kind::kIdle);
    if (closed) closed();
  });
}

std::string CDTP::GetPath() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return path_;
}

}  // namespace ZORAD
