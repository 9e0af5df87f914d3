// TMainForm: its texts from the language table, its layout kept in the
// settings, its actions' bindings and enabled states, and the tray.

#include <QAction>
#include <QCheckBox>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QSplitter>
#include <QStandardItemModel>
#include <QStatusTipEvent>
#include <QStyle>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QWindow>
#include <QWindowStateChangeEvent>

#include <algorithm>

#include "admin/base/app_conf.h"
#include "admin/base/lang_names.h"
#include "admin/base/lang_table.h"
#include "admin/dialogs/dialog_text.h"
#include "admin/main/MainForm.h"
#include "admin/main/config_tree_find.h"
#include "admin/main/config_tree_model.h"
#include "admin/main/splitter_size.h"
#include "admin/main/window_fit.h"
#include "admin/main/tray_icon.h"
#include "admin/model/conf_data.h"
#include "admin/monitor/engine_client.h"
#include "ui_MainForm.h"
#include "ui_MonitorPanel.h"

namespace ZORASRV {

namespace {

void SetTab(QTabWidget* tabs, QWidget* page, size_t index) { tabs->setTabText(tabs->indexOf(page), Lang(index)); }

// What a cell of a column typically shows, by the column's title: the
// first run sizes each column to it (and to its title).
const char* TypicalCell(size_t title) {
  switch (title) {
    case kLangFile: return "/srv/ftp/pub/a-typical-file-name.iso";
    case kLangDirectoryFile: return "/srv/ftp/pub/a-directory/";
    case kLangSize:
    case kLangSpeed: return "1023.99M";
    case kLangDuration:
    case kLangSessionTime: return "00:00:00";
    case kLangUser_102: return "anonymous";
    case kLangIpAddress: return "255.255.255.255";
    case kLangState_105: return "Downloading";
    case kLangStart:
    case kLangEnd:
    case kLangTime_109: return "2026-12-31 23:59:59";
    // Who downloaded last, then when.
    case kLangLastDownload: return "anonymous: 192.168.1.100 [999]  2026-12-31 23:59:59";
    case kLangReason: return "Banned address";
    default: return "000000";
  }
}

// The window covers the screen's work area, as a maximised window does.
bool CoversWorkArea(const QWidget& window) {
  const QScreen* screen = window.screen();
  if (screen == nullptr) return false;
  const QSize area = screen->availableGeometry().size();
  const QSize frame = window.frameGeometry().size();
  constexpr int kSlack = 16;
  return frame.width() >= area.width() - kSlack && frame.height() >= area.height() - kSlack;
}

void SetFonts(QPlainTextEdit* edit, const TLogFontSetting& setting) {
  QFont font(QString::fromStdString(setting.name));
  if (setting.size > 0) font.setPointSize(static_cast<int>(setting.size));
  edit->setFont(font);
}

// Stored widths below 5 become 5 (written back), then apply to the view's
// columns, as many as both have.
template <size_t N>
void RestoreColumns(QTreeView* view, std::array<uint32_t, N>& widths) {
  for (uint32_t& width : widths) width = std::max<uint32_t>(width, 5);
  const int count = std::min<int>(static_cast<int>(N), view->header()->count());
  for (int i = 0; i < count; ++i) view->header()->resizeSection(i, static_cast<int>(widths[i]));
}

template <size_t N>
void SaveColumns(const QTreeView* view, std::array<uint32_t, N>& widths) {
  const int count = std::min<int>(static_cast<int>(N), view->header()->count());
  for (int i = 0; i < count; ++i) widths[i] = static_cast<uint32_t>(view->header()->sectionSize(i));
}

uint32_t ClampPanel(uint32_t value) { return std::clamp<uint32_t>(value, 40, 500); }

// A window manager's frame before the window is shown, when its own is not
// known yet: a title bar and thin borders.
constexpr QMargins kFrameGuess(4, 28, 4, 4);

// The work area of the screen a window at |place| opens on: the one under
// its middle, else the primary one (its screen is gone).
QRect WorkAreaFor(const QRect& place) {
  const QScreen* screen = QGuiApplication::screenAt(place.center());
  if (screen == nullptr) screen = QGuiApplication::primaryScreen();
  return screen ? screen->availableGeometry() : place;
}

}  // namespace

// ---------------------------------------------------------------- language

void TMainForm::ApplyLanguage() {
  Ui::TMainForm& ui = *ui_;
  Ui::TMonitorPanel& mon = ui.MainPanel->Form();
  QFont font(QString::fromStdString(LangFontName));
  if (LangFontSize > 0) font.setPointSize(static_cast<int>(LangFontSize));
  setFont(font);
  const QString title = QString::fromStdString(MainWindowTitle());
  if (windowTitle() != title) setWindowTitle(title);
  SetFonts(mon.ConnLogEdit, AppConf->LogFont());
  SetFonts(mon.LogEdit, AppConf->LogFont());
  SetFonts(mon.SpyEdit, AppConf->SpyFont());

  const std::pair<QMenu*, size_t> menus[] = {{ui.AdminItem, kLangServer},
                                             {ui.RunModeItem, kLangRunMode},
                                             {ui.ActionItem, kLangActions},
                                             {ui.EditItem, kLangEdit},
                                             {ui.HelpItem, kLangHelp_35}};
  for (const auto& [menu, index] : menus) menu->setTitle(Lang(index));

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

  QAction* const hinted[] = {
      ui.StartServerAction,  ui.StopServerAction, ui.ExitAction,          ui.SpyUserAction,       ui.StopSpyAction,
      ui.StopTransferAction, ui.KillConnAction,   ui.ClearDirCacheAction, ui.ServerSettingAction, ui.UserSettingAction,
      ui.GroupSettingAction, ui.NewUserAction,    ui.NewGroupAction,      ui.DelUserAction,       ui.DelGroupAction,
      ui.CopyIPAction,       ui.ClearTextAction,  ui.OptionsAction,       ui.HelpAction,          ui.HomepageAction,
      ui.AboutAction};
  // The hints are consecutive in lang.xml, in the order of |hinted|.
  size_t hint = kLangStartFtpServer_67;
  for (QAction* action : hinted) {
    action->setToolTip(Lang(hint));
    action->setStatusTip(Lang(hint));
    ++hint;
  }
  // Without a home page in the language file there is nothing to open.
  ui.HomepageAction->setVisible(!HomepageUrl.empty());
  ui.ClearListItem->setToolTip(Lang(kLangRemoveEveryRowFromThis));
  ui.ClearListItem->setStatusTip(Lang(kLangRemoveEveryRowFromThis));

  // The left panel is never narrower than its two page tabs.
  ui.ControlPage->setUsesScrollButtons(false);
  SetTab(ui.ControlPage, ui.ActivityTab, kLangConnections_89);
  SetTab(ui.ControlPage, ui.ConfigTab, kLangConfiguration);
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
  mon.DownHitsList->header()->setSectionResizeMode(0, QHeaderView::Stretch);
}

std::vector<std::pair<QTreeView*, std::vector<size_t>>> TMainForm::ListColumnTitles() const {
  const Ui::TMainForm& ui = *ui_;
  const Ui::TMonitorPanel& mon = ui.MainPanel->Form();
  const std::vector<size_t> transfers{kLangFile,      kLangSize,  kLangDuration, kLangSpeed, kLangUser_102,
                                      kLangIpAddress, kLangStart, kLangEnd,      kLangId};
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

void TMainForm::SetListColumns() {
  Ui::TMainForm& ui = *ui_;
  for (const auto& [view, titles] : ListColumnTitles()) {
    auto* model = new QStandardItemModel(0, static_cast<int>(titles.size()), view);
    int column = 0;
    for (size_t title : titles) model->setHeaderData(column++, Qt::Horizontal, Lang(title));
    view->setModel(model);
  }
  if (!ui.ConnTree->model()) ui.ConnTree->setModel(new QStandardItemModel(0, 1, ui.ConnTree));
}

// ---------------------------------------------------------------- layout

void TMainForm::RestoreLayout() {
  // What the window cannot show (panels and pages out of range, columns too
  // narrow) is stored as it is shown.
  TWindowLayout conf = AppConf->WindowLayout();
  const bool layoutStored = AppConf->LayoutStored();
  Ui::TMainForm& ui = *ui_;
  Ui::TMonitorPanel& mon = ui.MainPanel->Form();
  if (layoutStored) {
    // Never below the window's minimum: a window manager would map it at a
    // size of its own, and restoring it from maximised would give that.
    // Fitted to the screen it opens on, which may be smaller than the one
    // it was saved on; once shown, fitted again with its real frame.
    const QRect stored(conf.pos[0], conf.pos[1], conf.pos[2], conf.pos[3]);
    const QRect fitted = FitToArea(stored, kFrameGuess, WorkAreaFor(stored), minimumSizeHint());
    move(fitted.topLeft());
    resize(fitted.size());
    maximizeOnShow_ = conf.maximized;
    fitOnShow_ = !conf.maximized;
  } else {
    FirstRunWindow();
  }
  // Maximised once it is on the screen (showEvent): a window manager given
  // the state with the window's first mapping may map it at its normal size
  // instead and keep it so.
  mon.DownHitsCheck->setChecked(AppConf->HitsEnable());

  for (uint32_t& size : conf.pns) size = ClampPanel(size);
  if (!panelSizes_[0]) {
    using TPart = TSplitterSize::TPart;
    panelSizes_ = {new TSplitterSize(ui.LeftPanelSplitter, TPart::kFirst),
                   new TSplitterSize(mon.ConnSplitter, TPart::kFirst),
                   new TSplitterSize(mon.PastConnSplitter, TPart::kSecond)};
  }
  for (size_t i = 0; i < panelSizes_.size(); ++i) panelSizes_[i]->Set(static_cast<int>(conf.pns[i]));

  QTabWidget* const pages[] = {ui.ControlPage, mon.ServerViewPage, mon.ActiveConnPage, mon.PastConnPage};
  for (size_t i = 0; i < 4; ++i) {
    const uint32_t count = static_cast<uint32_t>(pages[i]->count());
    if (conf.toptab[i] >= count) conf.toptab[i] = count - 1;
    pages[i]->setCurrentIndex(static_cast<int>(conf.toptab[i]));
  }

  RestoreColumns(mon.ConnListView, conf.atabcols);
  RestoreColumns(mon.DownloadsListView, conf.dllistcols);
  RestoreColumns(mon.UploadsListView, conf.ullistcols);
  RestoreColumns(mon.ConnDownList, conf.conndllistcols);
  RestoreColumns(mon.ConnUpList, conf.connullistcols);
  RestoreColumns(mon.PastConnDownList, conf.pastconndllistcols);
  RestoreColumns(mon.PastConnUpList, conf.pastconnullistcols);
  RestoreColumns(mon.PastConnListView, conf.pctabcols);
  RestoreColumns(mon.DenyListView, conf.dntabcols);
  RestoreColumns(mon.DownHitsList, conf.dlhitslistcols);
  AppConf->SetWindowLayout(conf);
  if (!layoutStored) FirstRunColumns();
}

// The designed first-run sizes (a small window, every column 50 pixels)
// cut captions and cells on today's fonts: the first run opens large
// enough for every caption, or maximised where the screen is small.
void TMainForm::FirstRunWindow() {
  const QScreen* screen = this->screen();
  const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1280, 800);
  const QSize wanted = QSize(1180, 800).expandedTo(minimumSizeHint());
  const bool fits = wanted.width() <= area.width() - 40 && wanted.height() <= area.height() - 60;
  const QSize size = fits ? wanted : wanted.boundedTo(area.size());
  resize(size);
  move(area.x() + (area.width() - size.width()) / 2, area.y() + (area.height() - size.height()) / 2);
  maximizeOnShow_ = !fits;
}

void TMainForm::FirstRunColumns() {
  for (const auto& [view, titles] : ListColumnTitles()) {
    QHeaderView* header = view->header();
    const QFontMetrics metrics(view->font());
    for (int column = 0; column < static_cast<int>(titles.size()) && column < header->count(); ++column) {
      int cell = metrics.horizontalAdvance(QString::fromLatin1(TypicalCell(titles[column]))) + 16;
      // The first column also shows the row's icon.
      if (column == 0) cell += view->iconSize().isValid() ? view->iconSize().width() + 8 : 24;
      header->resizeSection(column, std::max(header->sectionSizeHint(column), cell));
    }
  }
}

void TMainForm::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  if (!maximizeOnShow_ && !fitOnShow_) return;
  // A window manager asked before it shows the window may let the request
  // pass unheard, and its frame is known only then: both wait until the
  // window is on the screen.
  QWindow* window = windowHandle();
  if (window && !window->isExposed()) {
    window->installEventFilter(this);
    return;
  }
  MaximizeOnceShown();
}

