#pragma once

// ZORAD::CDTP, the data-transfer process of one control connection: it sets
// up the data connection (passive: listen and accept; active: connect to the
// PORT address), runs one transfer at a time over it (a listing, a file
// download or a file upload) byte for byte whatever TYPE the client chose,
// throttles it to the user's speed limits and reports back through the
// callbacks its owner wires once. It never sends FTP replies; its owner
// turns the callbacks into replies.
//
// Runs on asio: every step of a transfer runs on the object's own strand of
// its io_context (its connection's, io_pool.h), with one send or one
// receive in flight. Nothing blocks a thread on the network: downloads
// hand the file to sendfile(2) (64-bit offsets) on a non-blocking socket
// and wait for writability when the socket is full; uploads receive into
// one reused buffer and write it to the file. Files are opened under the
// process's share-mode table.
//
// A transfer (one run of CDTP::Transfer, dtp_transfer.h):
//  - passive: the socket made by SetDataAddress(kPassive) is consumed by
//    its accept; a peer the accept callback refuses is dropped with an RST
//    and the wait goes on; the next passive transfer needs a new listener.
//  - active: the connect callback judges the target first; a refusal ends
//    the transfer with result 3.
//  - no data connection within the connect time-out (60 s) ends it with
//    result 3; no progress for the socket time-out (transfertimeout) while
//    connected ends it with result 2.
//  - the restart offset (REST) is used up by the next starter: a download
//    sends from it, a STOR writes from it without truncating, an APPE
//    appends whatever it says; a STOR without it truncates.
//  - the completion callback is made exactly once per started transfer,
//    on the strand, never from inside a starter; an error callback, when
//    one is made, comes just before it while the file is still open.
//  - a transfer protected by AttachSsl runs TLS on the data socket (see
//    dtp_tls_channel.h), server side whichever end connected: the steps
//    begin once the handshake is complete; listings and downloads are read
//    and encrypted in chunks of 64 KiB (no sendfile); bytes counted and
//    reported are the transfer's own, never TLS overhead. A listing or
//    download ends with our close-notify, written before the completion
//    is reported; the socket then waits a moment for the client's answer.
//    An upload ends cleanly at the client's close-notify (answered with
//    ours) or end of stream. A failed handshake or record ends with
//    result 5; a peer gone before the end with result 2.
//
// Lifetime: the object must be owned by a std::shared_ptr (its strand's
// handlers keep it alive while a transfer runs).
//
// Thread safety: the owner's strand calls the setters and starters; Abort
// and the readers may come from any thread. Callbacks are never called
// under the object's lock. The callbacks are wired before the first
// transfer starts and are only read after that, so they need no lock.

#include <openssl/ssl.h>

#include <asio.hpp>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/base/object.h"

namespace ZORAD {

class CListingStream;

class CDTP : public CObject, public std::enable_shared_from_this<CDTP> {
 public:
  enum class Mode { kActive = 0, kPassive = 1 };

  // Transfer kinds: the step a transfer is in.
  static constexpr int kKindIdle = 0;
  static constexpr int kKindListing = 1;
  static constexpr int kKindDownload = 2;
  static constexpr int kKindUpload = 3;

  // Results handed to the completion callback.
  static constexpr int kResultDone = 0;
  static constexpr int kResultStopped = 1;
  static constexpr int kResultIoError = 2;
  static constexpr int kResultNotStarted = 3;
  static constexpr int kResultException = 4;
  static constexpr int kResultSslFailure = 5;

  // Error codes handed to the error callback.
  static constexpr int kErrorStart = 5;
  static constexpr int kErrorAccept = 1201;
  static constexpr int kErrorConnect = 1202;
  static constexpr int kErrorOpenRead = 1203;
  static constexpr int kErrorOpenWrite = 1204;
  static constexpr int kErrorWrite = 1205;

  // Activity codes read by the owner.
  static constexpr int kActivityNone = 0;
  static constexpr int kActivityListing = 2;
  static constexpr int kActivitySending = 3;
  static constexpr int kActivityReceiving = 4;

  static constexpr uint32_t kConnectTimeoutMs = 60000;
  // How long a protected download's socket waits for the client's answer
  // to our close-notify, once the transfer has been reported.
  static constexpr uint32_t kCloseNotifyWaitMs = 5000;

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
  // Non-zero stops the transfer (result 1). |code| is 0, or the system
  // error of a send or receive that failed at once (then the answer is
  // ignored and result 2 follows).
  using ProgressCallback = std::function<int(int kind, int code, uint32_t bytes)>;
  using ErrorCallback = std::function<void(int kind, int code, int systemError)>;
  using CompleteCallback = std::function<void(int result, int kind)>;
  // What the transfers report; an empty callback answers 0 or is skipped.
  struct Callbacks {
    AcceptedCallback accepted;
    ConnectCallback connect;
    CheckCreditCallback checkCredit;
    ProgressCallback progress;
    ErrorCallback error;
    CompleteCallback complete;
  };

