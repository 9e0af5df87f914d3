/*
 * Tests drive a TMonitor through a fake engine, a fake clock and a recording view. Events are
 * raised on a TEngineClient that the monitor follows, the way the program delivers them. The tests
 * then read the monitor's list models, the labels, tray and log lines the view recorded, and the
 * calls the fake server logged. The fixture gives each test a temporary home folder (where the
 * exception log is written), the shipped language, fresh connection colours, a tray hint template
 * and a map of home folders keyed by exact user name. The clock shows 10:20:30 at the start and
 * moves only through Advance. Some tests build their own engine, to make a read throw, stay silent
 * or hold its answers.
 */
#include "admin/monitor/monitor.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "admin/base/app_folders.h"
#include "admin/base/exception.h"
#include "admin/base/exception_log.h"
#include "admin/monitor/engine_client.h"
#include "admin/monitor/monitor_format.h"
#include "admin/monitor/monitor_testing.h"
#include "tests/support/temp_dir.h"

namespace ZORASRV {
namespace {

using ZorasvcLib::Variant;
using testing::RecordingMonitorView;

constexpr uint32_t kLocalhost = 0x0100007F;

// Builds the array of UInt32 variants that the fake engine returns for statistics and that
// disconnections carry as counters.
Variant Words(std::vector<uint32_t> words) {
  std::vector<Variant> out;
  for (uint32_t word : words) out.push_back(Variant::UInt32(word));
  return Variant::Array(out);
}

// An engine whose statistics read throws, for the timer's guard.
class ThrowingEngine : public testing::MonitorEngine {};

// An engine that gives no answer about a connection's activity.
class SilentActivityEngine : public testing::TAnsweringSource {
 public:
  class Silent : public testing::MonitorZServer {
   public:
    // Fails the call instead of answering "unknown", so the monitor hears nothing about the
    // connection.
    HResult GetConnActivity(uint32_t, uint32_t&, bool&) override { return ZorasvcLib::E_FAIL; }
  };
  ZorasvcLib::IZServer* Server() override { return &server; }
  Silent server;
};

class MonitorTest : public ::testing::Test {
 protected:
  MonitorTest() {
    testing::LoadShippedLanguage();
    ResetConnColoursForTesting();
    SetHomeFolder(home_.path());
    // The global timer test expects this template to read "2 of 7".
    settings.SetTrayPopupHint("$(CURCONNS) of $(TOTALCONNS)");
  }
  // The home folder is reset before the temporary folder is removed with the fixture, so no later
  // code writes into it.
  ~MonitorTest() override { SetHomeFolder(""); }

  std::vector<std::string> Cells(const TRowsModel& rows, size_t row) { return rows.RowAt(row).cells; }
  // The log timer runs first so that the queued lines reach the view's screen log.
  std::vector<std::string> Screen() {
    monitor.LogTimerTimer();
    return view.Texts(TLogView::kScreen);
  }
  std::string ListCell(int row, int column) {
    // Reads the cell through the Qt model's display data, the same path the view uses.
    return monitor.ConnList().index(row, column).data().toString().toStdString();
  }

