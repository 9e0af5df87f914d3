#pragma once

// IMonitorEvents: the live monitor as the main window sees it. The window
// (TMainForm) owns the engine attachment, the run modes, the timers and the
// views; the monitor owns what is shown live in those views: the connection
// records, the log lines, the transfer, past-connection, refused-connection
// and download-hit lists, the statistics panels, the tray hint and the quick
// settings. It follows the engine's events itself; the window calls it at
// the points of its own work listed below. Every member is pure: the
// window's live monitor (TLiveMonitor) is the one implementation.
//
// All calls come on the GUI thread. A member may ask the engine; it never
// waits for the answer, which its continuation handles when it comes.
// Members must not let an exception out: the window's handlers catch, tag
// and log what does leave them, but the event is then lost.

#include <cstdint>
#include <memory>
#include <string>

#include "idl/variant.h"

namespace ZORASRV {

class TConfData;
class TMainForm;

class IMonitorEvents {
 public:
  virtual ~IMonitorEvents() = default;

  // Once, at the end of the window's language set-up: the monitor puts its
  // models on the window's views, sets its columns' titles and builds the
  // quick-settings rows. Column widths are restored by the window after
  // this call, from the columns the views then have.
  virtual void AttachViews() = 0;
  // Once, after the layout was restored and before the first event: the
  // download hits file is read.
  virtual void LoadDownHits() = 0;
  // When the window closes normally (not on a "quit" from /uninstall).
  virtual void SaveDownHits() = 0;

  // The engine's events reach the monitor as the engine client's signals,
  // which it connects to itself (TEngineClient).

  // The connection to the engine was lost: the live connection views are
  // emptied and the panels, status bar and tray say the engine is gone,
  // until the next SetServerRunning.
  virtual void EngineGone() = 0;
  // A line for the system log (the link to the engine changed).
  virtual void AddSysLog(const std::string& line) = 0;

  // The server's running flag as the window last read it (run-mode change,
  // start and stop events).
  virtual void SetServerRunning(bool running) = 0;
  // The window asked the engine to start the server: the server's rate
  // sampler starts again.
  virtual void ResetServerRate() = 0;

  // Run modes. A mode with events (realtime, nolog): the records and
  // views of the connections open now are built from the engine.
  virtual void SyncConnections() = 0;
  // Clean: the live connection views are emptied and the live records
  // deleted; retired records, past connections, transfer lists and logs stay.
  virtual void ClearLiveConnections() = 0;
  // Whether connection lines go to the log views (nolog turns it off).
  virtual void SetScreenLog(bool on) = 0;
  // The server is about to be stopped from the window: each live record's
  // statistics are read, its "disconnected" line queued and it is added to
  // the past connections. The records stay live.
  virtual void RecordConnsBeforeStop() = 0;

  // The window's two timers: the global timer (1000 ms) and the log timer
  // (500 ms). Each tick is one call; the window does not call again while a
  // call is running.
  virtual void GlobalTimerTick() = 0;
  virtual void LogTimerTick() = 0;

  // The connection actions of the window's menus and pop-up menus.
  virtual void CopyIPActionExecute() = 0;
  virtual void ClearText() = 0;
  virtual void SpyUserActionExecute() = 0;
  virtual void StopSpyActionExecute() = 0;
  virtual void StopTransferActionExecute() = 0;
  virtual void KillConnActionExecute() = 0;
  virtual void ClearList() = 0;

  // What the window's enabled states need to know of the monitor.
  struct TSelectedConn {
    bool present = false;  // a selected row of the connection list carries a record
    uint32_t id = 0;
    uint32_t state = 0;    // 0 browsing, 1 idle, 2 downloading, 3 uploading
  };
  virtual TSelectedConn SelectedConnection() const = 0;
  // True while a connection is spied; |id| is then its identifier.
  virtual bool Spying(uint32_t* id) const = 0;

  // The configuration tree's selection changed, or an editor of |data|
  // closed: the quick settings show |data| (null: nothing selected).
  virtual void ConfigTreeChange(TConfData* data) = 0;
};

// The window's live monitor (TLiveMonitor), made for |form| once its views
// exist.
std::unique_ptr<IMonitorEvents> NewMonitor(TMainForm& form);

}  // namespace ZORASRV
