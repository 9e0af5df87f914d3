// zoraserver: the administration program of the FTP server engine.
//
//   zoraserver [--home DIR] [/uninstall]
//   zoraserver --help | --version
//
// Start-up, in this order: /uninstall (anywhere, any letter case) closes a
// running instance and stops the engine's service, and nothing else runs;
// a second start on the same home folder hands "show" to the running
// instance and ends; OpenSSL is
// prepared; the engine is reached through its registration (and started as
// a local server when nothing listens); the settings and the language table
// are loaded; the crash handler is installed; the main window is made and
// the message loop runs; where there is no session bus, none is started
// for it (it would outlive the program). At the end the settings are saved and the program's
// logs tell what their bounds skipped.
//
// Exit status: 0 after a normal run, after /uninstall, after --help and
// --version (which need no display) and when another instance runs; 1 when
// there is no display to show the window on; 2, after the usage, for a
// command line it does not understand (as zoradsvc); 255 (-1) when the
// engine or the settings cannot be set up.

#include <QApplication>
#include <QMessageBox>
#include <QSessionManager>
#include <QSocketNotifier>

#include <fcntl.h>
#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "admin/base/app_conf.h"
#include "admin/base/app_folders.h"
#include "admin/base/crash_handler.h"
#include "admin/base/engine_place.h"
#include "admin/base/exception_log.h"
#include "admin/base/lang_names.h"
#include "admin/base/lang_table.h"
#include "admin/base/qt_message_log.h"
#include "admin/main/MainForm.h"
#include "admin/main/admin_options.h"
#include "admin/main/engine_unreachable.h"
#include "admin/main/program_start.h"
#include "admin/main/service_control.h"
#include "admin/main/single_instance.h"
#include "admin/monitor/engine_client.h"
#include "platform/tls/uses_openssl.h"

