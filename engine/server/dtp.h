#pragma once

// ZORAD::CDTP, the data-transfer process of one control connection: it sets
// up the data connection (passive: listen and accept; active: connect to the
// PORT address), runs one transfer at a time over it (a listing, a file
// download or a file upload), throttles it to the user's speed limits and
// reports back through six callbacks. It never sends FTP replies; its owner
// turns the callbacks into replies.
//
// Transfers are not built yet: the setters store their values, and a
// starter ends at once with result 3 (not started) through the completion
// callback. The control connection does not start transfers for now.
//
// Thread safety: the owner's strand calls the setters and starters; Abort
// and the readers may come from any thread.

#include <openssl/ssl.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "engine/config/object.h"

namespace ZORAD {

class CDTP : public CObject {
 public:
  enum class Mode { kActive = 0, kPassive = 1 };

  // Transfer kinds: the step a transfer is in.
  static constexpr int kKindIdle = 0;
  static constexpr int kKindListing = 1;
  static constexpr int kKindDownload = 2;
  static constexpr int kKindUpload = 3;
  static constexpr int kKindWaiting = 4;

  // Results handed to the completion callback.
  static constexpr int kResultDone = 0;
  static constexpr int kResultStopped = 1;
  static constexpr int kResultIoError = 2;
  static constexpr int kResultNotStarted = 3;
  static constexpr int kResultException = 4;
  static constexpr int kResultSslFailure = 5;

  // Activity codes read by the owner.
  static constexpr int kActivityNone = 0;
  static constexpr int kActivityListing = 2;
  static constexpr int kActivitySending = 3;
  static constexpr int kActivityReceiving = 4;

  static constexpr uint32_t kConnectTimeoutMs = 60000;

  // Addresses are IPv4 in host byte order.
  struct Address {
    uint32_t ip = 0;
    uint16_t port = 0;
  };

  // Non-zero refuses the data peer (|peer|, |own|).
  using AcceptedCallback = std::function<int(const Address& peer, const Address& own)>;
  // Non-zero refuses to connect to |target|.
  using ConnectCallback = std::function<int(const Address& target)>;
  // Non-zero refuses the next chunk of a download.
  using CheckCreditCallback = std::function<int(int kind, uint32_t size)>;
  // Non-zero stops the transfer (result 1).
  using ProgressCallback = std::function<int(int kind, int code, uint32_t bytes)>;
  using ErrorCallback = std::function<void(int kind, int code, int systemError)>;
  using CompleteCallback = std::function<void(int result, int kind)>;

  CDTP();
  ~CDTP() override;
  CDTP(const CDTP&) = delete;
  CDTP& operator=(const CDTP&) = delete;

  // Active: remembers |address| and returns it. Passive: listens on
  // |address| and returns the bound address. Nothing on failure.
  std::optional<Address> SetDataAddress(Mode mode, const Address& address);
  Mode GetMode() const;

  // The receive and send time-out of data sockets; 0 leaves none.
  void SetSocketTimeout(uint32_t milliseconds);
  // The TYPE value; stored only, transfers are byte for byte.
  void SetType(int type);
  int GetType() const;
  // Where the next download or upload starts; used up by it.
  void SetRestartOffset(uint64_t offset);
  uint64_t GetRestartOffset() const;
  // Bytes per second; 0 for no limit.
  void SetDownloadLimit(uint32_t bytesPerSecond);
  void SetUploadLimit(uint32_t bytesPerSecond);

  void SetOnAccepted(AcceptedCallback callback);
  void SetOnConnect(ConnectCallback callback);
  void SetOnCheckCredit(CheckCreditCallback callback);
  void SetOnProgress(ProgressCallback callback);
  void SetOnError(ErrorCallback callback);
  void SetOnComplete(CompleteCallback callback);

  // Protects the next transfers with TLS under |context| (not owned).
  void AttachSsl(SSL_CTX* context);

  // Start a transfer; the outcome arrives through the callbacks.
  void SendList(std::string listing);
  void SendFile(const std::string& path);
  void ReceiveFile(const std::string& path, bool append);

  // Stops whatever runs; the completion callback follows with |result|.
  void Abort(int result);

  int GetTransferKind() const;
  bool IsClosed() const { return closed_.load(); }
  bool IsBusy() const { return busy_.load(); }
  int GetActivity() const { return activity_.load(); }
  uint64_t GetBytesTransferred() const { return bytesTransferred_.load(); }
  uint32_t GetElapsedMs() const { return elapsedMs_.load(); }
  // The file of the running transfer; empty when none.
  std::string GetPath() const;

 private:
  void Finish(int result, int kind);

  mutable std::mutex mutex_;  // guards everything not atomic
  Mode mode_ = Mode::kActive;
  Address dataAddress_;
  uint32_t socketTimeoutMs_ = 0;
  int type_ = 1;
  uint64_t restartOffset_ = 0;
  uint32_t downloadLimit_ = 0;
  uint32_t uploadLimit_ = 0;
  SSL_CTX* sslContext_ = nullptr;
  std::string path_;
  AcceptedCallback onAccepted_;
  ConnectCallback onConnect_;
  CheckCreditCallback onCheckCredit_;
  ProgressCallback onProgress_;
  ErrorCallback onError_;
  CompleteCallback onComplete_;

  std::atomic<bool> closed_{true};
  std::atomic<bool> busy_{false};
  std::atomic<int> activity_{kActivityNone};
  std::atomic<uint64_t> bytesTransferred_{0};
  std::atomic<uint32_t> elapsedMs_{0};
};

}  // namespace ZORAD
