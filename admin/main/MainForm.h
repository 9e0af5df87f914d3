#pragma once

// TMainForm: the administration program's one long-lived window. It owns
// the engine connection (VServer, a TEngineClient), the configuration tree
// with every configuration object (ConfList), the event configuration, the
// live monitor (TLiveMonitor) and the window's timers. It attaches to the
// engine's server "default" when made, starts the FTP server when the
// start mode asks for it, reads the configuration into the tree, and keeps
// the run mode that decides how much of the engine's event stream comes in.
//
// The window's layout is MainForm.ui; every caption, hint and column title
// comes from the language table when the window is made (ApplyLanguage).
// Geometry, splits, pages and column widths live in tovakadmin.xml
// (RestoreLayout when made; SaveLayout when closed, before the options
// dialog writes the file, and on every other way out).
//
// Everything runs on the GUI thread. Engine events come as the engine
// client's signals between other work; the client catches what a handler
// throws, tags it and appends it to appexception.log, and the window shows
// it. Action handlers show what they catch in the program's exception box.
//
// The link to the engine is followed (TEngineClient decides it): while the
// engine does not answer the periodic updates stop and, after a second,
// the status bar says so; when it is gone the status bar, the tray and the
// server panel say so, the live connection views are emptied, and every
// edit is refused with a message until the client has attached again,
// when the tree and the live views are rebuilt. That the engine answers
// again, or was attached again, is news in the status bar for a while.
//
// Nothing waits for the engine but the way out (a bounded second to read
// what the engine has told): each action sends its requests and goes on
// from their answers. Every change the user makes (a sheet, the quick
// settings, a rename or a move in the tree) is a user's change: it waits
// for the engine as long as an action does, and the user is told what
// became of it: saved (the window shows it), or not saved, and then the
// window reads the engine's configuration again, so that it never shows
// what the engine does not hold. A change whose answer did not come in
// time is not called lost: the window says so, and says what the engine
// did once it answers. The configuration is never read again while an edit
// is under way (a sheet open, a change waiting for its answer holds its
// object): that waits for the edit's end.
//
// The tool bar's states follow the engine's events and the link, never a
// poll of the engine.

#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>

#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "admin/main/config_tree_reader.h"
#include "admin/main/run_modes.h"
#include "admin/dialogs/message_box.h"
#include "admin/model/conf_dialogs.h"
#include "admin/model/send_result.h"
#include "idl/izserver.h"
#include "idl/izserver_events.h"

class QAction;
class QLabel;
class QMenu;
class QTimer;
class QTreeView;

namespace Ui {
class TMainForm;
}

namespace ZORASRV {

class TConfigTreeFind;
class TConfigTreeModel;
class TConfTreeNode;
class INewUserDialog;
class TEditUnderWay;
class TEngineClient;
class TLiveMonitor;
class TMonitor;
class TServerConf;
class TServerEventConf;
class TServiceAutoStart;
class TSplitterSize;
class TTrayIcon;
struct TCallFailure;
struct TNewUserInfo;

// The program title: the window title is this, " - " and kLangAdministration.
inline constexpr char kProgramTitle[] = "Ostrel FTP Server";
std::string MainWindowTitle();

class TMainForm : public QMainWindow, public IConfDialogs, private IRunModeTarget {
  Q_OBJECT

 public:
  // Takes |engine|, which must be connected, and runs FormCreate: applies
  // the language, restores the layout, and asks the engine to attach, to
  // start the server per the start mode, to follow the run mode and for
  // the configuration, going on from each answer (the set-up has ended
  // once the run mode is applied, ShowOnceSetUp; the tree fills once the
  // configuration is read, the status bar saying so meanwhile). An
  // exception in one of these steps ends it there; it is logged and shown,
  // and the window opens with what was done.
  explicit TMainForm(std::unique_ptr<TEngineClient> engine, QWidget* parent = nullptr);
  ~TMainForm() override;

