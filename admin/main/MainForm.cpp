#include "admin/main/MainForm.h"

#include <QAction>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QStandardItemModel>
#include <QStatusBar>
#include <QTimer>
#include <QUrl>
#include <QWindow>

#include <algorithm>
#include <utility>

#include "admin/base/app_conf.h"
#include "admin/base/app_folders.h"
#include "admin/base/exception.h"
#include "admin/base/exception_log.h"
#include "admin/base/lang_names.h"
#include "admin/base/lang_table.h"
#include "admin/base/path_util.h"
#include "admin/base/qt_message_log.h"
#include "admin/base/xml_file.h"
#include "admin/dialogs/dialog_factory.h"
#include "admin/dialogs/dialog_text.h"
#include "admin/main/AboutDlg.h"
#include "admin/main/OptionsFrm.h"
#include "admin/main/app_icons.h"
#include "admin/main/config_tree_find.h"
#include "admin/main/config_tree_model.h"
#include "admin/main/config_tree_reader.h"
#include "admin/main/elided_label.h"
#include "admin/main/engine_unreachable.h"
#include "admin/main/help_pages.h"
#include "admin/main/service_auto_start.h"
#include "admin/main/start_settings_notice.h"
#include "admin/main/tray_icon.h"
#include "admin/model/server_conf.h"
#include "admin/model/server_event_conf.h"
#include "admin/model/user_conf.h"
#include "admin/monitor/engine_client.h"
#include "ui_MainForm.h"
#include "ui_MonitorPanel.h"

namespace ZORASRV {

namespace {

constexpr int kGlobalTimerMs = 1000;
constexpr int kLogTimerMs = 500;
constexpr int kStartupTimerMs = 300;
// How long the way out delivers the engine's events that have arrived.
constexpr int kArrivedOnExitMs = 1000;

std::string ExceptionText(const std::exception& error) { return error.what(); }

// How long the engine must be silent before the window says so, and how
// long a word that it is back stays news.
constexpr int kSilenceToldAfterMs = 1000;
constexpr int kNewsMs = 10000;

QString LangQ(size_t index) { return QString::fromStdString(LangStr[index].text); }

std::string WithCall(size_t index, std::string_view member) { return LangFilled(index, {{"CALL", member}}); }

// Why a change cannot be made now; |member| names the call that failed,
// when one did.
std::string EngineUnavailableText(std::string_view member) {
  return member.empty() ? LangStr[kLangChangeWasNotMadeEngine].text
                        : WithCall(kLangChangeWasNotSavedCall_510, member);
}

std::string SettledText(const std::string& member, bool known, bool applied) {
  if (!known) return WithCall(kLangLinkEngineEndedBeforeIt, member);
  return WithCall(applied ? kLangChangeWasSavedCallEngine : kLangChangeWasNotSavedCall_516, member);
}

}  // namespace

std::string MainWindowTitle() { return std::string(kProgramTitle) + " - " + LangStr[kLangAdministration].text; }

TMainForm::TMainForm(std::unique_ptr<TEngineClient> engine, QWidget* parent)
    : QMainWindow(parent),
      ui_(std::make_unique<Ui::TMainForm>()),
      engine_(std::move(engine)) {
  ui_->setupUi(this);
  setWindowIcon(ProgramIcon());
  configTree_ = std::make_unique<TConfigTreeModel>(*engine_, *this);
  configTree_->SetIcons(ConfigTreeIcons());
  configTree_->onUserLabelEdited = [this](const std::string& label) {
    ui_->QuickSettingLabel->setText(Lang(kLangQuickSettings) + " - " + Lang(kLangUser_102) + ": " + ShownQ(label));
  };
  // A rename or a move in the tree is a user's change like any other: a
  // refusal is told, and the tree is read again from the engine.
  configTree_->runEdit = [this](const TConfigTreeModel::TEdit& edit) { RunEdit(edit); };
  find_ = std::make_unique<TConfigTreeFind>(*ui_->ConfigFindEdit, *ui_->ConfigTree, *configTree_);
  treeReader_ = std::make_unique<TConfigTreeReader>(*engine_, *this);
  for (int i = 0; i < 3; ++i) {
    // The hint panel's texts can be long (a systemctl failure): they end
    // where the bar does.
    QLabel* panel = i == 2 ? new TElidedLabel(this) : new QLabel(this);
    panel->setTextInteractionFlags(Qt::NoTextInteraction);
    ui_->MainStatusBar->addWidget(panel, i == 2 ? 1 : 0);
    statusPanels_.push_back(panel);
  }
  ui_->LeftPanelSplitter->setStretchFactor(0, 0);
  ui_->LeftPanelSplitter->setStretchFactor(1, 1);
  ui_->ConfigSplitter->setStretchFactor(0, 1);
  ui_->ConfigSplitter->setStretchFactor(1, 0);
  MakePopupMenus();
  BindActions();
  tray_ = std::make_unique<TTrayIcon>(trayPopupMenu_, [this] { TrayRestoreItemClick(); });

  serviceAutoStart_ = new TServiceAutoStart(this);
  connect(serviceAutoStart_, &TServiceAutoStart::finished, this, [this](bool ok, const QString& text) {
    RunHandler("", [&] { OnServiceAutoStart(ok, text); });
  });

  engine_->SetFailureHandler([this](const TCallFailure& failure) { OnCallFailed(failure); });
  // The monitor connects its handlers first: the window's part of an event
  // sees what the monitor made of it.
  monitor_ = NewMonitor(*this);
  ConnectEngineSignals();

  globalTimer_ = new QTimer(this);
  globalTimer_->setObjectName(QStringLiteral("RefreshTimer"));
  globalTimer_->setInterval(kGlobalTimerMs);
  connect(globalTimer_, &QTimer::timeout, this, [this] {
    // The program's own logs tell what their bounds skipped within a
    // minute, whatever the engine does.
    TellExceptionLogSkips();
    TellQtMessageSkips();
    // The refresh asks the engine many things: not while it does not
    // answer or is gone (and the monitor not while it owes answers).
    if (engine_->Link() != TEngineClient::TLink::kAttached) return;
    try {
      monitor_->GlobalTimerTick();
    } catch (const std::exception& e) {
      LogException(e);
    }
  });
  logTimer_ = new QTimer(this);
  logTimer_->setInterval(kLogTimerMs);
  connect(logTimer_, &QTimer::timeout, this, [this] {
    try {
      monitor_->LogTimerTick();
    } catch (const std::exception& e) {
      LogException(e);
    }
  });
  newsTimer_ = new QTimer(this);
  newsTimer_->setSingleShot(true);
  newsTimer_->setInterval(kNewsMs);
  globalTimer_->start();
  logTimer_->start();

  RunAction([this] { FormCreate(); });
}

TMainForm::~TMainForm() {
  // A reading of the tree under way ends unseen.
  treeReader_.reset();
  // FormDestroy: detach first, while the engine connection still exists;
  // no event reaches the window after this.
  engine_->disconnect(this);
  engine_->SetFailureHandler(nullptr);
  // The window is going: nothing is left to show what the engine answers.
  // The way out has detached already (DeliverToldAndStop).
  if (engine_->Link() == TEngineClient::TLink::kAttached && !engine_->Left())
    Ask<&ZorasvcLib::IZServer::DetachServer>(*engine_, [](ZorasvcLib::HResult, bool) {});
  // The answers still to come go with the client, while every object their
  // continuations name is still there.
  engine_.reset();
  ui_->ConfigTree->setModel(nullptr);
  monitor_.reset();
  eventConf_.reset();
  find_.reset();
  configTree_.reset();
}

QLabel* TMainForm::StatusPanel(int index) const {
  return index >= 0 && index < static_cast<int>(statusPanels_.size()) ? statusPanels_[index] : nullptr;
}

// The monitor cuts the hint to what a tray shows (TrayHint).
void TMainForm::SetTrayState(int imageIndex, const std::string& hint) { tray_->SetState(imageIndex, hint); }

std::string TMainForm::TrayHint() const { return tray_->Hint(); }

void TMainForm::RunAction(const std::function<void()>& work) { RunHandler("", work); }

void TMainForm::RunHandler(const char* tag, const std::function<void()>& work) {
  try {
    work();
  } catch (const TEngineUnavailable& refusal) {
    ShowEngineWord(TBoxKind::kWarning, refusal.Message());
  } catch (const std::exception& error) {
    const TMyException tagged(std::string(tag) + ExceptionText(error));
    LogException(tagged);
    ShowMessageBox(TBoxKind::kError, kProgramTitle,
                   LangStr[kLangProgramMetUnexpectedError].text + "\r\n" + tagged.Message(), kOk);
  }
}

// The count of edits under way lives as long as the continuation holding
// it: an edit has ended once its continuation has run or was dropped.
class TEditUnderWay {
 public:
  explicit TEditUnderWay(TMainForm& form) : form_(form) {
    ++form_.editsUnderWay_;
    ++form_.editsBegun_;
  }
  ~TEditUnderWay() {
    --form_.editsUnderWay_;
    form_.EditEnded();
  }
  TEditUnderWay(const TEditUnderWay&) = delete;
  TEditUnderWay& operator=(const TEditUnderWay&) = delete;