void TMainForm::MaximizeOnceShown() {
  if (!maximizeOnShow_ && !fitOnShow_) return;
  if (QWindow* window = windowHandle()) window->removeEventFilter(this);
  if (fitOnShow_) {
    fitOnShow_ = false;
    const QRect frame = frameGeometry();
    const QRect inner = geometry();
    const QMargins margins(inner.left() - frame.left(), inner.top() - frame.top(), frame.right() - inner.right(),
                           frame.bottom() - inner.bottom());
    const QRect shown(pos(), size());
    const QRect fitted = FitToArea(shown, margins, WorkAreaFor(shown), minimumSizeHint());
    if (fitted != shown) {
      move(fitted.topLeft());
      resize(fitted.size());
    }
  }
  if (!maximizeOnShow_) return;
  maximizeOnShow_ = false;
  setWindowState(windowState() | Qt::WindowMaximized);
}

bool TMainForm::event(QEvent* event) {
  switch (event->type()) {
    case QEvent::StatusTip: ShowStatusTip(static_cast<QStatusTipEvent*>(event)->tip()); return true;
    case QEvent::Move:
    case QEvent::Resize:
      if (!(windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized)))
        normalFrame_ = QRect(pos(), size());
      break;
    default: break;
  }
  return QMainWindow::event(event);
}

