// The control connection's login: USER and PASS before login, the
// judgement of a PASS on the blocking pool (password, home folder, limits)
// and its answer, the delayed refusal, and what logging in sets up; USER
// and PASS after login are refused here too.

#include <mutex>
#include <optional>
#include <string>
#include <string_view>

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

// Why a login with the right password found no home to work in.
std::string HomeRefusalReason(const CUserConf& user) {
  return "its home folder " + user.Settings()->homeDir + " does not exist or is refused";
}

constexpr std::string_view kUserMacro = "$(USER)";
constexpr std::string_view kBlockedAddressReason =
    "its address is blocked by the anti-hammer after refused logins, the password was not checked";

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
  auto self = shared_from_this();
  // The checks may block; the account's limits are read while the account
  // is still held by the registry.
  const bool queued = env_.blocking->Run(
      BlockingLane::kQuick, strand_,
      [login, admission, sslState, address, name, password = argument_]() {
        CLoginVerdict verdict;
        try {
          verdict.user = login->AuthUser(
              sslState, name, password,
              [&](CUserConf& user) {
                verdict.homeMissing = !CheckLoginHome(user.GetName(), user.Settings()->homeDir, user.GetHomeDir(),
                                                      verdict.homeRefusal, &verdict.homeError);
                if (!verdict.homeMissing) {
                  verdict.limitsPassed = admission->CheckLoginLimits(address, user, verdict.refusal);
                }
              },
              &verdict.loginRefusal);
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
  if (verdict.failed) {
    // The limits could not be judged: as for any exception here.
    LogCaughtException(ExceptionKind::kLanguage, kPlaceIo, kLanguageExceptionCode);
    Close();
    return;
  }
  CUserConf* user = verdict.user;
  // The client's reply says nothing of it: the administrators are told.
  if (verdict.homeRefusal && env_.logHub != nullptr) env_.logHub->TellPathRefusal(*verdict.homeRefusal);
  if (verdict.loginRefusal != LoginRefusal::kNone) {
    std::string name;
    {
      std::lock_guard<std::mutex> hold(infoMutex_);
      name = userName_;
    }
    session_.OnLoginRefused(name, LoginRefusalReason(verdict.loginRefusal));
  }
  if (user == nullptr) {
    // A wrong password, or an account that does not exist or is disabled:
    // what a guesser meets. A refusal for the connection's TLS state
    // checked no password.
    if (verdict.loginRefusal == LoginRefusal::kNone) session_.OnPasswordRefused();
    RefuseLogin();
    SendLoginRefusal();
    return;
  }
  // The password was right, and whatever else refuses the login (a home
  // folder that is missing or refused, which would leave no file system to
  // work in, or the account's limits) is told in the log alone: the client
  // hears what a wrong password hears, when a wrong password hears it, so
  // the answer confirms no password.
  const bool homeless = verdict.homeMissing || user->GetHomeDir().empty();
  if (verdict.homeMissing && ShortageOf(verdict.homeError) != Shortage::kNone) {
    // The home could not be looked at, for want of descriptors or memory:
    // not the account's fault, and no answer about its password.
    RefuseLoginForShortage(user->GetName(), verdict.homeError);
    return;
  }
  if (homeless || !verdict.limitsPassed) {
    session_.OnLoginRefused(user->GetName(), homeless ? HomeRefusalReason(*user) : verdict.refusal);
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
