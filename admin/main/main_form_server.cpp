// TMainForm: the FTP server's start and stop, the run modes, and the ways
// out of the program.

#include "admin/main/MainForm.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QTimer>

#include <functional>
#include <utility>

#include "admin/base/app_conf.h"
#include "admin/base/exception_log.h"
#include "admin/base/lang_names.h"
#include "admin/base/lang_table.h"
#include "admin/main/engine_unreachable.h"
#include "admin/main/live_monitor.h"
#include "admin/monitor/engine_client.h"
#include "admin/monitor/monitor.h"

namespace ZORASRV {

namespace {

// How long the way out delivers the engine's events that have arrived.
constexpr int kArrivedOnExitMs = 1000;

}  // namespace

void TMainForm::ReadServerRunning() {
  const uint64_t heard = serverEventsHeard_;
  AskAs<&ZorasvcLib::IZServer::get_serverStarted>(*engine_, TAsker::kWindow,
                                                  [this, heard](ZorasvcLib::HResult hr, bool started) {
                                                    if (!ZorasvcLib::Succeeded(hr) || serverEventsHeard_ != heard)
                                                      return;
                                                    serverRunning_ = started;
                                                    Monitor().SetServerRunning(started);
                                                    ActionListUpdate();
                                                  });
}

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

void TMainForm::SetScreenLog(bool on) { Monitor().SetScreenLog(on); }

void TMainForm::CleanModeItemClick() { TRunModes(*AppConf, *this).ChooseClean(); }

void TMainForm::RealtimeModeItemClick() { TRunModes(*AppConf, *this).ChooseRealtime(); }

void TMainForm::NologModeItemClick() { TRunModes(*AppConf, *this).ChooseNolog(); }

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
  Monitor().ResetServerRate();
}

void TMainForm::StopServerActionExecute() {
  if (RefuseWhileGone()) return;
  ConfirmStopWithConnections([this] {
    // The events stop before the server does; the run mode chosen below
    // starts them again and acts on its own answer.
    AskAs<&ZorasvcLib::IZServer::StopEvent>(*engine_, TAsker::kWindow, [](ZorasvcLib::HResult, bool) {});
    Monitor().RecordConnsBeforeStop();
    const TRunMode remembered = AppConf->RunMode();
    if (remembered != TRunMode::kClean) CleanModeItemClick();
    // A stop the engine refused leaves the server running: what the tool
    // bar shows is read again once it answered. One it made is told in the
    // log as the engine's event would tell it: the events are off now.
    Ask<&ZorasvcLib::IZServer::StopServer>(*engine_, std::string("0"), [this](ZorasvcLib::HResult hr, bool stopped) {
      if (hr == ZorasvcLib::S_OK && stopped) RunHandler("", [this] { Monitor().ServerStoppedFromWindow(); });
      ReadServerRunning();
    });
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
    Monitor().SaveDownHits();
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
    Monitor().SaveDownHits();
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

}  // namespace ZORASRV
