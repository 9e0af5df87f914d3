#pragma once

// ZORAD::CPI, the protocol interpreter of one FTP control connection. It
// owns the connection's channel (control_channel.h: the socket, its lines
// and replies, its TLS), keeps the connection's state (not logged in,
// logged in, transferring, closing, closed), runs each command as the
// command table says for its state (command_table.h), sends the replies,
// runs the login timer and the idle/session timer, and owns the
// connection's data connection (CDTP), file commands (CFileCmd) and
// session accounting (CSession). The listener creates, registers and
// starts it; it closes itself or is closed by the server, and it is freed
// when the last of its pending handlers lets go of it.
//
// Protocol notes:
//  - Lines end at CR LF only. Commands sent together are run one after
//    another, each after the reply to the one before has been written (the
//    channel reports when it is).
//  - A line may hold at most kLineCapBeforeLogin bytes before login; after
//    login the user's maxftpcmdlength, or kLineCapAfterLogin when that is 0.
//    A longer line is answered kUnknownCommand ("Command line too long.")
//    and the connection closes once that is written.
//  - An argument that holds NUL, CR or LF is refused with kSyntaxError
//    (reply_codes.h).
//  - Before login a connection has kCommandsBeforeLogin commands.
//  - Every reply goes out through FormatReply (reply_lines.h): a reply
//    text holding line breaks cannot pass for a second reply.
//  - Clients send ABOR as urgent data behind Telnet interrupt bytes; the
//    channel keeps urgent data inline and its line assembler skips the
//    bytes.
//  - Authentication may block (PAM, the external program): PASS runs it on
//    the blocking pool and resumes on the connection's strand. SITE PSWD,
//    which writes the configuration document, does the same.
//  - Work handed to the blocking pool is the client's (JobOwner: its
//    address, and a stop token the connection requests when it closes):
//    while a command waits for it, the channel watches for the client's
//    hang-up, and a connection whose client has gone closes at once, its
//    queued work dropped and its running work stopped at its next piece.
//  - Listings (LIST, NLST, STAT with a path) are made a piece at a time on
//    the blocking pool and sent as they are made: LIST and NLST on the data
//    connection, STAT's inside its reply on this one, each piece once the
//    one before is written (listing_pump.h).
//  - A PASS that does not log in is answered failedLoginDelayMs after it
//    arrived (failed_login_delay.h), held by a timer; the commands sent
//    behind it wait and run after the answer.
//  - TLS (secure_commands.h): on an implicit-SSL server the connection
//    starts with the handshake and the greeting waits for it; on an
//    explicit-SSL server "AUTH SSL" is answered kSecurityExchangeDone in
//    plain text and the handshake follows. Text that arrived behind the
//    AUTH line is dropped, never run as a command. From the handshake on,
//    received bytes and replies pass through the channel's TLS stream; a
//    TLS error closes the connection without a further reply.
//
// Threads: every handler of the socket, of the timers and of the blocking
// pool runs on the connection's strand, one at a time. The public members
// below are safe from any thread; the informational ones read state kept
// for them under the connection's own leaf lock or in atomics.

#include <asio.hpp>

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "engine/base/blocking_pool.h"
#include "engine/base/object.h"
#include "engine/base/timer_queue.h"
#include "engine/config/configured_path.h"
#include "engine/config/reply_codes.h"
#include "engine/files/file_cmd.h"
#include "engine/login/login_refusal.h"
#include "engine/protocol/command_table.h"
#include "engine/protocol/control_channel.h"
#include "engine/protocol/secure_commands.h"
#include "engine/protocol/server_environment.h"
#include "engine/session/session.h"
#include "engine/session/session_limits.h"
#include "engine/transfer/dtp.h"

