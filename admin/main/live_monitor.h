#pragma once

// TLiveMonitor: the live monitor in the main window. It puts TMonitor's
// models on the monitor panel's views and the window's connection tree
// (each behind a sorting proxy), writes the logs, labels, status bar and
// tray hint that TMonitor produces, follows the selections of the
// connection tree and lists, and hosts the quick settings. TMonitor
// follows the engine client's event signals itself.
//
// The window (TMainForm) owns the engine attachment, the run modes, the
// timers and the views; the monitor owns what is shown live in those
// views: the connection records, the log lines, the transfer,
// past-connection, refused-connection and download-hit lists, the
// statistics panels, the tray hint and the quick settings. The window
// calls the members below where the monitor's work needs the window's
// views or run mode, and TMonitor (Core) directly at the other points of
// its own work (its timers, the run modes, the link, the way out, the
// connection actions).
//
// All calls come on the GUI thread. A member may ask the engine; it never
// waits for the answer, which its continuation handles when it comes.

#include <QFont>
#include <QObject>

#include <array>
#include <memory>

#include "admin/model/send_result.h"
#include "admin/monitor/list_sort_proxy.h"
#include "admin/monitor/log_view.h"
#include "admin/monitor/monitor.h"
#include "admin/monitor/monitor_view.h"

class QSortFilterProxyModel;
class QPlainTextEdit;
class QTreeView;

namespace ZORASRV {

class TConfData;
class TMainForm;
class TMonitorPanel;
class TQuickSettingsEditor;

class TLiveMonitor : public QObject, private IMonitorView {
 public:
  explicit TLiveMonitor(TMainForm& form);
  ~TLiveMonitor() override;

  TMonitor& Core() { return *monitor_; }

  // Once, at the end of the window's language set-up: the monitor puts its
  // models on the window's views, sets its columns' titles and builds the
  // quick-settings rows. Column widths are restored by the window after
  // this call, from the columns the views then have.
  void AttachViews();

  // Run modes. A mode with events (realtime, nolog): the records and
  // views of the connections open now are built from the engine.
  void SyncConnections();
  // Clean: the live connection views are emptied and the live records
  // deleted; retired records, past connections, transfer lists and logs stay.
  void ClearLiveConnections();

  // The log and the list shown on the monitor panel are emptied (the
  // window's menu items).
  void ClearText();
  void ClearList();

  // What the window's enabled states need to know of the monitor.
  struct TSelectedConn {
    bool present = false;  // a selected row of the connection list carries a record
    uint32_t id = 0;
    uint32_t state = 0;    // 0 browsing, 1 idle, 2 downloading, 3 uploading
  };
  TSelectedConn SelectedConnection() const;
  // True while a connection is spied; |id| is then its identifier.
  bool Spying(uint32_t* id) const;

  // The configuration tree's selection changed, or an editor of |data|
  // closed: the quick settings show |data| (null: nothing selected).
  void ConfigTreeChange(TConfData* data);

 private:
  // IMonitorView
  size_t LineCount(TLogView view) const override;
  void RemoveFirstLines(TLogView view, size_t count) override;
  void AppendBlocks(TLogView view, const std::vector<TLogBlock>& blocks) override;
  void SetLabel(TMonitorLabel label, const std::string& text) override;
  void SetTray(int icon, const std::string& hint) override;
  void ClearLog(TLogView view) override;
  void ShowSpyPage() override;
  void ClearConnSelection() override;
  void SetClipboardText(const std::string& text) override;
  void SetBusy(bool busy) override;

  // The window's monitor panel, where the lists, logs and labels are.
  TMonitorPanel& Panel() const;
  TSlicedLogView& Log(TLogView view) { return *logs_[static_cast<size_t>(view)]; }
  const TSlicedLogView& Log(TLogView view) const { return *logs_[static_cast<size_t>(view)]; }
  // Puts |model| on |view| behind a sorting proxy whose header clicks sort.
  TListSortProxy* Show(QTreeView* view, QAbstractItemModel* model, std::vector<TColumnKind> kinds, bool sorted);
  void ConnListSelectionChanged();
  void ConnTreeSelectionChanged();
  void PastConnSelectionChanged();
  // Sends the change; |done| hears what became of it (cancelled when
  // nothing was selected).
  void ApplyQuickSettings(TSendDone done);
  std::string HomeDirOf(const std::string& userName) const;

  TMainForm& form_;
  TSystemMonitorClock clock_;
  std::unique_ptr<TMonitor> monitor_;
  TListSortProxy* connProxy_ = nullptr;
  TListSortProxy* pastProxy_ = nullptr;
  QSortFilterProxyModel* treeProxy_ = nullptr;
  TQuickSettingsEditor* serverEditor_ = nullptr;
  TQuickSettingsEditor* userEditor_ = nullptr;
  TConfData* quickData_ = nullptr;
  bool syncingSelection_ = false;
  // The screen, spy and connection logs, in TLogView order.
  std::array<std::unique_ptr<TSlicedLogView>, 3> logs_;
  QFont logFont_;
  QFont spyFont_;
};

}  // namespace ZORASRV
