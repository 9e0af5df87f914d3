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
// A passive listener and the data socket it accepts are plain non-blocking
// descriptors until the transfer has to wait for one of them; only then
// are they handed to the io_context's reactor. Mostly the client has
// connected before it sends its command and a small file leaves in one
// sendfile(2): such a transfer never registers a socket nor arms a timer,
// and the client's connect does not wake the connection's thread.
//
// A transfer (one run of CDTP::Transfer, dtp_transfer.h):
//  - passive: the socket made by SetDataAddress(kPassive) is consumed by
//    its accept; a peer the accept callback refuses is dropped with an RST
//    and the wait goes on; the next passive transfer needs a new listener.
//  - active: the connect callback judges the target first; a refusal ends
//    the transfer with Result::kNotStarted.
//  - no data connection within the connect time-out (60 s) ends it with
//    Result::kNotStarted; no progress for the socket time-out
//    (transfertimeout) while connected ends it with Result::kIoError.
//  - the restart offset (REST) is used up by the next starter: a download
//    sends from it, a STOR writes from it without truncating, an APPE
//    appends whatever it says; a STOR without it truncates.
//  - the completion callback is made exactly once per started transfer,
//    on the strand, never from inside a starter, once the file is closed
//    (and an upload's failure taken back, below); an error callback, when
//    one is made, comes before it while the file is still open.
//  - the opened callback tells that a download's or upload's file is open
//    (and a replacing upload's file emptied): what a file's opening
//    changes on disk is counted from there, never before it.
//  - an upload's block is judged by the credit callback before it is
//    written and counted by the progress callback once it is written,
//    with the bytes that reached the file (0 when none did).
//  - an upload received with PartialUpload::kTakeBack that does not end
//    cleanly takes back what it wrote: the file it created, or emptied to
//    replace, is removed; a file it wrote on (APPE, REST) is cut back to
//    the size it had. Nothing that was in the file before is lost.
//  - a transfer protected by AttachSsl runs TLS on the data socket (see
//    dtp_tls_channel.h), server side whichever end connected: the steps
//    begin once the handshake is complete; listings and downloads are read
//    and encrypted in chunks of 64 KiB (no sendfile); bytes counted and
//    reported are the transfer's own, never TLS overhead. A listing or
//    download ends with our close-notify, written before the completion
//    is reported; the socket then waits a moment for the client's answer.
//    An upload ends cleanly at the client's close-notify (answered with
//    ours) or end of stream. A failed handshake or record ends with
//    Result::kSslFailure; a peer gone before the end with Result::kIoError.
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
#include "platform/files/regular_file.h"

namespace ZORAD {

class CListingStream;

class CDTP : public CObject, public std::enable_shared_from_this<CDTP> {
 public:
  enum class Mode { kActive, kPassive };

  // What a transfer moves; kIdle where none runs.
  enum class Kind { kIdle, kListing, kDownload, kUpload };

  // How a transfer ended, handed to the completion callback. The number of
  // kException is the fifth field of the exception line an exception in a
  // transfer leaves (exception_line.h).
  enum class Result {
    kDone = 0,        // everything was moved
    kStopped = 1,     // Abort, a new transfer, or the progress callback
    kIoError = 2,     // the connection failed or went idle, or the listing failed
    kNotStarted = 3,  // no data connection, no file, or no credit
    kException = 4,   // an exception ended it (the error callback names it)
    kSslFailure = 5,  // TLS could not be set up or failed
  };

  // What went wrong, handed to the error callback with a detail: the system
  // error for the first five, the exception line's code for the last two.
  enum class Error {
    kAccept,       // the passive listener failed
    kConnect,      // the active connection could not be made
    kOpenRead,     // a download's file could not be opened (EBUSY: its share mode refused it)
    kOpenWrite,    // an upload's file could not be opened or emptied (EBUSY likewise)
    kWrite,        // an upload's file could not be written (ENOSPC when nothing was written)
    kStart,        // TLS could not be set up for a protected transfer; detail 0
    kOutOfMemory,  // memory ran out (exception kind 4); detail 0
    kException,    // any other exception (exception kind 1); detail kLanguageExceptionCode
    // The TLS session of the control connection is required and the data
    // connection's handshake made a new session, or resumed another
    // connection's; detail 0.
    kTlsNotResumed,
    kTlsForeignSession,
  };

  // A callback's answer: go on, or refuse what it was asked about.
  enum class Verdict { kProceed, kRefuse };

