/*
 * Holds one connection's data-transfer settings and callbacks behind a single mutex, with the
 * transfer state in atomics that readers load without it. The three starters end at once through
 * Finish with kResultNotStarted, and Abort marks the object closed and idle. Both copy the
 * completion callback under the lock and call it after releasing it, so a callback may call the
 * setters, which take the same non-recursive mutex, without deadlocking.
 */
#include "engine/server/dtp.h"

#include <utility>

namespace ZORAD {

CDTP::CDTP() = default;

CDTP::~CDTP() = default;

// Passive mode changes only mode_: dataAddress_ keeps its earlier value and the result is empty.
std::optional<CDTP::Address> CDTP::SetDataAddress(Mode mode, const Address& address) {
  std::lock_guard<std::mutex> hold(mutex_);
  mode_ = mode;
  if (mode == Mode::kPassive) return std::nullopt;  // listening comes with the transfers
  dataAddress_ = address;
  return dataAddress_;
}

CDTP::Mode CDTP::GetMode() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return mode_;
}

void CDTP::SetSocketTimeout(uint32_t milliseconds) {
  std::lock_guard<std::mutex> hold(mutex_);
  socketTimeoutMs_ = milliseconds;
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

void CDTP::AttachSsl(SSL_CTX* context) {
  std::lock_guard<std::mutex> hold(mutex_);
  sslContext_ = context;
}

// The listing, path and append flag are ignored; Finish also zeroes the restart offset, so an
// offset set by SetRestartOffset is used up even though nothing was sent.
void CDTP::SendList(std::string /*listing*/) { Finish(kResultNotStarted, kKindListing); }

void CDTP::SendFile(const std::string& /*path*/) { Finish(kResultNotStarted, kKindDownload); }

void CDTP::ReceiveFile(const std::string& /*path*/, bool /*append*/) { Finish(kResultNotStarted, kKindUpload); }

// The atomics change before the lock is taken, so IsClosed and GetActivity report the stop at
// once; the callback gets kKindIdle whatever was running.
void CDTP::Abort(int result) {
  closed_.store(true);
  activity_.store(kActivityNone);
  CompleteCallback complete;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    path_.clear();
    complete = onComplete_;
  }
  if (complete) complete(result, kKindIdle);
}

int CDTP::GetTransferKind() const { return kKindIdle; }

std::string CDTP::GetPath() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return path_;
}

// Resets the restart offset to 0 so that it applies to one transfer only.
void CDTP::Finish(int result, int kind) {
  CompleteCallback complete;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    restartOffset_ = 0;
    complete = onComplete_;
  }
  if (complete) complete(result, kind);
}

}  // namespace ZORAD
