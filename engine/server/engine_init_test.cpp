/*
 * Tests InitEngine, ShutdownEngine and SaveStatisticsDocument against a temporary program folder
 * that EngineHomeForTest builds from the shipped templates. Each test starts the engine on the
 * fixture's I/O context and checks what the start left in the globals, in the error log and on the
 * disk. The cases cover a clean start, each failing step, optional documents that are present or
 * broken, expired accounts, leftover temporaries, and saves from many threads at once.
 */
#include "engine/server/engine_init.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine/base/io_pool.h"
#include "engine/base/log_writer.h"
#include "engine/base/timer_queue.h"
#include "engine/config/conf_manager.h"
#include "engine/config/reply_table.h"
#include "engine/events/event_manager.h"
#include "engine/log/activity_log.h"
#include "engine/server/engine_home_testing.h"
#include "engine/server/server_manager.h"
#include "engine/state/server_stat.h"

namespace ZORAD {
namespace {

using testing::EngineHomeForTest;

class EngineInitTest : public ::testing::Test {
 protected:
  // Shuts the engine down even when an assertion ended the test early, and does so before io_ is
  // destroyed, since members go after the destructor body.
  ~EngineInitTest() override { ShutdownEngine(); }

  static bool NothingLeft() {
    return GetErrorLog() == nullptr && g_pConfManager == nullptr && GetTimerQueue() == nullptr &&
           GetActivityLog() == nullptr && g_pServerManager == nullptr && g_pReplyTable == nullptr &&
           GetEventManager() == nullptr;
  }

