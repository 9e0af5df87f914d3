/*
 * Connects the engine monitor to the main window's widgets. TMonitor gets this object as its
 * IMonitorView and calls back into it to write logs and to set labels, the tray and the clipboard;
 * this object shows TMonitor's row models in the panel's views through sort proxies and keeps the
 * connection list and the connection tree on the same connection. It also hosts two quick-settings
 * editors, one for a selected server and one for a user, and commits their values through the
 * window's RunEdit. The constructor makes the log views at once; the other views, selections and
 * editors exist only after AttachViews.
 */
#include "admin/main/live_monitor.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QFontDatabase>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QTabWidget>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>

#include "admin/base/app_conf.h"
#include "admin/base/lang_names.h"
#include "admin/base/lang_table.h"
#include "admin/base/local_addresses.h"
#include "admin/dialogs/dialog_text.h"
#include "admin/main/MainForm.h"
#include "admin/main/conf_tree_node.h"
#include "admin/main/config_tree_model.h"
#include "admin/model/server_conf.h"
#include "admin/model/user_conf.h"
#include "admin/monitor/MonitorPanel.h"
#include "admin/monitor/engine_client.h"
#include "admin/monitor/list_selection.h"
#include "admin/monitor/log_view.h"
#include "admin/monitor/monitor_icons.h"
#include "admin/monitor/quick_settings.h"
#include "admin/monitor/quick_settings_editor.h"
#include "ui_MainForm.h"
#include "ui_MonitorPanel.h"