namespace ZORAD {

class CListingBuild;
class CListingStream;
class CUserConf;

// What the automation interface shows of a connection.
struct CConnInfo {
  uint32_t peerAddress = 0;  // IPv4, network byte order
  std::string userName;      // as sent with USER
  std::string currentRealDir;
  uint32_t activity = 0;  // as GetActivityEx
  std::string transferPath;
  uint32_t connectTick = 0;  // low 32 bits of the engine clock
};

class CPI : public CObject, private IControlChannelOwner, public std::enable_shared_from_this<CPI> {
 public:
  static constexpr size_t kLineCapBeforeLogin = 4096;
  static constexpr size_t kLineCapAfterLogin = 65536;
  // Commands a connection may send before it has logged in; the next one is
  // answered kServiceUnavailable and the connection closes, as after too many failed
  // logins. Real clients log in within a handful.
  static constexpr uint32_t kCommandsBeforeLogin = 50;

  // Activity codes.
  static constexpr uint32_t kActivityBusy = 0;
  static constexpr uint32_t kActivityIdle = 1;
  static constexpr uint32_t kActivitySending = 2;
  static constexpr uint32_t kActivityReceiving = 3;
  static constexpr uint64_t kIdleActivityMs = 30000;

  // |socket| is an accepted control socket on |environment.io|.
  CPI(uint32_t id, const CServerEnvironment& environment, asio::ip::tcp::socket socket);
  ~CPI() override;
  CPI(const CPI&) = delete;
  CPI& operator=(const CPI&) = delete;

  // Counts the connection (the log hub's new connection, before the next
  // peer is screened), then greets the client and starts reading on the
  // strand. Call once, after the connection has been registered.
  void Start();
  // The server closes the connection (login or idle timer, kill, stop).
  // Returns at once; the close runs on the connection's strand.
  void Disconnect();
  // Stops a running transfer (the automation request).
  void AbortTransfer();

  // IPv4, network byte order.
  uint32_t GetPeerAddress() const { return peerAddress_; }

  // 0 connected and busy, or not logged in; 1 idle (no transfer and no
  // activity for 30 s); 2 sending a file; 3 receiving a file.
  uint32_t GetActivity() const;
  // The same without the login test; |file| is the file of a running
  // transfer.
  uint32_t GetActivityEx(std::string& file) const;
  CConnInfo GetConnInfo() const;
  // Appends the eight session counters.
  bool GetConnStat(std::vector<uint32_t>& values) const;
  void TakeTempStat(uint64_t& bytesDown, uint64_t& bytesUp);

 private:
  using State = PiState;
  // Where in the connection an exception was caught, for the error log.
  static constexpr unsigned kPlaceIo = 101;
  static constexpr unsigned kPlaceLoginTimer = 102;
  static constexpr unsigned kPlaceIdleTimer = 103;
  static constexpr unsigned kPlaceRefusalTimer = 104;
  // The table names the command handlers below.
  friend std::span<const CCommandRow> CommandTable();

  // --- Running on the strand ----------------------------------------------
  template <class Work>
  void OnStrand(unsigned place, Work work);
  template <class Work>
  void Guarded(unsigned place, Work work);

  void StartOnStrand();
  std::string Greeting();

  // --- Input and replies ---------------------------------------------------
  // Runs the next queued line, or reads more.
  void ProcessInput();
  void RunCommandLine(const std::string& line);
  // Answers a line over the limit and closes after the answer.
  void RefuseLongLine();

  void SendReply();
  void SendTransferReply(const std::string& reply);
  // IControlChannelOwner.
  std::shared_ptr<void> KeepAlive() override;
  void RunChannelHandler(const std::function<void()>& handler) override;
  void OnChannelInput() override;
  void OnCommandReplyWritten() override;
  void OnPartWritten() override;
  void OnChannelFailed() override;

  // --- Dispatch ----------------------------------------------------------
  // Runs command_ as the command table says for the present state.
  void Dispatch();
  // Answers a command the table does not run in the present state.
  void RefuseCommand(bool known);
  // A file command (CFileCmd), whose reply may come later.
  template <CFileCmd::Command run>
  void OnFileCommand();

  // --- Closing and timers -------------------------------------------------
  void Close();
  void DeleteTimers();
  void ArmLoginTimer(uint64_t dueMs);
  void ArmIdleTimer(uint64_t dueMs);
  void OnLoginTimeout();
  void OnIdleTimer();
  Tick Now() const;
  // A delay for the timer queue, which takes at most 0x7FFFFFFF ms.
  static uint32_t ClampDelay(uint64_t ms);