  // What an upload that does not end cleanly leaves of what it wrote.
  enum class PartialUpload { kKeep, kTakeBack };

  // The file of a download or upload as its transfer found it.
  struct OpenedFile {
    uint64_t size = 0;     // its size when opened, before an upload emptied it
    bool created = false;  // the upload made it
    bool emptied = false;  // the upload emptied a file that was there (STOR)
  };

  static constexpr uint32_t kConnectTimeoutMs = 60000;
  // How long a protected download's socket waits for the client's answer
  // to our close-notify, once the transfer has been reported.
  static constexpr uint32_t kCloseNotifyWaitMs = 5000;

  // What the transfers run with. A transfer takes the time-outs as they are
  // when it starts; the speed limits are read again at every chunk.
  struct Settings {
    // The inactivity time-out of a connected data socket; 0 leaves none.
    uint32_t socketTimeoutMs = 0;
    // How long a transfer waits for its data connection (tests shorten it).
    uint32_t connectTimeoutMs = kConnectTimeoutMs;
    // The close-notify wait of protected downloads (tests shorten it).
    uint32_t closeNotifyWaitMs = kCloseNotifyWaitMs;
    // Bytes per second; 0 for no limit.
    uint32_t downloadLimit = 0;
    uint32_t uploadLimit = 0;
  };

  // Addresses are IPv4 in host byte order.
  struct Address {
    uint32_t ip = 0;
    uint16_t port = 0;
  };

  // kRefuse refuses the data peer (|peer|, |own|): it is reset and the wait
  // goes on.
  using AcceptedCallback = std::function<Verdict(const Address& peer, const Address& own)>;
  // kRefuse refuses to connect to |target| (Result::kNotStarted).
  using ConnectCallback = std::function<Verdict(const Address& target)>;
  // kRefuse refuses the next chunk of a download (Result::kNotStarted).
  // |size| is the chunk's, and what was sent before it but is not counted
  // yet (below): what the credit must cover. For an upload, asked before
  // each received block of |size| bytes is written: kRefuse stops the
  // transfer (Result::kStopped) with nothing of the block written.
  using CheckCreditCallback = std::function<Verdict(Kind kind, uint32_t size)>;
  // kRefuse stops the transfer (Result::kStopped). |code| is 0, or the
  // system error of a send or receive that failed at once (then the
  // verdict is ignored and Result::kIoError follows). An upload counts
  // each receive; a download counts its bytes as they leave the socket
  // (at least every half second while some wait there), and what is still
  // there once the whole file is sent; a listing counts each send.
  using ProgressCallback = std::function<Verdict(Kind kind, int code, uint32_t bytes)>;
  using ErrorCallback = std::function<void(Kind kind, Error error, int detail)>;
  using OpenedCallback = std::function<void(Kind kind, const OpenedFile& file)>;
  using CompleteCallback = std::function<void(Result result, Kind kind)>;
  // What the transfers report; an empty callback answers kProceed or is
  // skipped.
  struct Callbacks {
    AcceptedCallback accepted;
    ConnectCallback connect;
    CheckCreditCallback checkCredit;
    ProgressCallback progress;
    ErrorCallback error;
    OpenedCallback opened;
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
  // any) and returns the bound address. Nothing on failure, with |error|
  // (when given) set to the system's reason.
  std::optional<Address> SetDataAddress(Mode mode, const Address& address, int* error = nullptr);

  // A running transfer takes new speed limits at its next chunk.
  void Configure(const Settings& settings);
  Settings GetSettings() const;
  // Where the next download or upload starts; used up by it.
  void SetRestartOffset(uint64_t offset);
  uint64_t GetRestartOffset() const;

  // Sets the callbacks. Call before the first transfer starts, or again
  // only while none runs: transfers read them without a lock.
  void Wire(Callbacks callbacks);

  // Protects the next transfers with TLS under |context|, which this object
  // and each transfer it protects reference; null leaves them plain. A
  // |requiredSession| (a control connection's session token, not empty)
  // refuses a data connection whose handshake did not resume a session
  // marked with it (Error::kTlsNotResumed or kTlsForeignSession, then
  // Result::kSslFailure): another client's connection to the passive port
  // takes nothing.
  void AttachSsl(SSL_CTX* context, const std::string& requiredSession = {});

