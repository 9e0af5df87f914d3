// TMainForm: its actions' bindings, pop-up menus and enabled states.

#include "admin/main/MainForm.h"

#include <QAction>
#include <QMenu>
#include <QShortcut>
#include <QStyle>
#include <QTabWidget>
#include <QTimer>

#include <functional>
#include <utility>

#include "admin/base/app_conf.h"
#include "admin/main/conf_tree_node.h"
#include "admin/main/config_tree_find.h"
#include "admin/main/live_monitor.h"
#include "admin/model/user_conf.h"
#include "admin/monitor/engine_client.h"
#include "admin/monitor/monitor.h"
#include "ui_MainForm.h"
#include "ui_MonitorPanel.h"

namespace ZORASRV {

// Sets standard style icons on the main actions. It then connects each action's trigger so that
// its handler runs inside RunAction, and the enabled states are recomputed right after.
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
  // Each action runs its work as an action (what it throws is shown), and
  // the actions' states follow what it did.
  auto run = [this](QAction* action, const std::function<void()>& work) {
    // ActionListUpdate runs after RunAction returns, so the states reflect whatever the handler
    // changed, including after a failure that RunAction reported.
    connect(action, &QAction::triggered, this, [this, work] {
      RunAction(work);
      ActionListUpdate();
    });
  };
  // bind adapts a parameterless member function to run. UserSettingAction and GroupSettingAction
  // both map to EditSelectedNode, which acts on whichever node is selected.
  auto bind = [this, run](QAction* action, void (TMainForm::*handler)()) { run(action, [this, handler] { (this->*handler)(); }); };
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

  // ClearText and ClearList go to monitor_ itself, and the other connection actions go through
  // Monitor().
  run(ui.CopyIPAction, [this] { Monitor().CopyIPActionExecute(); });
  run(ui.ClearTextAction, [this] { monitor_->ClearText(); });
  run(ui.SpyUserAction, [this] { Monitor().SpyUserActionExecute(); });
  run(ui.StopSpyAction, [this] { Monitor().StopSpyActionExecute(); });
  run(ui.StopTransferAction, [this] { Monitor().StopTransferActionExecute(); });
  run(ui.KillConnAction, [this] { Monitor().KillConnActionExecute(0); });
  run(ui.ClearListItem, [this] { monitor_->ClearList(); });
  // The member answers nothing but that it ran; no answer is told by the
  // failure handler.
  connect(ui.ClearDirCacheAction, &QAction::triggered, this,
          [this] { Ask<&ZorasvcLib::IZServer::UpdateDirCache>(*engine_, [](ZorasvcLib::HResult) {}); });

  // Actions reached by their shortcuts from anywhere in the window.
  addActions({ui.HelpAction});
  // The find, as file managers and mail programs reach theirs.
  connect(new QShortcut(QKeySequence::Find, this), &QShortcut::activated, this, [this] {
    // The platform's Find shortcut switches to the configuration tab before focusing the find box,
    // so it works whichever tab was showing.
    ui_->ControlPage->setCurrentWidget(ui_->ConfigTab);
    find_->Focus();
  });

  // A change of the current node refreshes the node display through ConfigTreeChange and then the
  // enabled states, both inside one RunAction.
  connect(ui.ConfigTree->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this] { RunAction([this] { ConfigTreeChange(); ActionListUpdate(); }); });
  connect(ui.ConfigTree, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& position) { ShowConfigTreeMenu(position); });
  ui.ConfigTree->installEventFilter(this);
  // A double-click opens the node's settings, the server's dialog as a
  // user's or group's sheet; it does not fold the node.
  ui.ConfigTree->setExpandsOnDoubleClick(false);
  // The clicked index is ignored; EditSelectedNode works from the tree's selection.
  connect(ui.ConfigTree, &QAbstractItemView::doubleClicked, this,
          [this](const QModelIndex&) { RunAction([this] { EditSelectedNode(); }); });
  // The tab shown decides which actions apply: the config actions need ConfigTab, and the
  // connection actions need ActivityTab or ConnTab. Either tab set changing therefore recomputes
  // the states.
  for (QTabWidget* tabs : {ui.ControlPage, mon.ServerViewPage})
    connect(tabs, &QTabWidget::currentChanged, this, [this] { RunAction([this] { ActionListUpdate(); }); });
}

// Builds the context menus from the shared QActions, so a pop-up entry and its main-menu or
// toolbar counterpart share one handler and one enabled state.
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

  // Each attached widget refreshes the enabled states before its menu pops up, so the entries
  // match the current tab and selection. The click position is mapped to screen coordinates.
  auto attach = [this](QWidget* widget, QMenu* menu) {
    widget->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(widget, &QWidget::customContextMenuRequested, this, [this, widget, menu](const QPoint& position) {
      RunAction([this] { ActionListUpdate(); });
      menu->popup(widget->mapToGlobal(position));
    });
  };
  // The live connection list and the window's connection tree share one menu.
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

