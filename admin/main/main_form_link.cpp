// TMainForm: the link to the engine as the window tells it, and the
// engine's words about the user's requests and changes.

#include "admin/main/MainForm.h"

#include <QLabel>
#include <QMessageBox>
#include <QTimer>

#include <algorithm>
#include <cstdio>

#include "admin/base/exception.h"
#include "admin/base/exception_log.h"
#include "admin/base/lang_names.h"
#include "admin/base/lang_table.h"
#include "admin/dialogs/dialog_text.h"
#include "admin/monitor/engine_client.h"
#include "admin/monitor/monitor.h"

namespace ZORASRV {

namespace {

// How long the engine must be silent before the window says so.
constexpr int kSilenceToldAfterMs = 1000;

std::string WithCall(size_t index, std::string_view member) { return LangFilled(index, {{"CALL", member}}); }

// Why a change cannot be made now; |member| names the call that failed,
// when one did.
std::string EngineUnavailableText(std::string_view member) {
  return member.empty() ? LangStr[kLangChangeWasNotMadeEngine].text
                        : WithCall(kLangChangeWasNotSavedCall_510, member);
}

std::string SettledText(const std::string& member, bool known, bool applied) {
  if (!known) return WithCall(kLangLinkEngineEndedBeforeIt, member);
  return WithCall(applied ? kLangChangeWasSavedCallEngine : kLangChangeWasNotSavedCall_516, member);
}

}  // namespace

void TMainForm::OnLinkChanged() {
  const TEngineClient::TLink link = engine_->Link();
  if (link == TEngineClient::TLink::kGone) {
    silenceTold_ = false;
    newsTimer_->stop();
    RunHandler("", [this] { Monitor().EngineGone(); });
    if (QLabel* hint = StatusPanel(2)) hint->setText(Lang(kLangEngineGoneWindowAttachesAgain));
  } else {
    FollowSilence();
    if (link == TEngineClient::TLink::kAttached) ReloadWhenFree();
  }
  ActionListUpdate();
}

bool TMainForm::EngineSilent() const {
  return engine_->Link() == TEngineClient::TLink::kNotAnswering ||
         (engine_->Link() == TEngineClient::TLink::kAttached && engine_->Quiet());
}

void TMainForm::FollowSilence() {
  if (EngineSilent()) {
    // A busy engine is often late by a moment: only a silence that lasts
    // is told, a second after it began, whichever request it holds back
    // (a refresh's, or a change that may wait longer for its answer).
    if (silenceTold_) return;
    QTimer::singleShot(std::max(0, kSilenceToldAfterMs - engine_->SilentForMs()), this, [this] {
      if (!EngineSilent() || silenceTold_) return;
      silenceTold_ = true;
      newsTimer_->stop();
      Monitor().AddSysLog(LangStr[kLangEngineDoesNotAnswer].text);
      if (QLabel* panel = StatusPanel(2)) panel->setText(Lang(kLangEngineDoesNotAnswer));
    });
    return;
  }
  if (engine_->Link() != TEngineClient::TLink::kAttached) return;
  if (silenceTold_) {
    Monitor().AddSysLog(LangStr[kLangEngineAnswersAgain].text);
    ShowNews(Lang(kLangEngineAnswersAgain));
    // What the engine did while it was silent is read again.
    ReadServerRunning();
  }
  silenceTold_ = false;
}

void TMainForm::OnReattached() {
  // The engine attached is another: its server, its connections and its
  // configuration are read anew; the status bar says so once it answered.
  AttachServer(false);
}

void TMainForm::ShowNews(const QString& text) {
  QLabel* hint = StatusPanel(2);
  if (!hint) return;
  hint->setText(text);
  newsTimer_->disconnect();
  connect(newsTimer_, &QTimer::timeout, this, [this, text] {
    // No longer news: "Ready" comes back, unless something else took its
    // place (then that stays); a tip shown over it gives back "Ready".
    QLabel* panel = StatusPanel(2);
    if (panel && panel->text() == text) panel->setText(Lang(kLangReady));
    if (hintBeforeTip_ == text) hintBeforeTip_ = Lang(kLangReady);
  });
  newsTimer_->start();
}

void TMainForm::OnCallFailed(const TCallFailure& failure) {
  // The window's copy may now differ from the engine's: it is read again
  // as soon as the engine can tell.
  if (failure.change) RequestReload();
  if (failure.answered) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(failure.hr));
    const std::string text = LangFilled(kLangCallCallEngineFailedCode, {{"CALL", failure.member}, {"CODE", code}}) +
                             "\r\n\r\n" + LangStr[kLangAbortStopsOperationIgnoreGoes].text;
    if (ShowMessageBox(TBoxKind::kError, kProgramTitle, text, kAbort | kIgnore) == kAbort)
      LogException(TMyException("E_CALL: " + std::string(failure.member)));
    return;
  }
  // Not sent: nothing changed on either side.
  if (failure.busy) return ShowEngineWord(TBoxKind::kWarning, WithCall(kLangEngineHasNotAnsweredEarlier, failure.member));
  if (failure.unsettled)
    return ShowEngineWord(TBoxKind::kWarning, WithCall(kLangEngineHasNotAnsweredChange, failure.member));
  ShowEngineWord(TBoxKind::kWarning, failure.change ? EngineUnavailableText(failure.member)
                                                    : WithCall(kLangEngineDidNotAnswerCall, failure.member));
}

void TMainForm::OnChangeSettled(const std::string& member, bool known, bool applied) {
  RequestReload();
  ShowEngineWord(known && applied ? TBoxKind::kInformation : TBoxKind::kWarning, SettledText(member, known, applied));
}

void TMainForm::ShowEngineWord(TBoxKind kind, const std::string& text) {
  // The older word is out of date: it goes, and the newer takes its place.
  if (wordBox_) wordBox_->done(QMessageBox::Ok);
  showingWord_ = true;
  ShowMessageBox(kind, kProgramTitle, text, kOk);
  showingWord_ = false;
}

bool TMainForm::RefuseWhileGone(bool opening) {
  if (engine_->Link() != TEngineClient::TLink::kGone) return false;
  // Opening a dialog changes nothing: the box says it cannot open, not
  // that a change was not made.
  ShowEngineWord(TBoxKind::kWarning,
                 opening ? LangStr[kLangEngineGoneItsSettingsCannot].text : EngineUnavailableText({}));
  return true;
}

void TMainForm::ReportUnsaved(const TSendResult& result) {
  if (result.status == TSendStatus::kApplied || result.status == TSendStatus::kCancelled) return;
  // What the window holds may differ from what the engine kept.
  RequestReload();
  if (result.status == TSendStatus::kRefused)
    ShowEngineWord(TBoxKind::kWarning, WithCall(kLangChangeWasNotSavedCall_516, result.member));
}

}  // namespace ZORASRV
