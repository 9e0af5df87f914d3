#include "admin/main/program_start.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "admin/base/lang_table.h"
#include "tests/support/temp_dir.h"

namespace ZORASRV {
namespace {

platform::service::Registration Registered(const std::string& program, const std::string& home, bool service) {
  platform::service::Registration registration;
  registration.program = program;
  registration.home = home;
  if (service) registration.localService = "Ostrel FTP Server Service";
  return registration;
}

TEST(EngineStartHint, NamesTheCommandThatStartsTheRegisteredEngine) {
  LoadLanguage(std::string(ZORA_SOURCE_DIR) + "/lang/lang.xml");
  // Started in the foreground, it would end with the terminal.
  const std::string kDetached =
      "It runs on after the terminal closes and says nothing there: ftpd.log in its home folder says why when it "
      "does not start.";
  struct Case {
    std::optional<platform::service::Registration> registration;
    bool systemdRuns;
    std::string hint;
  };
  const Case cases[] = {
      {Registered("/usr/sbin/zoradsvc", "/var/lib/zoradsvc", true), true,
       "Start the engine, as root, with:\n    systemctl start ostrel-ftp-server.service"},
      // A container or chroot: the service's engine is started by hand, on
      // the home whose socket the registration names. The command's parts
      // stand on lines of their own: a box would break a long line after a
      // path's '/'.
      {Registered("/usr/sbin/zoradsvc", "/var/lib/zoradsvc", true), false,
       "Start the engine, as root, with:\n    setsid -f /usr/sbin/zoradsvc \\\n      --home /var/lib/zoradsvc \\\n"
       "      </dev/null >/dev/null 2>&1\n" + kDetached},
      {Registered("/opt/my ftp/zoradsvc", "/home/ann/it's", false), true,
       "Start the engine with:\n    setsid -f '/opt/my ftp/zoradsvc' \\\n      --home '/home/ann/it'\\''s' \\\n"
       "      </dev/null >/dev/null 2>&1\n" + kDetached},
      {std::nullopt, true,
       "No engine is registered on this machine: install the package, or register one with zoradsvc --home DIR "
       "/regserver."},
  };
  for (const auto& c : cases) EXPECT_EQ(EngineStartHint(c.registration, c.systemdRuns), c.hint);
  ClearLanguageForTesting();
}

}  // namespace
}  // namespace ZORASRV

namespace ZORASRV {
namespace {

// A session bus the library would start itself outlives the program: the
// address is set to one that starts none, unless the session has a bus.
TEST(KeepFromStartingSessionBus, SetsAnAddressThatStartsNoBusOnlyWhereTheSessionHasNone) {
  zora_testing::TempDir runtime;
  const auto address = [] {
    const char* value = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    return std::string(value ? value : "(unset)");
  };
  const char* savedAddress = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  const std::string keptAddress = savedAddress ? savedAddress : "";
  const char* savedRuntime = std::getenv("XDG_RUNTIME_DIR");
  const std::string keptRuntime = savedRuntime ? savedRuntime : "";

  ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  ::unsetenv("XDG_RUNTIME_DIR");
  KeepFromStartingSessionBus();
  EXPECT_EQ(address(), "disabled:");

  ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/run/user/1000/bus", 1);
  KeepFromStartingSessionBus();
  EXPECT_EQ(address(), "unix:path=/run/user/1000/bus");

  // The library finds a user session's bus in the runtime folder itself.
  ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  ::setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
  KeepFromStartingSessionBus();
  EXPECT_EQ(address(), "disabled:") << "a runtime folder without a bus";
  ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  const int bus = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un where{};
  where.sun_family = AF_UNIX;
  const std::string path = runtime.file("bus");
  std::snprintf(where.sun_path, sizeof where.sun_path, "%s", path.c_str());
  ASSERT_EQ(::bind(bus, reinterpret_cast<sockaddr*>(&where), sizeof where), 0);
  KeepFromStartingSessionBus();
  EXPECT_EQ(address(), "(unset)");
  ::close(bus);

  if (savedAddress) ::setenv("DBUS_SESSION_BUS_ADDRESS", keptAddress.c_str(), 1);
  else ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  if (savedRuntime) ::setenv("XDG_RUNTIME_DIR", keptRuntime.c_str(), 1);
  else ::unsetenv("XDG_RUNTIME_DIR");
}

}  // namespace
}  // namespace ZORASRV