// Recomputes every action's enabled and checked state from several inputs: the engine link,
// serverRunning_, the spy state, the current tabs, the selected connection and the selected tree
// node. It keeps no state of its own, so calling it again only repeats the same result.
void TMainForm::ActionListUpdate() {
  Ui::TMainForm& ui = *ui_;
  Ui::TMonitorPanel& mon = ui.MainPanel->Form();
  // Stop needs both an attached engine and a running server; an attached engine with a stopped
  // server leaves Stop disabled.
  const bool running = engine_->Link() == TEngineClient::TLink::kAttached && serverRunning_;
  ui.StopServerAction->setEnabled(running);
  // With the engine gone, Start starts the engine (once at a time).
  ui.StartServerAction->setEnabled(!running && engine_->Link() != TEngineClient::TLink::kNotAnswering &&
                                   !engine_->Starting());
  // StopExit is enabled only while running and when StopServerOnExit is off.
  ui.StopExitAction->setEnabled(running && !AppConf->StopServerOnExit());

  uint32_t spiedId = 0;
  const bool spying = monitor_->Spying(&spiedId);
  ui.StopSpyAction->setEnabled(spying);
  QWidget* view = mon.ServerViewPage->currentWidget();
  // Clearing text applies only while the log tab or the spy tab is the one shown.
  ui.ClearTextAction->setEnabled(view == mon.LogTab || view == mon.SpyTab);

  const TLiveMonitor::TSelectedConn selected = monitor_->SelectedConnection();
  // Connection actions need a connection view on screen: either the activity tab of the control
  // page, or the connection tab of the monitor panel.
  const bool connShown = ui.ControlPage->currentWidget() == ui.ActivityTab || view == mon.ConnTab;
  const bool onConn = connShown && selected.present;
  ui.CopyIPAction->setEnabled(onConn);
  ui.KillConnAction->setEnabled(onConn);
  // Spying the connection already spied is disabled, while spying another stays allowed. For
  // example, spied id 5 with row id 7 selected keeps Spy enabled.
  ui.SpyUserAction->setEnabled(onConn && !(spying && selected.id == spiedId));
  // Per TSelectedConn, states 2 and 3 are downloading and uploading, the only states with a
  // transfer to stop.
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

  // The mode items show AppliedRunMode of the configured mode, not the configured mode as stored.
  const TRunMode checked = AppliedRunMode(AppConf->RunMode());
  ui.RealtimeModeItem->setChecked(checked == TRunMode::kRealtime);
  ui.NologModeItem->setChecked(checked == TRunMode::kNolog);
  ui.CleanModeItem->setChecked(checked == TRunMode::kClean);
}

void TMainForm::FollowConnectionList() {
  // The states that hang on the live connection list follow it, once the
  // monitor has laid its model onto the view.
  QAbstractItemModel* conns = ui_->MainPanel->Form().ConnListView->model();
  // The signals are taken from the model on the view at the time of this call; a model set on the
  // view later is not followed.
  if (!conns) return;
  // Row, data, reset and layout changes can each alter the selected row's record or state. Each
  // one only schedules an update, so a burst of them does not recompute the states every time.
  for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
    connect(conns, signal, this, [this] { ScheduleActionUpdate(); });
  connect(conns, &QAbstractItemModel::dataChanged, this, [this] { ScheduleActionUpdate(); });
  connect(conns, &QAbstractItemModel::modelReset, this, [this] { ScheduleActionUpdate(); });
  connect(conns, &QAbstractItemModel::layoutChanged, this, [this] { ScheduleActionUpdate(); });
  // A change of the selection alone also changes SelectedConnection, so it schedules an update
  // too.
  connect(ui_->MainPanel->Form().ConnListView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          [this] { ScheduleActionUpdate(); });
}

// Merges bursts of signals into one ActionListUpdate. The first call sets the flag and posts a
// zero-delay timer, and later calls return at once until the timer fires. For example, 50 row
// changes in one event-loop pass give one update.
void TMainForm::ScheduleActionUpdate() {
  if (actionUpdateScheduled_) return;
  actionUpdateScheduled_ = true;
  QTimer::singleShot(0, this, [this] {
    // The flag is cleared before the update runs, so a signal raised during the update schedules a
    // fresh one.
    actionUpdateScheduled_ = false;
    RunHandler("", [this] { ActionListUpdate(); });
  });
}

}  // namespace ZORASRV
