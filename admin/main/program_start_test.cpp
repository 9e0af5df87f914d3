#include "admin/main/program_start.h"

#include <gtest/gtest.h>

#include "admin/base/lang_table.h"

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
       "Start the engine, as root, with: systemctl start ostrel-ftp-server.service"},
      // A container or chroot: the service's engine is started by hand, on
      // the home whose socket the registration names.
      {Registered("/usr/sbin/zoradsvc", "/var/lib/zoradsvc", true), false,
       "Start the engine, as root, with: setsid -f /usr/sbin/zoradsvc --home /var/lib/zoradsvc </dev/null "
       ">/dev/null 2>&1\n" + kDetached},
      {Registered("/opt/my ftp/zoradsvc", "/home/ann/it's", false), true,
       "Start the engine with: setsid -f '/opt/my ftp/zoradsvc' --home '/home/ann/it'\\''s' </dev/null >/dev/null "
       "2>&1\n" + kDetached},
      {std::nullopt, true,
       "No engine is registered on this machine: install the package, or register one with zoradsvc --home DIR "
       "/regserver."},
  };
  for (const auto& c : cases) EXPECT_EQ(EngineStartHint(c.registration, c.systemdRuns), c.hint);
  ClearLanguageForTesting();
}

}  // namespace
}  // namespace ZORASRV
