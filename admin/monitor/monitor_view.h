#pragma once

// IMonitorView: what the live monitor needs of the main window's widgets
// beyond its list models: the three log views, the labels of the
// statistics panels and the status bar, the tray icon, the spy page, the
// clipboard and the busy cursor. The window's live monitor (TLiveMonitor)
// implements it on the monitor panel (TMonitorPanel) and the window's status
// bar and tray; tests use a recording fake.
// TMonitor writes a label only when its text changed.

#include <string>

#include "admin/monitor/log_book.h"

namespace ZORASRV {

enum class TMonitorLabel {
  // The server's panel "server".
  SOnOff, STimeOn, SSpeed, SFiles, STraffic, SConns,
  // The panel "server (permanent)".
  SPRunTime, SPConns, SPDownFiles, SPUpFiles, SPDownBytes, SPUpBytes,
  // The selected connection's "stat" tab.
  ConnName, CTimeOn, CSpeed, CFiles, CTraffic,
  // The selected past connection's panel.
  PastConnName, PCTimeOn, PCFiles, PCTraffic,
  // Status bar panels 0 and 1, and the caption of the spy page.
  StatusServer, StatusConns, SpyCaption,
  kCount
};

class IMonitorView : public ILogViews {
 public:
  virtual void SetLabel(TMonitorLabel label, const std::string& text) = 0;
  // Icon 0 running idle, 1 stopped, 2 running with connections.
  virtual void SetTray(int icon, const std::string& hint) = 0;
  // Empties a log view.
  virtual void ClearLog(TLogView view) = 0;
  // Shows the spy page as the active page.
  virtual void ShowSpyPage() = 0;
  // The selected connection left the list: the tree and list lose their
  // selection.
  virtual void ClearConnSelection() = 0;
  virtual void SetClipboardText(const std::string& text) = 0;
  // The hour-glass around long list operations.
  virtual void SetBusy(bool busy) = 0;
};

}  // namespace ZORASRV