void TMainForm::ShowStatusTip(const QString& tip) {
  QLabel* hint = StatusPanel(2);
  if (!hint) return;
  if (!tip.isEmpty()) {
    if (shownTip_.isEmpty() || hint->text() != shownTip_) hintBeforeTip_ = hint->text();
    shownTip_ = tip;
    hint->setText(tip);
    return;
  }
  // What was put there while the tip showed stays.
  if (!shownTip_.isEmpty() && hint->text() == shownTip_) hint->setText(hintBeforeTip_);
  shownTip_.clear();
}

void TMainForm::SaveLayout() {
  TWindowLayout conf = AppConf->WindowLayout();
  Ui::TMainForm& ui = *ui_;
  Ui::TMonitorPanel& mon = ui.MainPanel->Form();
  // Without a window manager the state may still say maximised after the
  // window was given another size: only a window that covers the work area
  // is stored as maximised. Stored with it are the place and size it had
  // in its normal state, which restoring it gives back; a size is never
  // stored below the window's minimum (a window manager would map such a
  // window at a size of its own).
  const QSize least = minimumSizeHint();
  if (isMaximized() && CoversWorkArea(*this)) {
    conf.maximized = true;
    if (normalFrame_.isValid())
      conf.pos = {normalFrame_.x(), normalFrame_.y(), normalFrame_.width(), normalFrame_.height()};
  } else {
    conf.maximized = false;
    conf.pos = {x(), y(), width(), height()};
  }
  conf.pos[2] = std::max(conf.pos[2], least.width());
  conf.pos[3] = std::max(conf.pos[3], least.height());
  // A panel never laid out (its page not opened) keeps what was read.
  for (size_t i = 0; i < panelSizes_.size(); ++i) {
    if (panelSizes_[i]) conf.pns[i] = static_cast<uint32_t>(panelSizes_[i]->Value());
  }
  QTabWidget* const pages[] = {ui.ControlPage, mon.ServerViewPage, mon.ActiveConnPage, mon.PastConnPage};
  for (size_t i = 0; i < 4; ++i) conf.toptab[i] = static_cast<uint32_t>(std::max(pages[i]->currentIndex(), 0));
  SaveColumns(mon.ConnListView, conf.atabcols);
  SaveColumns(mon.DownloadsListView, conf.dllistcols);
  SaveColumns(mon.UploadsListView, conf.ullistcols);
  SaveColumns(mon.ConnDownList, conf.conndllistcols);
  SaveColumns(mon.ConnUpList, conf.connullistcols);
  SaveColumns(mon.PastConnDownList, conf.pastconndllistcols);
  SaveColumns(mon.PastConnUpList, conf.pastconnullistcols);
  SaveColumns(mon.PastConnListView, conf.pctabcols);
  SaveColumns(mon.DenyListView, conf.dntabcols);
  SaveColumns(mon.DownHitsList, conf.dlhitslistcols);
  AppConf->SetWindowLayout(conf);
}