  // Start a transfer; the outcome arrives through the callbacks. A
  // transfer still running is aborted first (Result::kStopped).
  void SendList(std::string listing);
  // A listing still being built (listing_stream.h): what is there goes
  // out, the transfer waits for more without counting the wait against the
  // client, and ends when the stream does (Result::kIoError when it
  // failed). The stream is cancelled when the transfer ends early.
  void SendList(std::shared_ptr<CListingStream> stream);
  // |path| is a resolved real path (platform/files/real_path.h), opened at
  // once, before the data connection is made or accepted, without following
  // anything: one that changed since it was resolved fails to open, and the
  // transfer then ends without a data connection (Result::kNotStarted).
  // |opened|, when it holds a file, is that file already opened for reading
  // as platform::files::OpenRegularFile opens it by |path| without
  // following links: the transfer reads it instead of opening it again.
  void SendFile(const std::string& path, platform::files::RegularFile opened = {});
  void ReceiveFile(const std::string& path, bool append, PartialUpload partial = PartialUpload::kKeep);

  // Stops the running transfer: its completion callback follows on the
  // object's strand, once the data socket and the file are closed, with
  // |result| and Kind::kIdle; nothing else of that transfer is reported.
  // Nothing happens when no transfer runs. |closed|, when given, runs on
  // the object's strand after that (whether or not a transfer ran), so that
  // an owner can answer only when the file is free for the next command.
  void Abort(Result result, std::function<void()> closed = {});

  bool IsClosed() const { return closed_.load(); }
  // What the running transfer moves; Kind::kIdle when none runs.
  Kind GetActivity() const { return activity_.load(); }
  uint64_t GetBytesTransferred() const { return bytesTransferred_.load(); }
  uint32_t GetElapsedMs() const { return elapsedMs_.load(); }
  // What the last upload that ended took back of what it wrote (bytes of
  // the file it removed or cut back); read from the completion callback.
  uint64_t GetBytesTakenBack() const { return bytesTakenBack_.load(); }
  // The file of the running transfer; empty when none.
  std::string GetPath() const;

 private:
  class Transfer;
  friend class Transfer;

  struct Start {
    Kind kind = Kind::kIdle;
    std::shared_ptr<CListingStream> stream;  // a listing's text
    std::string path;
    platform::files::RegularFile opened;  // see SendFile
    bool append = false;
    PartialUpload partial = PartialUpload::kKeep;
  };
  // What a transfer takes from this object, under its lock, as it begins.
  struct Setup {
    Mode mode = Mode::kActive;
    Address target;  // active: where to connect; passive: where the listener listens
    platform::files::Descriptor listener;  // passive: the last PASV's, non-blocking
    platform::files::RegularFile opened;   // a download's file, when its starter opened it
    uint64_t restartOffset = 0;
    bool ssl = false;               // protected, even when the context could not be held
    SSL_CTX* sslContext = nullptr;  // the transfer holds its own reference
    std::string requiredSession;    // see AttachSsl
    Settings settings;
  };
  void Begin(Start start);
  // Ends |run| once: clean-up, then the completion callback.
  void Finish(const std::shared_ptr<Transfer>& run, Result result, Kind kind);

  // Callback invocations.
  Verdict CallAccepted(const Address& peer, const Address& own);
  Verdict CallConnect(const Address& target);
  Verdict CallCheckCredit(Kind kind, uint32_t size);
  Verdict CallProgress(Kind kind, int code, uint32_t bytes);
  void CallError(Kind kind, Error error, int detail);
  void CallOpened(Kind kind, const OpenedFile& file);
  void CallComplete(Result result, Kind kind);
  uint32_t DownloadLimit() const;
  uint32_t UploadLimit() const;

  asio::strand<asio::io_context::executor_type> strand_;

  Callbacks callbacks_;  // see Wire

  mutable std::mutex mutex_;  // guards everything not atomic below
  Mode mode_ = Mode::kActive;
  Address dataAddress_;
  platform::files::Descriptor listener_;  // from the last PASV
  Settings settings_;
  uint64_t restartOffset_ = 0;
  bool sslRequested_ = false;  // even when the context could not be held
  std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> sslContext_{nullptr, SSL_CTX_free};
  std::string requiredSession_;
  std::string path_;
  std::shared_ptr<Transfer> current_;

  std::vector<char> buffer_;  // the receive buffer, grown only; strand only

  std::atomic<bool> closed_{true};
  std::atomic<Kind> activity_{Kind::kIdle};
  std::atomic<uint64_t> bytesTransferred_{0};
  std::atomic<uint32_t> elapsedMs_{0};
  std::atomic<uint64_t> bytesTakenBack_{0};
};

}  // namespace ZORAD