  CIoPool io_{1};
};

TEST_F(EngineInitTest, ShippedDocumentsLoadAndShutdownFreesEverything) {
  // Auto-start is asked for here so that GetAutoStart can be checked as true.
  EngineHomeForTest home(2121, /*autostart=*/true);
  ASSERT_TRUE(InitEngine(io_.Context()));
  ASSERT_NE(g_pConfManager, nullptr);
  const CServerConf* conf = g_pConfManager->GetServerConf();
  EXPECT_EQ(conf->GetName(), "default");
  EXPECT_TRUE(conf->GetAutoStart());
  EXPECT_EQ(conf->GetBoundIPText(), "127.0.0.1");
  EXPECT_EQ(conf->Settings()->port, 2121u);
  EXPECT_NE(GetTimerQueue(), nullptr);
  EXPECT_NE(GetActivityLog(), nullptr);
  ASSERT_NE(g_pServerManager, nullptr);
  EXPECT_NE(g_pServerManager->GetServer(), nullptr);
  EXPECT_NE(g_pReplyTable, nullptr);
  EXPECT_NE(GetEventManager(), nullptr);
  // A clean start writes nothing to the error log. The shipped template has no CRLF, while
  // rewritten documents do (see the expired-account test), so the absence of CRLF shows zorad.xml
  // was not saved.
  EXPECT_TRUE(home.ErrorLogLines().empty());
  // Nothing expired: zorad.xml is left exactly as it was.
  EXPECT_EQ(home.Read("zorad.xml").find("\r\n"), std::string::npos);

  ShutdownEngine();
  EXPECT_TRUE(NothingLeft());
  // Each delete skips an object that no longer exists, so a second call must not fail.
  ShutdownEngine();  // harmless twice
}

TEST_F(EngineInitTest, FailedStepLogsItsLinesAndUndoesEverything) {
  struct Case {
    const char* document;
    const char* text;  // nullptr: the file is missing
    std::vector<std::string> lastLines;
  };
  // The cases are a missing file, a configuration with only an empty ftpd element, an empty
  // statistics root and an unterminated statistics document. Only the last two lines are compared,
  // since a broken document may log its parse line first.
  const Case cases[] = {
      {"zorad.xml", nullptr, {"file zorad.xml load failed", "zoradsvc initialize failed"}},
      {"zorad.xml", "<zorad><ftpd/></zorad>", {"file zorad.xml load failed", "zoradsvc initialize failed"}},
      {"zoradstat.xml", "<zoradstat/>", {"file zoradstat.xml load failed", "zoradsvc initialize failed"}},
      {"zoradstat.xml", "<zoradstat", {"file zoradstat.xml load failed", "zoradsvc initialize failed"}},
  };
  for (const auto& c : cases) {
    EngineHomeForTest home;
    if (c.text) home.Write(c.document, c.text);
    else home.Remove(c.document);
    EXPECT_FALSE(InitEngine(io_.Context())) << c.document;
    const auto lines = home.ErrorLogLines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(std::vector<std::string>(lines.end() - 2, lines.end()), c.lastLines);
    // Abandon ran ShutdownEngine, so each failed step leaves no global behind.
    EXPECT_TRUE(NothingLeft());
  }
}

TEST_F(EngineInitTest, ErrorLogThatCannotOpenFailsSilently) {
  EngineHomeForTest home;
  // Writing a file inside ftpd.log makes it a folder, so Open fails; the only message goes to
  // stderr and no other object is built.
  home.Write("ftpd.log/x", "");  // a folder where the log must go
  EXPECT_FALSE(InitEngine(io_.Context()));
  EXPECT_TRUE(NothingLeft());
}

TEST_F(EngineInitTest, OptionalDocumentsAreAppliedWhenPresentAndLoggedWhenBroken) {
  {
    EngineHomeForTest home;
    home.Write("zoradreply.xml", "<zoradreply><i>Hello there</i><i>See you</i></zoradreply>");
    home.Write("zoradevent.xml",
               "<zoradevent><general><event type='onuser_login'>/bin/true</event></general><advanced/>"
               "</zoradevent>");
    ASSERT_TRUE(InitEngine(io_.Context()));
    EXPECT_EQ(g_pReplyTable->Text(3), "Hello there");
    EXPECT_EQ(g_pReplyTable->Text(4), "See you");
    EXPECT_EQ(GetEventManager()->GetCommandLineForTesting(7), "/bin/true");
    EXPECT_TRUE(home.ErrorLogLines().empty());
    ShutdownEngine();
  }
  {
    EngineHomeForTest home;
    // The built-in text is read from a fresh table before the start, to show that a broken reply
    // document leaves the defaults in place.
    const std::string builtIn3 = CReplyTable().Text(3);
    home.Write("zoradreply.xml", "<zoradreply><i>");
    home.Write("zoradevent.xml", "<zoradevent><general/></zoradevent>");  // no rules node
    ASSERT_TRUE(InitEngine(io_.Context()));
    EXPECT_EQ(g_pReplyTable->Text(3), builtIn3);
    const auto lines = home.ErrorLogLines();
    // Events load before replies, so the event line comes first; the reply document, unlike the
    // event one, fails to parse and adds its own line before its failure line.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "file zoradevent.xml load failed");
    EXPECT_EQ(lines[1].rfind("xml file " + home.file("zoradreply.xml") + " error: line ", 0), 0u) << lines[1];
    EXPECT_EQ(lines[2], "file zoradreply.xml load failed");
  }
}

// An account whose deletion time has passed goes at start-up, and zorad.xml
// is written anew without it (keeping its permissions).
TEST_F(EngineInitTest, ExpiredAccountIsRemovedAndTheConfigurationRewritten) {
  EngineHomeForTest home;
  const std::string expired =
      "<user name=\"gone\">\n<enable>1</enable>\n<autodelete>\n<enable>1</enable>\n"
      "<autodeletetime>2001-01-01T00:00:00</autodeletetime>\n</autodelete>\n</user>\n";
  // The expired account goes into the shipped configuration just before </nogroup>, and mode 0600
  // is set to check that the rewrite keeps it.
  home.Write("zorad.xml", EngineHomeForTest::Replace(home.Read("zorad.xml"), "</nogroup>", expired + "</nogroup>"));
  ::chmod(home.file("zorad.xml").c_str(), 0600);

  ASSERT_TRUE(InitEngine(io_.Context()));
  const std::string config = home.Read("zorad.xml");
  EXPECT_EQ(config.find("\"gone\""), std::string::npos);
  EXPECT_NE(config.find("<user name=\"anonymous\">\r\n"), std::string::npos) << config;
  struct stat info;
  ASSERT_EQ(::stat(home.file("zorad.xml").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(EngineInitTest, StatisticsDocumentIsWrittenFromTheLiveStatistics) {
  // Runs before InitEngine, while g_pConfManager is null.
  EXPECT_FALSE(SaveStatisticsDocument());  // no configuration
  EngineHomeForTest home;
  ASSERT_TRUE(InitEngine(io_.Context()));
  // Removing the file first shows that the save creates it rather than leaving the old one.
  home.Remove("zoradstat.xml");
  ASSERT_TRUE(SaveStatisticsDocument());
  const std::string text = home.Read("zoradstat.xml");
  EXPECT_EQ(text.rfind("<?xml version=\"1.0\" ?>\r\n<zoradstat>\r\n<server name=\"default\">\r\n", 0), 0u) << text;
}

TEST_F(EngineInitTest, TemporariesOfSavesCutShortByAnEarlierEndAreRemovedAtStart) {
  EngineHomeForTest home;
  // Each name here is a document's name, ".tmp-" and six characters, and must go; the test expects
  // "zorad.xml.tmp-notes", with five, to stay.
  for (const char* name : {"zorad.xml.tmp-Ab12Cd", "zoradstat.xml.tmp-x9Y8z7", "zoradevent.xml.tmp-000000",
                           "zoradreply.xml.tmp-QQQQQQ"})
    home.Write(name, "<zorad>\r\n<ftpd></ftpd>\r\n<server");  // cut short mid-write
  home.Write("zorad.xml.tmp-notes", "kept");
  ASSERT_TRUE(InitEngine(io_.Context()));
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(home.path()))
    if (entry.path().filename().string().find(".tmp-") != std::string::npos)
      left.push_back(entry.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{"zorad.xml.tmp-notes"});
}

// Saves that run at once (automation changes, the periodic save) reach the
// disk in the order their texts were composed: the file never goes back to
// an older state, as it would when an older text lost the race to the disk.
TEST_F(EngineInitTest, ConcurrentStatisticsSavesNeverTakeTheFileBackwards) {
  EngineHomeForTest home;
  ASSERT_TRUE(InitEngine(io_.Context()));
  CServerStat& stat = g_pConfManager->GetServerConf()->Stat();
  // Reads the first <uploadfiles> count; the tag is 13 characters long, so stoi starts at the
  // number. A read with no tag gives -1, which counts as backwards once any count was seen, so
  // every read must find a whole document.
  const auto uploadsOnDisk = [&home] {
    const std::string text = home.Read("zoradstat.xml");
    const size_t at = text.find("<uploadfiles>");  // the first is the lifetime total
    return at == std::string::npos ? -1 : std::stoi(text.substr(at + 13));
  };
  constexpr int kSavers = 6;
  constexpr int kSavesEach = 15;
  std::atomic<bool> saving{true};
  int backwards = 0;
  std::thread watcher([&] {
    for (int newest = 0; saving.load();) {
      const int now = uploadsOnDisk();
      if (now < newest) ++backwards;
      newest = std::max(newest, now);
    }
  });
  std::vector<std::thread> savers;
  // Six threads each add an upload and save, 15 times over: 90 uploads in all, which the last save
  // must leave on the disk.
  for (int t = 0; t < kSavers; ++t)
    savers.emplace_back([&stat] {
      for (int i = 0; i < kSavesEach; ++i) {
        stat.AddUploadFile();
        SaveStatisticsDocument();
      }
    });
  for (std::thread& saver : savers) saver.join();
  saving = false;
  watcher.join();
  EXPECT_EQ(backwards, 0);
  EXPECT_EQ(uploadsOnDisk(), kSavers * kSavesEach);
}

}  // namespace
}  // namespace ZORAD