// ---------------------------------------------------------------- actions

void TMainForm::BindActions() {
  Ui::TMainForm& ui = *ui_;
  Ui::TMonitorPanel& mon = ui.MainPanel->Form();
  QStyle* style = this->style();
  const std::pair<QAction*, QStyle::StandardPixmap> icons[] = {
      {ui.StartServerAction, QStyle::SP_MediaPlay},       {ui.StopServerAction, QStyle::SP_MediaStop},
      {ui.ServerSettingAction, QStyle::SP_ComputerIcon},  {ui.NewUserAction, QStyle::SP_FileIcon},
      {ui.NewGroupAction, QStyle::SP_DirIcon},            {ui.SpyUserAction, QStyle::SP_FileDialogContentsView},
      {ui.KillConnAction, QStyle::SP_DialogCloseButton},  {ui.OptionsAction, QStyle::SP_FileDialogDetailedView},
      {ui.HelpAction, QStyle::SP_DialogHelpButton},       {ui.ExitAction, QStyle::SP_DialogCloseButton},
      {ui.AboutAction, QStyle::SP_MessageBoxInformation}, {ui.DelUserAction, QStyle::SP_TrashIcon},
      {ui.DelGroupAction, QStyle::SP_TrashIcon}};
  for (const auto& [action, pixmap] : icons) action->setIcon(style->standardIcon(pixmap));
  auto bind = [this](QAction* action, void (TMainForm::*handler)()) {
    connect(action, &QAction::triggered, this, [this, handler] {
      RunAction([this, handler] { (this->*handler)(); });
      ActionListUpdate();
    });
  };
  bind(ui.StartServerAction, &TMainForm::StartServerActionExecute);
  bind(ui.StopServerAction, &TMainForm::StopServerActionExecute);
  bind(ui.ExitAction, &TMainForm::ExitActionExecute);
  bind(ui.StopExitAction, &TMainForm::StopExitActionExecute);
  bind(ui.RealtimeModeItem, &TMainForm::RealtimeModeItemClick);
  bind(ui.NologModeItem, &TMainForm::NologModeItemClick);
  bind(ui.CleanModeItem, &TMainForm::CleanModeItemClick);
  bind(ui.ServerBasicSettingAction, &TMainForm::ServerBasicSettingActionExecute);
  bind(ui.ServerSettingAction, &TMainForm::ServerSettingActionExecute);
  bind(ui.ServerEventAction, &TMainForm::ServerEventActionExecute);
  bind(ui.EditCertItem, &TMainForm::EditCertItemClick);
  bind(ui.UserSettingAction, &TMainForm::EditSelectedNode);
  bind(ui.GroupSettingAction, &TMainForm::EditSelectedNode);
  bind(ui.NewUserWizardAction, &TMainForm::NewUserWizardActionExecute);
  bind(ui.NewUserAction, &TMainForm::NewUserActionExecute);
  bind(ui.NewGroupAction, &TMainForm::NewGroupActionExecute);
  bind(ui.DelUserAction, &TMainForm::DelUserActionExecute);
  bind(ui.DelGroupAction, &TMainForm::DelGroupActionExecute);
  bind(ui.OptionsAction, &TMainForm::OptionsActionExecute);
  bind(ui.HelpAction, &TMainForm::HelpActionExecute);
  bind(ui.HomepageAction, &TMainForm::HomepageActionExecute);
  bind(ui.AboutAction, &TMainForm::AboutActionExecute);

  auto forward = [this](QAction* action, void (IMonitorEvents::*handler)()) {
    connect(action, &QAction::triggered, this, [this, handler] {
      RunAction([this, handler] { ((*monitor_).*handler)(); });
      ActionListUpdate();
    });
  };
  forward(ui.CopyIPAction, &IMonitorEvents::CopyIPActionExecute);
  forward(ui.ClearTextAction, &IMonitorEvents::ClearText);
  forward(ui.SpyUserAction, &IMonitorEvents::SpyUserActionExecute);
  forward(ui.StopSpyAction, &IMonitorEvents::StopSpyActionExecute);
  forward(ui.StopTransferAction, &IMonitorEvents::StopTransferActionExecute);
  forward(ui.KillConnAction, &IMonitorEvents::KillConnActionExecute);
  forward(ui.ClearListItem, &IMonitorEvents::ClearList);
  // The member answers nothing but that it ran; no answer is told by the
  // failure handler.
  connect(ui.ClearDirCacheAction, &QAction::triggered, this,
          [this] { Ask<&ZorasvcLib::IZServer::UpdateDirCache>(*engine_, [](ZorasvcLib::HResult) {}); });

  // Actions reached by their shortcuts from anywhere in the window.
  addActions({ui.HelpAction});
  // The find, as file managers and mail programs reach theirs.
  connect(new QShortcut(QKeySequence::Find, this), &QShortcut::activated, this, [this] {
    ui_->ControlPage->setCurrentWidget(ui_->ConfigTab);
    find_->Focus();
  });

  connect(ui.ConfigTree->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this] { RunAction([this] { ConfigTreeChange(); ActionListUpdate(); }); });
  connect(ui.ConfigTree, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& position) { ShowConfigTreeMenu(position); });
  ui.ConfigTree->installEventFilter(this);
  // A double-click opens the node's settings, the server's dialog as a
  // user's or group's sheet; it does not fold the node.
  ui.ConfigTree->setExpandsOnDoubleClick(false);
  connect(ui.ConfigTree, &QAbstractItemView::doubleClicked, this,
          [this](const QModelIndex&) { RunAction([this] { EditSelectedNode(); }); });
  for (QTabWidget* tabs : {ui.ControlPage, mon.ServerViewPage})
    connect(tabs, &QTabWidget::currentChanged, this, [this] { RunAction([this] { ActionListUpdate(); }); });
}

