// The control connection's login: USER and PASS before login, the
// judgement of a PASS on the blocking pool (password, home folder, limits)
// and its answer, the delayed refusal, and what logging in sets up; USER
// and PASS after login are refused here too.

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "engine/admission/server_admission.h"
#include "engine/base/blocking_pool.h"
#include "engine/base/exception_line.h"
#include "engine/config/configured_path.h"
#include "engine/config/reply.h"
#include "engine/config/reply_texts.h"
#include "engine/config/server_conf.h"
#include "engine/config/shortage.h"
#include "engine/config/user_conf.h"
#include "engine/login/server_login.h"
#include "engine/protocol/pi.h"
#include "engine/session/server_log.h"
#include "engine/transfer/dtp.h"

namespace ZORAD {

namespace {

// Why an account has no home to work in.
std::string HomeRefusalReason(const CUserConf& user) {
  return "its home folder " + user.Settings()->homeDir + " does not exist or is refused, the password was not checked";
}

constexpr std::string_view kUserMacro = "$(USER)";
constexpr std::string_view kBlockedAddressReason =
    "its address is blocked by the anti-hammer after refused logins, the password was not checked";
// USER on a plain connection of an explicit-SSL server, for a name that
// logs in only over TLS or is no enabled account alike.
constexpr std::string_view kLogInOverTls = "Log in over TLS: send AUTH SSL, then USER.";
constexpr std::string_view kUserNeededTlsReason = "USER was answered to log in over TLS, the password was not checked";
constexpr std::string_view kNotQueuedReason =
    "too many logins of its address are being judged, the password was not checked";

}  // namespace

void CPI::OnUser() {
  if (argument_.empty()) {
    SyntaxError();
    return;
  }
  {
    std::lock_guard<std::mutex> hold(infoMutex_);
    userName_ = argument_;
  }
  // Before TLS, a password that may cross only over TLS is not asked for:
  // a client that goes on in plain text (lftp after AUTH TLS's 504) then
  // stops here instead of sending it in clear.
  userNeedsTls_ = env_.login != nullptr && env_.login->NeedsTlsForUser(channel_.TlsState(), argument_);
  if (userNeedsTls_) {
    reply_ = Reply(ReplyCode::kNotLoggedIn, kLogInOverTls);
    return;
  }
  reply_ = Reply(ReplyCode::kNeedPassword, kTextPasswordRequired, {{kUserMacro, argument_}});
}

void CPI::OnPass() {
  replyDeferred_ = true;
  passTick_ = Now();
  std::string name;
  {
    std::lock_guard<std::mutex> hold(infoMutex_);
    name = userName_;
  }
  CServerLogin* login = env_.login;
  CServerAdmission* admission = env_.admission;
  const SslState sslState = channel_.TlsState();
  const uint32_t address = peerAddress_;
  if (admission != nullptr && admission->RefuseLoginIfBlocked(address)) {
    // The guesser brake holds the address: no password of it is checked,
    // and a connection opened before the block guesses no further.
    session_.OnLoginRefused(name, kBlockedAddressReason);
    RefuseLogin();
    state_ = State::kClosing;
    SendLoginRefusal();
    return;
  }
  if (std::exchange(userNeedsTls_, false)) {
    // The client was told to log in over TLS: what it sends anyway is not
    // read, and counts as no guess, whatever the name.
    session_.OnLoginRefused(name, kUserNeededTlsReason);
    RefuseLogin();
    SendLoginRefusal();
    return;
  }
  auto self = shared_from_this();
  // The checks may block; the account's limits are read while the account
  // is still held by the registry.
  const bool queued = env_.blocking->Run(
      BlockingLane::kQuick, strand_,
      [login, admission, sslState, address, name, password = argument_]() {
        CLoginVerdict verdict;
        verdict.judged = true;
        try {
          verdict.user = login->AuthUser(
              sslState, name, password,
              [&](CUserConf& user) {
                verdict.limitsPassed = admission->CheckLoginLimits(address, user, verdict.refusal);
              },
              &verdict.loginRefusal,
              // What closes the account to this client whatever the
              // password, decided before it is checked: its expiry, its
              // IP rules, a home folder to work in.
              [&](const CUserConf& user) {
                const LoginRefusal closed = admission->AccountClosedToClient(address, user);
                if (closed != LoginRefusal::kNone) return closed;
                verdict.homeMissing = !CheckLoginHome(user.GetName(), user.Settings()->homeDir, user.GetHomeDir(),
                                                      verdict.homeRefusal, &verdict.homeError);
                if (verdict.homeMissing) verdict.homeReason = HomeRefusalReason(user);
                return verdict.homeMissing ? LoginRefusal::kNoHome : LoginRefusal::kNone;
              });
        } catch (...) {
          verdict.failed = true;
        }
        return verdict;
      },
      [self](const CLoginVerdict& verdict) {
        self->RunGuarded([&](CPI& pi) { pi.OnAuthenticated(verdict); });
      },
      Owner());
  if (!queued) OnAuthenticated(CLoginVerdict{});
}

void CPI::OnAuthenticated(const CLoginVerdict& verdict) {
  if (closing_) return;
  std::string name;
  {
    std::lock_guard<std::mutex> hold(infoMutex_);
    name = userName_;
  }
  if (!verdict.judged) {
    // Nothing was judged: the server's shortage, not the client's guess.
    RefuseLoginUnjudged(name, kNotQueuedReason);
    return;
  }
  if (verdict.failed) {
    // The limits could not be judged: as for any exception here.
    LogCaughtException(ExceptionKind::kLanguage, kPlaceIo, kLanguageExceptionCode);
    Close();
    return;
  }
  CUserConf* user = verdict.user;
  // The client's reply says nothing of it: the administrators are told.
  if (verdict.homeRefusal && env_.logHub != nullptr) env_.logHub->TellPathRefusal(*verdict.homeRefusal);
  if (verdict.homeMissing && ShortageOf(verdict.homeError) != Shortage::kNone) {
    // The home could not be looked at, for want of descriptors or memory:
    // not the account's fault, and no answer about its password.
    RefuseLoginForShortage(name, verdict.homeError);
    return;
  }
  if (user == nullptr) {
    if (IsServerFailure(verdict.loginRefusal)) {
      RefuseLoginUnjudged(name, LoginRefusalReason(verdict.loginRefusal));
      return;
    }
    const std::string_view reason = verdict.loginRefusal == LoginRefusal::kNoHome
                                        ? std::string_view(verdict.homeReason)
                                        : LoginRefusalReason(verdict.loginRefusal);
    if (!reason.empty()) session_.OnLoginRefused(name, reason);
    // What a guesser meets (login_refusal.h) is counted by the guesser
    // brake; a refusal for the connection's TLS state checked nothing.
    if (CountsAsGuess(verdict.loginRefusal)) session_.OnPasswordRefused();
    RefuseLogin();
    SendLoginRefusal();
    return;
  }
  // The password was right, and the account's limits refuse the login:
  // told in the log alone. The client hears what a wrong password hears,
  // when a wrong password hears it, so the answer confirms no password.
  // (A home taken away while the password was checked refuses too.)
  if (!verdict.limitsPassed || user->GetHomeDir().empty()) {
    session_.OnLoginRefused(user->GetName(), verdict.limitsPassed ? "its home folder was taken away" : verdict.refusal);
    RefuseLogin();
    SendLoginRefusal();
    return;
  }
  user_ = user;
  loggedIn_ = true;
  if (loginTimer_ != kNoTimer) env_.timers->Remove(loginTimer_, CTimerQueue::Wait::kNoWait);
  loginTimer_ = kNoTimer;
  limits_ = CSessionLimits{uint64_t{user->GetIdleTimeout()} * 1000, uint64_t{user->GetSessionTimeout()} * 1000};
  const CLimitVerdict first = FirstLimitCheck(limits_, connectTick_, Now());
  if (first.state == LimitState::kCheckAgain) ArmIdleTimer(first.delayMs);
  state_ = State::kLoggedIn;
  OnLoginSuccess();
  SendReply();
}

void CPI::RefuseLogin() {
  std::string name;
  {
    std::lock_guard<std::mutex> hold(infoMutex_);
    name = userName_;
  }
  reply_ = Reply(ReplyCode::kNotLoggedIn, kTextLoginIncorrect, {{kUserMacro, name}});
  ++failedLogins_;
  const uint32_t maxFailed = env_.configuration->Settings()->maxLoginFailed;
  if (maxFailed != 0 && failedLogins_ >= maxFailed) state_ = State::kClosing;
}

void CPI::RefuseLoginForShortage(const std::string& account, int error) {
  const std::string reason = SystemErrorText(error);
  session_.OnLoginRefused(account, "the server is short of resources: " + reason);
  TellShortage("logins refused", error);
  reply_ = Reply(ReplyCode::kServiceUnavailable, reason + ", try again later.");
  state_ = State::kClosing;
  SendLoginRefusal();
}

void CPI::RefuseLoginUnjudged(const std::string& account, std::string_view reason) {
  session_.OnLoginRefused(account, reason);
  reply_ = Reply(ReplyCode::kServiceUnavailable, "The login could not be checked now, try again later.");
  state_ = State::kClosing;
  SendLoginRefusal();
}

void CPI::SendLoginRefusal() {
  // The same time whatever refused the login: the answer leaves no sooner
  // than the delay after the PASS arrived. The reply is still owed, so the
  // commands behind the PASS wait for it (commandRunning_ stays set).
  // Ticks are whole milliseconds, cut down: the PASS may have arrived up
  // to one tick after passTick_, so the wait runs one tick past the due
  // tick rather than end a fraction of a millisecond early.
  const Tick due = passTick_ + env_.failedLoginDelayMs;
  const Tick now = Now();
  if (now > due || env_.timers == nullptr) {
    SendReply();
    return;
  }
  std::weak_ptr<CPI> weak = weak_from_this();
  refusalTimer_ = env_.timers->AddOneShot(ClampDelay(due - now + 1), [weak] {
    if (auto self = weak.lock()) {
      self->RunOnStrandGuarded([](CPI& pi) { pi.OnLoginRefusalDue(); }, kPlaceRefusalTimer);
    }
  });
}

void CPI::OnLoginRefusalDue() {
  if (closing_) return;
  refusalTimer_ = kNoTimer;
  SendReply();
}

void CPI::OnLoginSuccess() {
  session_.OnLogin(*user_);
  std::string name;
  {
    std::lock_guard<std::mutex> hold(infoMutex_);
    name = userName_;
  }
  reply_ = Reply(ReplyCode::kLoggedIn, kTextLoggedIn, {{kUserMacro, name}});
  const std::string welcome = user_->GetWelcomeText();
  if (!welcome.empty()) reply_ = ReplyOpening(ReplyCode::kLoggedIn, " " + ExpandMacros(welcome) + "\r\n") + reply_;
  fileCmd_.Login(user_);
  CDTP::Settings dataSettings = dtp_->GetSettings();
  dataSettings.uploadLimit = user_->GetMaxUploadSpeed();
  dataSettings.downloadLimit = user_->GetMaxDownloadSpeed();
  dtp_->Configure(dataSettings);
  const uint32_t maxLine = user_->GetMaxFtpCmdLength();
  channel_.SetLineLimit(maxLine != 0 ? maxLine : kLineCapAfterLogin);
}

void CPI::OnUserLoggedIn() {
  std::string name;
  {
    std::lock_guard<std::mutex> hold(infoMutex_);
    name = userName_;
  }
  reply_ = Reply(ReplyCode::kBadSequence, kTextAlreadyLoggedIn, {{kUserMacro, name}});
}

void CPI::OnPassLoggedIn() { reply_ = Reply(ReplyCode::kBadSequence, kTextUserFirst); }

}  // namespace ZORAD
