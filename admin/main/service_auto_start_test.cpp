#include "admin/main/service_auto_start.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "admin/base/lang_table.h"
#include "tests/support/temp_dir.h"

namespace ZORASRV {
namespace {

using namespace std::chrono_literals;

// A systemctl of the test's own, first in PATH, that records its arguments
// and answers as |script| says ($1 is the verb).
class FakeSystemctl {
 public:
  explicit FakeSystemctl(const std::string& script) : path_(qgetenv("PATH")) {
    const std::string file = dir_.file("bin/systemctl");
    std::filesystem::create_directories(dir_.file("bin"));
    std::ofstream(file) << "#!/bin/sh\necho \"$@\" >> " << dir_.file("calls") << "\n" << script << "\n";
    ::chmod(file.c_str(), 0755);
    qputenv("PATH", QByteArray::fromStdString(dir_.file("bin") + ":") + path_);
  }
  ~FakeSystemctl() { qputenv("PATH", path_); }
  std::string Calls() const { return zora_testing::TempDir::read(dir_.file("calls")); }

 private:
  zora_testing::TempDir dir_;
  QByteArray path_;
};

// What the user is told speaks the shipped language's words.
class ServiceAutoStartTest : public ::testing::Test {
 protected:
  ServiceAutoStartTest() { LoadLanguage(std::string(ZORA_SOURCE_DIR) + "/lang/lang.xml"); }
  ~ServiceAutoStartTest() override { ClearLanguageForTesting(); }
};

struct Outcome {
  bool done = false;
  bool ok = false;
  QString text;
  int ticks = 0;  // timer ticks the window's loop ran meanwhile
  qint64 startMs = 0;
};

Outcome Request(TServiceAutoStart& request) {
  Outcome outcome;
  QObject::connect(&request, &TServiceAutoStart::finished, [&](bool ok, const QString& text) {
    outcome = {true, ok, text, outcome.ticks, outcome.startMs};
  });
  QTimer tick;
  QObject::connect(&tick, &QTimer::timeout, [&] { ++outcome.ticks; });
  tick.start(20);
  QElapsedTimer clock;
  clock.start();
  request.Start();
  outcome.startMs = clock.elapsed();
  while (!outcome.done && clock.elapsed() < 30000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  return outcome;
}

TEST_F(ServiceAutoStartTest, EnablesTheUnitUnlessItIsAndTellsWhatCameOfIt) {
  struct Case {
    const char* script;
    bool ok;
    const char* text;
    const char* calls;
  };
  const Case cases[] = {
      {"[ \"$1\" = is-enabled ] && echo enabled", true, "already enabled",
       "is-enabled ostrel-ftp-server.service\n"},
      {"[ \"$1\" = is-enabled ] && { echo disabled; exit 1; }; exit 0", true, "enabled",
       "is-enabled ostrel-ftp-server.service\nenable ostrel-ftp-server.service\n"},
      {"[ \"$1\" = is-enabled ] && exit 1; echo 'Failed to enable unit: Access denied' >&2; exit 1", false,
       "Failed to enable unit: Access denied",
       "is-enabled ostrel-ftp-server.service\nenable ostrel-ftp-server.service\n"},
  };
  for (const Case& c : cases) {
    FakeSystemctl systemctl(c.script);
    TServiceAutoStart request;
    const Outcome outcome = Request(request);
    ASSERT_TRUE(outcome.done) << c.script;
    EXPECT_EQ(outcome.ok, c.ok) << c.script;
    EXPECT_EQ(outcome.text.toStdString(), c.text);
    EXPECT_EQ(systemctl.Calls(), c.calls);
  }
  EXPECT_EQ(ServiceAutoStartText(false, "Access denied").toStdString(),
            "The engine's service ostrel-ftp-server.service could not be set to start with the system: Access denied");
}

// systemctl that hangs never holds the window: the request returns at once,
// the window's loop runs all along, and at the limit the step and what it
// started are killed and the failure told.
TEST_F(ServiceAutoStartTest, AHangingSystemctlHoldsNothingAndIsKilledAtItsLimit) {
  FakeSystemctl systemctl("sleep 61.25 & wait");
  TServiceAutoStart request;
  request.SetTimeLimitForTesting(2000ms);
  const Outcome outcome = Request(request);
  ASSERT_TRUE(outcome.done);
  EXPECT_FALSE(outcome.ok);
  EXPECT_EQ(outcome.text.toStdString(), "systemctl gave no answer within 2 s");
  // Held until systemctl was killed, Start would have taken the whole limit.
  EXPECT_LT(outcome.startMs, 2000) << "Start returns at once";
  // The tick falls due long before the limit, so a loop that runs at all
  // runs it first, however loaded the machine.
  EXPECT_GE(outcome.ticks, 1) << "the window's loop ran while systemctl hung";
  // The child it started is gone with it.
  QElapsedTimer clock;
  clock.start();
  bool sleeping = true;
  while (sleeping && clock.elapsed() < 10000) {
    sleeping = false;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
      std::ifstream cmdline(entry.path() / "cmdline");
      std::string words;
      std::getline(cmdline, words);
      if (words.find("61.25") != std::string::npos) sleeping = true;
    }
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  }
  EXPECT_FALSE(sleeping);
}

TEST_F(ServiceAutoStartTest, AMissingSystemctlIsTold) {
  const QByteArray path = qgetenv("PATH");
  qputenv("PATH", "/nonexistent");
  TServiceAutoStart request;
  const Outcome outcome = Request(request);
  qputenv("PATH", path);
  ASSERT_TRUE(outcome.done);
  EXPECT_FALSE(outcome.ok);
  EXPECT_TRUE(outcome.text.startsWith("systemctl could not be run")) << outcome.text.toStdString();
}

}  // namespace
}  // namespace ZORASRV