void TMainForm::MakePopupMenus() {
  Ui::TMainForm& ui = *ui_;
  Ui::TMonitorPanel& mon = ui.MainPanel->Form();
  configTreePopupMenu_ = new QMenu(this);
  configTreePopupMenu_->addActions({ui.ServerSettingAction, ui.UserSettingAction, ui.GroupSettingAction});
  configTreePopupMenu_->addSeparator();
  configTreePopupMenu_->addActions({ui.NewUserAction, ui.NewGroupAction});
  configTreePopupMenu_->addSeparator();
  configTreePopupMenu_->addActions({ui.DelUserAction, ui.DelGroupAction});

  connPopupMenu_ = new QMenu(this);
  connPopupMenu_->addActions({ui.SpyUserAction, ui.StopSpyAction, ui.StopTransferAction, ui.KillConnAction});
  connPopupMenu_->addSeparator();
  connPopupMenu_->addAction(ui.CopyIPAction);
  editPopupMenu_ = new QMenu(this);
  editPopupMenu_->addAction(ui.ClearTextAction);
  listPopupMenu_ = new QMenu(this);
  listPopupMenu_->addAction(ui.ClearListItem);

  auto attach = [this](QWidget* widget, QMenu* menu) {
    widget->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(widget, &QWidget::customContextMenuRequested, this, [this, widget, menu](const QPoint& position) {
      RunAction([this] { ActionListUpdate(); });
      menu->popup(widget->mapToGlobal(position));
    });
  };
  attach(mon.ConnListView, connPopupMenu_);
  attach(ui.ConnTree, connPopupMenu_);
  for (QWidget* edit : {static_cast<QWidget*>(mon.LogEdit), static_cast<QWidget*>(mon.SpyEdit)})
    attach(edit, editPopupMenu_);
  for (QTreeView* view :
       {mon.DownloadsListView, mon.UploadsListView, mon.PastConnListView, mon.DenyListView, mon.DownHitsList})
    attach(view, listPopupMenu_);

  trayPopupMenu_ = new QMenu(this);
  trayRestoreItem_ = trayPopupMenu_->addAction(QString());
  connect(trayRestoreItem_, &QAction::triggered, this, [this] { TrayRestoreItemClick(); });
  trayPopupMenu_->addSeparator();
  trayPopupMenu_->addActions({ui.StartServerAction, ui.StopServerAction});
  trayPopupMenu_->addSeparator();
  trayPopupMenu_->addActions({ui.ExitAction, ui.StopExitAction});
}

