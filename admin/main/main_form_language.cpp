// TMainForm: its texts from the language table.

#include "admin/main/MainForm.h"

#include <QAction>
#include <QHeaderView>
#include <QMenu>
#include <QPlainTextEdit>
#include <QStandardItemModel>
#include <QTabWidget>

#include <utility>

#include "admin/base/app_conf.h"
#include "admin/base/lang_names.h"
#include "admin/base/lang_table.h"
#include "admin/base/path_util.h"
#include "admin/dialogs/dialog_text.h"
#include "admin/main/config_tree_find.h"
#include "admin/main/config_tree_model.h"
#include "admin/main/live_monitor.h"
#include "ui_MainForm.h"
#include "ui_MonitorPanel.h"

namespace ZORASRV {

namespace {

// Finds the tab by its page rather than its position, so the text follows the page wherever the
// form places it.
void SetTab(QTabWidget* tabs, QWidget* page, size_t index) { tabs->setTabText(tabs->indexOf(page), Lang(index)); }

// A setting whose size is zero or less keeps the font's default point size and only its family
// comes from the setting.
void SetFonts(QPlainTextEdit* edit, const TLogFontSetting& setting) {
  QFont font(QString::fromStdString(setting.name));
  if (setting.size > 0) font.setPointSize(static_cast<int>(setting.size));
  edit->setFont(font);
}

}  // namespace

// Each text, font and column title the window shows is set from the language table. The column
// models are rebuilt by SetListColumns before monitor_->AttachViews runs, so the monitor is
// attached to the new models, which start with no rows.
void TMainForm::ApplyLanguage() {
  Ui::TMainForm& ui = *ui_;
  Ui::TMonitorPanel& mon = ui.MainPanel->Form();
  QFont font(QString::fromStdString(LangFontName));
  // As in SetFonts, a language size of zero or less leaves the default point size.
  if (LangFontSize > 0) font.setPointSize(static_cast<int>(LangFontSize));
  setFont(font);
  const QString title = QString::fromStdString(MainWindowTitle());
  // Set only when it differs, so a call that changes nothing leaves the title as it is.
  if (windowTitle() != title) setWindowTitle(title);
  SetFonts(mon.ConnLogEdit, AppConf->LogFont());
  SetFonts(mon.LogEdit, AppConf->LogFont());
  SetFonts(mon.SpyEdit, AppConf->SpyFont());

  // Each menu is paired with the language index of its title; the loop below sets each one.
  const std::pair<QMenu*, size_t> menus[] = {{ui.AdminItem, kLangServer},
                                             {ui.RunModeItem, kLangRunMode},
                                             {ui.ActionItem, kLangActions},
                                             {ui.EditItem, kLangEdit},
                                             {ui.HelpItem, kLangHelp_35}};
  for (const auto& [menu, index] : menus) menu->setTitle(Lang(index));

  // Each action is paired with the language index of its caption; tool tips and status tips are
  // set separately below.
  const std::pair<QAction*, size_t> captions[] = {{ui.StartServerAction, kLangStartServer},
                                                  {ui.StopServerAction, kLangStopServer_38},
                                                  {ui.StopExitAction, kLangStopServerExit},
                                                  {ui.ExitAction, kLangExit},
                                                  {ui.RealtimeModeItem, kLangRealTime},
                                                  {ui.NologModeItem, kLangNoConnectionLog},
                                                  {ui.CleanModeItem, kLangQuiet},
                                                  {ui.SpyUserAction, kLangSpyConnection},
                                                  {ui.StopSpyAction, kLangStopSpying},
                                                  {ui.StopTransferAction, kLangStopTransfer},
                                                  {ui.KillConnAction, kLangKillConnection},
                                                  {ui.ClearDirCacheAction, kLangClearDirectoryCache},
                                                  {ui.ServerBasicSettingAction, kLangBasicServerSettings_49},
                                                  {ui.ServerSettingAction, kLangServerSettings_50},
                                                  {ui.ServerEventAction, kLangEventActions_51},
                                                  {ui.EditCertItem, kLangSslCertificate_52},
                                                  {ui.UserSettingAction, kLangUserSettings_53},
                                                  {ui.GroupSettingAction, kLangGroupSettings_54},
                                                  {ui.NewUserWizardAction, kLangNewUserWizard_55},
                                                  {ui.NewUserAction, kLangNewUser_56},
                                                  {ui.NewGroupAction, kLangNewGroup_57},
                                                  {ui.DelUserAction, kLangDeleteUser_58},
                                                  {ui.DelGroupAction, kLangDeleteGroup_59},
                                                  {ui.CopyIPAction, kLangCopyIpAddress},
                                                  {ui.ClearTextAction, kLangClearText},
                                                  {ui.OptionsAction, kLangOptions_62},
                                                  {ui.HelpAction, kLangHelp_63},
                                                  {ui.HomepageAction, kLangHomePage_64},
                                                  {ui.AboutAction, kLangAbout_65},
                                                  {ui.ClearListItem, kLangClearList}};
  for (const auto& [action, index] : captions) action->setText(Lang(index));
  trayRestoreItem_->setText(Lang(kLangRestore));

  // This order matters: the hint for each action is found by counting from kLangStartFtpServer_67,
  // not by its own index.
  QAction* const hinted[] = {
      ui.StartServerAction,  ui.StopServerAction, ui.ExitAction,          ui.SpyUserAction,       ui.StopSpyAction,
      ui.StopTransferAction, ui.KillConnAction,   ui.ClearDirCacheAction, ui.ServerSettingAction, ui.UserSettingAction,
      ui.GroupSettingAction, ui.NewUserAction,    ui.NewGroupAction,      ui.DelUserAction,       ui.DelGroupAction,
      ui.CopyIPAction,       ui.ClearTextAction,  ui.OptionsAction,       ui.HelpAction,          ui.HomepageAction,
      ui.AboutAction};
  // The hints are consecutive in lang.xml, in the order of |hinted|.
  size_t hint = kLangStartFtpServer_67;
  // Each action gets the hint one index past the previous action's, in both its tool tip and its
  // status tip. For example, StartServerAction gets kLangStartFtpServer_67 and StopServerAction
  // gets kLangStartFtpServer_67 + 1. AboutAction, the 21st entry, gets kLangStartFtpServer_67 +
  // 20.
  for (QAction* action : hinted) {
    action->setToolTip(Lang(hint));
    action->setStatusTip(Lang(hint));
    ++hint;
  }
  // Without a home page in the language file there is nothing to open.
  ui.HomepageAction->setVisible(!HomepageUrl.empty());
  // The Clear List hint is outside the consecutive run of hints, so it is set on its own.
  ui.ClearListItem->setToolTip(Lang(kLangRemoveEveryRowFromThis));
  ui.ClearListItem->setStatusTip(Lang(kLangRemoveEveryRowFromThis));

  // The left panel is never narrower than its two page tabs.
  ui.ControlPage->setUsesScrollButtons(false);
  // The two page tabs are named here; with scroll buttons off, their widths set the least width of
  // the left panel.
  SetTab(ui.ControlPage, ui.ActivityTab, kLangConnections_89);
  SetTab(ui.ControlPage, ui.ConfigTab, kLangConfiguration);
  // The tree's server node is named from the table's plain text, not through Lang().
  configTree_->SetServerText(LangStr[kLangFtpServer].text);
  find_->ApplyLanguage();
  ui.MainPanel->ApplyLanguage();
  statusPanels_[2]->setText(Lang(kLangReady));

  ui.QuickSettingLabel->setText(Lang(kLangQuickSettings));
  ui.QSApplyButton->setText(Lang(kLangApply));
  ui.QSApplyButton->setEnabled(false);
  SetListColumns();
  monitor_->AttachViews();
  // A path too long for its column still shows where it ends: the file's
  // own name.
  for (QTreeView* view : {mon.DownloadsListView, mon.UploadsListView, mon.ConnDownList, mon.ConnUpList,
                          mon.PastConnDownList, mon.PastConnUpList, mon.DownHitsList})
    view->setTextElideMode(Qt::ElideMiddle);
  // The hits list is about its files: the File column takes the room the
  // others leave.
  mon.DownHitsList->header()->setStretchLastSection(false);
  // Column 0 of the hits list is File, the first of its three titles, so File takes the width that
  // the last column would otherwise have stretched into.
  mon.DownHitsList->header()->setSectionResizeMode(0, QHeaderView::Stretch);
}

// Gives each list view the language indices of its column titles, in column order. The count of
// titles is the number of columns SetListColumns gives the view's model, and the number
// FirstRunColumns sizes.
std::vector<std::pair<QTreeView*, std::vector<size_t>>> TMainForm::ListColumnTitles() const {
  const Ui::TMainForm& ui = *ui_;
  const Ui::TMonitorPanel& mon = ui.MainPanel->Form();
  // Shared by the downloads and uploads lists: nine columns, with File first and Id last.
  const std::vector<size_t> transfers{kLangFile,      kLangSize,  kLangDuration, kLangSpeed, kLangUser_102,
                                      kLangIpAddress, kLangStart, kLangEnd,      kLangId};
  // The lists under a connection drop User, IP address and Id, because the connection is already
  // known, which leaves six columns.
  const std::vector<size_t> connTransfers{kLangFile, kLangSize, kLangDuration, kLangSpeed, kLangStart, kLangEnd};
  return {{mon.ConnListView, {kLangId, kLangUser_102, kLangIpAddress, kLangState_105, kLangDirectoryFile}},
          {mon.DownloadsListView, transfers},
          {mon.UploadsListView, transfers},
          {mon.ConnDownList, connTransfers},
          {mon.ConnUpList, connTransfers},
          {mon.PastConnDownList, connTransfers},
          {mon.PastConnUpList, connTransfers},
          {mon.PastConnListView, {kLangStart, kLangEnd, kLangSessionTime, kLangUser_102, kLangIpAddress, kLangId}},
          {mon.DenyListView, {kLangTime_109, kLangIpAddress, kLangReason}},
          {mon.DownHitsList, {kLangFile, kLangHits, kLangLastDownload}}};
}

// Each call gives every listed view a new, empty model with its titled columns. ConnTree is the
// exception: it keeps any model it already has.
void TMainForm::SetListColumns() {
  Ui::TMainForm& ui = *ui_;
  for (const auto& [view, titles] : ListColumnTitles()) {
    // The new model is parented to its view and starts with no rows and one column per title.
    auto* model = new QStandardItemModel(0, static_cast<int>(titles.size()), view);
    int column = 0;
    // The header text is set in column order, starting at 0, so the titles vector alone fixes the
    // order of the columns.
    for (size_t title : titles) model->setHeaderData(column++, Qt::Horizontal, Lang(title));
    view->setModel(model);
  }
  // ConnTree has no titled columns; it gets a one-column model only the first time, and a later
  // call keeps its model and rows.
  if (!ui.ConnTree->model()) ui.ConnTree->setModel(new QStandardItemModel(0, 1, ui.ConnTree));
}

}  // namespace ZORASRV
