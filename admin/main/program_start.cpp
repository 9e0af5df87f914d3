#include "admin/main/program_start.h"

#include <QString>
#include <QtGlobal>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "admin/base/lang_names.h"
#include "admin/base/lang_table.h"
#include "admin/main/admin_options.h"
#include "admin/main/service_control.h"

namespace ZORASRV {
namespace {

bool EnvSet(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

// |word| as one shell word: quoted when it holds anything but the
// characters of ordinary paths.
std::string ShellWord(const std::string& word) {
  if (!word.empty() &&
      word.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789/._-+=:,@") ==
          std::string::npos)
    return word;
  std::string quoted = "'";
  for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

void ExitOnFatal(QtMsgType type, const QMessageLogContext&, const QString& message) {
  if (type != QtFatalMsg) {
    std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
    return;
  }
  std::fprintf(stderr,
               "zoraserver: no display could be opened, so the window cannot be shown (%s).\n"
               "Run zoraserver in a desktop session (X11 or Wayland).\n",
               message.simplified().toLocal8Bit().constData());
  std::_Exit(1);
}

}  // namespace

void KeepFromStartingSessionBus() {
  if (EnvSet("DBUS_SESSION_BUS_ADDRESS")) return;
  if (EnvSet("XDG_RUNTIME_DIR")) {
    std::error_code error;
    const auto bus = std::filesystem::status(std::string(std::getenv("XDG_RUNTIME_DIR")) + "/bus", error);
    if (bus.type() == std::filesystem::file_type::socket) return;
  }
  ::setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
}

std::string AdminHelp() {
  return std::string(AdminUsage()) +
         "\n"
         "The administration program of Ostrel FTP Server: watches and configures\n"
         "the engine zoradsvc of this machine. It needs a display (X11 or Wayland)\n"
         "and an administrator of the engine: root or a member of the group\n"
         "zoradadmin.\n"
         "\n"
         "  --home DIR  keep the program's own files in DIR (default\n"
         "              $XDG_CONFIG_HOME/zoraserver)\n"
         "  /uninstall  close a running zoraserver and stop the engine's service\n"
         "  --help      print this text and end\n"
         "  --version   print the version and end\n"
         "\n"
         "See zoraserver(1).\n";
}

std::string AdminVersion() { return "zoraserver (Ostrel FTP Server) " ZORA_VERSION "\n"; }

bool DisplayNamed() { return EnvSet("QT_QPA_PLATFORM") || EnvSet("DISPLAY") || EnvSet("WAYLAND_DISPLAY"); }

void ExitCleanlyWhenNoDisplayOpens() { qInstallMessageHandler(ExitOnFatal); }

void RestoreQtMessages() { qInstallMessageHandler(nullptr); }

std::string EngineStartHint(const std::optional<platform::service::Registration>& registration, bool systemdRuns) {
  if (!registration) return LangStr[kLangNoEngineRegisteredThisMachine].text;
  // As root's command: Debian has no sudo unless an administrator set it
  // up. An engine registered without the service mark runs as its user.
  const std::string& startWith =
      LangStr[registration->localService.empty() ? kLangStartEngineWith : kLangStartEngineAsRootWith].text;
  // The command stands on lines of its own, one part of it a line joined
  // by the shell's continuations: a box wraps a long line where it likes,
  // after any '/' of a path, and the command must read as typed.
  if (!registration->localService.empty() && systemdRuns)
    return startWith + "\n    systemctl start " + kEngineServiceUnit;
  // Detached, in a session of its own: started in the foreground it would
  // end with the terminal it was typed into.
  return startWith + "\n    setsid -f " + ShellWord(registration->program) + " \\\n      --home " +
         ShellWord(registration->home) + " \\\n      </dev/null >/dev/null 2>&1\n" +
         LangStr[kLangItRunsAfterTerminalCloses].text;
}

std::string EngineStartHint() {
  const std::string path = platform::service::RegistrationPaths::Defaults().file;
  std::error_code error;
  const auto registration = platform::service::ReadRegistration(path);
  // One that cannot even be looked at is there too.
  if (!registration && (std::filesystem::exists(path, error) || error))
    return LangStr[kLangEngineSRegistrationCannotUsed].text;
  return EngineStartHint(registration, std::filesystem::is_directory("/run/systemd/system", error));
}

}  // namespace ZORASRV