namespace {

using namespace ZORASRV;

constexpr int kSendTimeoutMs = 5000;
constexpr auto kUninstallWait = std::chrono::seconds(10);

// Set when a termination signal came: the program ends as soon as it can.
bool g_terminating = false;

// A box before the main window exists; the text goes to stderr too, for
// whoever started the program from a terminal. No box once the program was
// told to end.
void InitError(const std::string& text, const std::string& caption) {
  std::fprintf(stderr, "zoraserver: %s\n", text.c_str());
  QCoreApplication::processEvents();
  if (g_terminating) return;
  QMessageBox::critical(nullptr, QString::fromStdString(caption), QString::fromStdString(text));
}

bool ProcessExists(qint64 pid) { return pid > 0 && (kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM); }

// /uninstall: the running instance ends (its settings are saved on its way
// out), then the engine's service is stopped.
int UninstallCleanup(const QString& instanceName) {
  qint64 pid = 0;
  if (TSingleInstance::Send(instanceName, QStringLiteral("quit"), kSendTimeoutMs, &pid)) {
    const auto deadline = std::chrono::steady_clock::now() + kUninstallWait;
    while (ProcessExists(pid) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  StopEngineService();
  return 0;
}

// Termination signals reach the GUI thread through a pipe.
int g_signalPipe[2] = {-1, -1};

void OnTerminationSignal(int) {
  const char byte = 1;
  ssize_t written = write(g_signalPipe[1], &byte, 1);
  (void)written;
}

void WatchTerminationSignals(QObject* owner, std::function<void()> onSignal) {
  if (pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  auto* notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, owner);
  QObject::connect(notifier, &QSocketNotifier::activated, owner, [onSignal] {
    char buffer[16];
    while (read(g_signalPipe[0], buffer, sizeof buffer) > 0) {
    }
    onSignal();
  });
  struct sigaction action {};
  action.sa_handler = OnTerminationSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) sigaction(signal, &action, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  TAdminOptions options;
  std::string refusal;
  if (!ParseAdminOptions(std::vector<std::string>(argv + 1, argv + argc), options, refusal)) {
    std::fprintf(stderr, "zoraserver: %s\n%s", refusal.c_str(), AdminUsage());
    return 2;
  }
  if (options.help || options.version) {
    std::fputs((options.help ? AdminHelp() : AdminVersion()).c_str(), stdout);
    return 0;
  }
  if (options.homeGiven) SetHomeFolder(options.home);
  // The single-instance socket's folder may be one inside the home folder.
  EnsureHomeFolder();
  const char* runtimeDir = std::getenv("XDG_RUNTIME_DIR");
  const QString instanceName =
      TSingleInstance::SocketPath(runtimeDir ? runtimeDir : "", HomeFolder(), options.homeGiven);

  if (options.uninstall) {
    QCoreApplication app(argc, argv);
    return UninstallCleanup(TSingleInstance::FindRunning(instanceName, HomeFolder()));
  }

  if (!DisplayNamed()) {
    std::fprintf(stderr,
                 "zoraserver: no display (neither DISPLAY nor WAYLAND_DISPLAY is set), so the window cannot be "
                 "shown.\nRun zoraserver in a desktop session (X11 or Wayland).\n");
    return 1;
  }
  KeepFromStartingSessionBus();
  ExitCleanlyWhenNoDisplayOpens();
  QApplication app(argc, argv);
  RestoreQtMessages();
  InstallQtMessageLog();
  // However the program ends from here, what its logs' bounds skipped is
  // told first.
  struct TellSkipsAtExit {
    ~TellSkipsAtExit() {
      CloseExceptionLog();
      CloseQtMessageLog();
    }
  } tellSkipsAtExit;
  QApplication::setApplicationName(QStringLiteral("zoraserver"));
  std::unique_ptr<TMainForm> form;
  WatchTerminationSignals(&app, [&form] {
    g_terminating = true;
    if (form) form->QuitNow();
    else QCoreApplication::exit(0);
  });

  // One instance per home folder, whatever the environment: its lock there
  // names where the running one listens.
  TSingleInstance instance(instanceName, HomeFolder());
  if (!instance.Listen()) {
    qint64 pid = 0;
    const QString running = instance.RunningPath(kSendTimeoutMs, &pid);
    if (!TSingleInstance::Send(running, QStringLiteral("show"), kSendTimeoutMs))
      std::fprintf(stderr, "zoraserver: another zoraserver (process %lld) uses the home folder %s; it did not answer\n",
                   static_cast<long long>(pid), HomeFolder().c_str());
    return 0;
  }

  platform::tls::CUsesOpenSSL openssl(false, true);

  // The settings and the language table come first: the box that tells an
  // engine out of reach speaks the table's words.
  try {
    GetAppConf();
    AppConf->LoadAppConf();
  } catch (const std::exception&) {
    AppConf->ReportLanguageFailure();
    // The box names the file, the line and the reason: the user can mend it.
    InitError(AppConf->LanguageFailure().empty() ? "Application initialize failed."
                                               : "Application initialize failed.\n\n" + AppConf->LanguageFailure(),
              "Initialize error");
    FreeAppConf();
    return -1;
  }

  auto engine = std::make_unique<TEngineClient>();
  std::string error;
  if (!engine->Connect(error)) {
    // An engine that ended at its start said why in its log: that is what
    // the user needs, not the registration's text.
    const TUnreachableEngine unreachable = DescribeUnreachableEngine(*engine, error);
    InitError(engine->EngineEndedAtStart() ? error : EngineUnreachableText(unreachable),
              EngineUnreachableTitle(unreachable));
    FreeAppConf();
    return -1;
  }
  // Bare file names are files in the engine's own folder, and its paths are
  // judged as its own user will judge them.
  SetEngineHome(engine->EngineHome());
  if (const std::optional<uid_t> user = engine->EngineUser()) SetEngineUser(*user);
  InstallCrashHandler();

  // The window's set-up goes on from the engine's answers while the loop
  // runs: a "quit" or a termination signal heard then ends the program as
  // it would have once the window was there, and a "show" shows it.
  QObject::connect(&instance, &TSingleInstance::commandReceived, &app, [&form](const QString& command) {
    if (command == QLatin1String("show") && form) form->TrayRestoreItemClick();
    else if (command == QLatin1String("quit") && form) form->QuitNow();
    else if (command == QLatin1String("quit")) g_terminating = true;
  });
  form = std::make_unique<TMainForm>(std::move(engine));
  if (g_terminating) form->QuitNow();
  // The end of the desktop session may end the program without closing the
  // window: what must outlive it is written when the session asks.
  QObject::connect(&app, &QGuiApplication::commitDataRequest, form.get(), [&form](QSessionManager&) {
    form->SaveOnExit();
    AppConf->SaveAppConf();
  });
  // The window shows once it has attached to the engine and read what it
  // shows (or the engine did not answer): it then follows the engine's
  // events.
  form->ShowOnceSetUp();
  // A signal that came before the loop runs ends it before it starts.
  QCoreApplication::processEvents();
  if (!g_terminating) app.exec();

  if (!AppConf->SaveAppConf()) {
    std::fprintf(stderr, "zoraserver: the settings could not be saved in %s\n", HomeFolder().c_str());
    QMessageBox::critical(nullptr, QString::fromLatin1(kProgramTitle),
                          QString::fromStdString(LangFilled(kLangSettingsCouldNotSavedFolder, {{"FOLDER", HomeFolder()}})));
  }
  form.reset();
  FreeAppConf();
  return 0;
}