 private:
  TMainForm& form_;
};

template <typename... Args>
std::function<void(Args...)> TMainForm::Holding(std::type_identity_t<std::function<void(Args...)>> then) {
  auto edit = std::make_shared<TEditUnderWay>(*this);
  return [this, edit, then = std::move(then)](Args... args) { RunHandler("", [&] { then(args...); }); };
}

void TMainForm::ReadServerRunning() {
  const uint64_t heard = serverEventsHeard_;
  AskAs<&ZorasvcLib::IZServer::get_serverStarted>(*engine_, TAsker::kWindow,
                                                  [this, heard](ZorasvcLib::HResult hr, bool started) {
                                                    if (!ZorasvcLib::Succeeded(hr) || serverEventsHeard_ != heard)
                                                      return;
                                                    serverRunning_ = started;
                                                    monitor_->SetServerRunning(started);
                                                    ActionListUpdate();
                                                  });
}

// ---------------------------------------------------------------- creation

void TMainForm::FormCreate() {
  ApplyLanguage();
  FollowConnectionList();
  SetScreenLog(AppConf->RunMode() != TRunMode::kNolog);
  RestoreLayout();
  monitor_->LoadDownHits();
  ui_->MainPanel->Form().LogEdit->appendPlainText(" ");
  AttachServer(true);
  ActionListUpdate();
}

void TMainForm::AttachServer(bool programStart) {
  AskAs<&ZorasvcLib::IZServer::AttachServer>(*engine_, TAsker::kWindow, std::string("default"),
                                             [this, programStart](ZorasvcLib::HResult hr, bool) {
                                               if (!programStart && ZorasvcLib::Succeeded(hr)) {
                                                 monitor_->AddSysLog(LangStr[kLangAttachedEngineAgain].text);
                                                 ShowNews(LangQ(kLangAttachedEngineAgain));
                                                 ActionListUpdate();
                                               }
                                             });
  const TRunMode mode = runMode_.value_or(AppliedRunMode(AppConf->RunMode()));
  // At the start the configuration is asked for after the run mode: the
  // window shows once it follows the engine (RunModeApplied), while its
  // tree is still read; the welcome waits for the tree.
  auto follow = [this, mode, programStart] {
    SetRunMode(mode);
    if (!programStart) return;
    LoadServerConfig([this](bool built) {
      if (!built) treeStale_ = true;
      startupTimer_ = new QTimer(this);
      startupTimer_->setSingleShot(true);
      startupTimer_->setInterval(kStartupTimerMs);
      connect(startupTimer_, &QTimer::timeout, this, [this] { RunAction([this] { StartupTimerTimer(); }); });
      startupTimer_->start();
    });
  };
  if (programStart && AppConf->ServerStartType() != TServerStart::kManually) {
    // The run mode reads whether the server runs after the start was asked.
    AskAs<&ZorasvcLib::IZServer::get_serverStarted>(
        *engine_, TAsker::kWindow, [this, follow](ZorasvcLib::HResult hr, bool started) {
          if (ZorasvcLib::Succeeded(hr) && !started) {
            // What became of the start is the ServerStart event, which the
            // monitor logs and the tool bar follows, failure included; the
            // run mode below reads whether the server runs after it.
            AskAs<&ZorasvcLib::IZServer::StartServer>(*engine_, TAsker::kWindow, [](ZorasvcLib::HResult, bool) {});
            monitor_->ResetServerRate();
          }
          follow();
        });
  } else {
    follow();
  }
  // The tree's objects belong to the engine attached before. An edit under
  // way (an open sheet) may hold one of them: the tree is read again once
  // it has ended.
  if (!programStart) RequestReload();
}

void TMainForm::StartupTimerTimer() {
  startupTimer_->deleteLater();
  startupTimer_ = nullptr;
  const QString title = QString::fromStdString(MainWindowTitle());
  if (windowTitle() != title) setWindowTitle(title);
  if (!AppConf->SettingsNotice().empty()) {
    // The settings were lost, not a first start: the user hears of it and
    // is not greeted as a newcomer.
    const std::string notice = AppConf->TakeSettingsNotice();
    AppConf->SetFirstRun(false);
    ShowMessageBox(TBoxKind::kWarning, kProgramTitle, notice, kOk);
    return;
  }
  if (!AppConf->FirstRun()) return;
  AppConf->SetFirstRun(false);
  if (ShowMessageBox(TBoxKind::kQuestion, LangStr[kLangWelcome].text,
                     LangStr[kLangThisFirstStartAdministrationProgram].text, kYes | kNo) != kYes)
    return;
  ui_->ControlPage->setCurrentWidget(ui_->ConfigTab);
  auto offerNewUser = [this] {
    if (configTree_->NodeCount() < 2 && ShowMessageBox(TBoxKind::kQuestion, LangStr[kLangNewUser_161].text,
                                                       LangStr[kLangNoUserAccountExistsYet].text, kYes | kNo) == kYes) {
      SelectNode(configTree_->ServerNode());
      NewUserWizardActionExecute();
    }
  };
  TServerConf* server = configTree_->ServerConf();
  if (!server) return offerNewUser();
  server->RunBasicSettingWizard(Holding<const TSendResult&>([this, offerNewUser](const TSendResult& result) {
    ReportUnsaved(result);
    if (result.Applied() || result.status == TSendStatus::kCancelled) offerNewUser();
  }));
}

void TMainForm::LoadServerConfig(std::function<void(bool built)> done) {
  // Everything is read before anything is built: the window shows what it
  // held until then, and a read that fails leaves it as it was.
  const uint64_t editsBefore = editsBegun_;
  // Said while the tree has nothing to show yet (the program's start: a
  // large site takes the engine a while to tell, and this window a while
  // to read); a tree read again shows what it held meanwhile.
  if (configTree_->NodeCount() < 2) ShowTreeReading(true);
  std::function<void(bool built)> finish = [this, done = std::move(done)](bool built) {
    ShowTreeReading(false);
    done(built);
  };
  engine_->Send(
      {Request<&ZorasvcLib::IZServer::get_serverSetting>(), Request<&ZorasvcLib::IZServer::get_serverReplyConfig>(),
       Request<&ZorasvcLib::IZServer::get_serverEventConfig>()},
      TAsker::kWindow, [this, editsBefore, done = std::move(finish)](const std::vector<TAnswer>& answers) {
        bool reading = false;
        RunHandler("", [&] {
          auto [settingRead, setting] = Read<&ZorasvcLib::IZServer::get_serverSetting>(answers.at(0));
          auto [repliesRead, replies] = Read<&ZorasvcLib::IZServer::get_serverReplyConfig>(answers.at(1));
          auto [eventsRead, events] = Read<&ZorasvcLib::IZServer::get_serverEventConfig>(answers.at(2));
          // Not while an edit holds an object of the tree: read
          // again once it has ended.
          if (settingRead != ZorasvcLib::S_OK || repliesRead != ZorasvcLib::S_OK || eventsRead != ZorasvcLib::S_OK ||
              editsUnderWay_ > 0)
            return;
          // The accounts are read away from the window, which goes on
          // meanwhile: a site of thousands would hold it for seconds.
          reading = true;
          treeReader_->Read(std::move(setting), [this, editsBefore, replies = std::move(replies),
                                                 events = std::move(events), done](TConfigTreeReader::TRead read) {
            done(!read.abandoned && BuildConfigTree(std::move(read), editsBefore, replies, events));
          });
        });
        if (!reading) done(false);
      });
}

bool TMainForm::BuildConfigTree(TConfigTreeReader::TRead read, uint64_t editsBefore, const std::string& replies,
                                const std::string& events) {
  bool built = false;
  RunHandler("", [&] {
    // An edit begun since the texts were asked for may have changed what
    // they hold, and one under way holds an object of the tree: read again
    // once it has ended.
    if (editsBegun_ != editsBefore || editsUnderWay_ > 0) return;
    // The selected node is found again by its kind and name.
    const TConfTreeNode* selected = SelectedNode();
    const int kind = selected ? selected->Kind() : 0;
    const std::string name = selected ? selected->text : std::string();
    // The quick settings let go of the objects before the tree is built
    // again.
    monitor_->ConfigTreeChange(nullptr);
    built = true;
    if (read.error) {
      configTree_->Clear();
      std::rethrow_exception(read.error);
    }
    configTree_->Adopt(std::move(read.parts));
    // Every way the server's settings are sent (the dialog from the menu or
    // the tree, the wizards, the quick settings) tells a change the running
    // server takes only at its next start.
    if (TServerConf* server = configTree_->ServerConf())
      server->onStartSettingsSaved = [this] { TellWhenStartSettingsDiffer(); };
    ui_->ConfigTree->expand(find_->IndexOf(configTree_->ServerNode()));

    TXMLFile file;
    file.LoadText(replies);
    if (TServerConf* server = configTree_->ServerConf()) server->LoadReplies(file.Root());
    file.Close();

    eventConf_ = std::make_unique<TServerEventConf>(*engine_, *this);
    file.LoadText(events);
    eventConf_->Load(file.Root());

    if (kind == kServerConfType)
      SelectNode(configTree_->ServerNode());
    else if (TConfTreeNode* again = kind ? configTree_->FindNode(kind, name) : nullptr)
      SelectNode(again);
    ConfigTreeChange();
  });
  return built;
}

void TMainForm::ShowTreeReading(bool reading) {
  QLabel* hint = StatusPanel(2);
  const QString text = Lang(kLangReadingUsersGroupsFromEngine);
  if (reading) {
    if (hint) hint->setText(text);
    return;
  }
  // Ready once read, unless something else took its place.
  if (hint && hint->text() == text) hint->setText(Lang(kLangReady));
  if (hintBeforeTip_ == text) hintBeforeTip_ = Lang(kLangReady);
}

// ---------------------------------------------------------------- run modes

void TMainForm::SetRunMode(TRunMode mode) {
  runMode_ = mode;
  ReadServerRunning();
  // What the run mode changes in the monitor follows the engine's answer,
  // after what was asked before it (a stop records the live connections).
  if (mode == TRunMode::kClean) {
    AskAs<&ZorasvcLib::IZServer::StopEvent>(*engine_, TAsker::kWindow, [this](ZorasvcLib::HResult, bool) {
      monitor_->ClearLiveConnections();
      RunModeApplied();
    });
  } else {
    AskAs<&ZorasvcLib::IZServer::StartEvent>(*engine_, TAsker::kWindow, [this](ZorasvcLib::HResult hr, bool) {
      if (ZorasvcLib::Succeeded(hr)) monitor_->SyncConnections();
      RunModeApplied();
    });
  }
}

void TMainForm::RunModeApplied() {
  if (setUp_) return;
  setUp_ = true;
  if (std::exchange(showOnSetUp_, false)) show();
}

void TMainForm::SetScreenLog(bool on) { monitor_->SetScreenLog(on); }

void TMainForm::CleanModeItemClick() { TRunModes(*AppConf, *this).ChooseClean(); }
void TMainForm::RealtimeModeItemClick() { TRunModes(*AppConf, *this).ChooseRealtime(); }
void TMainForm::NologModeItemClick() { TRunModes(*AppConf, *this).ChooseNolog(); }

// ---------------------------------------------------------------- server

void TMainForm::ConfirmStopWithConnections(std::function<void()> stop, std::function<void()> unanswered) {
  Ask<&ZorasvcLib::IZServer::GetConns>(*engine_, [this, stop = std::move(stop), unanswered = std::move(unanswered)](
                                                     ZorasvcLib::HResult hr, uint32_t count) {
    RunHandler("", [&] {
      if (!ZorasvcLib::Succeeded(hr)) {
        if (unanswered) unanswered();
        return;
      }
      if (count == 0 || ShowMessageBox(TBoxKind::kQuestion, LangStr[kLangStopServer_173].text,
                                       LangStr[kLangClientsAreConnectedWillDisconnected].text, kOk | kCancel) == kOk)
        stop();
    });
  });
}

void TMainForm::StartServerActionExecute() {
  if (engine_->Link() != TEngineClient::TLink::kGone) return StartServer();
  // Start with the engine gone starts the engine, as the program's own
  // start does, while the window goes on; attaching again rebuilds it.
  engine_->StartEngine([this](bool attached, const std::string& error) {
    ActionListUpdate();
    RunHandler("", [&] {
      if (!attached)
        throw TEngineUnavailable(engine_->EngineEndedAtStart()
                                     ? error
                                     : EngineUnreachableText(DescribeUnreachableEngine(*engine_, error)));
      // The new engine's object is this window's before it is asked to
      // start; a refusal leaves no server to start, which StartServer's
      // own answer then tells.
      AskAs<&ZorasvcLib::IZServer::AttachServer>(*engine_, TAsker::kWindow, std::string("default"),
                                                 [](ZorasvcLib::HResult, bool) {});
      StartServer();
    });
  });
  ActionListUpdate();
}

void TMainForm::StartServer() {
  // What became of the start is the ServerStart event, failure included;
  // in the clean mode no event tells, and whether the server runs is read
  // once the engine has answered.
  Ask<&ZorasvcLib::IZServer::StartServer>(*engine_, [this](ZorasvcLib::HResult, bool) { ReadServerRunning(); });
  monitor_->ResetServerRate();
}

void TMainForm::StopServerActionExecute() {
  if (RefuseWhileGone()) return;
  ConfirmStopWithConnections([this] {
    // The events stop before the server does; the run mode chosen below
    // starts them again and acts on its own answer.
    AskAs<&ZorasvcLib::IZServer::StopEvent>(*engine_, TAsker::kWindow, [](ZorasvcLib::HResult, bool) {});
    monitor_->RecordConnsBeforeStop();
    const TRunMode remembered = AppConf->RunMode();
    if (remembered != TRunMode::kClean) CleanModeItemClick();
    // A stop the engine refused leaves the server running: what the tool
    // bar shows is read again once it answered.
    Ask<&ZorasvcLib::IZServer::StopServer>(*engine_, std::string("0"),
                                           [this](ZorasvcLib::HResult, bool) { ReadServerRunning(); });
    if (remembered == TRunMode::kRealtime)
      RealtimeModeItemClick();
    else if (remembered == TRunMode::kNolog)
      NologModeItemClick();
  });
}

void TMainForm::ExitActionExecute() { close(); }

void TMainForm::StopExitActionExecute() {
  if (RefuseWhileGone()) return;
  ConfirmStopWithConnections([this] {
    Ask<&ZorasvcLib::IZServer::StopServer>(*engine_, std::string("0"), [this](ZorasvcLib::HResult, bool) {
      closeAfterStop_ = true;
      close();
    });
  });
}

void TMainForm::closeEvent(QCloseEvent* event) {
  // The server is stopped first when the options say so; the window closes
  // once the engine has answered (or could not).
  if (!closeAfterStop_ && engine_->Link() == TEngineClient::TLink::kAttached && AppConf->StopServerOnExit()) {
    event->ignore();
    auto closeNow = [this] {
      closeAfterStop_ = true;
      close();
    };
    ConfirmStopWithConnections(
        [this, closeNow] {
          Ask<&ZorasvcLib::IZServer::StopServer>(*engine_, std::string("0"),
                                                 [closeNow](ZorasvcLib::HResult, bool) { closeNow(); });
        },
        closeNow);
    return;
  }
  SaveLayout();
  RunAction([this] {
    engine_->DeliverToldAndStop(kArrivedOnExitMs);
    monitor_->SaveDownHits();
  });
  globalTimer_->stop();
  logTimer_->stop();
  event->accept();
}

void TMainForm::ShowOnceSetUp() {
  if (setUp_)
    show();
  else
    showOnSetUp_ = true;
}

void TMainForm::SaveOnExit() {
  // The settings written after this hold the window as it is, not the
  // placeholders of a first start.
  SaveLayout();
  try {
    // A download the engine has told of counts, even when the way out came
    // before the window had read the news.
    engine_->DeliverArrived(kArrivedOnExitMs);
    monitor_->SaveDownHits();
  } catch (const std::exception& error) {
    LogException(error);
  }
}

void TMainForm::QuitNow() {
  try {
    // Leaving for good: what the engine told of before now still comes in.
    engine_->DeliverToldAndStop(kArrivedOnExitMs);
  } catch (const std::exception& error) {
    LogException(error);
  }
  SaveOnExit();
  globalTimer_->stop();
  logTimer_->stop();
  QCoreApplication::exit(0);
}

// ---------------------------------------------------------------- events

void TMainForm::ConnectEngineSignals() {
  TEngineClient* engine = engine_.get();
  // The tool bar's states follow the server's own events, never a poll.
  engine->FollowEvent(&TEngineClient::ServerStart, this, "", [this](uint32_t ok, uint32_t, uint32_t) {
    ++serverEventsHeard_;
    serverRunning_ = ok != 0;
    ActionListUpdate();
  });
  engine->FollowEvent(&TEngineClient::ServerStop, this, "", [this] {
    ++serverEventsHeard_;
    serverRunning_ = false;
    ActionListUpdate();
  });
  connect(engine, &TEngineClient::eventFailed, this, [this](const QString& text) {
    ShowMessageBox(TBoxKind::kError, kProgramTitle,
                   LangStr[kLangProgramMetUnexpectedError].text + "\r\n" + text.toStdString(), kOk);
  });
  // What these throw (a call that fails on the way) is shown here, never
  // passed through the signal.
  connect(engine, &TEngineClient::linkChanged, this, [this] { RunHandler("", [this] { OnLinkChanged(); }); });
  connect(engine, &TEngineClient::reattached, this, [this] { RunHandler("", [this] { OnReattached(); }); });
  connect(engine, &TEngineClient::quietChanged, this, [this] { RunHandler("", [this] { FollowSilence(); }); });
  connect(engine, &TEngineClient::changeSettled, this, [this](const std::string& member, bool known, bool applied) {
    RunHandler("", [&] { OnChangeSettled(member, known, applied); });
  });
}

void TMainForm::FollowConnectionList() {
  // The states that hang on the live connection list follow it, once the
  // monitor has laid its model onto the view.
  QAbstractItemModel* conns = ui_->MainPanel->Form().ConnListView->model();
  if (!conns) return;
  for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
    connect(conns, signal, this, [this] { ScheduleActionUpdate(); });
  connect(conns, &QAbstractItemModel::dataChanged, this, [this] { ScheduleActionUpdate(); });
  connect(conns, &QAbstractItemModel::modelReset, this, [this] { ScheduleActionUpdate(); });
  connect(conns, &QAbstractItemModel::layoutChanged, this, [this] { ScheduleActionUpdate(); });
  connect(ui_->MainPanel->Form().ConnListView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          [this] { ScheduleActionUpdate(); });
}

void TMainForm::ScheduleActionUpdate() {
  if (actionUpdateScheduled_) return;
  actionUpdateScheduled_ = true;
  QTimer::singleShot(0, this, [this] {
    actionUpdateScheduled_ = false;
    RunHandler("", [this] { ActionListUpdate(); });
  });
}

void TMainForm::OnCallFailed(const TCallFailure& failure) {
  // The window's copy may now differ from the engine's: it is read again
  // as soon as the engine can tell.
  if (failure.change) RequestReload();
  if (failure.answered) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(failure.hr));
    const std::string text = LangFilled(kLangCallCallEngineFailedCode, {{"CALL", failure.member}, {"CODE", code}}) +
                             "\r\n\r\n" + LangStr[kLangAbortStopsOperationIgnoreGoes].text;
    if (ShowMessageBox(TBoxKind::kError, kProgramTitle, text, kAbort | kIgnore) == kAbort)
      LogException(TMyException("E_CALL: " + std::string(failure.member)));
    return;
  }
  // Not sent: nothing changed on either side.
  if (failure.busy) return ShowEngineWord(TBoxKind::kWarning, WithCall(kLangEngineHasNotAnsweredEarlier, failure.member));
  if (failure.unsettled)
    return ShowEngineWord(TBoxKind::kWarning, WithCall(kLangEngineHasNotAnsweredChange, failure.member));
  ShowEngineWord(TBoxKind::kWarning, failure.change ? EngineUnavailableText(failure.member)
                                                    : WithCall(kLangEngineDidNotAnswerCall, failure.member));
}