void TMainForm::ActionListUpdate() {
  Ui::TMainForm& ui = *ui_;
  Ui::TMonitorPanel& mon = ui.MainPanel->Form();
  const bool running = engine_->Link() == TEngineClient::TLink::kAttached && serverRunning_;
  ui.StopServerAction->setEnabled(running);
  // With the engine gone, Start starts the engine (once at a time).
  ui.StartServerAction->setEnabled(!running && engine_->Link() != TEngineClient::TLink::kNotAnswering &&
                                   !engine_->Starting());
  ui.StopExitAction->setEnabled(running && !AppConf->StopServerOnExit());

  uint32_t spiedId = 0;
  const bool spying = monitor_->Spying(&spiedId);
  ui.StopSpyAction->setEnabled(spying);
  QWidget* view = mon.ServerViewPage->currentWidget();
  ui.ClearTextAction->setEnabled(view == mon.LogTab || view == mon.SpyTab);

  const IMonitorEvents::TSelectedConn selected = monitor_->SelectedConnection();
  const bool connShown = ui.ControlPage->currentWidget() == ui.ActivityTab || view == mon.ConnTab;
  const bool onConn = connShown && selected.present;
  ui.CopyIPAction->setEnabled(onConn);
  ui.KillConnAction->setEnabled(onConn);
  ui.SpyUserAction->setEnabled(onConn && !(spying && selected.id == spiedId));
  ui.StopTransferAction->setEnabled(onConn && (selected.state == 2 || selected.state == 3));

  const bool onConfig = ui.ControlPage->currentWidget() == ui.ConfigTab;
  const TConfTreeNode* node = SelectedNode();
  const int kind = node ? node->Kind() : 0;
  ui.NewUserAction->setEnabled(onConfig);
  ui.NewGroupAction->setEnabled(onConfig);
  ui.GroupSettingAction->setEnabled(onConfig && kind == kGroupConfType);
  ui.DelGroupAction->setEnabled(onConfig && kind == kGroupConfType);
  ui.UserSettingAction->setEnabled(onConfig && kind == kUserConfType);
  ui.DelUserAction->setEnabled(onConfig && kind == kUserConfType);

  const TRunMode checked = AppliedRunMode(AppConf->RunMode());
  ui.RealtimeModeItem->setChecked(checked == TRunMode::kRealtime);
  ui.NologModeItem->setChecked(checked == TRunMode::kNolog);
  ui.CleanModeItem->setChecked(checked == TRunMode::kClean);
}