  zora_testing::TempDir home_;
  testing::FakeClock clock;
  testing::MonitorEngine engine;
  RecordingMonitorView view;
  TAppConf settings;
  std::map<std::string, std::string> homes{{"bob", "/srv/ftp/bob"}, {"Bob", "/srv/ftp/Bob2"}};
  TMonitor monitor{engine, view, clock, settings, [this](const std::string& user) {
                     // The lookup matches the exact name only; any other name gets an empty home.
                     auto found = homes.find(user);
                     return found == homes.end() ? std::string() : found->second;
                   }};
  // The events come the program's way: raised on the engine client, whose
  // signals the monitor follows.
  TEngineClient client;
  // Declared after the monitor and the client, so Follow runs once both are built, because members
  // are initialised in declaration order.
  bool following = [this] {
    monitor.Follow(client);
    return true;
  }();
  // Calling this sink raises the client's signals, which the monitor handles.
  ZorasvcLib::IZServerEvents& events = client.Events();
};

// A handler of the monitor that throws is caught in its own slot: the
// failure is logged and reported once, and the window's slots of the same
// event still hear of it.
TEST_F(MonitorTest, AThrowingHandlerIsCaughtInItsSlotAndTheWindowStillHearsTheEvent) {
  TEngineClient other;
  // Every Login this monitor handles throws, because its home lookup throws.
  TMonitor failing(engine, view, clock, settings,
                   [](const std::string&) -> std::string { throw std::runtime_error("no home"); });
  failing.Follow(other);
  std::vector<std::string> heard;
  std::vector<QString> failures;
  QObject::connect(&other, &TEngineClient::Login,
                   [&](uint32_t id, const std::string& user) { heard.push_back(std::to_string(id) + " " + user); });
  QObject::connect(&other, &TEngineClient::eventFailed, [&](const QString& text) { failures.push_back(text); });
  other.Events().NewConnection(5, kLocalhost);
  other.Events().Login(5, "bob");
  other.Events().Login(5, "bob");
  // The window's own slot heard both logins, although the monitor's handler threw each time.
  EXPECT_EQ(heard, (std::vector<std::string>{"5 bob", "5 bob"}));
  // The failure is reported once for each event that raised it.
  EXPECT_EQ(failures, (std::vector<QString>{"no home", "no home"}));
  // The failure also lands in the exception log inside the temporary home.
  EXPECT_NE(zora_testing::TempDir::read(ExceptionLogPath()).find(" no home\r\n"), std::string::npos);
}

// The events of one ftplib session as the engine sends them: login, a
// directory change, a download, an upload and QUIT.
TEST_F(MonitorTest, AScriptedSessionFillsRecordListsAndLog) {
  events.NewConnection(4, kLocalhost);
  ASSERT_EQ(monitor.ConnList().rowCount(), 1);
  EXPECT_EQ(ListCell(0, 0), "4");
  EXPECT_EQ(ListCell(0, 2), "127.0.0.1");
  EXPECT_EQ(ListCell(0, 3), "Browsing");
  // Before a login the user part of the caption is empty, leaving ": ip [id]".
  EXPECT_EQ(ListCell(0, TConnListModel::kCaptionColumn), ": 127.0.0.1 [4]");

  events.ServerReply(4, "220 Server Ready.");
  events.ClientCmd(4, "USER bob");
  events.ServerReply(4, "331 Password required for bob.");
  events.ClientCmd(4, "PASS ******");
  events.Login(4, "bob");
  events.ServerReply(4, "230 User bob logged in.");
  EXPECT_EQ(ListCell(0, 1), "bob");
  // The configured home is shown with a trailing slash.
  EXPECT_EQ(ListCell(0, 4), "/srv/ftp/bob/") << "the configured home of exactly that name";

  events.ClientCmd(4, "CWD pub");
  events.ChangeDir(4, "/srv/ftp/bob/pub/");
  EXPECT_EQ(ListCell(0, 4), "/srv/ftp/bob/pub/");

  events.ClientCmd(4, "RETR data.bin");
  events.BeginSendFile(4, "/srv/ftp/bob/pub/data.bin");
  EXPECT_EQ(ListCell(0, 3), "Downloading");
  EXPECT_EQ(ListCell(0, 4), "/srv/ftp/bob/pub/data.bin");
  clock.Advance(2000);
  events.SendFileOver(4, "/srv/ftp/bob/pub/data.bin", 70000, 2000);
  EXPECT_EQ(ListCell(0, 3), "Browsing");
  ASSERT_EQ(monitor.Downloads().Count(), 1u);
  // 70000 bytes over 2000 ms: 70000 / 1024 is 68.36K, the time is 00:00:02, and the speed is
  // 68.36K / 2 = 34.18K per second.
  EXPECT_EQ(Cells(monitor.Downloads(), 0),
            (std::vector<std::string>{"/srv/ftp/bob/pub/data.bin", "68.36K", "00:00:02", "34.18K", "bob",
                                      "127.0.0.1", "10:20:30", "10:20:32", "4"}));
  EXPECT_EQ(monitor.DownHits().Find("/srv/ftp/bob/pub/data.bin")->hits, 1u);

  events.BeginRecvFile(4, "/srv/ftp/bob/pub/up.txt");
  events.RecvFileOver(4, "/srv/ftp/bob/pub/up.txt", 512, 0);
  EXPECT_EQ(Cells(monitor.Uploads(), 0)[1], "512");
  EXPECT_EQ(Cells(monitor.Uploads(), 0)[2], "00:00:00");
  // 512 bytes counted over 1 ms give 512000 bytes per second, which divided by 1024 is 500.00K.
  EXPECT_EQ(Cells(monitor.Uploads(), 0)[3], "500.00K") << "a duration of 0 counts as 1 ms";
  // Image 1 marks an upload.
  EXPECT_EQ(monitor.Uploads().RowAt(0).image, 1);

  events.ClientCmd(4, "QUIT ");
  events.ServerReply(4, "221 Bye bye.");
  clock.Advance(1000);
  // The counters go into the past record: the fourth word is the bytes down, as the check on
  // bytesDown shows.
  events.DisConnect(4, Words({1, 1, 0, 70000, 0, 512, 0, 0}));
  EXPECT_EQ(monitor.ConnList().rowCount(), 0);
  // The disconnection retires the record: it leaves the list but stays counted in the table until
  // released.
  EXPECT_EQ(monitor.TableForTesting().RetiredCountForTesting(), 1u);
  ASSERT_EQ(monitor.PastConns().Count(), 1u);
  EXPECT_EQ(Cells(monitor.PastConns(), 0),
            (std::vector<std::string>{"2026-12-14 10:20:30", "2026-12-14 10:20:33", "00:00:03", "bob", "127.0.0.1",
                                      "4"}));
  const TPastConn& past = *monitor.PastConns().RowAt(0).past;
  EXPECT_EQ(past.stat.bytesDown, 70000u);
  EXPECT_EQ(past.downloads.size(), 1u);
  // FakeClock() is built fresh here only to read its starting time.
  EXPECT_EQ(past.downloads[0].begin, testing::FakeClock().now) << "the finished transfer kept its begin";

  const std::vector<std::string> lines = Screen();
  // After the login, the user's name comes before the caption in every line.
  const std::string who = "   bob: 127.0.0.1 [4]  >   ";
  const std::vector<std::string> expected = {
      "10:20:30   : 127.0.0.1 [4]  >   Connected",
      "10:20:30   : 127.0.0.1 [4]  >   220 Server Ready.",
      "10:20:30   : 127.0.0.1 [4]  >   USER bob",
      "10:20:30   : 127.0.0.1 [4]  >   331 Password required for bob.",
      "10:20:30   : 127.0.0.1 [4]  >   PASS ******",
      "10:20:30" + who + "User bob logged in",
      "10:20:30" + who + "230 User bob logged in.",
      "10:20:30" + who + "CWD pub",
      "10:20:30" + who + "RETR data.bin",
      "10:20:30" + who + "Download started: \"/srv/ftp/bob/pub/data.bin\"",
      "10:20:32" + who + "Download finished: \"/srv/ftp/bob/pub/data.bin\" 70000 bytes, 2.00 seconds",
      "10:20:32" + who + "Upload started: \"/srv/ftp/bob/pub/up.txt\"",
      "10:20:32" + who + "Upload finished: \"/srv/ftp/bob/pub/up.txt\" 512 bytes, 0.00 seconds",
      "10:20:32" + who + "QUIT ",
      "10:20:32" + who + "221 Bye bye.",
      "10:20:33" + who + "Disconnected",
  };
  EXPECT_EQ(lines, expected);
  // 0x0000E0 is the colour given to the first connection after ResetConnColoursForTesting.
  EXPECT_EQ(view.logs[TLogView::kScreen][0].colour, 0x0000E0u) << "the first connection's colour";
}

TEST_F(MonitorTest, EventsOfUnknownConnectionsChangeNoRecord) {
  events.DisConnect(9, Words({0, 0, 0, 0, 0, 0, 0, 0}));
  events.SendFileOver(9, "/f", 10, 5);
  events.Login(9, "bob");
  EXPECT_EQ(monitor.PastConns().Count(), 0u);
  // The download row is still added, but its user and id cells stay empty.
  EXPECT_EQ(Cells(monitor.Downloads(), 0)[4], "");
  EXPECT_EQ(Cells(monitor.Downloads(), 0)[8], "");
  EXPECT_EQ(monitor.DownHits().Size(), 0u) << "a download without a record is not counted";
  // Without a record there is no address, only the id in brackets.
  EXPECT_EQ(Screen()[0], "10:20:30   [9] > Disconnected");
  // Lines of an unknown connection get colour 0.
  EXPECT_EQ(view.logs[TLogView::kScreen][0].colour, 0u);
}

TEST_F(MonitorTest, LoginOfAnUnconfiguredNameLeavesTheDirectoryEmpty) {
  events.NewConnection(1, kLocalhost);
  // "BOB" matches no configured name, because the lookup is case-sensitive.
  events.Login(1, "BOB");
  EXPECT_EQ(ListCell(0, 4), "");
  events.Login(1, "Bob");
  // "Bob" has a home of its own, separate from "bob".
  EXPECT_EQ(ListCell(0, 4), "/srv/ftp/Bob2/");
}

TEST_F(MonitorTest, OverlappingDownloadsOfOneFileCompleteNewestFirst) {
  events.NewConnection(1, kLocalhost);
  events.BeginSendFile(1, "/f");
  clock.Advance(1000);
  events.BeginSendFile(1, "/f");
  clock.Advance(1000);
  events.SendFileOver(1, "/f", 100, 10);
  // The first end is matched to the newest begin, so the 100-byte end takes the begin at 10:20:31
  // and the 200-byte end the one at 10:20:30.
  events.SendFileOver(1, "/f", 200, 20);
  const TConnData* record = monitor.FindConn(1);
  ASSERT_EQ(record->downloads.size(), 2u);
  EXPECT_EQ(record->downloads[1].size, 100);
  EXPECT_EQ(record->downloads[0].size, 200);
  EXPECT_EQ(Cells(monitor.Downloads(), 1)[6], "10:20:31") << "the first finished took the newer begin";
  EXPECT_EQ(Cells(monitor.Downloads(), 0)[6], "10:20:30");
}

TEST_F(MonitorTest, LargeDownloadsAndRefusals) {
  // 2^31 bytes, past the range of int32, shows as 2048.00M.
  events.SendFileOver(1, "/big", 2147483648ll, 1000);
  EXPECT_EQ(Cells(monitor.Downloads(), 0)[1], "2048.00M");
  // Refusal types 0 to 2 have a reason text; type 3 gets an empty one.
  for (int32_t type : {0, 1, 2, 3}) events.DenyConnection(0x0200000A, type);
  ASSERT_EQ(monitor.Denied().Count(), 4u);
  EXPECT_EQ(Cells(monitor.Denied(), 0), (std::vector<std::string>{"2026-12-14 10:20:30", "10.0.0.2",
                                                                    "IP rules or anti-hammer"}));
  EXPECT_EQ(Cells(monitor.Denied(), 1)[2], "Banned address");
  EXPECT_EQ(Cells(monitor.Denied(), 2)[2], "Connection limit");
  EXPECT_EQ(Cells(monitor.Denied(), 3)[2], "");
}

TEST_F(MonitorTest, ServerStartAndStop) {
  // A first argument of 0 reports a failed start, logged with address 0.0.0.0.
  events.ServerStart(0, 0, 2121);
  EXPECT_FALSE(monitor.ServerStatForTesting().running);
  events.ServerStart(1, kLocalhost, 2121);
  EXPECT_TRUE(monitor.ServerStatForTesting().running);
  EXPECT_EQ(monitor.ServerStatForTesting().startTime, clock.now);
  events.NewConnection(1, kLocalhost);
  events.SendFileOver(1, "/f", 1, 1);
  events.NewConnection(2, kLocalhost);
  events.DisConnect(2, Words({}));
  events.ServerStop();
  EXPECT_FALSE(monitor.ServerStatForTesting().running);
  EXPECT_EQ(monitor.ConnList().rowCount(), 0);
  // The disconnection of connection 2 made the only past row. The stop frees connection 1 without
  // a row and without retiring it.
  EXPECT_EQ(monitor.PastConns().Count(), 1u) << "the stop adds no past row and keeps the old";
  EXPECT_EQ(monitor.Downloads().Count(), 1u);
  EXPECT_EQ(monitor.TableForTesting().RetiredCountForTesting(), 1u);
  const std::vector<std::string> lines = Screen();
  EXPECT_EQ(lines[0], "10:20:30 FTP server failed to start on port 2121, address 0.0.0.0");
  EXPECT_EQ(lines[1], "10:20:30 FTP server started on port 2121, address 127.0.0.1");
  EXPECT_EQ(lines.back(), "10:20:30 FTP server stopped");
}

TEST_F(MonitorTest, SyncBuildsRecordsFromTheEngine) {
  engine.server.connInfo[12] = Variant::Array({Variant::UInt32(kLocalhost), Variant::String("bob"),
                                               Variant::String("/srv/ftp/bob"), Variant::UInt32(2),
                                               Variant::String("/srv/ftp/bob/a.iso"), Variant::UInt32(777)});
  engine.server.connInfo[3] = Variant::Array({Variant::UInt32(0x0200000A), Variant::String(""),
                                              Variant::String(""), Variant::UInt32(1), Variant::String(""),
                                              Variant::UInt32(0)});
  // Switching to real-time mode starts a sync, which builds a record from each connInfo entry.
  monitor.SetRunMode(TRunMode::kRealtime);
  ASSERT_EQ(monitor.ConnList().rowCount(), 2);
  // Rows are ordered by id, so 3 comes before 12.
  EXPECT_EQ(ListCell(0, 0), "3");
  EXPECT_EQ(ListCell(0, 3), "Idle");
  EXPECT_EQ(ListCell(1, 4), "/srv/ftp/bob/a.iso");
  // A record built by a sync has no connection time, so its past row shows the time cells empty.
  EXPECT_EQ(monitor.FindConn(12)->connectTime, 0.0);
  events.DisConnect(12, Words({0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(Cells(monitor.PastConns(), 0)[0], "");
  EXPECT_EQ(Cells(monitor.PastConns(), 0)[2], "");
  EXPECT_EQ(Cells(monitor.PastConns(), 0)[3], "bob");

  monitor.SetRunMode(TRunMode::kClean);
  EXPECT_EQ(monitor.ConnList().rowCount(), 0);
  // The one retired record is 12, from its disconnection; record 3 is freed without being retired.
  EXPECT_EQ(monitor.TableForTesting().RetiredCountForTesting(), 1u)
      << "the clean mode frees live records without retiring them";
}

TEST_F(MonitorTest, SyncAsksASliceAtATimeAndKeepsWhatEventsMade) {
  // 150 connections is more than one slice of kSyncSliceConns (64).
  constexpr uint32_t kConns = 150;
  for (uint32_t id = 1; id <= kConns; ++id) {
    engine.server.connInfo[id] = Variant::Array({Variant::UInt32(kLocalhost), Variant::String("bob"),
                                                 Variant::String("/srv/ftp/bob"), Variant::UInt32(1),
                                                 Variant::String(""), Variant::UInt32(0)});
  }
  monitor.SetRunMode(TRunMode::kRealtime);
  // Only the first slice is answered at once; the rest waits for timers in the event loop.
  EXPECT_LT(monitor.ConnList().rowCount(), static_cast<int>(kConns)) << "the whole list was asked at once";
  ASSERT_GT(monitor.UnsyncedConnsForTesting(), 0u);

  // A record made by an event during the sync is kept, because each slice skips ids the table
  // already holds.
  events.NewConnection(kConns, kLocalhost);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (monitor.UnsyncedConnsForTesting() > 0 && std::chrono::steady_clock::now() < deadline)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  EXPECT_EQ(monitor.ConnList().rowCount(), static_cast<int>(kConns));
  EXPECT_NE(monitor.FindConn(kConns)->connectTime, 0.0) << "a record an event made is kept as it is";

  // The clean mode clears the waiting ids and raises the sync number, so answers and timers of the
  // old sync change nothing.
  monitor.SetRunMode(TRunMode::kClean);
  monitor.SetRunMode(TRunMode::kRealtime);
  monitor.SetRunMode(TRunMode::kClean);
  EXPECT_EQ(monitor.UnsyncedConnsForTesting(), 0u) << "the clean mode ends a sync under way";
  // Timers still queued from the earlier sync fire here and add no row.
  QCoreApplication::processEvents();
  EXPECT_EQ(monitor.ConnList().rowCount(), 0);
}

// A record the engine did not answer for is asked again a moment later.
TEST_F(MonitorTest, ARecordNotAnsweredIsAskedAgain) {
  engine.server.connInfo[7] =
      Variant::Array({Variant::UInt32(kLocalhost), Variant::String("bob"), Variant::String("/srv/ftp/bob"),
                      Variant::UInt32(1), Variant::String(""), Variant::UInt32(0)});
  int silent = 2;
  // silent-- runs only while silent is above zero, so the first two calls fail and every later
  // call succeeds.
  engine.server.onConnInfo = [&] { return silent > 0 && silent-- ? ZorasvcLib::E_FAIL : ZorasvcLib::S_OK; };
  // Each failed answer puts the id back in the queue, and it is asked again kSyncRetryMs later.
  monitor.SetRunMode(TRunMode::kRealtime);
  EXPECT_EQ(monitor.ConnList().rowCount(), 0);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (monitor.ConnList().rowCount() == 0 && std::chrono::steady_clock::now() < deadline)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  EXPECT_EQ(monitor.ConnList().rowCount(), 1);
}

TEST_F(MonitorTest, RunGuardedTagsEveryException) {
  auto message = [](const std::function<void()>& step) {
    try {
      TMonitor::RunGuarded("E_GT_USS:  ", step);
    } catch (const TMyException& error) {
      return error.Message();
    }
    return std::string("nothing raised");
  };
  EXPECT_EQ(message([] { throw TMyException("E_RCS_VGCS: lost"); }), "E_GT_USS:  E_RCS_VGCS: lost");
  EXPECT_EQ(message([] { throw std::runtime_error("boom"); }), "E_GT_USS:  boom");
  // A thrown int carries no message, so only the tag is left.
  EXPECT_EQ(message([] { throw 7; }), "E_GT_USS:  ");
  EXPECT_EQ(message([] {}), "nothing raised");
}

// A statistics read that throws ends the tick after the step's tag is logged.
class ThrowingStatServer : public testing::MonitorZServer {
 public:
  // Throws inside the engine call itself, not in reading its answer.
  HResult GetServerStat(Variant&, bool&) override { throw std::runtime_error("socket gone"); }
};

TEST_F(MonitorTest, AFailingTimerStepIsLoggedAndEndsTheTick) {
  class Engine : public testing::TAnsweringSource {
   public:
    ZorasvcLib::IZServer* Server() override { return &server; }
    ThrowingStatServer server;
  } throwing;
  TMonitor broken(throwing, view, clock, settings, nullptr);
  // The server must be running, or UpdateServerStat returns before it asks.
  broken.ServerStatForTesting().running = true;
  broken.GlobalTimerTimer();
  // The status bar step comes after USS, so it never ran and the label was never set.
  EXPECT_EQ(view.labels.count(TMonitorLabel::StatusServer), 0u) << "the steps after USS did not run";
  const std::string log = zora_testing::TempDir::read(home_.file("appexception.log"));
  // The log line holds the step's tag followed by the message.
  EXPECT_NE(log.find(" E_GT_USS:  socket gone\r\n"), std::string::npos) << log;
  // A stopped server is not asked, so this tick runs through to the status bar.
  broken.ServerStatForTesting().running = false;
  broken.GlobalTimerTimer();
  EXPECT_EQ(view.labels[TMonitorLabel::StatusServer], "Server stopped") << "the next tick runs again";
}

TEST_F(MonitorTest, GlobalTimerShowsStatisticsStatusTrayAndActivity) {
  events.ServerStart(1, kLocalhost, 2121);
  events.NewConnection(1, kLocalhost);
  events.NewConnection(2, kLocalhost);
  // Activity 1 shows as Idle, as the first row's check below shows.
  engine.server.activity[1] = 1;
  engine.server.activity[2] = 0;
  // Connections 7 since start (high word 0), 3 files down, 1 up, 5 MiB down,
  // 1 MiB up; totals 100, 30, 10, 1 GiB, 2 MiB, run time 3600 s.
  engine.server.serverStat = Words({0, 7, 0, 3, 0, 1, 0, 5 << 20, 0, 1 << 20});
  auto stat = engine.server.serverStat.AsArray();
  // After the ten counter words come a date, a word and another date, then the six total pairs.
  stat.push_back(Variant::Date(0));
  stat.push_back(Variant::UInt32(0));
  stat.push_back(Variant::Date(0));
  for (uint32_t word : {0u, 100u, 0u, 30u, 0u, 10u, 0u, 1u << 30, 0u, 2u << 20, 0u, 3600u}) {
    stat.push_back(Variant::UInt32(word));
  }
  engine.server.serverStat = Variant::Array(stat);
  // 61 s after the start, the time on shows 00:01:01.
  clock.Advance(61000);
  monitor.GlobalTimerTimer();

  EXPECT_EQ(ListCell(0, 3), "Idle");
  EXPECT_EQ(view.labels[TMonitorLabel::SOnOff], "Running");
  EXPECT_EQ(view.labels[TMonitorLabel::STimeOn], "00:01:01");
  // No connection is transferring, so the sampler was cleared and both speeds are 0.
  EXPECT_EQ(view.labels[TMonitorLabel::SSpeed], "0.00 / 0.00");
  EXPECT_EQ(view.labels[TMonitorLabel::SFiles], "3 / 1");
  EXPECT_EQ(view.labels[TMonitorLabel::STraffic], "5.00 / 1.00");
  // Two live rows, out of 7 connections since the start.
  EXPECT_EQ(view.labels[TMonitorLabel::SConns], "2 / 7");
  EXPECT_EQ(view.labels[TMonitorLabel::SPRunTime], "01:01:01");
  EXPECT_EQ(view.labels[TMonitorLabel::SPConns], "100");
  // 1 << 30 bytes is 1024 MiB.
  EXPECT_EQ(view.labels[TMonitorLabel::SPDownBytes], "1024.00");
  EXPECT_EQ(view.labels[TMonitorLabel::StatusServer], "Server running");
  EXPECT_EQ(view.labels[TMonitorLabel::StatusConns], "Connections: 2");
  // Icon 2: the server runs with connections open.
  EXPECT_EQ(view.trayIcon, 2);
  EXPECT_EQ(view.trayHint, "2 of 7");
  EXPECT_EQ(view.labels[TMonitorLabel::SpyCaption], "Spy  ");

  const int writes = view.labelWrites;
  monitor.GlobalTimerTimer();
  // Every text equals the last one sent, so SetLabel writes nothing.
  EXPECT_EQ(view.labelWrites, writes) << "unchanged texts are not written again";
}

// An engine whose answers come later, when the test says: what it owes
// (requests sent, not yet answered) is what a refresh sees.
class LateEngine : public testing::MonitorEngine {
 public:
  // Each request is recorded by name, and its sending is held until AnswerAll.
  void Send(std::vector<TRequest> requests, TAsker asker, TAnswersDone done) override {
    for (const TRequest& request : requests) asked.push_back(std::string(request.member->name));
    owed.push_back([this, requests = std::move(requests), asker, done = std::move(done)]() mutable {
      MonitorEngine::Send(std::move(requests), asker, std::move(done));
    });
  }
  bool OwesAnswers() const override { return !owed.empty(); }
  void AnswerAll() {
    // The list is taken first, so requests sent while answering are held for a later call instead
    // of running in this loop.
    auto answers = std::move(owed);
    owed.clear();
    for (auto& answer : answers) answer();
  }

  std::vector<std::string> asked;
  std::vector<std::function<void()>> owed;
};

// A tick asks each thing once, all of it in one go, even while the answers
// of its own first requests wait; while the engine owes answers the next
// tick asks nothing and shows what it has; the answers then show.
TEST_F(MonitorTest, ATickAsksItsThingsInOneGoAndNothingWhileTheEngineOwesAnswers) {
  LateEngine late;
  TEngineClient lateClient;
  TMonitor lagging(late, view, clock, settings, nullptr);
  lagging.Follow(lateClient);
  lateClient.Events().ServerStart(1, kLocalhost, 2121);
  lateClient.Events().NewConnection(1, kLocalhost);
  lateClient.Events().NewConnection(2, kLocalhost);
  // Selecting a connection makes the tick ask for its statistics too.
  lagging.SelectConn(1);
  late.server.serverStat = Words({0, 7, 0, 3, 0, 1, 0, 5 << 20, 0, 1 << 20});
  lagging.GlobalTimerTimer();
  EXPECT_EQ(late.asked,
            (std::vector<std::string>{"GetConnActivity", "GetConnActivity", "GetServerStat", "GetConnStat"}));
  late.asked.clear();
  lagging.GlobalTimerTimer();
  EXPECT_TRUE(late.asked.empty()) << "a refresh piled up behind answers owed";
  // The status bar step asks nothing of the engine, so it still ran.
  EXPECT_EQ(view.labels[TMonitorLabel::StatusServer], "Server running") << "the tick's own steps still ran";
  late.AnswerAll();
  EXPECT_EQ(view.labels[TMonitorLabel::SFiles], "3 / 1");
  lagging.GlobalTimerTimer();
  EXPECT_EQ(late.asked.size(), 4u);

  // An engine that does not answer (the window's link says so, whether or
  // not answers are owed): the ticks ask nothing, and the time on goes on
  // counting (it stopped, then jumped when the engine answered again).
  late.AnswerAll();
  late.asked.clear();
  const std::string before = view.labels[TMonitorLabel::STimeOn];
  clock.Advance(5000);
  // Passing false skips the engine even when no answers are owed.
  lagging.GlobalTimerTimer(false);
  EXPECT_TRUE(late.asked.empty());
  EXPECT_NE(view.labels[TMonitorLabel::STimeOn], before);
  // No new start time was read, so the run time counts from the ServerStart seen 5 s earlier.
  EXPECT_EQ(view.labels[TMonitorLabel::STimeOn], "00:00:05") << "counted from the start seen";
}

// The engine attached after a loss tells its own start time: the panels
// and the tray count the run time from it, not from a start seen earlier.
TEST_F(MonitorTest, AfterTheEngineWasGoneTheStartTimeIsTheEnginesOwn) {
  events.ServerStart(1, kLocalhost, 2121);
  clock.Advance(3600000);
  monitor.EngineGone();
  // Reporting the server as running clears the gone state.
  monitor.SetServerRunning(true);
  std::vector<Variant> stat(13, Variant::UInt32(0));
  // Position 10 holds the engine's start time, here 22 s (22 / 86400 of a day) before now.
  stat[10] = Variant::Date(clock.now - 22.0 / 86400.0);
  engine.server.serverStat = Variant::Array(stat);
  monitor.GlobalTimerTimer();
  // The hour since the earlier ServerStart is not counted; the engine's own start time is used.
  EXPECT_EQ(view.labels[TMonitorLabel::STimeOn], "00:00:22");
  settings.SetTrayPopupHint("$(RUNTIME)");
  monitor.UpdateTrayHint();
  EXPECT_EQ(view.trayHint, "00:00:22");
}

TEST_F(MonitorTest, AGoneEngineLeavesNoLiveValueFrozenInThePanels) {
  events.ServerStart(1, kLocalhost, 2121);
  events.NewConnection(4, kLocalhost);
  events.BeginSendFile(4, "/a");
  monitor.SelectConn(4);
  engine.server.activity[4] = 2;
  engine.server.serverStat = Words({0, 4, 0, 3, 0, 1, 0, 5 << 20, 0, 1 << 20});
  engine.server.connStat[4] = Words({2, 0, 0, 30, 0, 0});
  clock.Advance(27000);
  monitor.GlobalTimerTimer();
  ASSERT_EQ(view.labels[TMonitorLabel::SConns], "1 / 4");
  ASSERT_EQ(view.labels[TMonitorLabel::CFiles], "2 / 0");

  monitor.EngineGone();
  EXPECT_EQ(view.labels[TMonitorLabel::SOnOff], "Engine gone");
  EXPECT_EQ(view.labels[TMonitorLabel::STimeOn], "00:00:00");
  for (TMonitorLabel label :
       {TMonitorLabel::SSpeed, TMonitorLabel::SFiles, TMonitorLabel::STraffic, TMonitorLabel::SConns})
    EXPECT_EQ(view.labels[label], "0 / 0") << static_cast<int>(label);
  // The connection panel goes back to its no-selection state.
  EXPECT_EQ(view.labels[TMonitorLabel::ConnName], " User  ");
  for (TMonitorLabel label :
       {TMonitorLabel::CTimeOn, TMonitorLabel::CSpeed, TMonitorLabel::CFiles, TMonitorLabel::CTraffic})
    EXPECT_EQ(view.labels[label], "") << static_cast<int>(label);
  EXPECT_EQ(view.labels[TMonitorLabel::StatusServer], "Engine gone");
}

// A record the engine no longer knows (its disconnection was handled
// before a rebuild read it again) leaves once a second refresh hears so,
// and the counts with it; a refresh that got no answer drops nothing.
TEST_F(MonitorTest, ARowTheEngineNoLongerKnowsLeavesAtTheSecondRefreshThatSaysSo) {
  events.ServerStart(1, kLocalhost, 2121);
  engine.server.connInfo[7] = Variant::Array({Variant::UInt32(kLocalhost), Variant::String("bob"),
                                              Variant::String("/srv"), Variant::UInt32(1), Variant::String("")});
  engine.server.connInfo[8] = engine.server.connInfo[7];
  engine.server.activity = {{7, 1}, {8, 1}};
  // The sync builds records 7 and 8 from their info.
  monitor.SyncConnections();
  ASSERT_EQ(monitor.ConnList().rowCount(), 2);
  monitor.GlobalTimerTimer();
  ASSERT_EQ(view.labels[TMonitorLabel::StatusConns], "Connections: 2");

  engine.server.connInfo.erase(7);
  engine.server.activity.erase(7);
  clock.Advance(1000);
  // The first "unknown" answer for 7 only sets its flag.
  monitor.GlobalTimerTimer();
  ASSERT_EQ(monitor.ConnList().rowCount(), 2) << "its disconnection may still be on its way";
  clock.Advance(1000);
  monitor.GlobalTimerTimer();
  // The second answer that says the same retires the row.
  ASSERT_EQ(monitor.ConnList().rowCount(), 1);
  EXPECT_EQ(ListCell(0, 0), "8");
  EXPECT_EQ(view.labels[TMonitorLabel::StatusConns], "Connections: 1");

  SilentActivityEngine unanswered;
  TMonitor quiet(unanswered, view, clock, settings, nullptr);
  // The handlers are called directly here, with no client in between.
  quiet.VServerServerStart(1, kLocalhost, 2121);
  quiet.VServerNewConnection(9, kLocalhost);
  quiet.UpdateConnActivity();
  EXPECT_EQ(quiet.ConnList().rowCount(), 1) << "no answer is no word that it is gone";
}

// The engine answers the refresh that it no longer knows a connection
// whose last events (its download's end, its disconnection) the same call
// met on its way and are delivered after it: they still count, the hit and
// the past connection, and the row leaves by its own disconnection.
TEST_F(MonitorTest, AnEndToldJustAfterTheRefreshFoundTheConnectionGoneStillCounts) {
  events.ServerStart(1, kLocalhost, 2121);
  events.NewConnection(7, kLocalhost);
  events.Login(7, "bob");
  events.BeginSendFile(7, "/srv/ftp/bob/a.bin");
  // This refresh gets no activity for 7, so the row is only flagged as unknown.
  monitor.GlobalTimerTimer();
  events.SendFileOver(7, "/srv/ftp/bob/a.bin", 10, 5);
  events.DisConnect(7, Words({1, 1, 0, 10, 0, 0, 0, 0}));
  // The row was not retired yet, so the download's end still counts a hit.
  ASSERT_NE(monitor.DownHits().Find("/srv/ftp/bob/a.bin"), nullptr);
  EXPECT_EQ(monitor.DownHits().Find("/srv/ftp/bob/a.bin")->hits, 1u);
  // The disconnection that follows retires the row and leaves a past row.
  ASSERT_EQ(monitor.PastConns().Count(), 1u);
  EXPECT_EQ(Cells(monitor.PastConns(), 0)[3], "bob");
  EXPECT_EQ(monitor.ConnList().rowCount(), 0);
}

TEST_F(MonitorTest, ActivityIsAskedForAShareOfTheConnectionsPerTickGoingOnNextTick) {
  constexpr uint32_t kConns = 300;
  for (uint32_t id = 1; id <= kConns; ++id) {
    events.NewConnection(id, kLocalhost);
    engine.server.activity[id] = 1;
  }
  auto asked = [this] {
    std::vector<uint32_t> ids;
    for (const auto& call : engine.server.Calls())
      if (call.member == "GetConnActivity") ids.push_back(static_cast<uint32_t>(std::stoul(call.args[0])));
    engine.server.ClearCalls();
    return ids;
  };
  monitor.UpdateConnActivity();
  std::vector<uint32_t> first = asked();
  ASSERT_FALSE(first.empty());
  ASSERT_LT(first.size(), kConns) << "one tick asked for every connection";
  EXPECT_EQ(first.front(), 1u);
  monitor.UpdateConnActivity();
  std::vector<uint32_t> second = asked();
  ASSERT_FALSE(second.empty());
  // The next tick starts at the id the first one stopped before.
  EXPECT_EQ(second.front(), first.back() + 1) << "the next tick goes on from there";
  std::set<uint32_t> seen(first.begin(), first.end());
  seen.insert(second.begin(), second.end());
  // Two ticks together reach all 300 connections.
  EXPECT_EQ(seen.size(), kConns) << "two ticks reach every connection";
  EXPECT_EQ(ListCell(0, 3), "Idle");
}

TEST_F(MonitorTest, TheSelectedConnectionShowsItsStatisticsTransfersAndLog) {
  events.NewConnection(5, kLocalhost);
  events.BeginSendFile(5, "/a");
  events.SendFileOver(5, "/a", 10, 1);
  events.BeginSendFile(5, "/b");
  events.SendFileOver(5, "/b", 20, 1);
  monitor.SelectConn(5);
  ASSERT_EQ(monitor.ConnDownloads().Count(), 2u);
  // The connection's transfer list shows the newest first.
  EXPECT_EQ(monitor.ConnDownloads().CellForTesting(0, 0), "/b") << "newest on top";
  events.ClientCmd(5, "NOOP ");
  monitor.LogTimerTimer();
  ASSERT_EQ(view.logs[TLogView::kConn].size(), 1u);
  // The connection's own log uses the connection's colour.
  EXPECT_EQ(view.logs[TLogView::kConn][0].colour, 0x0000E0u);

  engine.server.connStat[5] = Words({2, 0, 0, 30, 0, 0});
  monitor.UpdateConnStat();
  EXPECT_EQ(view.labels[TMonitorLabel::ConnName], " User  : 127.0.0.1 [5]  ");
  // Words({2, 0, 0, 30, 0, 0}) shows as 2 files down and 0 up.
  EXPECT_EQ(view.labels[TMonitorLabel::CFiles], "2 / 0");
  // No time passed since the connection opened.
  EXPECT_EQ(view.labels[TMonitorLabel::CTimeOn], "00:00:00");

  events.DisConnect(5, Words({2, 0, 0, 30, 0, 0, 0, 0}));
  // The selected connection was retired, so the selection was cleared once.
  EXPECT_EQ(view.selectionClears, 1) << "retiring the selected connection clears the selection";
  EXPECT_FALSE(monitor.SelectedConn());
  monitor.SelectPastConn(0);
  EXPECT_EQ(view.labels[TMonitorLabel::PastConnName], " User  : 127.0.0.1 [5]  ");
  EXPECT_EQ(view.labels[TMonitorLabel::PCFiles], "2 / 0");
  EXPECT_EQ(monitor.PastConnDownloads().Count(), 2u);
}

// A transfer stopped from the window gets no end from the engine: the
// connection's own list marks it stopped, with the bytes the session's
// counters give it and their speed (they showed empty, while a failed one
// showed both). A stop the engine refused marks nothing.
TEST_F(MonitorTest, ATransferStoppedFromTheWindowIsMarkedStoppedInTheConnectionsList) {
  events.NewConnection(5, kLocalhost);
  events.BeginSendFile(5, "/big.iso");
  engine.server.activity[5] = 2;
  monitor.SelectConn(5);
  // The engine refuses this stop, so nothing is marked.
  engine.server.SetAnswer("StopTransfer", ZorasvcLib::S_OK, false);
  monitor.StopTransferActionExecute();
  ASSERT_EQ(monitor.ConnDownloads().Count(), 1u);
  EXPECT_EQ(monitor.ConnDownloads().CellForTesting(0, 5).find("stopped"), std::string::npos)
      << "refused: still running";

  engine.server.SetAnswer("StopTransfer", ZorasvcLib::S_OK, true);
  engine.server.connStat[5] = Words({0, 0, 0, 3072, 0, 0});
  clock.Advance(3000);
  monitor.StopTransferActionExecute();
  ASSERT_EQ(monitor.ConnDownloads().Count(), 1u);
  EXPECT_EQ(monitor.ConnDownloads().CellForTesting(0, 0), "/big.iso");
  // The counter's 3072 bytes go to the only transfer.
  EXPECT_EQ(monitor.ConnDownloads().CellForTesting(0, 1), FormatBytes(3072)) << "the bytes the session counted";
  EXPECT_EQ(monitor.ConnDownloads().CellForTesting(0, 2), "00:00:03");
  // 3072 bytes over 3 s give 1024 bytes per second.
  EXPECT_EQ(monitor.ConnDownloads().CellForTesting(0, 3), FormatSize(1024.0));
  // The stop time, 3 s after the start, is followed by "stopped".
  EXPECT_EQ(monitor.ConnDownloads().CellForTesting(0, 5), "10:20:33 stopped");
  monitor.SelectConn(std::nullopt);
  monitor.SelectConn(5);
  // Selecting the connection again rebuilds the list from the record, and the mark is still there.
  EXPECT_EQ(monitor.ConnDownloads().CellForTesting(0, 5), "10:20:33 stopped") << "kept in the record";
}

// The engine tells the end of a transfer that finished, never of one that
// failed (the client reset the data connection and got 426, or was killed):
// such a one stayed "running, 0 bytes" in the connection's lists and its
// past record. It is marked failed with the bytes the session's counters
// give it: when the connection closes, when a refresh finds the connection
// out of it twice in a row, or (its bytes unknown then) when the next one
// begins. An end that is told after all still counts.
TEST_F(MonitorTest, ATransferThatFailedIsMarkedFailedWithItsBytes) {
  events.NewConnection(5, kLocalhost);
  events.BeginSendFile(5, "/a");
  events.SendFileOver(5, "/a", 100, 1);
  events.BeginSendFile(5, "/reset.iso");
  engine.server.activity[5] = 2;
  monitor.SelectConn(5);
  // Activity 2 while the download runs is not quiet.
  monitor.UpdateConnActivity();
  engine.server.activity[5] = 0;  // 426: the connection goes on browsing
  engine.server.connStat[5] = Words({1, 0, 0, 1100, 0, 0});
  clock.Advance(2000);
  // Activity 0 while a download runs is the first quiet refresh.
  monitor.UpdateConnActivity();
  EXPECT_EQ(monitor.ConnDownloads().CellForTesting(0, 5).find("failed"), std::string::npos)
      << "at one refresh its end may still come";
  // The second quiet refresh asks the counters: 1100 minus the finished 100 leaves 1000 bytes for
  // /reset.iso.
  monitor.UpdateConnActivity();
  ASSERT_EQ(monitor.ConnDownloads().Count(), 2u);
  EXPECT_EQ(monitor.ConnDownloads().CellForTesting(0, 0), "/reset.iso");
  EXPECT_EQ(monitor.ConnDownloads().CellForTesting(0, 1), FormatBytes(1000));
  EXPECT_EQ(monitor.ConnDownloads().CellForTesting(0, 2), "00:00:02");
  EXPECT_NE(monitor.ConnDownloads().CellForTesting(0, 5).find(" failed"), std::string::npos);
  EXPECT_EQ(monitor.ConnDownloads().RowAt(0).image, 2) << "the image says it where the column is too narrow";
  EXPECT_EQ(monitor.ConnDownloads().RowAt(1).image, 0);

  // A client killed in the middle: the disconnection's counters tell.
  events.BeginSendFile(5, "/killed.bin");
  // At the disconnection, 1500 minus 100 and 1000 leaves 400 bytes for /killed.bin.
  events.DisConnect(5, Words({1, 0, 0, 1500, 0, 0, 0, 0}));
  monitor.SelectPastConn(0);
  ASSERT_EQ(monitor.PastConnDownloads().Count(), 3u);
  EXPECT_EQ(monitor.PastConnDownloads().CellForTesting(0, 0), "/killed.bin");
  EXPECT_EQ(monitor.PastConnDownloads().CellForTesting(0, 1), FormatBytes(400));
  EXPECT_NE(monitor.PastConnDownloads().CellForTesting(0, 5).find(" failed"), std::string::npos);
  EXPECT_NE(monitor.PastConnDownloads().CellForTesting(1, 5).find(" failed"), std::string::npos);
  EXPECT_EQ(monitor.PastConnDownloads().CellForTesting(2, 1), FormatBytes(100)) << "the finished one as told";

  // One failed without a word before the next began: its bytes can no
  // longer be told apart.
  events.NewConnection(6, kLocalhost);
  events.BeginRecvFile(6, "/up1");
  // /up2 begins while /up1 still runs, so /up1 is marked failed with its size unknown.
  events.BeginRecvFile(6, "/up2");
  events.RecvFileOver(6, "/up2", 7, 1);
  monitor.SelectConn(6);
  ASSERT_EQ(monitor.ConnUploads().Count(), 2u);
  EXPECT_EQ(monitor.ConnUploads().CellForTesting(1, 0), "/up1");
  // The unknown size shows as an empty cell.
  EXPECT_EQ(monitor.ConnUploads().CellForTesting(1, 1), "");
  EXPECT_NE(monitor.ConnUploads().CellForTesting(1, 5).find(" failed"), std::string::npos);
  EXPECT_EQ(monitor.ConnUploads().CellForTesting(0, 1), FormatBytes(7));
}

TEST_F(MonitorTest, SpyKillAndCopy) {
  events.NewConnection(3, kLocalhost);
  events.NewConnection(7, 0x0200000A);
  monitor.SelectConn(3);
  monitor.SpyUserActionExecute();
  monitor.SelectConn(7);
  engine.server.ClearCalls();
  monitor.SpyUserActionExecute();
  // Spying on another connection first stops spying on the one before.
  EXPECT_EQ(engine.server.Signatures(), (std::vector<std::string>{"StopSpy", "SpyConn"}));
  EXPECT_EQ(engine.server.Calls()[0].args[0], "3");
  EXPECT_EQ(engine.server.Calls()[1].args[0], "7");
  engine.server.ClearCalls();
  monitor.SpyUserActionExecute();
  // Spying on the same connection again sends only SpyConn.
  EXPECT_EQ(engine.server.Signatures(), (std::vector<std::string>{"SpyConn"}));
  EXPECT_TRUE(view.spyPageShown);

  events.ClientCmd(7, "LIST");
  EXPECT_EQ(view.Texts(TLogView::kSpy), (std::vector<std::string>{"10:20:30   : 10.0.0.2 [7]  >   LIST"}));
  // The spied command goes to the spy log, not to the screen log.
  EXPECT_TRUE(Screen().empty() || Screen().back().find("LIST") == std::string::npos);

  monitor.CopyIPActionExecute();
  // The address copied is that of the selected connection, 7.
  EXPECT_EQ(view.clipboard, "10.0.0.2");

  engine.server.ClearCalls();
  monitor.KillConnActionExecute(60);
  EXPECT_EQ(engine.server.Calls()[0].member, "KillConn");
  // The arguments are the id and the value passed, 60.
  EXPECT_EQ(engine.server.Calls()[0].args, (std::vector<std::string>{"7", "60"}));
  // The row stays until the engine reports the disconnection.
  EXPECT_EQ(monitor.ConnList().rowCount(), 1);
  events.DisConnect(7, Words({0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(monitor.PastConns().Count(), 0u) << "a killed connection leaves no past row";
  monitor.UpdateSpyTab();
  // The tab update finds the spied record gone and ends spying.
  EXPECT_FALSE(monitor.Spying()) << "the spied connection is gone";
  EXPECT_EQ(view.labels[TMonitorLabel::SpyCaption], "Spy  ");
}

// A name a client chose can hold a right-to-left override: shown raw it
// turns "gpj.exe" into "exe.jpg" and the rest of its line around; a
// command can hold a separator that starts a forged line. Every log, list,
// tree and panel shows them as their escapes.
TEST_F(MonitorTest, FormatCharactersAndSeparatorsShowAsEscapesEverywhere) {
  const std::string rlo = "\u202E";
  events.NewConnection(8, kLocalhost);
  events.ClientCmd(8, "USER " + rlo + "bob");
  events.Login(8, rlo + "bob");
  monitor.SelectConn(8);
  events.ClientCmd(8, "RETR " + rlo + "gpj.exe");
  // The separators and the text after them are meant to look like a second log line.
  events.ClientCmd(8, "NOOP x\u2029 12:15:01 admin: 10.1.2.3 [9999] > 230\u2028\u0085");
  events.BeginSendFile(8, "/srv/ftp/" + rlo + "gpj.exe");
  events.SendFileOver(8, "/srv/ftp/" + rlo + "gpj.exe", 10, 1);
  engine.server.connStat[8] = Words({1, 0, 0, 10, 0, 0});
  monitor.UpdateConnStat();
  events.DisConnect(8, Words({1, 0, 0, 10, 0, 0, 0, 0}));
  monitor.SelectPastConn(0);
  events.NewConnection(9, kLocalhost);
  events.Login(9, "\u2066eve\u200B");
  monitor.LogTimerTimer();

  std::vector<std::string> shown;
  const auto take = [&](const QAbstractItemModel& model) {
    for (int row = 0; row < model.rowCount(); ++row)
      for (int column = 0; column < model.columnCount(); ++column)
        shown.push_back(model.index(row, column).data().toString().toStdString());
  };
  for (const QAbstractItemModel* model :
       std::initializer_list<const QAbstractItemModel*>{&monitor.ConnList(), &monitor.Downloads(), &monitor.PastConns(),
                                                        &monitor.PastConnDownloads(), &monitor.DownHits()})
    take(*model);
  for (TLogView log : {TLogView::kScreen, TLogView::kConn})
    for (const std::string& line : view.Texts(log)) shown.push_back(line);
  for (const auto& [label, text] : view.labels) shown.push_back(text);

  const auto holding = [&](const std::string& part) {
    return std::count_if(shown.begin(), shown.end(),
                         [&](const std::string& text) { return text.find(part) != std::string::npos; });
  };
  // No raw format or separator character is left in any text shown.
  EXPECT_EQ(holding(rlo), 0);
  EXPECT_EQ(holding("\u2066"), 0);
  EXPECT_EQ(holding("\u200B"), 0);
  for (const char* separator : {"\u2029", "\u2028", "\u0085"}) EXPECT_EQ(holding(separator), 0) << separator;
  EXPECT_GE(holding("/srv/ftp/\\u202Egpj.exe"), 3) << "downloads, past downloads, hits";
  EXPECT_GE(holding("\\u202Ebob"), 5) << "lists, logs, panels";
  EXPECT_GE(holding("\\u2066eve\\u200B"), 2) << "the live list and its tree";
  EXPECT_GE(holding("RETR \\u202Egpj.exe"), 1) << "the command in the log";
  EXPECT_GE(holding("NOOP x\\u2029 12:15:01 admin: 10.1.2.3 [9999] > 230\\u2028\\u0085"), 1) << "one line";
  // The hits table keeps the real name as its key; only its display is escaped.
  EXPECT_EQ(monitor.DownHits().Find("/srv/ftp/" + rlo + "gpj.exe")->hits, 1u) << "hits count the real name";
}

TEST_F(MonitorTest, ClearingListsShowsTheHourGlassForLongOnes) {
  // 3000 refusals but only 2999 downloads, one on each side of the point where clearing shows the
  // hourglass.
  for (int i = 0; i < 3000; ++i) events.DenyConnection(kLocalhost, 0);
  for (int i = 0; i < 2999; ++i) events.SendFileOver(1, "/f" + std::to_string(i), 1, 1);
  monitor.ClearList(TMonitorList::kDownloads);
  EXPECT_TRUE(view.busyCalls.empty());
  monitor.ClearList(TMonitorList::kDenied);
  // The busy state is set before the clear and unset after it.
  EXPECT_EQ(view.busyCalls, (std::vector<bool>{true, false}));
  EXPECT_EQ(monitor.Denied().Count(), 0u);

  events.NewConnection(1, kLocalhost);
  events.SendFileOver(1, "/x", 1, 1);
  monitor.ClearList(TMonitorList::kDownHits);
  events.SendFileOver(1, "/x", 1, 1);
  // Clearing the hits starts the count again.
  EXPECT_EQ(monitor.DownHits().Find("/x")->hits, 1u);
  settings.SetHitsEnable(false);
  // With hit counting off, the download is not counted.
  events.SendFileOver(1, "/x", 1, 1);
  EXPECT_EQ(monitor.DownHits().Find("/x")->hits, 1u) << "not counted while counting is off";
}

TEST_F(MonitorTest, StoppingTheServerRecordsEveryConnectionFirst) {
  events.NewConnection(1, kLocalhost);
  engine.server.connStat[1] = Words({4, 0, 0, 9, 0, 0, 0, 0});
  // Each live connection's counters are read, and a past row is written before the stop.
  monitor.RecordConnsBeforeStop();
  ASSERT_EQ(monitor.PastConns().Count(), 1u);
  EXPECT_EQ(monitor.PastConns().RowAt(0).past->stat.filesDown, 4u);
  // A disconnection line is logged for each connection recorded this way.
  EXPECT_EQ(Screen().back(), "10:20:30   : 127.0.0.1 [1]  >   Disconnected");
}

}  // namespace
}  // namespace ZORASRV