void TMainForm::OnChangeSettled(const std::string& member, bool known, bool applied) {
  RequestReload();
  ShowEngineWord(known && applied ? TBoxKind::kInformation : TBoxKind::kWarning, SettledText(member, known, applied));
}

void TMainForm::ShowEngineWord(TBoxKind kind, const std::string& text) {
  // The older word is out of date: it goes, and the newer takes its place.
  if (wordBox_) wordBox_->done(QMessageBox::Ok);
  showingWord_ = true;
  ShowMessageBox(kind, kProgramTitle, text, kOk);
  showingWord_ = false;
}

void TMainForm::RunEdit(const std::function<void(TSendDone done)>& edit) {
  RunAction([&] {
    if (!RefuseWhileGone())
      edit(Holding<const TSendResult&>([this](const TSendResult& result) { ReportUnsaved(result); }));
  });
}

bool TMainForm::RefuseWhileGone() {
  if (engine_->Link() != TEngineClient::TLink::kGone) return false;
  ShowEngineWord(TBoxKind::kWarning, EngineUnavailableText({}));
  return true;
}

void TMainForm::ShowNews(const QString& text) {
  QLabel* hint = StatusPanel(2);
  if (!hint) return;
  hint->setText(text);
  newsTimer_->disconnect();
  connect(newsTimer_, &QTimer::timeout, this, [this, text] {
    // No longer news: it goes, unless something else took its place
    // (then that stays); a tip shown over it gives back an empty panel.
    QLabel* panel = StatusPanel(2);
    if (panel && panel->text() == text) panel->clear();
    if (hintBeforeTip_ == text) hintBeforeTip_.clear();
  });
  newsTimer_->start();
}