namespace ZORASRV {
namespace {

QString Text(const std::string& text) { return QString::fromStdString(text); }

// The log font of the settings; without a name, the desktop's fixed font.
QFont LogFont(const TLogFontSetting& setting) {
  // A size of zero or less keeps the chosen font's default point size.
  QFont font =
      setting.name.empty() ? QFontDatabase::systemFont(QFontDatabase::FixedFont) : QFont(Text(setting.name));
  if (setting.size > 0) font.setPointSize(static_cast<int>(setting.size));
  return font;
}

}  // namespace

// The home-folder callback makes the monitor look a user's home up among the configuration objects
// at the moment it asks.
TLiveMonitor::TLiveMonitor(TMainForm& form)
    : form_(form),
      monitor_(std::make_unique<TMonitor>(form.Engine(), static_cast<IMonitorView&>(*this), clock_, *GetAppConf(),
                                          [this](const std::string& user) { return HomeDirOf(user); })) {
  // The window's widgets exist already; the logs are written from the first
  // event on, whatever became of the rest of the window's set-up.
  for (TLogView view : {TLogView::kScreen, TLogView::kSpy, TLogView::kConn}) {
    // Indexed by the enum value, so logs_ holds one sliced view for each of the three log pages.
    logs_[static_cast<size_t>(view)] = std::make_unique<TSlicedLogView>(*Panel().LogEdit(view));
  }
  monitor_->Follow(form.Engine());
}

TLiveMonitor::~TLiveMonitor() = default;

TMonitorPanel& TLiveMonitor::Panel() const { return *form_.Form().MainPanel; }

std::string TLiveMonitor::HomeDirOf(const std::string& userName) const {
  std::string home;
  // Every object is scanned: if two user objects share the name, the last one's home wins, and an
  // unknown user gives an empty string.
  for (const auto& data : form_.ConfigTree().ConfList()) {
    if (data->GetType() == kUserConfType && data->GetName() == userName) {
      home = static_cast<const TUserConf&>(*data).homedir;
    }
  }
  return home;
}

TListSortProxy* TLiveMonitor::Show(QTreeView* view, QAbstractItemModel* model, std::vector<TColumnKind> kinds,
                                   bool sorted) {
  // A view that sorts by itself would sort the new model by its header's
  // default (first column, descending) before the proxy's own order holds.
  view->setSortingEnabled(false);
  // The proxy is parented to the view, so it lives as long as the view or until a later Show
  // replaces it.
  auto* proxy = new TListSortProxy(std::move(kinds), sorted, view);
  proxy->setSourceModel(model);
  ClearSelectionWhenSelectedRowGoes(view, proxy);
  QAbstractItemModel* old = view->model();
  view->setModel(proxy);
  // Only a model parented to the view, such as a proxy an earlier Show made, is deleted, and only
  // after the event loop runs; a model owned elsewhere is left alone.
  if (old && old->parent() == view) old->deleteLater();
  view->setRootIsDecorated(false);
  view->setUniformRowHeights(true);
  view->setAllColumnsShowFocus(true);
  view->setSelectionBehavior(QAbstractItemView::SelectRows);
  view->setSelectionMode(QAbstractItemView::SingleSelection);
  QHeaderView* header = view->header();
  header->setSectionsClickable(true);
  // The arrow shows the proxy's order, and nothing while the list keeps
  // its own order.
  const auto showArrow = [proxy, header] {
    header->setSortIndicatorShown(proxy->Sorted());
    // Section -1 draws no arrow while the list keeps its own order.
    header->setSortIndicator(proxy->Sorted() ? proxy->State().column : -1,
                             proxy->State().descending ? Qt::DescendingOrder : Qt::AscendingOrder);
  };
  showArrow();
  connect(header, &QHeaderView::sectionClicked, view, [proxy, header, showArrow](int column) {
    proxy->Click(column);
    // The header flips its own indicator after this signal; ours comes last.
    QMetaObject::invokeMethod(header, showArrow, Qt::QueuedConnection);
  });
  return proxy;
}

void TLiveMonitor::AttachViews() {
  Ui::TMainForm& ui = form_.Form();
  Ui::TMonitorPanel& mon = Panel().Form();
  const TAppConf& conf = *GetAppConf();
  // logFont_ and spyFont_ are read from the settings only here; AppendBlocks applies them to every
  // block.
  logFont_ = LogFont(conf.LogFont());
  spyFont_ = LogFont(conf.SpyFont());
  monitor_->ApplyLanguage();

  monitor_->ConnList().SetImageProvider(ConnImage);
  monitor_->PastConns().SetImageProvider(ConnImage);
  monitor_->Denied().SetImageProvider(ConnImage);
  for (TRowsModel* rows : {&monitor_->Downloads(), &monitor_->Uploads(), &monitor_->ConnDownloads(),
                           &monitor_->ConnUploads(), &monitor_->PastConnDownloads(), &monitor_->PastConnUploads()}) {
    rows->SetImageProvider(FileImage);
  }
  monitor_->DownHits().SetImageProvider(FileImage);

  connProxy_ = Show(mon.ConnListView, &monitor_->ConnList(), MonitorColumns::Conns(), true);
  // The caption column exists to feed the tree; the list hides it.
  mon.ConnListView->setColumnHidden(TConnListModel::kCaptionColumn, true);
  // The tree shows its nodes sorted by their text, whatever order the
  // connections were added or rebuilt in.
  treeProxy_ = new QSortFilterProxyModel(ui.ConnTree);
  treeProxy_->setSourceModel(&monitor_->ConnList());
  treeProxy_->setSortCaseSensitivity(Qt::CaseInsensitive);
  treeProxy_->setDynamicSortFilter(true);
  treeProxy_->sort(TConnListModel::kCaptionColumn, Qt::AscendingOrder);
  ui.ConnTree->setModel(treeProxy_);
  // Every column before the caption is hidden, so the tree shows only captions, with no header and
  // no expanders.
  for (int column = 0; column < TConnListModel::kCaptionColumn; ++column) ui.ConnTree->setColumnHidden(column, true);
  ui.ConnTree->setHeaderHidden(true);
  ui.ConnTree->setRootIsDecorated(false);
  ui.ConnTree->setUniformRowHeights(true);
  ui.ConnTree->setSelectionMode(QAbstractItemView::SingleSelection);
  Show(mon.DownloadsListView, &monitor_->Downloads(), MonitorColumns::Transfers(), false);
  Show(mon.UploadsListView, &monitor_->Uploads(), MonitorColumns::Transfers(), false);
  Show(mon.ConnDownList, &monitor_->ConnDownloads(), MonitorColumns::ConnTransfers(), false);
  Show(mon.ConnUpList, &monitor_->ConnUploads(), MonitorColumns::ConnTransfers(), false);
  Show(mon.PastConnDownList, &monitor_->PastConnDownloads(), MonitorColumns::ConnTransfers(), false);
  Show(mon.PastConnUpList, &monitor_->PastConnUploads(), MonitorColumns::ConnTransfers(), false);
  pastProxy_ = Show(mon.PastConnListView, &monitor_->PastConns(), MonitorColumns::PastConns(), true);
  Show(mon.DenyListView, &monitor_->Denied(), MonitorColumns::Denied(), true);
  Show(mon.DownHitsList, &monitor_->DownHits(), MonitorColumns::Hits(), false);

  connect(mon.ConnListView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          [this] { ConnListSelectionChanged(); });
  connect(ui.ConnTree->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          [this] { ConnTreeSelectionChanged(); });
  connect(mon.PastConnListView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          [this] { PastConnSelectionChanged(); });
  // The hits switch writes straight into the app settings, without going through an edit.
  connect(mon.DownHitsCheck, &QCheckBox::toggled, this, [](bool on) { GetAppConf()->SetHitsEnable(on); });

  for (TLogView view : {TLogView::kScreen, TLogView::kSpy, TLogView::kConn}) {
    QPlainTextEdit* edit = Panel().LogEdit(view);
    edit->setReadOnly(true);
    edit->setUndoRedoEnabled(false);
    edit->setLineWrapMode(QPlainTextEdit::NoWrap);
    // The log is cleared after its edit has been made read-only and non-wrapping.
    Log(view).Clear();
  }
  // The value labels stay empty until the first timer tick fills them.
  for (QLabel* label :
       {mon.SOnOffVLabel, mon.STimeOnVLabel, mon.SConnsVLabel, mon.SSpeedVLabel, mon.SFilesVLabel, mon.STrafficVLabel,
        mon.SPRunTimeVLabel, mon.SPConnsVLabel, mon.SPDownFilesVLabel, mon.SPUpFilesVLabel, mon.SPDownBytesVLabel,
        mon.SPUpBytesVLabel, mon.CTimeOnVLabel, mon.CSpeedVLabel, mon.CFilesVLabel, mon.CTrafficVLabel,
        mon.PCTimeOnVLabel, mon.PCFilesVLabel, mon.PCTrafficVLabel}) {
    label->clear();
  }
  const QString namePanel = Text(" " + LangStr[kLangUser_102].text + "  ");
  mon.ConnNamePanel->setText(namePanel);
  mon.PastConnNamePanel->clear();

  serverEditor_ = new TQuickSettingsEditor(ui.QSEditorHost);
  userEditor_ = new TQuickSettingsEditor(ui.QSEditorHost);
  std::vector<std::string> addresses;
  ListLocalAddresses(addresses);
  serverEditor_->SetRows(ServerQuickRows(addresses), ValidateServerQuickCell, ServerQuickCellRefusal);
  userEditor_->SetRows(UserQuickRows(), ValidateUserQuickCell, UserQuickCellRefusal);
  for (TQuickSettingsEditor* editor : {serverEditor_, userEditor_}) {
    ui.QSEditorLayout->addWidget(editor);
    editor->hide();
  }
  // The left panel keeps room for either grid whole, whichever is shown.
  ui.QSEditorHost->setMinimumWidth(std::max(serverEditor_->NeededSize().width(), userEditor_->NeededSize().width()));
  // RunEdit hands ApplyQuickSettings the completion, which that function calls once on every path.
  connect(ui.QSApplyButton, &QPushButton::clicked, this,
          [this] { form_.RunEdit([this](TSendDone done) { ApplyQuickSettings(std::move(done)); }); });
}

// --- Run modes -----------------------------------------------------------------------

void TLiveMonitor::SyncConnections() { monitor_->SetRunMode(form_.RunMode()); }

// Forces kClean whatever the window's run mode is; SyncConnections later puts the window's mode
// back.
void TLiveMonitor::ClearLiveConnections() { monitor_->SetRunMode(TRunMode::kClean); }

// --- Actions ---------------------------------------------------------------------------

void TLiveMonitor::ClearText() {
  // Clears only the log page shown now; when no log page is shown, nothing happens.
  if (const std::optional<TLogView> log = Panel().ShownLog()) monitor_->ClearLogView(*log);
}

void TLiveMonitor::ClearList() {
  if (const std::optional<TMonitorList> list = Panel().ShownList()) monitor_->ClearList(*list);
}

// An id whose record can no longer be found gives an empty selection, not a stale id.
TLiveMonitor::TSelectedConn TLiveMonitor::SelectedConnection() const {
  TSelectedConn selected;
  const std::optional<uint32_t> id = monitor_->SelectedConn();
  const TConnData* record = id ? monitor_->FindConn(*id) : nullptr;
  if (!record) return selected;
  selected.present = true;
  selected.id = record->id;
  selected.state = record->activity;
  return selected;
}

bool TLiveMonitor::Spying(uint32_t* id) const {
  if (!monitor_->Spying()) return false;
  // id may be null when the caller only wants to know whether spying is on.
  if (id) *id = monitor_->SpiedConnId();
  return true;
}

// --- Selections --------------------------------------------------------------------------

void TLiveMonitor::ConnListSelectionChanged() {
  // The flag is set while this object moves the tree's selection itself, so that change does not
  // come back here.
  if (syncingSelection_) return;
  Ui::TMainForm& ui = form_.Form();
  Ui::TMonitorPanel& mon = Panel().Form();
  const QModelIndexList rows = mon.ConnListView->selectionModel()->selectedRows();
  std::optional<uint32_t> id;
  QModelIndex source;
  if (!rows.isEmpty()) {
    // The view's row is mapped through the sort proxy to the ConnList row that IdAt reads.
    source = connProxy_->mapToSource(rows.first());
    if (source.isValid()) id = monitor_->ConnList().IdAt(source.row());
  }
  // Rows coming and going move the selection's ranges and report it as
  // changed: only another connection empties the log and transfer pages.
  if (id == monitor_->SelectedConn()) return;
  monitor_->SelectConn(id);
  syncingSelection_ = true;
  if (source.isValid()) {
    // Both proxies share the ConnList model, so the same source row, taken at the caption column,
    // is mapped into the tree's proxy.
    const QModelIndex node =
        treeProxy_->mapFromSource(monitor_->ConnList().index(source.row(), TConnListModel::kCaptionColumn));
    ui.ConnTree->selectionModel()->setCurrentIndex(node,
                                                   QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  } else {
    ui.ConnTree->clearSelection();
  }
  syncingSelection_ = false;
}

void TLiveMonitor::ConnTreeSelectionChanged() {
  if (syncingSelection_) return;
  Ui::TMainForm& ui = form_.Form();
  Ui::TMonitorPanel& mon = Panel().Form();
  const QModelIndexList nodes = ui.ConnTree->selectionModel()->selectedRows(TConnListModel::kCaptionColumn);
  // An emptied tree selection changes nothing; only the list's handler clears the selected
  // connection.
  if (nodes.isEmpty()) return;
  const QModelIndex node = treeProxy_->mapToSource(nodes.first());
  // Tree node to ConnList row to list-proxy row; selecting it runs ConnListSelectionChanged, which
  // updates the monitor and sets the tree back while the guard is up.
  const QModelIndex row = connProxy_->mapFromSource(monitor_->ConnList().index(node.row(), 0));
  mon.ConnListView->selectionModel()->setCurrentIndex(row,
                                                      QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void TLiveMonitor::PastConnSelectionChanged() {
  const QModelIndexList rows = form_.Form().MainPanel->Form().PastConnListView->selectionModel()->selectedRows();
  if (rows.isEmpty()) {
    monitor_->SelectPastConn(std::nullopt);
    return;
  }
  const QModelIndex source = pastProxy_->mapToSource(rows.first());
  // The past connection is picked by its source row, whatever order the list is sorted in.
  monitor_->SelectPastConn(source.isValid() ? std::optional<size_t>(static_cast<size_t>(source.row())) : std::nullopt);
}

// --- Quick settings ----------------------------------------------------------------------

void TLiveMonitor::ConfigTreeChange(TConfData* data) {
  Ui::TMainForm& ui = form_.Form();
  // Until AttachViews has made the editors there is nothing to show.
  if (!serverEditor_) return;
  const std::string title = LangStr[kLangQuickSettings].text;
  // Both editors are hidden first, so at most one is visible after any branch.
  serverEditor_->hide();
  userEditor_->hide();
  if (data && data->GetType() == kServerConfType) {
    serverEditor_->SetValues(ShowServerQuickSettings(static_cast<TServerConf&>(*data)));
    const TConfTreeNode* node = form_.SelectedNode();
    // The server's title uses the selected tree node's text, falling back to the object's name
    // when no node is selected.
    ui.QuickSettingLabel->setText(Text(title + " - ") + ShownQ(node ? node->text : data->GetName()));
    serverEditor_->show();
    ui.QSApplyButton->setEnabled(true);
  } else if (data && data->GetType() == kUserConfType) {
    userEditor_->SetValues(ShowUserQuickSettings(static_cast<TUserConf&>(*data)));
    ui.QuickSettingLabel->setText(Text(title + " - " + LangStr[kLangUser_102].text + ": ") + ShownQ(data->GetName()));
    userEditor_->show();
    ui.QSApplyButton->setEnabled(true);
  } else {
    ui.QuickSettingLabel->setText(Text(title));
    ui.QSApplyButton->setEnabled(false);
  }
}

void TLiveMonitor::ApplyQuickSettings(TSendDone done) {
  const TConfTreeNode* node = form_.SelectedNode();
  TConfData* data = node ? node->data : nullptr;
  // Each path calls done once: Cancelled when no object is selected or its type has no quick
  // settings, otherwise through Commit.
  if (!data) return done(TSendResult::Cancelled());
  if (data->GetType() == kServerConfType) {
    TServerConf& server = static_cast<TServerConf&>(*data);
    // The editor's values are written into the object before Commit sends it.
    ApplyServerQuickSettings(serverEditor_->Values(), server);
    return server.Commit(std::move(done));
  }
  if (data->GetType() == kUserConfType) {
    ApplyUserQuickSettings(userEditor_->Values(), static_cast<TUserConf&>(*data));
    return data->Commit(std::move(done));
  }
  done(TSendResult::Cancelled());
}

// --- IMonitorView --------------------------------------------------------------------------

size_t TLiveMonitor::LineCount(TLogView view) const { return Log(view).LineCount(); }

void TLiveMonitor::RemoveFirstLines(TLogView view, size_t count) { Log(view).RemoveFirstLines(count); }

void TLiveMonitor::AppendBlocks(TLogView view, const std::vector<TLogBlock>& blocks) {
  // The spy page uses spyFont_; the screen and connection logs share logFont_.
  Log(view).Append(blocks, view == TLogView::kSpy ? spyFont_ : logFont_);
}

void TLiveMonitor::SetLabel(TMonitorLabel label, const std::string& text) {
  // Most labels are the panel's value labels; two are routed to status panels and the spy caption
  // to the panel's own setter, and a label with no widget is skipped.
  QLabel* target = Panel().ValueLabel(label);
  switch (label) {
    case TMonitorLabel::StatusServer: target = form_.StatusPanel(0); break;
    case TMonitorLabel::StatusConns: target = form_.StatusPanel(1); break;
    case TMonitorLabel::SpyCaption: Panel().SetSpyCaption(Text(text)); return;
    default: break;
  }
  if (target) target->setText(Text(text));
}

void TLiveMonitor::SetTray(int icon, const std::string& hint) { form_.SetTrayState(icon, hint); }

void TLiveMonitor::ClearLog(TLogView view) { Log(view).Clear(); }

void TLiveMonitor::ShowSpyPage() { Panel().ShowSpyPage(); }

void TLiveMonitor::ClearConnSelection() {
  Ui::TMainForm& ui = form_.Form();
  Ui::TMonitorPanel& mon = Panel().Form();
  // The guard keeps the cleared list and tree from reporting a selection change back into the
  // monitor.
  syncingSelection_ = true;
  mon.ConnListView->clearSelection();
  mon.ConnListView->setCurrentIndex(QModelIndex());
  ui.ConnTree->clearSelection();
  ui.ConnTree->setCurrentIndex(QModelIndex());
  syncingSelection_ = false;
}

void TLiveMonitor::SetClipboardText(const std::string& text) { QApplication::clipboard()->setText(Text(text)); }

void TLiveMonitor::SetBusy(bool busy) {
  // Qt stacks override cursors, so every SetBusy(true) needs its own SetBusy(false) to bring the
  // normal cursor back.
  if (busy) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
  } else {
    QApplication::restoreOverrideCursor();
  }
}

}  // namespace ZORASRV
