#include "engine/protocol/pi.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <new>
#include <system_error>
#include <utility>

#include "engine/base/blocking_pool.h"
#include "engine/base/engine_util.h"
#include "engine/base/exception_line.h"
#include "engine/base/ipv4_text.h"
#include "engine/base/macro_text.h"
#include "engine/base/object.h"
#include "engine/base/wall_clock.h"
#include "engine/config/reply.h"
#include "engine/config/reply_texts.h"
#include "engine/config/server_conf.h"
#include "engine/config/user_conf.h"
#include "engine/files/listing_stream.h"
#include "engine/protocol/connection_registry.h"
#include "engine/protocol/reply_lines.h"
#include "engine/session/command_args.h"
#include "engine/session/server_log.h"
#include "engine/transfer/dtp.h"

namespace ZORAD {

namespace {

// The context a connection lives on: its control socket's.
asio::io_context& ContextOf(asio::ip::tcp::socket& socket) {
  return static_cast<asio::io_context&>(asio::query(socket.get_executor(), asio::execution::context));
}

constexpr std::string_view kPasswordNotChangedText = "password not changed";

constexpr std::string_view kTooManyCommandsText = "Too many commands without login.";

constexpr std::string_view kLineTooLongText = "Command line too long.";

// HELP's and FEAT's lists are written out rather than made from the command
// table: their choice and order of names (STRU last; XCWD and the TLS
// commands left out) and FEAT's features are what clients have always been
// answered. A new command a client should be told of is added here too.
constexpr std::string_view kHelpText =
    " The following commands are supported.(* not implemented)\r\n"
    " ABOR APPE CDUP CWD DELE FEAT HELP\r\n"
    " LIST MDTM MKD MODE NLST NOOP OPTS\r\n"
    " PASS PASV PORT PWD QUIT REST RETR\r\n"
    " RMD RNFR RNTO SITE SIZE STAT STOR\r\n"
    " SYST TYPE USER XCUP XDEL XMKD XPWD\r\n"
    " XRMD STRU\r\n"
    " Special SITE Commands :\r\n"
    " SITE PSWD;ABOUT;ZONE \r\n";

constexpr std::string_view kFeatText =
    "Extensions supported:\r\n"
    " REST STREAM\r\n"
    " SIZE\r\n"
    " MDTM\r\n"
    " UTF8\r\n"
    " SITE PSWD;ABOUT;ZONE\r\n";


// The standard-time offset of the local time zone in whole hours, truncated
// toward zero (daylight saving left out).
int StandardZoneHours() {
  static std::once_flag once;
  std::call_once(once, [] { tzset(); });
  return static_cast<int>(-timezone / 3600);
}

}  // namespace

// --- Life ----------------------------------------------------------------------

CPI::CPI(uint32_t id, const CServerEnvironment& environment, asio::ip::tcp::socket socket)
    : id_(id),
      env_(environment),
      strand_(asio::make_strand(ContextOf(socket))),
      channel_(std::move(socket), strand_, *this, kLineCapBeforeLogin),
      peerAddress_(channel_.PeerAddress()),
      connectTick_(environment.clock->Now()),
      activityTick_(connectTick_),
      fileCmd_(environment.configuration),
      dtp_(std::make_shared<CDTP>(channel_.Context())) {
  fileCmd_.SetSession(&session_);
  session_.Init(environment.logHub, id, peerAddress_);
  dtp_->SetDataAddress(CDTP::Mode::kActive, CDTP::Address{ntohl(peerAddress_), 20});
  dtp_->Configure({.socketTimeoutMs = environment.configuration->Settings()->transferTimeoutMs});
}

CPI::~CPI() = default;

void CPI::Start() {
  WireDataConnection();
  // Counted now, on the listener's thread, so that peers accepted together
  // meet the connection limits one after another.
  session_.OnConnect();
  OnStrand(kPlaceIo, [](CPI& self) { self.StartOnStrand(); });
}

void CPI::Disconnect() {
  OnStrand(kPlaceIo, [](CPI& self) { self.Close(); });
}

void CPI::RunOnStrandGuarded(std::function<void(CPI&)> work, unsigned place) {
  OnStrand(place, [work = std::move(work)](CPI& self) { work(self); });
}

void CPI::RunGuarded(const std::function<void(CPI&)>& work) {
  Guarded(kPlaceIo, [&] { work(*this); });
}

void CPI::AbortTransfer() {
  if (!dtp_->IsClosed()) StopTransferKeepingAlive();
}

// The data connection reports the end of a stopped transfer once its file
// is closed, on its own strand: this connection stays alive until then, so
// that a failed upload is still taken off the quota and told, also when
// the connection itself has ended meanwhile.
void CPI::StopTransferKeepingAlive() {
  dtp_->Abort(CDTP::Result::kStopped, [self = shared_from_this()] {});
}

template <class Work>
void CPI::OnStrand(unsigned place, Work work) {
  asio::post(strand_, [self = shared_from_this(), place, work = std::move(work)]() mutable {
    self->Guarded(place, [&] { work(*self); });
  });
}

template <class Work>
void CPI::Guarded(unsigned place, Work work) {
  try {
    work();
    return;
  } catch (const std::bad_alloc&) {
    LogCaughtException(ExceptionKind::kOutOfMemory, place, 0);
  } catch (const std::system_error& error) {
    LogCaughtException(ExceptionKind::kSystem, place, static_cast<uint32_t>(error.code().value()) & 0xFFFF);
  } catch (const CException&) {
    LogCaughtException(ExceptionKind::kResult, place, 0);
  } catch (...) {
    LogCaughtException(ExceptionKind::kLanguage, place, kLanguageExceptionCode);
  }
  // The connection is still whole (shared ownership keeps it), so it is
  // closed rather than left in an unknown state.
  try {
    Close();
  } catch (...) {
  }
}

void CPI::StartOnStrand() {
  if (env_.blocking != nullptr) {
    // RMD's tree removal and a rename that copies between file systems
    // block: they run on the blocking pool and answer on the strand.
    fileCmd_.SetBlockingRunner(
        [this](BlockingLane lane, std::function<void(const CJobStop&)> work, std::function<void()> done) {
          const JobOwner owner = Owner();
          return env_.blocking->Run(
              lane, strand_, [work = std::move(work), stop = env_.blocking->StopFor(owner)] { work(stop); },
              [self = shared_from_this(), done = std::move(done)] { self->Guarded(kPlaceIo, done); }, owner);
        },
        [this](const std::string& reply) {
          if (closing_) return;
          reply_ = reply;
          SendReply();
        });
  }
  if (env_.serverType == ServerType::kImplicitSsl) {
    if (!channel_.BeginImplicitTls(env_.sslContext.get())) {
      Close();
      return;
    }
  }
  const uint64_t loginTimeout = env_.configuration->Settings()->loginTimeoutMs;
  if (loginTimeout != 0) ArmLoginTimer(loginTimeout);
  reply_ = Greeting();
  commandRunning_ = true;  // the first command runs after the greeting
  // The client speaks first in the handshake; the greeting waits in the
  // stream until the handshake is done.
  if (IsSslActive(channel_.TlsState())) channel_.Read();
  SendReply();
}

std::string CPI::Greeting() {
  const std::string ready = Reply(ReplyCode::kServiceReady, kTextReady);
  const std::string welcome = env_.configuration->GetWelcomeText();
  if (welcome.empty()) return ready;
  return ReplyOpening(ReplyCode::kServiceReady, " " + ExpandMacros(welcome) + "\r\n") + ready;
}

// --- Input and replies ------------------------------------------------------------

std::shared_ptr<void> CPI::KeepAlive() { return shared_from_this(); }

void CPI::RunChannelHandler(const std::function<void()>& handler) { Guarded(kPlaceIo, handler); }

void CPI::OnChannelInput() { ProcessInput(); }

void CPI::OnChannelFailed() { Close(); }

void CPI::ProcessInput() {
  if (closing_ || commandRunning_) return;
  std::string line;
  switch (channel_.TakeLine(line)) {
    case CLineAssembler::Result::kLine:
      commandRunning_ = true;
      RunCommandLine(line);
      return;
    case CLineAssembler::Result::kNeedMore:
      channel_.Read();
      return;
    case CLineAssembler::Result::kTooLong:
      commandRunning_ = true;
      RefuseLongLine();
      return;
  }
}

// A line over the limit is not read to its end, so the connection cannot go
// on; the client is told why before it closes (a command line too long is
// one of the 500 replies of RFC 959). The line's own words are not logged.
void CPI::RefuseLongLine() {
  command_.clear();
  argument_.clear();
  reply_ = Reply(ReplyCode::kUnknownCommand, kLineTooLongText);
  state_ = State::kClosing;
  SendReply();
}

void CPI::RunCommandLine(const std::string& line) {
  CCommandLine parsed = ParseCommandLine(line);
  command_ = std::move(parsed.command);
  argument_ = std::move(parsed.argument);
  replyDeferred_ = false;
  if (!loggedIn_ && ++commandsBeforeLogin_ > kCommandsBeforeLogin) {
    reply_ = Reply(ReplyCode::kServiceUnavailable, kTooManyCommandsText);
    state_ = State::kClosing;
    SendReply();
    return;
  }
  if (HasForbiddenArgumentBytes(argument_)) {
    SyntaxError();
    SendReply();
    return;
  }
  // The command's line is held and written with its reply's.
  session_.OnCommand(command_, argument_);
  Dispatch();
  if (!closing_ && !replyDeferred_) return SendReply();
  session_.WriteHeldLines();
  if (closing_) return;
  // The answer comes later: a client that leaves meanwhile is noticed.
  channel_.WatchHangUp();
}

// A reply's line is in the log before the client can read the reply.
void CPI::SendReply() {
  if (!replyOfTwo_) reply_ = FormatReply(reply_);
  replyOfTwo_ = false;
  session_.OnReply(command_, reply_);
  channel_.Send(reply_ + "\r\n", true);
}

void CPI::SendTransferReply(const std::string& reply) {
  const std::string formatted = FormatReply(reply);
  session_.OnReply(command_, formatted);
  channel_.Send(formatted + "\r\n", false);
}

void CPI::OnPartWritten() { SendStatusPart(); }

JobOwner CPI::Owner() const { return JobOwner{peerAddress_, gone_.get_token()}; }

void CPI::OnCommandReplyWritten() {
  if (state_ == State::kClosing) {
    Close();
    return;
  }
  commandRunning_ = false;
  ProcessInput();
}

// --- Dispatch ------------------------------------------------------------------

void CPI::Dispatch() {
  const State state = state_.load();
  if (state == State::kClosing || state == State::kClosed) {
    replyDeferred_ = true;  // nothing more is answered
    return;
  }
  if (state == State::kLoggedIn && !user_->IsIdleCommand(command_)) activityTick_ = Now();
  const CCommandMatch match = MatchCommand(CommandTable(), command_, state);
  if (match.handler == nullptr) {
    RefuseCommand(match.known);
    return;
  }
  (this->*match.handler)();
}

void CPI::RefuseCommand(bool known) {
  if (!known) {
    reply_ = Reply(ReplyCode::kUnknownCommand, kTextUnknown);
  } else if (state_ == State::kLoggedOut) {
    reply_ = Reply(ReplyCode::kNotLoggedIn, kTextLoginFirst);
  } else {
    reply_ = Reply(ReplyCode::kBadSequence, kTextBadSequence);
  }
}

// --- Closing and timers ----------------------------------------------------------

void CPI::Close() {
  if (closing_.exchange(true)) return;
  // Its queued work is dropped, its running work stops at its next piece.
  gone_.request_stop();
  state_ = State::kClosed;
  channel_.Close();
  if (statusStream_) std::exchange(statusStream_, nullptr)->Cancel();
  DeleteTimers();
  if (!dtp_->IsClosed()) StopTransferKeepingAlive();
  session_.OnDisconnect(static_cast<uint32_t>(std::min<uint64_t>(Now() - connectTick_, UINT32_MAX)));
  if (env_.registry) env_.registry->Remove(id_, this);
}

void CPI::DeleteTimers() {
  for (TimerHandle* timer : {&loginTimer_, &idleTimer_, &refusalTimer_}) {
    if (*timer != kNoTimer) env_.timers->Remove(*timer, CTimerQueue::Wait::kNoWait);
    *timer = kNoTimer;
  }
}

void CPI::ArmLoginTimer(uint64_t dueMs) {
  std::weak_ptr<CPI> weak = weak_from_this();
  loginTimer_ = env_.timers->AddOneShot(ClampDelay(dueMs), [weak] {
    if (auto self = weak.lock()) self->OnStrand(kPlaceLoginTimer, [](CPI& pi) { pi.OnLoginTimeout(); });
  });
}

void CPI::ArmIdleTimer(uint64_t dueMs) {
  std::weak_ptr<CPI> weak = weak_from_this();
  idleTimer_ = env_.timers->AddOneShot(ClampDelay(dueMs), [weak] {
    if (auto self = weak.lock()) self->OnStrand(kPlaceIdleTimer, [](CPI& pi) { pi.OnIdleTimer(); });
  });
}

void CPI::OnLoginTimeout() {
  if (closing_) return;
  loginTimer_ = kNoTimer;
  if (!loggedIn_) Close();
}

void CPI::OnIdleTimer() {
  if (closing_ || user_ == nullptr) return;
  idleTimer_ = kNoTimer;
  const Tick now = Now();
  // A running transfer counts as activity.
  if (!dtp_->IsClosed() && !user_->IsIdleCommand(command_)) activityTick_ = now;
  const CLimitVerdict verdict = CheckSessionLimits(limits_, connectTick_, activityTick_, now);
  switch (verdict.state) {
    case LimitState::kSessionReached:
      Close();
      session_.OnSessionTimeout(ClampDelay(limits_.sessionMs));
      return;
    case LimitState::kIdleReached:
      Close();
      session_.OnIdleTimeout(ClampDelay(limits_.idleMs));
      return;
    case LimitState::kCheckAgain:
      ArmIdleTimer(verdict.delayMs);
      return;
    case LimitState::kNone:
      return;
  }
}

Tick CPI::Now() const { return env_.clock->Now(); }

uint32_t CPI::ClampDelay(uint64_t ms) { return static_cast<uint32_t>(std::min<uint64_t>(ms, 0x7FFFFFFF)); }

// --- Session commands ----------------------------------------------------------

void CPI::OnQuit() {
  // Fixed, not text 4 (kTextBye): the reply table gives its editable text
  // to QUIT during a transfer alone (OnQuitTransfer), and an administrator
  // who edits it changes only that reply.
  reply_ = Reply(ReplyCode::kClosingControl, "Bye bye.");
  state_ = State::kClosing;
  // Every QUIT of a logged-in user is a logout (the session ignores it
  // before login).
  session_.OnLogout();
}

void CPI::OnNoop() { reply_ = Reply(ReplyCode::kOkay, "NOOP command okay."); }

void CPI::OnHelp() { reply_ = ReplyOpening(ReplyCode::kHelp, kHelpText) + Reply(ReplyCode::kHelp, "END"); }

void CPI::OnFeat() {
  reply_ = ReplyOpening(ReplyCode::kSystemStatus, kFeatText) + Reply(ReplyCode::kSystemStatus, "END");
}

// Names are the disk's bytes, and those are UTF-8: a client asking for
// UTF-8 gets what it always gets. Nothing else can be switched.
void CPI::OnOpts() {
  reply_ = IsUtf8OnOption(argument_) ? Reply(ReplyCode::kOkay, "UTF8 set to on.")
                                     : Reply(ReplyCode::kSyntaxError, "Invalid option.");
}

void CPI::OnSyst() { reply_ = Reply(ReplyCode::kSystemType, kTextSystem); }

void CPI::OnType() {
  if (argument_.empty()) {
    SyntaxError();
    return;
  }
  switch (ParseTypeArgument(argument_)) {
    case TransferType::kAscii:
      reply_ = Reply(ReplyCode::kOkay, kTextTypeAscii);
      return;
    case TransferType::kImage:
      reply_ = Reply(ReplyCode::kOkay, kTextTypeImage);
      return;
    case TransferType::kUnsupported:
      reply_ = Reply(ReplyCode::kParameterNotImplemented, kTextTypeNotImplemented);
      return;
  }
}

void CPI::OnRest() {
  uint64_t offset = 0;
  if (!ParseRestOffset(argument_, offset)) {
    SyntaxError();
    return;
  }
  dtp_->SetRestartOffset(offset);
  reply_ = Reply(ReplyCode::kNeedMore, kTextRestarting, {{"$(OFFSET)", argument_}});
}

void CPI::OnSite() {
  std::string newPassword;
  switch (ParseSiteArgument(argument_, newPassword)) {
    case SiteCommand::kZone: {
      char text[64];
      std::snprintf(text, sizeof text, "Server TimeZone: UTC%+i ", StandardZoneHours());
      reply_ = Reply(ReplyCode::kSiteDone, text);
      return;
    }
    case SiteCommand::kAbout:
      reply_ = ReplyOpening(ReplyCode::kSiteDone, " " + EngineUtil::GetAboutText() + "\r\n") +
               Reply(ReplyCode::kSiteDone, "");
      return;
    case SiteCommand::kPassword:
      // No new password is no password change (an empty one would let
      // an empty PASS in).
      if (loggedIn_ && user_ != nullptr && !newPassword.empty()) {
        OnSitePassword(newPassword);
        return;
      }
      break;
    case SiteCommand::kUnknown:
      break;
  }
  SyntaxError();
}

void CPI::OnSitePassword(const std::string& newPassword) {
  // The change writes the configuration document: blocking work.
  replyDeferred_ = true;
  CServerConf* configuration = env_.configuration;
  auto self = shared_from_this();
  const bool queued = env_.blocking->Run(
      BlockingLane::kLong, strand_,
      [configuration, name = user_->GetName(), newPassword]() {
        try {
          return configuration->ChangeUserPassword(name, newPassword);
        } catch (...) {
          return false;
        }
      },
      [self](bool changed) {
        self->Guarded(kPlaceIo, [&] {
          if (self->closing_) return;
          self->reply_ = changed ? Reply(ReplyCode::kSiteDone, "password changed.")
                                 : Reply(ReplyCode::kFileUnavailable, kPasswordNotChangedText);
          self->SendReply();
        });
      },
      Owner());
  if (!queued) {
    replyDeferred_ = false;
    reply_ = Reply(ReplyCode::kFileUnavailable, kPasswordNotChangedText);
  }
}

void CPI::SyntaxError() { reply_ = Reply(ReplyCode::kSyntaxError, kTextSyntax); }

// --- TLS ---------------------------------------------------------------------------

void CPI::OnSecurityCommand() {
  SecureCommandOutcome outcome = DecideSecureCommand(command_, argument_, env_.serverType, channel_.TlsState());
  reply_ = std::move(outcome.reply);
  switch (outcome.effect) {
    case SecureCommandOutcome::Effect::kStartSsl:
      if (!channel_.AcceptAuth(env_.sslContext.get())) {
        Close();
        replyDeferred_ = true;
      }
      return;
    case SecureCommandOutcome::Effect::kProtectPrivate:
      dataProtection_ = DataProtection::kPrivate;
      return;
    case SecureCommandOutcome::Effect::kProtectClear:
      dataProtection_ = DataProtection::kClear;
      return;
    case SecureCommandOutcome::Effect::kNone:
      return;
  }
}

void CPI::PrepareDataProtection() {
  // Decided afresh for every transfer, so PROT C after PROT P runs in clear.
  const bool requireResume = env_.configuration != nullptr && env_.configuration->Settings()->sslReuse;
  dtp_->AttachSsl(ProtectsDataConnection(channel_.TlsState(), dataProtection_) ? env_.sslContext.get() : nullptr,
                  requireResume ? channel_.SessionToken() : std::string());
}

// --- Stopping a transfer, and leaving during one ------------------------------

void CPI::OnAbor() { reply_ = Reply(ReplyCode::kClosingData, kTextAborted); }

// The reply waits until the data connection has closed the file, so that
// a command sent right after it (DELE, a resuming STOR) finds the file free.
void CPI::OnAborTransfer() {
  state_ = State::kLoggedIn;
  // Two replies in one write, each made safe on its own.
  reply_ = Reply(ReplyCode::kTransferAborted, "Transfer aborted.  Data connection closed.") + "\r\n" +
           FormatReply(Reply(ReplyCode::kClosingData, kTextAborted));
  replyOfTwo_ = true;
  replyDeferred_ = true;
  dtp_->Abort(CDTP::Result::kStopped, [self = shared_from_this()] {
    self->RunOnStrandGuarded([](CPI& pi) {
      if (!pi.closing_) pi.SendReply();
    });
  });
}

void CPI::OnQuitTransfer() {
  reply_ = Reply(ReplyCode::kClosingControl, kTextBye);
  state_ = State::kClosing;
  StopTransferKeepingAlive();
  session_.OnLogout();
}

// --- Information --------------------------------------------------------------

uint32_t CPI::GetActivityEx(std::string& file) const {
  switch (dtp_->GetActivity()) {
    case CDTP::Kind::kDownload:
      file = dtp_->GetPath();
      return kActivitySending;
    case CDTP::Kind::kUpload:
      file = dtp_->GetPath();
      return kActivityReceiving;
    default:
      break;
  }
  file.clear();
  if (dtp_->IsClosed() && Now() - activityTick_.load() >= kIdleActivityMs) return kActivityIdle;
  return kActivityBusy;
}

uint32_t CPI::GetActivity() const {
  if (!loggedIn_) return kActivityBusy;
  std::string file;
  return GetActivityEx(file);
}

CConnInfo CPI::GetConnInfo() const {
  CConnInfo info;
  info.peerAddress = peerAddress_;
  {
    std::lock_guard<std::mutex> hold(infoMutex_);
    info.userName = userName_;
  }
  info.currentRealDir = fileCmd_.GetCurrentRealDir();
  info.activity = GetActivityEx(info.transferPath);
  info.connectTick = static_cast<uint32_t>(connectTick_);
  return info;
}

bool CPI::GetConnStat(std::vector<uint32_t>& values) const {
  const auto counters = session_.GetConnStat();
  values.insert(values.end(), counters.begin(), counters.end());
  return true;
}

void CPI::TakeTempStat(uint64_t& bytesDown, uint64_t& bytesUp) { session_.TakeTempStat(bytesDown, bytesUp); }

// --- Helpers ---------------------------------------------------------------------

std::string CPI::ExpandMacros(std::string text) const {
  ReplaceMacro(text, "$(CLIENTIP)", FormatDottedAddress(peerAddress_));
  const DateTime now = SystemWallClock().LocalNow();
  ReplaceMacro(text, "$(YEAR)", std::to_string(now.year));
  ReplaceMacro(text, "$(MONTH)", std::to_string(now.month));
  ReplaceMacro(text, "$(DAY)", std::to_string(now.day));
  ReplaceMacro(text, "$(TIME)", FormatTimeOfDay(now));
  if (loggedIn_ && user_ != nullptr) text = user_->ExpandMacros(text);
  return text;
}

}  // namespace ZORAD
