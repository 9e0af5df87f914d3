#pragma once

// TLiveMonitor: the live monitor in the main window. It puts TMonitor's
// models on the monitor panel's views and the window's connection tree
// (each behind a sorting proxy), writes the logs, labels, status bar and
// tray hint that TMonitor produces, follows the selections of the
// connection tree and lists, and hosts the quick settings. TMonitor
// follows the engine client's event signals; the window forwards its
// timers and actions through IMonitorEvents.

#include <QFont>
#include <QObject>

#include <array>
#include <memory>

#include "admin/main/monitor_events.h"
#include "admin/model/send_result.h"
#include "admin/monitor/list_sort_proxy.h"
#include "admin/monitor/log_view.h"
#include "admin/monitor/monitor.h"
#include "admin/monitor/monitor_view.h"

class QSortFilterProxyModel;
class QPlainTextEdit;
class QTreeView;

namespace ZORASRV {

class TMainForm;
class TMonitorPanel;
class TQuickSettingsEditor;

class TLiveMonitor : public QObject, public IMonitorEvents, private IMonitorView {
 public:
  explicit TLiveMonitor(TMainForm& form);
  ~TLiveMonitor() override;

  TMonitor& Core() { return *monitor_; }

  void AttachViews() override;
  void LoadDownHits() override { monitor_->LoadDownHits(); }
  void SaveDownHits() override { monitor_->SaveDownHits(); }

  void EngineGone() override { monitor_->EngineGone(); }
  void AddSysLog(const std::string& line) override { monitor_->AddSysLog(line); }

  void SetServerRunning(bool running) override { monitor_->SetServerRunning(running); }
  void ResetServerRate() override { monitor_->ResetServerRate(); }
  void SyncConnections() override;
  void ClearLiveConnections() override;
  void SetScreenLog(bool on) override { monitor_->SetScreenLog(on); }
  void RecordConnsBeforeStop() override { monitor_->RecordConnsBeforeStop(); }

  void GlobalTimerTick() override;
  void LogTimerTick() override { monitor_->LogTimerTimer(); }

  void CopyIPActionExecute() override { monitor_->CopyIPActionExecute(); }
  void ClearText() override;
  void SpyUserActionExecute() override { monitor_->SpyUserActionExecute(); }
  void StopSpyActionExecute() override { monitor_->StopSpyActionExecute(); }
  void StopTransferActionExecute() override { monitor_->StopTransferActionExecute(); }
  void KillConnActionExecute() override { monitor_->KillConnActionExecute(0); }
  void ClearList() override;

  TSelectedConn SelectedConnection() const override;
  bool Spying(uint32_t* id) const override;
  void ConfigTreeChange(TConfData* data) override;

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