  // For the live monitor: the window's widgets, the engine and the state.
  Ui::TMainForm& Form() { return *ui_; }
  TEngineClient& Engine() { return *engine_; }
  TConfigTreeModel& ConfigTree() { return *configTree_; }
  TLiveMonitor& MonitorForTesting() { return *monitor_; }
  // Whether the configuration tree is being read from a text the engine
  // gave (it fills once read).
  bool TreeReadingForTesting() const { return treeReader_->Reading(); }
  // The run mode applied now (never kUnknown); realtime before any.
  TRunMode RunMode() const { return runMode_.value_or(TRunMode::kRealtime); }
  // The status bar's three panels: server state, connections, help hint.
  QLabel* StatusPanel(int index) const;
  // The tray icon's image (0 running, 1 stopped, 2 running with
  // connections) and hint, cut as the tray allows; set only when changed.
  void SetTrayState(int imageIndex, const std::string& hint);
  // The tray's hint as last set (empty without a tray).
  std::string TrayHint() const;

  // Restores the window from the tray or the task bar (a tray double-click,
  // the tray menu's restore, a second start's "show").
  void TrayRestoreItemClick();
  // Shows the window once its set-up has ended: attached to the engine's
  // server and the run mode applied (or the engine gave no answer); at once
  // when it has. Its tree may still be read from the engine's text.
  void ShowOnceSetUp();
  // Ends the message loop without the close-time questions (a "quit" from
  // /uninstall, or a termination signal); the layout and the download hits
  // are kept first.
  void QuitNow();

  // Keeps what must outlive the program (the layout, into the settings the
  // caller then writes, and the download hits) on a way out that does not
  // pass through closing the window: a "quit", a termination signal, the
  // end of the desktop session.
  void SaveOnExit();

  // Runs an edit the user made outside a dialog of the window (the quick
  // settings, a rename or a move in the tree): refused with a message while
  // the engine is gone; |edit| is
  // handed the continuation to send its change with, and what became of
  // the change is reported.
  void RunEdit(const std::function<void(TSendDone done)>& edit);
  // Edits under way (their objects kept from a reload).
  int EditsUnderWayForTesting() const { return editsUnderWay_; }
  // A change of the server's settings the running server takes only when it
  // next starts (TServerConf::StartSettings) was saved: a box says what
  // differs from what the server took when it started, if anything.
  void TellWhenStartSettingsDiffer();

  // The actions, as the menus, tool bar and keys run them.
  void StartServerActionExecute();
  void StopServerActionExecute();
  void ExitActionExecute();
  void StopExitActionExecute();
  void CleanModeItemClick();
  void RealtimeModeItemClick();
  void NologModeItemClick();
  void ServerBasicSettingActionExecute();
  void ServerSettingActionExecute();
  void ServerEventActionExecute();
  void EditSelectedNode();
  void NewUserWizardActionExecute();
  void NewUserActionExecute();
  void NewGroupActionExecute();
  void DelUserActionExecute();
  void DelGroupActionExecute();
  void EditCertItemClick();
  void OptionsActionExecute();
  void HelpActionExecute();
  void HomepageActionExecute();
  // Opens |url| in the web browser; a failure is told in a box naming
  // |shown|.
  void OpenPage(const QString& url, const std::string& shown);
  void AboutActionExecute();
  void CreateUser(const TNewUserInfo& info);
  // The enabled states of the actions and the run-mode check marks.
  void ActionListUpdate();

  // The selected node of the configuration tree; null when none.
  TConfTreeNode* SelectedNode() const;
  void SelectNode(TConfTreeNode* node);

  // IConfDialogs: the configuration objects' dialogs, each made over this
  // window by the dialog factory (Dialogs); the caller owns what it gets.
  std::unique_ptr<IServerConfDialog> NewServerConfDialog() override;
  std::unique_ptr<IServerWizard> NewServerWizard() override;
  std::unique_ptr<IGroupConfDialog> NewGroupConfDialog() override;
  std::unique_ptr<IUserConfDialog> NewUserConfDialog() override;
  std::unique_ptr<IServerEventDialog> NewServerEventDialog() override;
  bool ConfirmWarning(const std::string& caption, const std::string& text) override;

  // The message boxes of the window, one place so that tests can answer
  // them; each is made as every box of the program is (RunMessageBox).
  // Returns the button pressed.
  using TBoxKind = TBoxIcon;
  enum TBoxButton { kOk = 1, kCancel = 2, kYes = 4, kNo = 8, kAbort = 16, kIgnore = 32 };
  virtual int ShowMessageBox(TBoxKind kind, const std::string& caption, const std::string& text, int buttons);

 protected:
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;
  // Status tips (a hovered action's hint) go to the hint panel, beside the
  // server's state and connections, instead of over the whole status bar;
  // the window's place and size in its normal state are followed here.
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  friend class TEditUnderWay;

