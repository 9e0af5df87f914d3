/*
 * Tests the registration module and the instance lock and notify helpers: switch recognition, a
 * registration's round trip through its file, the reasons given for an unusable file, the content
 * of the systemd unit, the instance lock's refusal and holder reporting, and the notify messages.
 * Each test that touches files works in its own TempDir.
 */
#include "platform/service/registration.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include <gtest/gtest.h>

#include "platform/service/instance_lock.h"
#include "platform/service/service_notify.h"
#include "tests/support/temp_dir.h"

namespace platform::service {
namespace {

using zora_testing::TempDir;

TEST(Registration, FindsSwitchesWithSlashOrHyphenInAnyCase) {
  // The last non-empty case has only prefix-less words, a prefix with a partial word ("/reg") and
  // one with an extra letter ("/services"), so none counts.
  struct Case { std::vector<std::string> args; RegistrationSwitch expected; } cases[] = {
      {{"/regserver"}, RegistrationSwitch::kRegServer},
      {{"-RegServer"}, RegistrationSwitch::kRegServer},
      {{"--home", "/x", "/UNREGSERVER"}, RegistrationSwitch::kUnregServer},
      {{"-Service"}, RegistrationSwitch::kService},
      {{"regserver", "/reg", "/services", "service"}, RegistrationSwitch::kNone},
      {{}, RegistrationSwitch::kNone}};
  for (const auto& c : cases) EXPECT_EQ(FindRegistrationSwitch(c.args), c.expected);
}

TEST(Registration, RoundTripsThroughItsFile) {
  TempDir dir;
  Registration reg;
  reg.appId = "{0F271EAE-E77E-46F9-AB61-D88DBDBB5CA1}";
  reg.appName = "Zorasvc";
  reg.program = "/opt/zora/zoradsvc";
  // The embedded quotes exercise JSON escaping on the way out and back in.
  reg.home = "/var/lib/zora \"home\"";
  reg.socket = "/run/zoradsvc/zorad.sock";
  reg.localService = "Ostrel FTP Server Service";
  reg.classes.push_back(
      {"{7318455F-5FA4-4CDB-9C7D-EF11AF1C4B9A}", "Zorasvc.ZServer.1", "Zorasvc.ZServer", "ZServer Class"});
  // The "etc" folder does not exist yet, so the write must create it.
  std::string path = dir.file("etc/registration.json");
  ASSERT_TRUE(WriteRegistration(reg, path));
  auto back = ReadRegistration(path);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, reg);