  // --- Commands: login and session (pi_login.cpp) ---------------------------
  void OnUser();
  void OnPass();
  // What the blocking pool found for a PASS.
  struct CLoginVerdict {
    bool judged = false;        // false: the judgement could not be made (not queued)
    CUserConf* user = nullptr;  // null: refused
    bool limitsPassed = false;
    std::string refusal;  // the limit's reply text
    bool failed = false;  // the limits could not be judged
    bool homeMissing = false;  // the account's home folder is not there
    int homeError = 0;         // what stopped the look at it (errno)
    std::string homeReason;    // which folder, for the logs
    LoginRefusal loginRefusal = LoginRefusal::kNone;  // why, for the logs
    // A link on the way to the home fails the trust rule, told the first
    // time since the last load (configured_path.h).
    std::optional<CPathRefusal> homeRefusal;
  };
  void OnAuthenticated(const CLoginVerdict& verdict);
  void RefuseLogin();
  // A login the machine had no descriptors or memory for: the busy
  // server's reply, and the connection closes.
  void RefuseLoginForShortage(const std::string& account, int error);
  // A login nothing could judge (an authenticator without a verdict, a
  // judgement that could not be queued): answered as a server short of
  // resources, counted by no brake; the connection closes.
  void RefuseLoginUnjudged(const std::string& account, std::string_view reason);
  // Sends the refusal of a PASS in reply_, once the delay after its
  // arrival has passed.
  void SendLoginRefusal();
  void OnLoginRefusalDue();
  void OnLoginSuccess();
  void OnUserLoggedIn();
  void OnPassLoggedIn();
  // --- Commands: session ----------------------------------------------------
  void OnQuit();
  void OnNoop();
  void OnHelp();
  void OnFeat();
  void OnOpts();
  void OnSyst();
  void OnType();
  void OnRest();
  void OnSite();
  void OnSitePassword(const std::string& newPassword);
  void SyntaxError();
  // --- TLS ------------------------------------------------------------------
  // AUTH, ADAT, PBSZ, PROT and CCC.
  void OnSecurityCommand();
  // Protects the next data connection when the control connection is
  // secured and data protection is private.
  void PrepareDataProtection();

  void OnAbor();
  void OnAborTransfer();
  void OnQuitTransfer();
  void StopTransferKeepingAlive();

  // Whom the connection's blocking work is for.
  JobOwner Owner() const;

  // --- Data commands (pi_data_commands.cpp) ----------------------------------
  struct ListingOutcome {
    bool started = false;
    std::string reply;
    std::string listing;
    std::shared_ptr<CListingStream> stream;  // set: the listing is sent as it is built
    // Its making threw (ENOMEM: memory ran out; -1: anything else): the
    // reply is made on the strand, since making it may need memory too.
    int failure = 0;
  };
  // Runs |work| on the strand inside the exception frame (|place| names it
  // in the error log).
  void RunOnStrandGuarded(std::function<void(CPI&)> work, unsigned place = kPlaceIo);
  // Runs |work| at once inside the exception frame; for callers already on
  // the strand.
  void RunGuarded(const std::function<void(CPI&)>& work);
  void WireDataConnection();
  void OnPort();
  void OnPasv();
  // LIST, NLST, RETR, STOR and APPE: the connection is transferring while
  // |start| runs, and stays so when it started one.
  template <bool (CPI::*start)()>
  void OnDataCommand();
  bool OnList();
  bool OnNlst();
  bool OnRetr();
  bool OnStor();
  bool OnAppe();
  bool StartListing(CFileCmd::ListingUse use);
  // The checks of the listing of argument_ on the blocking pool, then its
  // outcome on the strand (OnListingMade, OnStatusMade); a directory's
  // listing comes as a stream, made meanwhile by a pump. False when the
  // pool refused the work.
  bool OpenListingOnPool(CFileCmd::ListingUse use, CFileCmd::ListingSize size);
  void PumpListing(std::unique_ptr<CListingBuild> build, std::shared_ptr<CListingStream> stream,
                   const JobOwner& owner);
  void OnListingMade(ListingOutcome outcome);
  void RefuseListing();
  // STAT with a path: a listing inside its status reply.
  void OnStat();
  void OnStatusMade(ListingOutcome outcome);
  // Sends the next part of the status reply's listing once the one before
  // is written.
  void SendStatusPart();
  // Made without allocating: the worker that catches it has no memory.
  static ListingOutcome FailedListing(std::exception_ptr failure) noexcept;
  bool StartUpload(bool append);
  void BeginTransfer(CDTP::Kind kind, const std::string& path, uint64_t uploadSize, bool appends = false);
  CDTP::Verdict OnDataPeer(uint32_t ip, uint16_t port, bool active);
  CDTP::Verdict OnCheckCredit(CDTP::Kind kind, uint32_t size);
  CDTP::Verdict OnTransferProgress(CDTP::Kind kind, int code, uint32_t bytes);
  // Under transferMutex_: the quota reserved for the last block, beyond
  // the |used| bytes that reached the file, goes back.
  void GiveBackReservedQuota(uint64_t used);
  void OnFileOpened(CDTP::Kind kind, const CDTP::OpenedFile& file);
  void OnTransferError(CDTP::Kind kind, CDTP::Error error, int detail);
  // A protected data connection that did not resume this connection's TLS
  // session, refused under <ssl_reuse>1 (CDTP::Error::kTlsNotResumed or
  // kTlsForeignSession): told in ftpd.log and in the transfer reply.
  void RefuseUnresumedDataConnection(bool foreignSession);
  // How a transfer ended, as the data connection reported it.
  struct TransferEnd {
    CDTP::Result result = CDTP::Result::kDone;
    uint64_t bytes = 0;
    uint32_t milliseconds = 0;
    uint64_t takenBack = 0;  // of a failed upload's file
  };
  void OnTransferComplete(const TransferEnd& end);
  void FailUpload(const std::string& path, uint64_t takenBack);