void TMainForm::OnLinkChanged() {
  const TEngineClient::TLink link = engine_->Link();
  if (link == TEngineClient::TLink::kGone) {
    silenceTold_ = false;
    newsTimer_->stop();
    RunHandler("", [this] { monitor_->EngineGone(); });
    if (QLabel* hint = StatusPanel(2)) hint->setText(LangQ(kLangEngineGoneWindowAttachesAgain));
  } else {
    FollowSilence();
    if (link == TEngineClient::TLink::kAttached) ReloadWhenFree();
  }
  ActionListUpdate();
}

bool TMainForm::EngineSilent() const {
  return engine_->Link() == TEngineClient::TLink::kNotAnswering ||
         (engine_->Link() == TEngineClient::TLink::kAttached && engine_->Quiet());
}

void TMainForm::FollowSilence() {
  if (EngineSilent()) {
    // A busy engine is often late by a moment: only a silence that lasts
    // is told, a second after it began, whichever request it holds back
    // (a refresh's, or a change that may wait longer for its answer).
    if (silenceTold_) return;
    QTimer::singleShot(std::max(0, kSilenceToldAfterMs - engine_->SilentForMs()), this, [this] {
      if (!EngineSilent() || silenceTold_) return;
      silenceTold_ = true;
      newsTimer_->stop();
      monitor_->AddSysLog(LangStr[kLangEngineDoesNotAnswer].text);
      if (QLabel* panel = StatusPanel(2)) panel->setText(LangQ(kLangEngineDoesNotAnswer));
    });
    return;
  }
  if (engine_->Link() != TEngineClient::TLink::kAttached) return;
  if (silenceTold_) {
    monitor_->AddSysLog(LangStr[kLangEngineAnswersAgain].text);
    ShowNews(LangQ(kLangEngineAnswersAgain));
    // What the engine did while it was silent is read again.
    ReadServerRunning();
  }
  silenceTold_ = false;
}

