#include "admin/main/config_tree_reader.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>

#include "admin/base/exception.h"
#include "admin/main/config_tree_testing.h"

namespace ZORASRV {
namespace {

using testing::FakeEngine;
using testing::NoDialogs;
using testing::Setting;
using testing::ShapeOf;

// A bound for what must happen, never a measure of speed: a reading that
// waits for a word it never gets fails the test instead of hanging it.
constexpr auto kBound = std::chrono::seconds(60);

// A gate the reading's thread waits at until the test opens it.
class Gate {
 public:
  // Waits until open; false when the bound passed first.
  bool Pass() {
    std::unique_lock<std::mutex> hold(lock_);
    return opened_.wait_for(hold, kBound, [this] { return open_; });
  }
  void Open() {
    {
      std::lock_guard<std::mutex> hold(lock_);
      open_ = true;
    }
    opened_.notify_all();
  }

 private:
  std::mutex lock_;
  std::condition_variable opened_;
  bool open_ = false;
};

void ProcessEventsUntil(const std::function<bool()>& done) {
  QElapsedTimer spent;
  spent.start();
  while (!done() && spent.elapsed() < std::chrono::milliseconds(kBound).count())
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

class ConfigTreeReaderTest : public ::testing::Test {
 protected:
  FakeEngine engine;
  NoDialogs dialogs;
  // Before the reader: its threads may pass the gate until the reader ends.
  Gate gate;
  TConfigTreeReader reader{engine, dialogs};
};

// The window's loop goes on while the accounts are read: the reading
// cannot end before the loop has turned, and then hands its parts over.
TEST_F(ConfigTreeReaderTest, TheLoopTurnsWhileTheAccountsAreRead) {
  bool waitedInVain = false;
  reader.PauseForTesting([&] { waitedInVain = waitedInVain || !gate.Pass(); });
  std::optional<TConfigTreeReader::TRead> read;
  reader.Read(Setting({"bob"}, {{"staff", {"tim"}}}), [&](TConfigTreeReader::TRead done) { read = std::move(done); });
  EXPECT_TRUE(reader.Reading());
  bool turned = false;
  QTimer::singleShot(0, [&] {
    turned = true;
    gate.Open();
  });
  ProcessEventsUntil([&] { return read.has_value(); });
  ASSERT_TRUE(read);
  EXPECT_TRUE(turned);
  EXPECT_FALSE(waitedInVain);
  EXPECT_FALSE(reader.Reading());
  EXPECT_FALSE(read->abandoned);
  EXPECT_FALSE(read->error);
  EXPECT_EQ(ShapeOf(read->parts.nodes), "bob staff(tim)");
}

TEST_F(ConfigTreeReaderTest, ANewReadingAbandonsTheOneUnderWay) {
  reader.PauseForTesting([&] { gate.Pass(); });
  std::optional<TConfigTreeReader::TRead> first;
  std::optional<TConfigTreeReader::TRead> second;
  reader.Read(Setting({"old"}, {}), [&](TConfigTreeReader::TRead done) { first = std::move(done); });
  reader.PauseForTesting({});
  reader.Read(Setting({"new"}, {}), [&](TConfigTreeReader::TRead done) { second = std::move(done); });
  gate.Open();
  ProcessEventsUntil([&] { return first && second; });
  ASSERT_TRUE(first && second);
  EXPECT_TRUE(first->abandoned);
  EXPECT_TRUE(first->parts.objects.empty());
  EXPECT_FALSE(second->abandoned);
  EXPECT_EQ(ShapeOf(second->parts.nodes), "new");
}

TEST_F(ConfigTreeReaderTest, ATextThatDoesNotParseIsHandedOverAsItsError) {
  std::optional<TConfigTreeReader::TRead> read;
  reader.Read("<server><users>", [&](TConfigTreeReader::TRead done) { read = std::move(done); });
  ProcessEventsUntil([&] { return read.has_value(); });
  ASSERT_TRUE(read && read->error);
  try {
    std::rethrow_exception(read->error);
  } catch (const Exception& error) {
    EXPECT_EQ(error.Message(), "xml string load");
  }
}

// A reader ended while it reads waits for its thread and tells nobody.
TEST_F(ConfigTreeReaderTest, AReaderEndedWhileReadingTellsNothing) {
  bool told = false;
  {
    TConfigTreeReader ending(engine, dialogs);
    ending.PauseForTesting([&] { gate.Pass(); });
    ending.Read(Setting({"a", "b"}, {}), [&](TConfigTreeReader::TRead) { told = true; });
    gate.Open();
  }
  QCoreApplication::processEvents();
  EXPECT_FALSE(told);
}

}  // namespace
}  // namespace ZORASRV