  // The monitor behind the live views (TLiveMonitor::Core).
  TMonitor& Monitor();
  void FormCreate();
  void StartupTimerTimer();
  void ApplyLanguage();
  // Attaches this window to the engine's server and follows it as the run
  // mode says; at the program's start the server is first started when the
  // start mode asks for it. The tree is read again.
  void AttachServer(bool programStart);
  void SetListColumns();
  // Each list view with the language strings of its column titles.
  std::vector<std::pair<QTreeView*, std::vector<size_t>>> ListColumnTitles() const;
  // Reads the engine's configuration texts and, when they came and no edit
  // holds an object of the tree, builds the tree and the objects from
  // them, keeping the selected node; |done| hears whether it did.
  void LoadServerConfig(std::function<void(bool built)> done);
  // Builds the tree from |read| and the objects of the replies and the
  // events from their texts, unless an edit began since they were asked
  // for (editsBegun_ was |editsBefore|) or is under way; whether it did.
  bool BuildConfigTree(TConfigTreeReader::TRead read, uint64_t editsBefore, const std::string& replies,
                       const std::string& events);
  // The status bar says that the tree is being read; once read, that the
  // window is ready (unless something else was said meanwhile).
  void ShowTreeReading(bool reading);
  // Tells, in the status bar and the log, why the tree shows what it does
  // not hold.
  void TellTreeNotRead(const std::string& text);
  void RestoreLayout();
  void SaveLayout();
  void ShowStatusTip(const QString& tip);
  // Fits the restored window to its screen with its real frame, and
  // maximises it when it is to be, once it is on the screen.
  void MaximizeOnceShown();
  // Without a stored layout: the window's size and place, and columns
  // sized to their titles and typical cells.
  void FirstRunWindow();
  void FirstRunColumns();
  // Follows the engine as the run mode |mode| asks. Not answered, it is
  // followed again when the window has attached again; the status bar says
  // why meanwhile.
  void SetRunMode(TRunMode mode) override;
  void SetScreenLog(bool on) override;
  // The run mode's request was answered (or given up): at the start, the
  // set-up has ended.
  void RunModeApplied();
  void TrayIconMinimize();
  void TrayIconRestore();
  void ConfigTreeChange();
  void ShowConfigTreeMenu(const QPoint& position);
  void OnCallFailed(const TCallFailure& failure);
  // systemctl has answered whether the service now starts with the system:
  // the status bar says so, and a failure is shown in a box.
  void OnServiceAutoStart(bool ok, const QString& text);
  // A change whose answer did not come in time is settled (see
  // TEngineClient::changeSettled): the user is told, and the configuration
  // read again.
  void OnChangeSettled(const std::string& member, bool known, bool applied);
  // |then|, as the continuation of an edit of the configuration objects:
  // no reload replaces them before it has run (or was dropped), and what
  // it throws is shown.
  template <typename... Args>
  std::function<void(Args...)> Holding(std::type_identity_t<std::function<void(Args...)>> then);
  // The tree may differ from the engine's configuration: it is read again
  // once it can be (no edit under way, the engine attached).
  void RequestReload();
  void ReloadWhenFree();
  // An edit has ended: a reload that waited for it may run.
  void EditEnded();
  // ActionListUpdate once the current work is done, once however often
  // asked.
  void ScheduleActionUpdate();
  // The actions' states follow the live connection list and its selection.
  void FollowConnectionList();
  // The engine's link changed: the window says so, and while it is not
  // attached the live views are not live and edits are refused.
  void OnLinkChanged();
  // The engine has been silent for a second (a request given up, or one
  // that waits longer): the status bar says so; when it answers again the
  // status bar says that for a while.
  bool EngineSilent() const;
  void FollowSilence();
  // Attached to an engine again: the tree and the live views are rebuilt.
  void OnReattached();
  // True (after telling the user why) when the engine is gone: a late
  // engine is waited for by the request itself, within its bound.
  // |opening|: a dialog was to open, nothing was changed yet.
  bool RefuseWhileGone(bool opening = false);
  // |text| in the status bar's hint panel as news: it goes once it is no
  // longer news (kNewsMs), unless something else took its place.
  void ShowNews(const QString& text);
  // A word about the engine (a change refused, not answered yet, settled):
  // a newer one closes the older box still open, so only the latest shows.
  void ShowEngineWord(TBoxKind kind, const std::string& text);
  // Tells what became of a change the engine did not apply (a change that
  // got no answer was told by the failure handler) and reads the
  // configuration again.
  void ReportUnsaved(const TSendResult& result);
  // The engine's server events the window itself follows.
  void ConnectEngineSignals();
  void BindActions();
  void MakePopupMenus();
  // Runs |work|; what it throws is logged with |tag| in front and shown
  // in the program's exception box (RunAction: without a tag).
  void RunAction(const std::function<void()>& work);
  void RunHandler(const char* tag, const std::function<void()>& work);
  // Asks the engine whether the server runs, and follows its answer.
  void ReadServerRunning();
  // Asks the attached engine to start the server.
  void StartServer();
  // The new user of |dialog| (the dialog or the wizard), once the user has
  // confirmed it, is made.
  void RunNewUserDialog(std::unique_ptr<INewUserDialog> dialog);
  // Runs |stop| once no connection is open, or the user agreed to close
  // them; |unanswered| (when given) when the engine did not tell (the
  // user was told why).
  void ConfirmStopWithConnections(std::function<void()> stop, std::function<void()> unanswered = {});