void TMainForm::OnReattached() {
  // The engine attached is another: its server, its connections and its
  // configuration are read anew; the status bar says so once it answered.
  AttachServer(false);
}

void TMainForm::RequestReload() {
  treeStale_ = true;
  ReloadWhenFree();
}

void TMainForm::EditEnded() {
  if (editsUnderWay_ == 0) ReloadWhenFree();
}

void TMainForm::ReloadWhenFree() {
  // Never inside the caller: a view may be in the middle of an edit of the
  // very node the reload replaces.
  if (reloadScheduled_) return;
  reloadScheduled_ = true;
  QTimer::singleShot(0, this, [this] {
    reloadScheduled_ = false;
    // Each of these ends by asking again: the link's return, an edit's end,
    // the reading's own end.
    if (!treeStale_ || treeReading_ || editsUnderWay_ > 0) return;
    if (engine_->Link() != TEngineClient::TLink::kAttached) return;
    treeStale_ = false;
    treeReading_ = true;
    LoadServerConfig([this](bool built) {
      treeReading_ = false;
      if (!built) treeStale_ = true;
      ReloadWhenFree();
    });
  });
}

// ---------------------------------------------------------------- tree

TConfTreeNode* TMainForm::SelectedNode() const { return find_->NodeOf(ui_->ConfigTree->currentIndex()); }