// ---------------------------------------------------------------- tray

void TMainForm::changeEvent(QEvent* event) {
  QMainWindow::changeEvent(event);
  if (event->type() != QEvent::WindowStateChange) return;
  if (isMinimized() && !minimized_) {
    minimized_ = true;
    // With an icon in the tray the window leaves the task bar too.
    if (tray_->Available()) QTimer::singleShot(0, this, [this] { hide(); });
    RunAction([this] { TrayIconMinimize(); });
  } else if (!isMinimized() && minimized_) {
    minimized_ = false;
    RunAction([this] { TrayIconRestore(); });
  }
}

void TMainForm::TrayIconMinimize() {
  if (AppConf->SilentModeOnMinimize() && AppConf->RunMode() != TRunMode::kClean) SetRunMode(TRunMode::kClean);
}

void TMainForm::TrayIconRestore() {
  if (AppConf->SilentModeOnMinimize() && AppConf->RunMode() != TRunMode::kClean)
    SetRunMode(AppliedRunMode(AppConf->RunMode()));
}

void TMainForm::TrayRestoreItemClick() {
  setWindowState(windowState() & ~Qt::WindowMinimized);
  show();
  raise();
  activateWindow();
  // A window hidden without being minimised comes back without a state
  // change; the restore still happens once.
  if (minimized_) {
    minimized_ = false;
    RunAction([this] { TrayIconRestore(); });
  }
}

}  // namespace ZORASRV