  dir.write("bad.json", "{not json");
  EXPECT_FALSE(ReadRegistration(dir.file("bad.json")));
  EXPECT_FALSE(ReadRegistration(dir.file("missing.json")));
  EXPECT_TRUE(RemoveFileIfPresent(path));
  // The second removal finds no file and still counts as done.
  EXPECT_TRUE(RemoveFileIfPresent(path));
}

// What stands in the way is told: a file that is missing is not one whose
// text is broken, and a broken one is told where.
TEST(Registration, SaysWhyAFileIsNoRegistration) {
  TempDir dir;
  const struct {
    const char* text;  // nullptr: no file
    std::string why;
  } cases[] = {
      {nullptr, " is missing"},
      {"{\n  \"Program\": \"/usr/sbin/zoradsvc\",\n  \"Home\": /var/lib\n}\n",
       " is malformed: parse error at line 3, column 11: "},
      {"[\"Program\"]\n", " is malformed: it names no engine program"},
      {"{\"Home\": \"/var/lib/zoradsvc\"}\n", " is malformed: it names no engine program"},
  };
  for (const auto& c : cases) {
    const std::string path = dir.file("registration.json");
    if (c.text)
      dir.write("registration.json", c.text);
    else
      ::unlink(path.c_str());
    std::string why;
    EXPECT_FALSE(ReadRegistration(path, &why));
    // rfind(..., 0) == 0 checks that the reason begins with the path and the expected text.
    EXPECT_EQ(why.rfind(path + c.why, 0), 0u) << why;
    if (!c.text)
      EXPECT_EQ(why, path + c.why);
    else
      EXPECT_EQ(why.find("No such file"), std::string::npos) << why;
  }
  // Bounded before it is read: in size, and in depth before it is parsed.
  const std::string path = dir.write("registration.json", std::string(100000, '[') + std::string(100000, ']'));
  std::string why;
  EXPECT_FALSE(ReadRegistration(path, &why));
  EXPECT_EQ(why, path + " cannot be read: larger than 64 KiB");
  // The object plus nine arrays makes ten levels, more than 8, while the text stays far under the
  // size bound.
  dir.write("registration.json", "{\"Program\":\"/p\",\"x\":" + std::string(9, '[') + std::string(9, ']') + "}");
  EXPECT_FALSE(ReadRegistration(path, &why));
  EXPECT_EQ(why, path + " is malformed: nested deeper than 8 levels");
}

TEST(Registration, UnitQuotesPathsSoSystemdNeitherSplitsNorExpandsThem) {
  Registration reg;
  reg.program = "/opt/my zora/zoradsvc";
  reg.home = "/srv/100%";
  std::string unit = ComposeSystemdUnit(reg, "Ostrel FTP Server Service");
  EXPECT_NE(unit.find("Type=notify\n"), std::string::npos);
  // The engine ends within about 5 s of SIGTERM; systemd waits twice that.
  EXPECT_NE(unit.find("TimeoutStopSec=10\n"), std::string::npos);
  // A blank is kept inside the quotes, and '%' is doubled so systemd does not expand it.
  EXPECT_NE(unit.find("ExecStart=\"/opt/my zora/zoradsvc\" --home \"/srv/100%%\"\n"), std::string::npos) << unit;
}

// The unit of the packaged engine.
std::string PackagedUnit() {
  Registration reg;
  reg.program = "/usr/sbin/zoradsvc";
  reg.home = "/var/lib/zoradsvc";
  return ComposeSystemdUnit(reg, "Ostrel FTP Server Service");
}

// An engine that ends abnormally is started again, within a start limit,
// as Debian's daemons are.
TEST(Registration, TheServiceIsRestartedAfterAFailureWithinAStartLimit) {
  const std::string unit = PackagedUnit();
  // Each restart setting must fall after [Service] and before [Install], that is, inside
  // [Service].
  const size_t service = unit.find("[Service]\n");
  ASSERT_NE(service, std::string::npos) << unit;
  for (const char* line : {"\nRestart=on-failure\n", "\nRestartSec=5\n"}) {
    const size_t at = unit.find(line);
    EXPECT_GT(at, service) << line << unit;
    EXPECT_LT(at, unit.find("[Install]\n")) << line;
  }
  // The start limits must come before [Service], which places them in [Unit].
  for (const char* line : {"\nStartLimitIntervalSec=300\n", "\nStartLimitBurst=5\n"})
    EXPECT_LT(unit.find(line), service) << line << unit;
}

TEST(Registration, TheServiceCreatesNothingEveryLocalUserMayRead) {
  const std::string unit = PackagedUnit();
  const size_t service = unit.find("[Service]\n");
  // The leading newline makes sure UMask=0027 is a whole line and not the tail of another.
  const size_t umask = unit.find("\nUMask=0027\n");
  ASSERT_NE(umask, std::string::npos) << unit;
  EXPECT_LT(service, umask);
  EXPECT_LT(umask, unit.find("[Install]\n"));
}

TEST(InstanceLock, ASecondHolderIsRefusedUntilTheFirstLetsGo) {
  TempDir dir;
  InstanceLock first, second;
  ASSERT_TRUE(first.Acquire(dir.file("zoradsvc.lock")));
  int error = -1;
  // flock locks belong to the open file, so a second open in the same process is refused too. An
  // error of 0 means "held elsewhere".
  EXPECT_FALSE(second.Acquire(dir.file("zoradsvc.lock"), &error));
  EXPECT_EQ(error, 0);
  first.Release();
  EXPECT_TRUE(second.Acquire(dir.file("zoradsvc.lock")));
  // A missing folder makes the open fail, which gives a nonzero error rather than 0.
  EXPECT_FALSE(first.Acquire(dir.file("no/such/folder/lock"), &error));
  EXPECT_NE(error, 0);
}

// The holder is the kernel's to name: a text written into the lock file
// (by whoever may write the home) names nobody, and the lock file itself is
// one of the home's own files.
TEST(InstanceLock, TheHolderIsWhomTheKernelNamesAndTheFileIsTheHomesOwn) {
  TempDir dir;
  const std::string path = dir.file("zoradsvc.lock");
  // With no lock file at all there is no holder and no reason.
  EXPECT_EQ(InstanceLock::Holder(path), std::nullopt);
  InstanceLock lock;
  ASSERT_TRUE(lock.Acquire(path));
  ASSERT_TRUE(lock.RecordOwnProcess());
  EXPECT_EQ(TempDir::read(path), std::to_string(::getpid()) + "\n");
  dir.write("zoradsvc.lock", "1\n");  // the file's text, not the lock
  std::string why;
  // This process holds both the flock and the open file, so it is named whatever the file's text
  // says.
  EXPECT_EQ(InstanceLock::Holder(path, &why), ::getpid());
  EXPECT_EQ(why, "");
  lock.Release();
  // Closing the descriptor drops the flock, so no holder remains.
  EXPECT_EQ(InstanceLock::Holder(path), std::nullopt);

  // A link or a FIFO in its place: never opened, never written through.
  dir.write("victim", "victim");
  ASSERT_EQ(0, ::symlink(dir.file("victim").c_str(), dir.file("link.lock").c_str()));
  ASSERT_EQ(0, ::mkfifo(dir.file("fifo.lock").c_str(), 0600));
  for (const char* name : {"link.lock", "fifo.lock"}) {
    const bool link = std::string(name) == "link.lock";
    const std::string text = link ? "a symbolic link, which is not followed here" : "not a regular file";
    int error = 0;
    std::string failure;
    // Mode 0644 is passed explicitly only to reach the |why| parameter.
    EXPECT_FALSE(lock.Acquire(dir.file(name), &error, 0644, &failure)) << name;
    EXPECT_NE(error, 0) << name;
    EXPECT_EQ(failure, text) << name;
    why.clear();
    EXPECT_EQ(InstanceLock::Holder(dir.file(name), &why), std::nullopt) << name;
    EXPECT_EQ(why, text) << name;
  }
  // The victim's unchanged text shows that neither call wrote through the link.
  EXPECT_EQ(TempDir::read(dir.file("victim")), "victim");
}

TEST(ServiceNotify, ReportsToTheNotifySocketOnlyWhenThereIsOne) {
  ::unsetenv("NOTIFY_SOCKET");
  // Without NOTIFY_SOCKET, both the check and a notification report false.
  EXPECT_FALSE(StartedBySystemd());
  EXPECT_FALSE(NotifyReady());

  TempDir dir;
  std::string path = dir.file("notify");
  // The test binds its own datagram socket and points NOTIFY_SOCKET at it, so the messages sent
  // can be received here.
  int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ::setenv("NOTIFY_SOCKET", path.c_str(), 1);
  EXPECT_TRUE(StartedBySystemd());
  EXPECT_TRUE(NotifyReady());
  EXPECT_TRUE(NotifyStopping());
  char buf[64];
  // Each notification is one datagram, and they arrive in the order sent.
  ssize_t n = ::recv(fd, buf, sizeof buf, 0);
  EXPECT_EQ(std::string(buf, n > 0 ? static_cast<size_t>(n) : 0), "READY=1");
  n = ::recv(fd, buf, sizeof buf, 0);
  EXPECT_EQ(std::string(buf, n > 0 ? static_cast<size_t>(n) : 0), "STOPPING=1");
  ::unsetenv("NOTIFY_SOCKET");
  ::close(fd);
}

}  // namespace
}  // namespace platform::service