void TMainForm::SelectNode(TConfTreeNode* node) { ui_->ConfigTree->setCurrentIndex(find_->IndexOf(node)); }

void TMainForm::ConfigTreeChange() {
  TConfTreeNode* node = SelectedNode();
  monitor_->ConfigTreeChange(node ? node->data : nullptr);
}

void TMainForm::EditSelectedNode() {
  TConfTreeNode* node = SelectedNode();
  if (!node || !node->data || RefuseWhileGone()) return;
  node->data->Edit(Holding<const TSendResult&>([this](const TSendResult& result) {
    ReportUnsaved(result);
    ConfigTreeChange();
  }));
}

void TMainForm::ReportUnsaved(const TSendResult& result) {
  if (result.status == TSendStatus::kApplied || result.status == TSendStatus::kCancelled) return;
  // What the window holds may differ from what the engine kept.
  RequestReload();
  if (result.status == TSendStatus::kRefused)
    ShowEngineWord(TBoxKind::kWarning, WithCall(kLangChangeWasNotSavedCall_516, result.member));
}

void TMainForm::ServerSettingActionExecute() {
  TServerConf* server = configTree_->ServerConf();
  if (!server || RefuseWhileGone()) return;
  server->Edit(Holding<const TSendResult&>([this](const TSendResult& result) {
    ReportUnsaved(result);
    if (SelectedNode() == configTree_->ServerNode()) ConfigTreeChange();
  }));
}

