// TMainForm: the dialogs it opens (the configuration objects' through the
// dialog factory, the certificate, options, help and about boxes) and its
// message boxes.

#include "admin/main/MainForm.h"

#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QUrl>

#include <utility>

#include "admin/base/app_conf.h"
#include "admin/base/app_folders.h"
#include "admin/base/lang_names.h"
#include "admin/base/lang_table.h"
#include "admin/base/path_util.h"
#include "admin/dialogs/dialog_factory.h"
#include "admin/main/AboutDlg.h"
#include "admin/main/OptionsFrm.h"
#include "admin/main/browser_page.h"
#include "admin/main/config_tree_model.h"
#include "admin/main/edit_under_way.h"
#include "admin/main/help_pages.h"
#include "admin/main/service_auto_start.h"
#include "admin/model/server_conf.h"
#include "admin/monitor/engine_client.h"

namespace ZORASRV {

std::unique_ptr<IServerConfDialog> TMainForm::NewServerConfDialog() {
  return Dialogs::NewServerConfDialog(this);
}

std::unique_ptr<IServerWizard> TMainForm::NewServerWizard() {
  return Dialogs::NewServerWizard(this);
}

std::unique_ptr<IGroupConfDialog> TMainForm::NewGroupConfDialog() {
  return Dialogs::NewGroupConfDialog(this);
}

std::unique_ptr<IUserConfDialog> TMainForm::NewUserConfDialog() {
  return Dialogs::NewUserConfDialog(this);
}

std::unique_ptr<IServerEventDialog> TMainForm::NewServerEventDialog() {
  return Dialogs::NewServerEventDialog(this);
}

bool TMainForm::ConfirmWarning(const std::string& caption, const std::string& text) {
  return ShowMessageBox(TBoxKind::kWarning, caption, text, kOk | kCancel) == kOk;
}

int TMainForm::ShowMessageBox(TBoxKind kind, const std::string& caption, const std::string& text, int buttons) {
  static const std::pair<int, QMessageBox::StandardButton> kButtons[] = {
      {kOk, QMessageBox::Ok},       {kCancel, QMessageBox::Cancel}, {kYes, QMessageBox::Yes},
      {kNo, QMessageBox::No},       {kAbort, QMessageBox::Abort},   {kIgnore, QMessageBox::Ignore}};
  QMessageBox::StandardButtons standard;
  for (const auto& [ours, theirs] : kButtons)
    if (buttons & ours) standard |= theirs;
  const QMessageBox::StandardButton pressed =
      RunMessageBox(this, kind, caption, text, standard, [this](QMessageBox& box) {
        box.setFont(font());
        if (std::exchange(showingWord_, false)) wordBox_ = &box;
      });
  for (const auto& [ours, theirs] : kButtons)
    if (pressed == theirs) return ours;
  return (buttons & kCancel) ? kCancel : (buttons & kNo) ? kNo : kOk;
}

void TMainForm::EditCertItemClick() {
  std::unique_ptr<ICertDialog> dialog = Dialogs::NewCertDialog(this, engine_->EngineHome());
  dialog->Run();
}

void TMainForm::OptionsActionExecute() {
  TOptionsForm options(this);
  if (options.exec() != QDialog::Accepted) return;
  // Confirming writes the settings file: with the layout as it is now, so
  // that an unclean end later does not leave a first start's placeholders.
  SaveLayout();
  options.SaveOptions();
  TServerConf* server = configTree_->ServerConf();
  if (!server) return;
  auto report = [this] {
    return Holding<const TSendResult&>([this](const TSendResult& result) { ReportUnsaved(result); });
  };
  if (AppConf->ServerStartType() == TServerStart::kWithSystem) {
    if (!server->autostart && !RefuseWhileGone()) {
      server->autostart = true;
      server->Commit(report());
    }
    // Told when systemctl has answered; the window goes on meanwhile.
    serviceAutoStart_->Start();
  } else if (server->autostart && !RefuseWhileGone()) {
    server->autostart = false;
    server->Commit(report());
  }
}

void TMainForm::OnServiceAutoStart(bool ok, const QString& text) {
  const QString told = ServiceAutoStartText(ok, text);
  ShowNews(told);
  if (!ok) ShowMessageBox(TBoxKind::kWarning, kProgramTitle, told.toStdString(), kOk);
}

void TMainForm::AboutActionExecute() {
  TAboutDialog about(this);
  about.exec();
}

void TMainForm::HelpActionExecute() {
  constexpr const char* kIndex = "help/index.html";
  const std::string path = DataPath(kIndex);
  // The help is its index and the pages it names: without one of them it is
  // lost, and the box says which. An index found in neither place it is
  // looked for names both.
  if (std::string missing = FirstMissingHelpFile(path); !missing.empty()) {
    if (missing == path && path != AppPath(kIndex))
      missing = LangFilled(kLangNeitherFirstNorSecondExists, {{"FIRST", AppPath(kIndex)}, {"SECOND", path}});
    ShowMessageBox(TBoxKind::kError, LangStr[kLangError].text,
                   LangStr[kLangHelpFileLost].text + "\r\n\r\n" + missing, kOk);
    return;
  }
  OpenPage(QUrl::fromLocalFile(QString::fromStdString(path)).toString(), path);
}

void TMainForm::HomepageActionExecute() {
  const QString url = QString::fromStdString(HomepageUrl);
  OpenPage(url, HomepageUrl);
}

void TMainForm::OpenPage(const QString& url, const std::string& shown) {
  QPointer<TMainForm> window(this);
  OpenPageInBrowser(url, [window, shown](const std::string& why) {
    if (window)
      window->ShowMessageBox(TBoxKind::kError, LangStr[kLangError].text, PageNotOpenedText(shown, why), kOk);
  });
}

}  // namespace ZORASRV
