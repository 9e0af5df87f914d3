#include "admin/main/MainForm.h"

#include <QLabel>
#include <QTimer>

#include <functional>
#include <utility>

#include "admin/base/app_conf.h"
#include "admin/base/exception.h"
#include "admin/base/exception_log.h"
#include "admin/base/lang_names.h"
#include "admin/base/lang_table.h"
#include "admin/base/qt_message_log.h"
#include "admin/dialogs/dialog_text.h"
#include "admin/main/app_icons.h"
#include "admin/main/config_tree_find.h"
#include "admin/main/config_tree_model.h"
#include "admin/main/edit_under_way.h"
#include "admin/main/elided_label.h"
#include "admin/main/live_monitor.h"
#include "admin/main/service_auto_start.h"
#include "admin/main/tray_icon.h"
#include "admin/model/server_conf.h"
#include "admin/model/server_event_conf.h"
#include "admin/monitor/engine_client.h"
#include "admin/monitor/monitor.h"
#include "ui_MainForm.h"
#include "ui_MonitorPanel.h"

namespace ZORASRV {

namespace {

constexpr int kGlobalTimerMs = 1000;
constexpr int kLogTimerMs = 500;
constexpr int kStartupTimerMs = 300;
// How long a word in the status bar stays news (ShowNews).
constexpr int kNewsMs = 10000;

std::string ExceptionText(const std::exception& error) { return error.what(); }

// Runs a timer's |tick|; what it throws is logged, and the next tick comes
// all the same.
void Logged(const std::function<void()>& tick) {
  try {
    tick();
  } catch (const std::exception& e) {
    LogException(e);
  }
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
  monitor_ = std::make_unique<TLiveMonitor>(*this);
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
    // answer or is gone (and the monitor not while it owes answers). While
    // it does not answer, what the window knows is shown all the same: the
    // server's time on stopped counting, and then jumped.
    const TEngineClient::TLink link = engine_->Link();
    if (link == TEngineClient::TLink::kGone) return;
    Logged([this, link] { Monitor().GlobalTimerTimer(link == TEngineClient::TLink::kAttached); });
  });
  logTimer_ = new QTimer(this);
  logTimer_->setInterval(kLogTimerMs);
  connect(logTimer_, &QTimer::timeout, this, [this] { Logged([this] { Monitor().LogTimerTimer(); }); });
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

void TMainForm::FormCreate() {
  ApplyLanguage();
  FollowConnectionList();
  SetScreenLog(AppConf->RunMode() != TRunMode::kNolog);
  RestoreLayout();
  Monitor().LoadDownHits();
  ui_->MainPanel->Form().LogEdit->appendPlainText(" ");
  AttachServer(true);
  ActionListUpdate();
}

void TMainForm::AttachServer(bool programStart) {
  AskAs<&ZorasvcLib::IZServer::AttachServer>(*engine_, TAsker::kWindow, std::string("default"),
                                             [this, programStart](ZorasvcLib::HResult hr, bool) {
                                               if (!programStart && ZorasvcLib::Succeeded(hr)) {
                                                 Monitor().AddSysLog(LangStr[kLangAttachedEngineAgain].text);
                                                 ShowNews(Lang(kLangAttachedEngineAgain));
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
      if (!built) {
        treeStale_ = true;
        ReloadWhenFree();
      }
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
            Monitor().ResetServerRate();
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

TMonitor& TMainForm::Monitor() { return monitor_->Core(); }

}  // namespace ZORASRV