void TMainForm::ServerBasicSettingActionExecute() {
  if (RefuseWhileGone()) return;
  TServerConf* server = configTree_->ServerConf();
  if (!server) return;
  server->RunBasicSettingWizard(Holding<const TSendResult&>([this](const TSendResult& result) { ReportUnsaved(result); }));
}

void TMainForm::TellWhenStartSettingsDiffer() {
  // Compared with what the running server took when it started, not with
  // the settings before the change: changed back to what it listens on,
  // nothing waits for a start. Unanswered, nothing is said: whether the
  // change waits for a start is not known.
  AskAs<&ZorasvcLib::IZServer::get_runningConfig>(
      *engine_, TAsker::kWindow, [this](ZorasvcLib::HResult hr, const std::string& running) {
        RunHandler("", [&] {
          const TServerConf* server = configTree_->ServerConf();
          if (hr != ZorasvcLib::S_OK || !server) return;
          const std::string notice = StartSettingsNotice(*server, running);
          if (!notice.empty()) ShowMessageBox(TBoxKind::kInformation, kProgramTitle, notice, kOk);
        });
      });
}

void TMainForm::ServerEventActionExecute() {
  if (eventConf_ && !RefuseWhileGone())
    eventConf_->Edit(Holding<const TSendResult&>([this](const TSendResult& result) { ReportUnsaved(result); }));
}

void TMainForm::EditCertItemClick() {
  std::unique_ptr<ICertDialog> dialog = Dialogs::NewCertDialog(this, engine_->EngineHome());
  dialog->Run();
}

void TMainForm::NewUserActionExecute() {
  if (RefuseWhileGone()) return;
  std::unique_ptr<INewUserDialog> dialog = Dialogs::NewUserDialog(this);
  dialog->SetUserNames(configTree_->UserNames());
  if (!dialog->Run()) return;
  const TNewUserInfo info = dialog->Result();
  dialog.reset();
  CreateUser(info);
}

void TMainForm::NewUserWizardActionExecute() {
  if (RefuseWhileGone()) return;
  std::unique_ptr<INewUserDialog> dialog = Dialogs::NewUserWizard(this);
  dialog->SetUserNames(configTree_->UserNames());
  if (!dialog->Run()) return;
  const TNewUserInfo info = dialog->Result();
  dialog.reset();
  CreateUser(info);
}

