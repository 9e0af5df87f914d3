#include "engine/tls/ssl_stream.h"

#include <algorithm>
#include <cstring>

namespace ZORAD {

namespace {

// Decrypted text is read out of OpenSSL in pieces of this size (one record
// holds at most 16 KiB).
constexpr size_t kReadPiece = 16384;

// Sets a flag for the life of a scope, also when a callback throws.
class FlagScope {
 public:
  explicit FlagScope(bool& flag) : flag_(flag) { flag_ = true; }
  ~FlagScope() { flag_ = false; }
  FlagScope(const FlagScope&) = delete;
  FlagScope& operator=(const FlagScope&) = delete;

 private:
  bool& flag_;
};

}  // namespace

CSslStream::CSslStream(SSL_CTX* context, ISslStreamOwner* owner) : CSslEngine(context), owner_(owner) {
  plaintext_.reserve(kInitialBufferSize);
}

CSslStream::~CSslStream() = default;

int CSslStream::Handshake() {
  const int result = CSslEngine::Handshake();
  // A step may have produced handshake messages: they go out at once.
  Pump();
  return result;
}

// With nothing queued before it, the text is encrypted straight from the
// caller's buffer (a download's chunk is not copied on its way to OpenSSL);
// only what OpenSSL does not take waits in the queue.
void CSslStream::WritePlaintext(const char* data, size_t length) {
  if (failed_ || length == 0) return;
  if (pumping_ || wantRead_ || shutdownRequested_ || !plaintextQueue_.empty() || !ciphertextQueue_.empty()) {
    plaintextQueue_.emplace_back(data, length);
    return Pump();
  }
  {
    FlagScope pumping(pumping_);
    size_t used = 0;
    while (used < length && !failed_) {
      const size_t taken = SslWrite(data + used, length - used);
      if (taken == 0) break;
      used += taken;
    }
    if (!failed_ && used < length) plaintextQueue_.emplace_back(data + used, length - used);
  }
  Pump();
}

// Likewise received ciphertext goes straight to OpenSSL when nothing waits
// before it.
void CSslStream::PutCiphertext(const char* data, size_t length) {
  if (failed_ || length == 0) return;
  if (pumping_ || !ciphertextQueue_.empty()) {
    ciphertextQueue_.emplace_back(data, length);
    return Pump();
  }
  {
    FlagScope pumping(pumping_);
    FeedCiphertext(data, length);
  }
  Pump();
}

size_t CSslStream::ReadPlaintext(char* destination, size_t maximum) {
  const size_t count = std::min(maximum, PlaintextWaiting());
  if (count == 0) return 0;
  std::memcpy(destination, plaintext_.data() + plaintextStart_, count);
  plaintextStart_ += count;
  if (plaintextStart_ == plaintext_.size()) {
    plaintext_.clear();
    plaintextStart_ = 0;
  } else if (plaintextStart_ >= kInitialBufferSize) {
    plaintext_.erase(0, plaintextStart_);
    plaintextStart_ = 0;
  }
  return count;
}

size_t CSslStream::PlaintextWaiting() const { return plaintext_.size() - plaintextStart_; }

void CSslStream::HasQueuedData(bool* ciphertextQueued, bool* plaintextQueued) const {
  if (ciphertextQueued) *ciphertextQueued = !ciphertextQueue_.empty() || PendingCiphertext() > 0;
  if (plaintextQueued) *plaintextQueued = !plaintextQueue_.empty();
}

void CSslStream::EnsureBuffer(size_t size) { staging_.reserve(size + 4096); }

void CSslStream::Shutdown() {
  if (failed_ || shutdownRequested_) return;
  shutdownRequested_ = true;
  Pump();
}

void CSslStream::Reset() {
  Clear();
  plaintextQueue_.clear();
  ciphertextQueue_.clear();
  plaintext_.clear();
  plaintextStart_ = 0;
  wantRead_ = false;
  shutdownRequested_ = false;
  shutdownSent_ = false;
  peerClosed_ = false;
  peerClosedAnnounced_ = false;
  failed_ = false;
}

void CSslStream::Pump() {
  // A call from one of our own callbacks only queues: the pump that is
  // running picks the work up once it is out of the callback.
  if (pumping_) return;
  FlagScope pumping(pumping_);
  while (PumpOnce()) {
  }
  if (failed_) {
    plaintextQueue_.clear();
    ciphertextQueue_.clear();
  }
}

bool CSslStream::PumpOnce() {
  if (failed_) return false;
  bool moved = false;
  if (!ciphertextQueue_.empty()) {
    FlushCiphertextQueue();
    moved = true;
  }
  if (!failed_ && !plaintextQueue_.empty() && !wantRead_) moved = FlushPlaintextQueue() || moved;
  if (!failed_ && shutdownRequested_ && !shutdownSent_ && plaintextQueue_.empty()) {
    shutdownSent_ = true;
    // Before the handshake has completed there is no session to close.
    if (IsHandshakeComplete()) {
      Result result = SendCloseNotify();
      if (result.value < 0) CheckError(result);
    }
    moved = true;
  }
  if (!failed_ && PendingCiphertext() > 0) {
    DrainWriteBio();
    moved = true;
  }
  return moved && !failed_;
}

void CSslStream::FlushCiphertextQueue() {
  std::string chunk = std::move(ciphertextQueue_.front());
  ciphertextQueue_.pop_front();
  FeedCiphertext(chunk.data(), chunk.size());
}

bool CSslStream::FlushPlaintextQueue() {
  const std::string& chunk = plaintextQueue_.front();
  const size_t used = SslWrite(chunk.data(), chunk.size());
  if (failed_ || used == 0) return false;
  if (used >= plaintextQueue_.front().size())
    plaintextQueue_.pop_front();
  else
    plaintextQueue_.front().erase(0, used);
  return true;
}

size_t CSslStream::FeedCiphertext(const char* data, size_t length) {
  wantRead_ = false;
  // After the peer's close-notify nothing more of it is read.
  if (peerClosed_) return length;
  const size_t taken = PutIntoReadBio(data, length);
  if (taken < length) {
    Fail(SSL_ERROR_SYSCALL);
    return taken;
  }
  // Everything this block completes is read out now (this also drives the
  // handshake), so the owner gets all of it in order.
  char piece[kReadPiece];
  Result last;
  for (;;) {
    last = Read(piece, sizeof piece);
    if (last.value <= 0) break;
    plaintext_.append(piece, static_cast<size_t>(last.value));
  }
  DeliverWaitingPlaintext();
  // The read that stopped the loop is judged whether or not text came
  // before it: a damaged record after good ones is still an error.
  CheckError(last);
  return taken;
}

size_t CSslStream::SslWrite(const char* data, size_t length) {
  Result result = Write(data, length);
  // Only a handshake that needs the peer's next message holds text back.
  wantRead_ = result.value <= 0 && result.error == SSL_ERROR_WANT_READ;
  if (result.value > 0) return static_cast<size_t>(result.value);
  CheckError(result);
  return 0;
}

void CSslStream::DrainWriteBio() {
  while (!failed_) {
    const size_t pending = PendingCiphertext();
    if (pending == 0) return;
    // All of it goes in one hand-over: a chunk's records leave in one send.
    if (staging_.size() < pending) staging_.resize(pending);
    const int taken = TakeCiphertext(staging_.data(), pending);
    if (taken <= 0) {
      Fail(SSL_ERROR_SYSCALL);
      return;
    }
    owner_->SendCiphertext(staging_.data(), static_cast<size_t>(taken));
  }
}

void CSslStream::DeliverWaitingPlaintext() {
  while (!failed_ && PlaintextWaiting() > 0) {
    const size_t before = PlaintextWaiting();
    owner_->DeliverPlaintext();
    if (PlaintextWaiting() >= before) return;  // the owner pauses delivery
  }
}

void CSslStream::CheckError(const Result& result) {
  switch (result.error) {
    case SSL_ERROR_NONE:
    case SSL_ERROR_WANT_READ:
      return;
    case SSL_ERROR_ZERO_RETURN:
      OnPeerClosed();
      return;
    default:
      Fail(result.error);
  }
}

void CSslStream::Fail(int sslError) {
  if (failed_) return;
  failed_ = true;
  owner_->OnSslError(sslError);
}

void CSslStream::OnPeerClosed() {
  peerClosed_ = true;
  if (peerClosedAnnounced_) return;
  peerClosedAnnounced_ = true;
  owner_->OnCloseNotify();
}

}  // namespace ZORAD