  // On the first context of the engine's io pool (an idle context when
  // there is none, so that nothing runs: tools and tests without
  // networking).
  CDTP();
  explicit CDTP(asio::io_context& io);
  ~CDTP() override;
  CDTP(const CDTP&) = delete;
  CDTP& operator=(const CDTP&) = delete;

  // Active: remembers |address| and returns it (a passive listener left
  // from an earlier PASV is closed). Passive: listens on |address| (port 0:
  // any) and returns the bound address. Nothing on failure.
  std::optional<Address> SetDataAddress(Mode mode, const Address& address);

  // The inactivity time-out of a connected data socket; 0 leaves none.
  void SetSocketTimeout(uint32_t milliseconds);
  // How long a transfer waits for its data connection (tests shorten it).
  void SetConnectTimeout(uint32_t milliseconds);
  // The close-notify wait of protected downloads (tests shorten it).
  void SetCloseNotifyWait(uint32_t milliseconds);
  // Where the next download or upload starts; used up by it.
  void SetRestartOffset(uint64_t offset);
  uint64_t GetRestartOffset() const;
  // Bytes per second; 0 for no limit. Read again at every chunk.
  void SetDownloadLimit(uint32_t bytesPerSecond);
  void SetUploadLimit(uint32_t bytesPerSecond);

  // Sets the callbacks. Call before the first transfer starts, or again
  // only while none runs: transfers read them without a lock.
  void Wire(Callbacks callbacks);

  // Protects the next transfers with TLS under |context|, which this object
  // and each transfer it protects reference; null leaves them plain.
  void AttachSsl(SSL_CTX* context);

  // Start a transfer; the outcome arrives through the callbacks. A
  // transfer still running is aborted first (result 1).
  void SendList(std::string listing);
  // A listing still being built (listing_stream.h): what is there goes
  // out, the transfer waits for more without counting the wait against the
  // client, and ends when the stream does (result 2 when it failed). The
  // stream is cancelled when the transfer ends early.
  void SendList(std::shared_ptr<CListingStream> stream);
  // |path| is a resolved real path (platform/files/real_path.h), opened
  // when the data connection stands without following anything: one that
  // changed since it was resolved fails to open.
  void SendFile(const std::string& path);
  void ReceiveFile(const std::string& path, bool append);

  // Stops the running transfer: its completion callback follows at once,
  // on the caller's thread, with |result| and kind 0; nothing else of that
  // transfer is reported. Nothing happens when no transfer runs. |closed|,
  // when given, runs on the object's strand once the data socket and the
  // file are closed (whether or not a transfer ran), so that an owner can
  // answer only when the file is free for the next command.
  void Abort(int result, std::function<void()> closed = {});

  bool IsClosed() const { return closed_.load(); }
  int GetActivity() const { return activity_.load(); }
  uint64_t GetBytesTransferred() const { return bytesTransferred_.load(); }
  uint32_t GetElapsedMs() const { return elapsedMs_.load(); }
  // The file of the running transfer; empty when none.
  std::string GetPath() const;

 private:
  class Transfer;
  friend class Transfer;

  struct Start {
    int kind = kKindIdle;
    std::shared_ptr<CListingStream> stream;  // a listing's text
    std::string path;
    bool append = false;
  };
  void Begin(Start start);
  // Ends |run| once: clean-up, then the completion callback.
  void Finish(const std::shared_ptr<Transfer>& run, int result, int kind);

  // Callback invocations.
  int CallAccepted(const Address& peer, const Address& own);
  int CallConnect(const Address& target);
  int CallCheckCredit(int kind, uint32_t size);
  int CallProgress(int kind, int code, uint32_t bytes);
  void CallError(int kind, int code, int systemError);
  void CallComplete(int result, int kind);
  uint32_t DownloadLimit() const;
  uint32_t UploadLimit() const;

  asio::strand<asio::io_context::executor_type> strand_;

  Callbacks callbacks_;  // see Wire

  mutable std::mutex mutex_;  // guards everything not atomic below
  Mode mode_ = Mode::kActive;
  Address dataAddress_;
  std::unique_ptr<asio::ip::tcp::acceptor> listener_;  // from the last PASV
  uint32_t socketTimeoutMs_ = 0;
  uint32_t connectTimeoutMs_ = kConnectTimeoutMs;
  uint32_t closeNotifyWaitMs_ = kCloseNotifyWaitMs;
  uint64_t restartOffset_ = 0;
  uint32_t downloadLimit_ = 0;
  uint32_t uploadLimit_ = 0;
  bool sslRequested_ = false;  // even when the context could not be held
  std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> sslContext_{nullptr, SSL_CTX_free};
  std::string path_;
  std::shared_ptr<Transfer> current_;

  std::vector<char> buffer_;  // the receive buffer, grown only; strand only

  std::atomic<bool> closed_{true};
  std::atomic<int> activity_{kActivityNone};
  std::atomic<uint64_t> bytesTransferred_{0};
  std::atomic<uint32_t> elapsedMs_{0};
};

}  // namespace ZORAD