  std::string ExpandMacros(std::string text) const;

  const uint32_t id_;
  const CServerEnvironment env_;
  asio::strand<asio::io_context::executor_type> strand_;
  CControlChannel channel_;  // strand only
  const uint32_t peerAddress_;  // network byte order

  // Strand only.
  bool commandRunning_ = false;  // a command waits for its reply to be written
  bool replyDeferred_ = false;   // the running command answers later
  std::string command_;
  std::string argument_;
  std::string reply_;
  bool replyOfTwo_ = false;  // reply_ holds two replies, each formatted already
  CUserConf* user_ = nullptr;
  uint32_t failedLogins_ = 0;
  // The last USER was answered "log in over TLS": its password is not
  // asked for, and a PASS sent anyway is refused unread.
  bool userNeedsTls_ = false;
  uint32_t commandsBeforeLogin_ = 0;
  TimerHandle loginTimer_ = kNoTimer;
  TimerHandle idleTimer_ = kNoTimer;
  TimerHandle refusalTimer_ = kNoTimer;  // holds the answer of a refused PASS
  Tick passTick_ = 0;                    // when the PASS being judged arrived
  CSessionLimits limits_;
  DataProtection dataProtection_ = DataProtection::kPrivate;

  std::atomic<State> state_{State::kLoggedOut};
  std::atomic<bool> closing_{false};
  std::stop_source gone_;  // requested when the connection closes
  std::shared_ptr<CListingStream> statusStream_;  // strand only: STAT's listing being sent
  std::atomic<bool> loggedIn_{false};
  const Tick connectTick_;
  std::atomic<Tick> activityTick_;

  mutable std::mutex infoMutex_;  // leaf lock: guards userName_
  std::string userName_;

  CSession session_;
  CFileCmd fileCmd_;
  std::shared_ptr<CDTP> dtp_;

  // The running transfer, shared with the data connection's callbacks.
  std::mutex transferMutex_;
  CDTP::Kind transferKind_ = CDTP::Kind::kIdle;  // kIdle when no transfer awaits its completion
  std::string transferPath_;
  uint64_t uploadSize_ = 0;  // the upload's file size so far
  bool uploadAppends_ = false;  // APPE: the size so far is the file's when it opens
  uint64_t reservedQuota_ = 0;  // quota room taken for the block being written
  std::string pendingTransferError_;
};

}  // namespace ZORAD