  std::unique_ptr<Ui::TMainForm> ui_;
  std::unique_ptr<TEngineClient> engine_;
  std::unique_ptr<TConfigTreeModel> configTree_;
  // The find above the tree; the view shows the tree through it.
  std::unique_ptr<TConfigTreeFind> find_;
  std::unique_ptr<TConfigTreeReader> treeReader_;
  std::unique_ptr<TServerEventConf> eventConf_;
  std::unique_ptr<TLiveMonitor> monitor_;
  std::unique_ptr<TTrayIcon> tray_;
  TServiceAutoStart* serviceAutoStart_ = nullptr;
  QMenu* configTreePopupMenu_ = nullptr;
  QMenu* connPopupMenu_ = nullptr;
  QMenu* editPopupMenu_ = nullptr;
  QMenu* listPopupMenu_ = nullptr;
  QMenu* trayPopupMenu_ = nullptr;
  QAction* trayRestoreItem_ = nullptr;
  std::vector<QLabel*> statusPanels_;
  QTimer* globalTimer_ = nullptr;
  QTimer* logTimer_ = nullptr;
  QTimer* startupTimer_ = nullptr;
  std::optional<TRunMode> runMode_;  // none until the first is applied
  bool minimized_ = false;
  bool maximizeOnShow_ = false;
  // A restored place and size are fitted again once the window's frame is
  // known.
  bool fitOnShow_ = false;
  // The place (of the frame) and size of the window when last seen in its
  // normal state: stored for a window closed maximised.
  QRect normalFrame_;
  // The box of the latest word about the engine while it is open, and
  // whether the box being made is one.
  QPointer<QMessageBox> wordBox_;
  bool showingWord_ = false;
  // The hint panel's text before a status tip covered it.
  QString hintBeforeTip_;
  QString shownTip_;
  // The three stored panel sizes (pns), in their order; owned by their
  // splitters.
  std::array<TSplitterSize*, 3> panelSizes_{};
  QTimer* newsTimer_ = nullptr;
  // The status bar says that the engine does not answer.
  bool silenceTold_ = false;
  // Whether the FTP server runs, as its events and the last read said.
  bool serverRunning_ = false;
  // The server's start and stop events heard so far: an answer to whether
  // the server runs, asked before the last of them, may have been read in
  // the engine before that change and is older than what the event said.
  uint64_t serverEventsHeard_ = 0;
  // Edits of the configuration objects under way, and whether the tree is
  // to be read again, is being read, or a reading is scheduled.
  int editsUnderWay_ = 0;
  // Edits begun so far: a configuration asked for before the last of
  // them may not hold it.
  uint64_t editsBegun_ = 0;
  bool treeStale_ = false;
  bool treeReading_ = false;
  bool reloadScheduled_ = false;
  // A reading the engine did not answer is not asked again before this.
  std::chrono::steady_clock::time_point readAgainAt_{};
  static constexpr int kReadAgainMs = 10000;
  // The window closes once the server has stopped (stopped on exit).
  bool closeAfterStop_ = false;
  // The set-up has ended, and whether the window is to show then.
  bool setUp_ = false;
  bool showOnSetUp_ = false;
  bool actionUpdateScheduled_ = false;
};

}  // namespace ZORASRV