void TMainForm::CreateUser(const TNewUserInfo& info) {
  configTree_->CreateUser(info, SelectedNode(),
                          Holding<TConfTreeNode*, const TSendResult&>([this](TConfTreeNode* node, const TSendResult& result) {
                            if (node) ui_->ConfigTree->expand(find_->IndexOf(node->parent));
                            ReportUnsaved(result);
                          }));
}

void TMainForm::NewGroupActionExecute() {
  if (RefuseWhileGone()) return;
  std::unique_ptr<INewGroupDialog> dialog = Dialogs::NewGroupDialog(this);
  dialog->SetGroupNames(configTree_->GroupNames());
  if (!dialog->Run()) return;
  const TNewGroupInfo info = dialog->Result();
  dialog.reset();
  configTree_->CreateGroup(info, Holding<TConfTreeNode*, const TSendResult&>(
                                     [this](TConfTreeNode*, const TSendResult& result) { ReportUnsaved(result); }));
}

void TMainForm::DelUserActionExecute() {
  if (RefuseWhileGone()) return;
  TConfTreeNode* node = SelectedNode();
  if (!node || node->Kind() != kUserConfType) return;
  if (ShowMessageBox(TBoxKind::kQuestion, LangStr[kLangDeleteUser_163].text, LangStr[kLangDeleteSelectedUser_164].text,
                     kOk | kCancel) != kOk)
    return;
  configTree_->DeleteNode(node, Holding<const TSendResult&>([this](const TSendResult& result) {
                            // A delete that got no answer was told as such;
                            // the tree shows what the engine holds.
                            if (result.status == TSendStatus::kRefused)
                              ShowMessageBox(TBoxKind::kError, LangStr[kLangDeleteUser_165].text,
                                             LangStr[kLangServerDidNotDeleteUser].text, kOk);
                            if (!result.Applied()) RequestReload();
                          }));
}

void TMainForm::DelGroupActionExecute() {
  if (RefuseWhileGone()) return;
  TConfTreeNode* node = SelectedNode();
  if (!node || node->Kind() != kGroupConfType) return;
  if (!node->children.empty()) {
    ShowMessageBox(TBoxKind::kError, LangStr[kLangDeleteGroup_167].text, LangStr[kLangThisGroupStillHasUsers].text,
                   kOk);
    return;
  }
  if (ShowMessageBox(TBoxKind::kQuestion, LangStr[kLangDeleteGroup_169].text, LangStr[kLangDeleteSelectedGroup].text,
                     kOk | kCancel) != kOk)
    return;
  configTree_->DeleteNode(node, Holding<const TSendResult&>([this](const TSendResult& result) {
                            if (result.status == TSendStatus::kRefused)
                              ShowMessageBox(TBoxKind::kError, LangStr[kLangDeleteGroup_171].text,
                                             LangStr[kLangServerDidNotDeleteGroup].text, kOk);
                            if (!result.Applied()) RequestReload();
                          }));
}

void TMainForm::ShowConfigTreeMenu(const QPoint& position) {
  const QModelIndex index = ui_->ConfigTree->indexAt(position);
  if (index.isValid()) ui_->ConfigTree->setCurrentIndex(index);
  ActionListUpdate();
  configTreePopupMenu_->popup(ui_->ConfigTree->viewport()->mapToGlobal(position));
}

bool TMainForm::eventFilter(QObject* watched, QEvent* event) {
  if (watched == static_cast<QObject*>(windowHandle()) && event->type() == QEvent::Expose &&
      windowHandle()->isExposed())
    MaximizeOnceShown();
  if (watched == ui_->ConfigTree && event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && (key->modifiers() & Qt::AltModifier)) {
      RunAction([this] { EditSelectedNode(); });
      return true;
    }
    if (key->key() == Qt::Key_Insert) {
      RunAction([this] { NewUserActionExecute(); });
      return true;
    }
    if (key->key() == Qt::Key_Delete) {
      TConfTreeNode* node = SelectedNode();
      if (node && node->Kind() == kGroupConfType) RunAction([this] { DelGroupActionExecute(); });
      else if (node && node->Kind() == kUserConfType) RunAction([this] { DelUserActionExecute(); });
      return true;
    }
  }
  return QMainWindow::eventFilter(watched, event);
}

// ---------------------------------------------------------------- dialogs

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
  QMessageBox::Icon icon = QMessageBox::Information;
  switch (kind) {
    case TBoxKind::kQuestion: icon = QMessageBox::Question; break;
    case TBoxKind::kWarning: icon = QMessageBox::Warning; break;
    case TBoxKind::kError: icon = QMessageBox::Critical; break;
    case TBoxKind::kInformation: break;
  }
  QMessageBox::StandardButtons standard;
  for (const auto& [ours, theirs] : kButtons)
    if (buttons & ours) standard |= theirs;
  QMessageBox box(icon, QString::fromStdString(caption), QString::fromStdString(text), standard, this);
  box.setFont(font());
  if (std::exchange(showingWord_, false)) wordBox_ = &box;
  const int pressed = box.exec();
  for (const auto& [ours, theirs] : kButtons)
    if (pressed == theirs) return ours;
  return (buttons & kCancel) ? kCancel : (buttons & kNo) ? kNo : kOk;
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
  if (QLabel* hint = StatusPanel(2)) hint->setText(told);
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
  QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(path)));
}

void TMainForm::HomepageActionExecute() { QDesktopServices::openUrl(QUrl(QString::fromStdString(HomepageUrl))); }

}  // namespace ZORASRV
