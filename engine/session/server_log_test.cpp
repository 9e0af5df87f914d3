/*
 * Tests the log hub CServerLog. They check which happenings become log file lines and which become
 * listener events under the file and screen filter settings, and how pause and spying change this.
 * They also check masking and escaping of texts, the per-address log budget, anti-hammer block
 * lines, what the hub feeds to statistics and the authentication library, log period changes, and
 * listener queues that block, stop, lag or throw. The fixture builds a hub on a fake
 * configuration, a manual budget clock and a fixed wall clock, inside a temporary module
 * directory. Recording listeners turn events into strings, and a fence event from connection 999
 * shows that everything queued before it was delivered.
 */
#include "engine/session/server_log.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "engine/base/conf_unit_testing.h"
#include "engine/base/engine_util.h"
#include "engine/base/log_text.h"
#include "engine/base/log_writer.h"
#include "engine/config/user_conf.h"
#include "engine/log/activity_log.h"
#include "engine/log/log_budget.h"
#include "engine/session/listener_queue.h"
#include "engine/session/server_log_testing.h"
#include "tests/support/temp_dir.h"

namespace ZORAD {
namespace {

using namespace std::chrono_literals;

using testing::FakeConfig;
using testing::kWaitBound;
using testing::RecordingListener;

// The extra text goes inside the block after the enable flag, so a filter switch applies to that
// output only. For example, FlagSet("screen_log", false) gives
// "<screen_log><enable>0</enable></screen_log>".
std::string FlagSet(const char* tag, bool enable, const std::string& extra = "") {
  return std::string("<") + tag + "><enable>" + (enable ? "1" : "0") + "</enable>" + extra + "</" + tag + ">";
}

// The log file name is relative, so it lands in the module directory that the fixture points at
// the temporary directory. type selects the file period: "single", "daily" or "monthly" are used
// here.
std::string LogXml(const std::string& fileSet, const std::string& screenSet, const char* type = "single") {
  return "<log><logfile>server.log</logfile><logfiletype>" + std::string(type) + "</logfiletype>" + fileSet +
         screenSet + "</log>";
}

// The address is converted to network byte order, as the listener entries expect. The default user
// name is the one the expected lines show as "unknown".
CSessionInfo Session(uint32_t id, const char* address = "10.0.0.7", const char* user = CSessionInfo::kNoUserName) {
  CSessionInfo who;
  who.connectionId = id;
  who.clientAddress = ::inet_addr(address);
  who.userName = user;
  return who;
}

class ServerLogTest : public ::testing::Test {
 protected:
  // The trailing slash lets the relative log file name resolve inside the temporary directory. The
  // destructor clears the directory again so that no later test writes into a removed directory.
  ServerLogTest() { EngineUtil::SetModuleDirectory(dir_.path() + "/"); }
  ~ServerLogTest() override { EngineUtil::SetModuleDirectory(""); }

  // Each call replaces both the configuration and the hub, so a test may rebuild with other
  // settings. capacity is the queue length of each listener, and limits are the per-address log
  // budget.
  void Build(const std::string& logXml, size_t capacity = CServerLog::kDefaultListenerQueueCapacity,
             const CLogBudget::Limits& limits = CLogBudget::Limits()) {
    config_ = std::make_unique<FakeConfig>(logXml);
    hub_ = std::make_unique<CServerLog>(*config_, &activityLog_, nullptr, capacity, budgetClock_, limits);
  }
  // Only events produced after AddListener reach the listener, so the tests call OnStart before
  // Attach when the start event must not show.
  std::shared_ptr<RecordingListener> Attach() {
    auto listener = std::make_shared<RecordingListener>();
    hub_->AddListener(listener);
    return listener;
  }
  // Every event queued before this one has been delivered once it arrives.
  void Fence(RecordingListener& listener) { FenceAll({&listener}); }
  // Each fence uses a fresh directory name, so WaitFor cannot match an earlier fence. Listeners
  // get events in the hub's order, so seeing the fence means every earlier event has been handed
  // over.
  void FenceAll(std::initializer_list<RecordingListener*> listeners) {
    const std::string dir = "fence" + std::to_string(++fences_);
    hub_->OnChangeDir(Session(999), dir);
    for (RecordingListener* listener : listeners) ASSERT_TRUE(listener->WaitFor("ChangeDir 999 " + dir));
  }
  // The events before the fence.
  std::vector<std::string> EventsBeforeFence(RecordingListener& listener) {
    // Nothing is produced between the fence and the read, so the fence is the last event and
    // pop_back removes exactly it.
    Fence(listener);
    std::vector<std::string> events = listener.Events();
    events.pop_back();
    return events;
  }
  std::string LogFile() const { return zora_testing::TempDir::read(dir_.file("server.log")); }
  // Truncating clears the start line written by OnStart, so later line counts see only the
  // happening under test.
  void EmptyLogFile() const { ASSERT_EQ(::truncate(dir_.file("server.log").c_str(), 0), 0); }

  zora_testing::TempDir dir_;
  ManualClock budgetClock_;  // times the log budget and the brake's lines
  ManualWallClock clock_{DateTime{2024, 8, 24, 10, 0, 0, 6, 0}};
  // The wall clock fixes the timestamp that prefixes every expected line.
  CActivityLog activityLog_{clock_, [](int) { return std::nullopt; }};
  std::unique_ptr<FakeConfig> config_;
  std::unique_ptr<CServerLog> hub_;
  // The fence counter lives in the fixture, so fence names stay unique within one test.
  int fences_ = 0;
};

// --- The filters --------------------------------------------------------

struct FilterCase {
  // Becomes the test's name through the name generator of INSTANTIATE_TEST_SUITE_P.
  const char* name;
  std::string fileSet;
  std::string screenSet;
  const char* client;
  // Performs the happening on the hub, for the session built from client with connection
  // identifier 7.
  std::function<void(CServerLog&, const CSessionInfo&)> happen;
  const char* line;   // expected in the file; nullptr: nothing written
  const char* event;  // expected event; nullptr: none
};

// An empty extra text turns off no switch, so every category stays logged.
const std::string kAllOn = "";
const std::string kNoSystem = "<log_system>0</log_system>";
const std::string kNoDownload = "<log_download>0</log_download>";
const std::string kNoReply = "<log_reply>0</log_reply>";
const std::string kNoCommon = "<log_command>0</log_command>";
const std::string kNoMore = "<log_morecommand>0</log_morecommand>";
// Turns off logging of non-matching clients and allows one address range, so only a client inside
// it is logged.
const std::string kOnly192168 = "<logip><log_nomatch>0</log_nomatch><ip>+192.168.0.0/16</ip></logip>";

std::vector<FilterCase> FilterCases() {
  auto file = [](bool enable, const std::string& extra) { return FlagSet("file_log", enable, extra); };
  auto screen = [](bool enable, const std::string& extra) { return FlagSet("screen_log", enable, extra); };
  auto start = [](CServerLog& hub, const CSessionInfo&) { hub.OnStart(true); };
  auto stop = [](CServerLog& hub, const CSessionInfo&) { hub.OnStop(); };
  auto deny = [](CServerLog& hub, const CSessionInfo&) { hub.OnDenyConnection(::inet_addr("10.0.0.9"), 1); };
  auto connect = [](CServerLog& hub, const CSessionInfo& who) { hub.OnNewConnection(who); };
  auto disconnect = [](CServerLog& hub, const CSessionInfo& who) { hub.OnDisconnect(who, {}, 61500); };
  auto login = [](CServerLog& hub, const CSessionInfo& who) { hub.OnLogin(who); };
  auto retr = [](CServerLog& hub, const CSessionInfo& who) { hub.OnCommand(who, "RETR", "a.txt"); };
  auto cwd = [](CServerLog& hub, const CSessionInfo& who) { hub.OnCommand(who, "CWD", "/pub"); };
  auto noop = [](CServerLog& hub, const CSessionInfo& who) { hub.OnCommand(who, "NOOP", ""); };
  auto retrReply = [](CServerLog& hub, const CSessionInfo& who) { hub.OnReply(who, "RETR", "226 done\r\n"); };
  auto chdir = [](CServerLog& hub, const CSessionInfo& who) { hub.OnChangeDir(who, "/srv/pub"); };
  auto beginSend = [](CServerLog& hub, const CSessionInfo& who) { hub.OnBeginSend(who, "/srv/a"); };
  auto downloaded = [](CServerLog& hub, const CSessionInfo& who) { hub.OnDownloadDone(who, "/srv/a", 2000, 1500); };
  auto uploaded = [](CServerLog& hub, const CSessionInfo& who) { hub.OnUploadDone(who, "/srv/b", 3000, 500); };
  const char* kTen = "10.0.0.7";
  const char* kLan = "192.168.1.5";
  // The table shows how each output follows its switches. Start and stop events are sent even with
  // the file log off. A denial writes no file line and is an event only with the screen log on.
  // Change-dir and begin-send events come even with the screen log off, while a finished upload
  // does not. Worked times: 61500 ms shows as 00:01:01, and 1500 ms as 00:00:01, with the seconds
  // truncated.
  return {
      {"StartOn", file(true, kNoSystem), screen(false, ""), kTen, start, "Starting server: port number 2121, ip 127.0.0.1",
       "ServerStart 1 2121"},
      {"StartFileOff", file(false, ""), screen(false, ""), kTen, start, nullptr, "ServerStart 1 2121"},
      {"StopOn", file(true, kNoSystem), screen(false, ""), kTen, stop, "server going down...", "ServerStop"},
      {"StopFileOff", file(false, ""), screen(false, ""), kTen, stop, nullptr, "ServerStop"},
      {"DenyScreenOn", file(true, kAllOn), screen(true, kNoSystem), kTen, deny, nullptr, "DenyConnection 1"},
      {"DenyScreenOff", file(true, kAllOn), screen(false, ""), kTen, deny, nullptr, nullptr},
      {"ConnectOn", file(true, kAllOn), screen(true, kAllOn), kTen, connect, "[00000007] unknown(10.0.0.7) > new client connected",
       "NewConnection 7"},
      {"ConnectNoSystem", file(true, kNoSystem), screen(true, kNoSystem), kTen, connect, nullptr, nullptr},
      {"ConnectOtherAddress", file(true, kOnly192168), screen(true, kOnly192168), kTen, connect, nullptr, nullptr},
      {"ConnectRuledAddress", file(true, kOnly192168), screen(true, kOnly192168), kLan, connect,
       "unknown(192.168.1.5) > new client connected", "NewConnection 7"},
      {"DisconnectOn", file(true, kAllOn), screen(true, kAllOn), kTen, disconnect, "> disconnected. (00:01:01) ",
       "DisConnect 7 0"},
      {"DisconnectScreenNoSystem", file(true, kAllOn), screen(true, kNoSystem), kTen, disconnect,
       "disconnected.", nullptr},
      {"LoginOn", file(true, kAllOn), screen(true, kAllOn), kTen, login, "> user logined ", "Login 7 unknown"},
      {"LoginFileNoSystem", file(true, kNoSystem), screen(true, kAllOn), kTen, login, nullptr, "Login 7 unknown"},
      {"RetrOn", file(true, kAllOn), screen(true, kAllOn), kTen, retr, "> RETR a.txt ", "ClientCmd 7 RETR a.txt"},
      {"RetrNoDownload", file(true, kNoDownload), screen(true, kNoDownload), kTen, retr, nullptr, nullptr},
      {"CwdNoCommon", file(true, kNoCommon), screen(true, kAllOn), kTen, cwd, nullptr, "ClientCmd 7 CWD /pub"},
      {"NoopNoMore", file(true, kNoMore), screen(true, kNoMore), kTen, noop, nullptr, nullptr},
      {"NoopOn", file(true, kAllOn), screen(true, kAllOn), kTen, noop, "> NOOP  ", "ClientCmd 7 NOOP "},
      {"ReplyOn", file(true, kAllOn), screen(true, kAllOn), kTen, retrReply, "> 226 done \r\n",
       "ServerReply 7 226 done"},
      {"ReplyNoReply", file(true, kNoReply), screen(true, kNoReply), kTen, retrReply, nullptr, nullptr},
      {"ReplyNoDownload", file(true, kNoDownload), screen(true, kAllOn), kTen, retrReply, nullptr,
       "ServerReply 7 226 done"},
      {"ChangeDirScreenOff", file(true, kAllOn), screen(false, ""), kTen, chdir, nullptr, "ChangeDir 7 /srv/pub"},
      {"BeginSendScreenOff", file(true, kAllOn), screen(false, ""), kTen, beginSend, nullptr, "BeginSendFile 7 /srv/a"},
      {"DownloadOn", file(true, kAllOn), screen(true, kAllOn), kTen, downloaded,
       "> finished downloading '/srv/a' ( 2.000KB, 00:00:01) ", "SendFileOver 7 /srv/a 2000 1500"},
      {"DownloadNoReply", file(true, kNoReply), screen(true, kNoReply), kTen, downloaded, nullptr, nullptr},
      {"DownloadNoDownload", file(true, kNoDownload), screen(true, kAllOn), kTen, downloaded, nullptr,
       "SendFileOver 7 /srv/a 2000 1500"},
      {"UploadOn", file(true, kNoDownload), screen(true, kNoDownload), kTen, uploaded,
       "> finished uploading '/srv/b' ( 3.000KB, 00:00:00) ", "RecvFileOver 7 /srv/b 3000 500"},
      {"UploadScreenOff", file(true, kAllOn), screen(false, ""), kTen, uploaded, "finished uploading", nullptr},
  };
}

class ServerLogFilterTest : public ServerLogTest, public ::testing::WithParamInterface<FilterCase> {};

// The start comes before Attach and EmptyLogFile, so neither the start event nor the start line is
// counted. The check then expects exactly one line containing c.line, or an empty file, and either
// exactly the one expected event or none.
TEST_P(ServerLogFilterTest, LineAndEvent) {
  const FilterCase& c = GetParam();
  Build(LogXml(c.fileSet, c.screenSet));
  hub_->OnStart(true);
  auto listener = Attach();
  EmptyLogFile();

  c.happen(*hub_, Session(7, c.client));
  const std::vector<std::string> events = EventsBeforeFence(*listener);
  const std::string file = LogFile();
  if (c.line == nullptr) {
    EXPECT_EQ(file, "");
  } else {
    EXPECT_NE(file.find(c.line), std::string::npos) << file;
    EXPECT_EQ(std::count(file.begin(), file.end(), '\n'), 1) << file;
  }
  if (c.event == nullptr) {
    EXPECT_TRUE(events.empty()) << events.front();
  } else {
    EXPECT_EQ(events, std::vector<std::string>{c.event});
  }
}

// Names each instance after its case, so a failure names the filter combination.
INSTANTIATE_TEST_SUITE_P(Happenings, ServerLogFilterTest, ::testing::ValuesIn(FilterCases()),
                         [](const ::testing::TestParamInfo<FilterCase>& info) { return std::string(info.param.name); });

// --- Pause and spying ---------------------------------------------------

TEST_F(ServerLogTest, APausedHubStillLogsAndSendsAllButCommandsAndReplies) {
  Build(LogXml(FlagSet("file_log", true), FlagSet("screen_log", true)));
  hub_->OnStart(true);
  auto listener = Attach();
  EmptyLogFile();
  // Spying on connection 7 while paused shows that a pause holds back even a spied connection's
  // commands and replies.
  hub_->Pause();
  hub_->Spy(7);
  const CSessionInfo who = Session(7, "10.0.0.7", "bob");
  hub_->OnNewConnection(who);
  hub_->OnLogin(who);
  hub_->OnCommand(who, "RETR", "a");
  hub_->OnReply(who, "RETR", "150 go");
  hub_->OnDownloadDone(who, "/srv/a", 10, 1);
  hub_->OnDisconnect(who, {}, 5);
  // The command and reply are missing from the events but present in the file: the pause affects
  // only what listeners are sent.
  EXPECT_EQ(EventsBeforeFence(*listener),
            (std::vector<std::string>{"NewConnection 7", "Login 7 bob", "SendFileOver 7 /srv/a 10 1", "DisConnect 7 0"}));
  const std::string file = LogFile();
  EXPECT_NE(file.find("bob(10.0.0.7) > RETR a "), std::string::npos) << file;
  EXPECT_NE(file.find("bob(10.0.0.7) > 150 go "), std::string::npos) << file;

  // After Continue, commands reach listeners again.
  hub_->Continue();
  hub_->OnCommand(who, "RETR", "b");
  listener->WaitFor("ClientCmd 7 RETR b");
}

TEST_F(ServerLogTest, ASpiedConnectionPassesTheCommandFiltersOnly) {
  // With the file log off and the screen's system and download switches off, only the spied
  // connection's command and reply pass. Its login and download are still filtered, and connection
  // 8's RETR is filtered too.
  Build(LogXml(FlagSet("file_log", false),
               FlagSet("screen_log", true, "<log_system>0</log_system><log_download>0</log_download>")));
  auto listener = Attach();
  const CSessionInfo spied = Session(7), other = Session(8);
  hub_->Spy(7);
  for (const CSessionInfo& who : {spied, other}) {
    hub_->OnLogin(who);
    hub_->OnCommand(who, "RETR", "a");
    hub_->OnReply(who, "RETR", "226 ok");
    hub_->OnDownloadDone(who, "/srv/a", 1, 1);
  }
  EXPECT_EQ(EventsBeforeFence(*listener), (std::vector<std::string>{"ClientCmd 7 RETR a", "ServerReply 7 226 ok"}));

  // A disconnect ends the spy on that connection.
  hub_->OnDisconnect(spied, {}, 1);
  EXPECT_FALSE(hub_->IsSpiedForTesting(7));
  hub_->Spy(8);
  // Stopping the server clears every spy.
  hub_->OnStop();
  EXPECT_FALSE(hub_->IsSpiedForTesting(8));
}

// --- Texts ----------------------------------------------------------------

TEST(ServerLogTextTest, SecretsAreMaskedAndControlCharactersEscaped) {
  // Matching of PASS ignores case, and even an empty argument is masked.
  EXPECT_EQ(CServerLog::CommandText("PASS", "secret"), "PASS ******");
  EXPECT_EQ(CServerLog::CommandText("pass", "secret"), "pass ******");
  EXPECT_EQ(CServerLog::CommandText("PASS", ""), "PASS ******");
  // Only the word after PSWD is masked, and the subcommand keeps its case.
  EXPECT_EQ(CServerLog::CommandText("SITE", "PSWD newsecret"), "SITE PSWD ******");
  EXPECT_EQ(CServerLog::CommandText("SITE", "pswd newsecret"), "SITE pswd ******");
  EXPECT_EQ(CServerLog::CommandText("SITE", "ZONE"), "SITE ZONE");
  EXPECT_EQ(CServerLog::CommandText("USER", "bob"), "USER bob");
  // An empty argument still leaves the separating blank.
  EXPECT_EQ(CServerLog::CommandText("QUIT", ""), "QUIT ");
  // Control characters become \x followed by two upper-case hex digits.
  EXPECT_EQ(CServerLog::CommandText("STOR", "a\rb\x1b"), "STOR a\\x0Db\\x1B");
  // A tab where the blank belongs: not run as SITE PSWD, still masked.
  EXPECT_EQ(CServerLog::CommandText("SITE\tPSWD", "secret"), "SITE\\x09PSWD ******");
}

TEST(ServerLogTextTest, FinishedTransfers) {
  // The duration is truncated to whole seconds: 61500 ms gives 00:01:01.
  EXPECT_EQ(CServerLog::FinishedTransferText(true, "/srv/big.iso", 1000000000, 61500),
            "finished downloading '/srv/big.iso' ( 1000000.047KB, 00:01:01)");
  // A newline in the path is escaped as well, so a path cannot start a new line.
  EXPECT_EQ(CServerLog::FinishedTransferText(false, "/srv/a\nb", 0, 0),
            "finished uploading '/srv/a\\x0Ab' ( 0.000KB, 00:00:00)");
}

TEST_F(ServerLogTest, APasswordReachesNeitherTheFileNorTheListeners) {
  Build(LogXml(FlagSet("file_log", true), FlagSet("screen_log", true)));
  hub_->OnStart(true);
  auto listener = Attach();
  const CSessionInfo who = Session(7);
  hub_->OnCommand(who, "PASS", "hunter2");
  hub_->OnCommand(who, "SITE", "PSWD hunter3");
  // The CR LF in the argument is escaped, so the text after it cannot appear as a separate line
  // with its own timestamp.
  hub_->OnCommand(who, "USER", "bob\r\n2024-08-24 10:00:00 [00000001] root(1.2.3.4) > forged");
  const std::vector<std::string> events = EventsBeforeFence(*listener);
  const std::string file = LogFile();
  EXPECT_NE(file.find("unknown(10.0.0.7) > PASS ****** \r\n"), std::string::npos) << file;
  EXPECT_NE(file.find("unknown(10.0.0.7) > SITE PSWD ****** \r\n"), std::string::npos) << file;
  EXPECT_EQ(file.find("hunter"), std::string::npos) << file;
  EXPECT_EQ(file.find("\r\n2024-08-24 10:00:00 [00000001] root"), std::string::npos) << file;
  // The count of four newlines proves the injected text stayed on the USER line.
  EXPECT_EQ(std::count(file.begin(), file.end(), '\n'), 4) << file;  // start line + 3
  EXPECT_EQ(events[0], "ClientCmd 7 PASS ******");
  EXPECT_EQ(events[1], "ClientCmd 7 SITE PSWD ******");
  // Listeners get the escaped text too, with no raw newline.
  EXPECT_EQ(events[2].find('\n'), std::string::npos);
}

// --- What the clients may write ----------------------------------------------

TEST_F(ServerLogTest, AnAddressOverItsBudgetHasEveryKindOfLineSkippedOnEveryConnectionAndTold) {
  CLogBudget::Limits limits;
  // At 12000 bytes a minute, 200 bytes grow back each second, so a quarter of 20000, which is 5000
  // bytes, takes 25 s.
  limits.addressBurst = 20000;  // a quarter grows back in 25 s
  limits.addressPerMinute = 12000;
  Build(LogXml(FlagSet("file_log", true), FlagSet("screen_log", true)), CServerLog::kDefaultListenerQueueCapacity,
        limits);
  hub_->OnStart(true);
  auto listener = Attach();
  // Giving the session a user account lets its lines go to the logged-in line cap, which the next
  // check measures.
  CUserConf account{nullptr, nullptr};
  CSessionInfo who = Session(7, "10.0.0.7", "bob");
  who.user = &account;

  const std::string huge(60000, 'x');
  hub_->OnCommand(who, "NOOP", huge);
  std::string file = LogFile();
  const size_t cut = file.find("bob(10.0.0.7) > NOOP x");
  ASSERT_NE(cut, std::string::npos) << file.substr(0, 300);
  const size_t end = file.find(" \r\n", cut);
  // The text after "> " is cut to kLoggedInLineCap characters, and the cut text ends in "x...".
  EXPECT_EQ(end - file.find("> ", cut) - 2, kLoggedInLineCap);
  EXPECT_EQ(file.substr(end - 4, 4), "x...");

  // Four cut lines fill the address's allowance but for the eighth kept
  // for its logins and uploads; what follows is skipped, whatever its kind
  // and whichever connection of the address makes it, but for the login,
  // which the count comes before.
  for (int i = 0; i < 9; ++i) hub_->OnCommand(who, "NOOP", huge);
  CSessionInfo again = Session(8, "10.0.0.7");
  hub_->OnNewConnection(again);
  hub_->OnLogin(who);
  hub_->OnDownloadDone(who, "/srv/ftp/empty", 0, 1);
  hub_->OnDisconnect(again, {}, 5);
  hub_->OnNewConnection(Session(9, "10.0.0.8"));  // another address logs on
  file = LogFile();
  // The file holds the start line, the first line and three more cut NOOP lines, the skip notice
  // with the login, and the other address's connection. The notice counts 7 skips: six NOOPs and
  // connection 8's arrival. The download and disconnect after the login start a new count.
  EXPECT_EQ(std::count(file.begin(), file.end(), '\n'), 1 + 4 + 2 + 1) << file.size();
  // The limits are shown in whole KiB, rounded down: 20000 bytes is 19 KiB and 12000 bytes is 11
  // KiB.
  EXPECT_NE(file.find("2024-08-24 10:00:00 skipped 7 lines of 10.0.0.7: one address may log 19 KiB at once and "
                      "11 KiB a minute\r\n2024-08-24 10:00:00 [00000007] bob(10.0.0.7) > user logined \r\n"),
            std::string::npos);
  EXPECT_EQ(file.find("finished downloading"), std::string::npos);
  EXPECT_NE(file.find("unknown(10.0.0.8) > new client connected \r\n"), std::string::npos);

  // A line that fits is still skipped until the address holds a quarter of
  // its allowance again (3269 bytes were left: 1731 grow back in 8.66 s);
  // then it is written, its count not yet: the address's skips were told
  // 9 s ago, and are told at most once a minute.
  hub_->OnCommand(who, "PWD", "");
  // After 8 s only 1600 bytes have grown back, short of the 1731 needed, so this PWD is still
  // skipped.
  budgetClock_.Advance(8000);
  hub_->OnCommand(who, "PWD", "");
  // After 9 s, 1800 bytes have grown back, so the next PWD is written.
  budgetClock_.Advance(1000);
  hub_->OnCommand(who, "PWD", "");
  EXPECT_NE(LogFile().find("\r\n2024-08-24 10:00:00 [00000007] bob(10.0.0.7) > PWD  \r\n"), std::string::npos);
  // The four skips pending here are the download, the disconnect and the two PWDs.
  EXPECT_EQ(LogFile().find("skipped 4 lines"), std::string::npos);

  // Skips untold when the server stops are told before its last line.
  for (int i = 0; i < 6; ++i) hub_->OnCommand(who, "NOOP", huge);
  // The stop tells the pending four skips plus the six skipped NOOPs, ten in all, just before its
  // own line.
  hub_->OnStop();
  EXPECT_NE(LogFile().find("2024-08-24 10:00:00 skipped 10 lines of 10.0.0.7: one address may log 19 KiB at once "
                           "and 11 KiB a minute\r\n"
                           "2024-08-24 10:00:00 server going down...\r\n"),
            std::string::npos);

  // The listeners still get every command.
  const std::vector<std::string> events = EventsBeforeFence(*listener);
  const auto isCommand = [](const std::string& event) { return event.rfind("ClientCmd", 0) == 0; };
  // The count covers 19 commands: one first NOOP, nine looped NOOPs, three PWDs and six NOOPs
  // before the stop.
  EXPECT_EQ(std::count_if(events.begin(), events.end(), isCommand), 19);
}

TEST_F(ServerLogTest, WhatShowsAnIntrusionIsWrittenWhenTheAddressHasSpentItsAllowanceOnOtherLines) {
  CLogBudget::Limits limits;
  limits.addressBurst = 16000;  // 2000 kept for the lines below
  // A zero rate per minute means nothing grows back, so the 200 NOOPs of 100 bytes leave only the
  // reserved part of the allowance.
  limits.addressPerMinute = 0;
  Build(LogXml(FlagSet("file_log", true), FlagSet("screen_log", false)), CServerLog::kDefaultListenerQueueCapacity,
        limits);
  hub_->OnStart(true);
  CSessionInfo who = Session(7, "10.0.0.7", "bob");
  for (int i = 0; i < 200; ++i) hub_->OnCommand(who, "NOOP", std::string(100, 'x'));
  // Truncating after the flood leaves only the lines of the table below.
  EmptyLogFile();
  struct Line {
    std::function<void()> happen;
    const char* text;
    bool kept;
  };
  // Logins, their replies and commands that change files are kept from the reserve. Reads,
  // listings and a new connection of the same address are skipped.
  const Line lines[] = {
      {[&] { hub_->OnCommand(who, "USER", "mallory"); }, "> USER mallory ", true},
      {[&] { hub_->OnCommand(who, "PASS", "guess"); }, "> PASS ****** ", true},
      {[&] { hub_->OnReply(who, "PASS", "530 Login incorrect.\r\n"); }, "> 530 Login incorrect. ", true},
      {[&] { hub_->OnLogin(who); }, "> user logined ", true},
      {[&] { hub_->OnLoginRefused(who, "bob", "home missing"); }, "> login of bob refused: home missing", true},
      {[&] { hub_->OnCommand(who, "STOR", "x.bin"); }, "> STOR x.bin ", true},
      {[&] { hub_->OnUploadDone(who, "/srv/x.bin", 10, 1); }, "> finished uploading '/srv/x.bin'", true},
      {[&] { hub_->OnCommand(who, "APPE", "x.bin"); }, "> APPE x.bin ", true},
      {[&] { hub_->OnCommand(who, "DELE", "x.bin"); }, "> DELE x.bin ", true},
      {[&] { hub_->OnReply(who, "DELE", "250 Deleted.\r\n"); }, "> 250 Deleted. ", true},
      {[&] { hub_->OnCommand(who, "RNFR", "a"); }, "> RNFR a ", true},
      {[&] { hub_->OnCommand(who, "RNTO", "b"); }, "> RNTO b ", true},
      {[&] { hub_->OnCommand(who, "MKD", "d"); }, "> MKD d ", true},
      {[&] { hub_->OnCommand(who, "RMD", "d"); }, "> RMD d ", true},
      {[&] { hub_->OnCommand(who, "SITE", "CHMOD 777 x"); }, "> SITE CHMOD 777 x ", true},
      {[&] { hub_->OnCommand(who, "RETR", "y.bin"); }, "> RETR y.bin ", false},
      {[&] { hub_->OnReply(who, "RETR", "226 Done.\r\n"); }, "> 226 Done. ", false},
      {[&] { hub_->OnDownloadDone(who, "/srv/y.bin", 10, 1); }, "> finished downloading", false},
      {[&] { hub_->OnCommand(who, "LIST", ""); }, "> LIST  ", false},
      {[&] { hub_->OnNewConnection(Session(8, "10.0.0.7")); }, "> new client connected ", false},
  };
  for (const Line& line : lines) line.happen();
  const std::string file = LogFile();
  for (const Line& line : lines) {
    EXPECT_EQ(file.find(line.text) != std::string::npos, line.kept) << line.text << "\n" << file;
  }
}

TEST_F(ServerLogTest, BlocksStillInForceWhenTheEngineEndsAreToldWithTheirCountsBeforeTheLastLine) {
  CreateErrorLog();
  GetErrorLog()->Open(dir_.file("ftpd.log"));
  Build(LogXml(FlagSet("file_log", true), FlagSet("screen_log", false)));
  hub_->OnStart(true);
  // A held block stays in force, so ReportEndedBlocks must not write it; only the engine-end
  // report does.
  config_->HoldBlock({::inet_addr("10.0.0.7"), 52, 40000});
  config_->EndBlock({::inet_addr("10.0.0.8"), 3, 300000});
  hub_->ReportEndedBlocks();  // a block in force outlasts a stop of the server
  EXPECT_EQ(LogFile().find("10.0.0.7"), std::string::npos);
  // The engine-end report tells the held block with its refused count and duration, before the
  // stop line.
  hub_->ReportBlocksAtEngineEnd();
  hub_->OnStop();
  const std::string ended = "anti-hammer: 10.0.0.7 no longer blocked: the engine stops, 52 connections refused in 40 s";
  EXPECT_NE(LogFile().find(ended + "\r\n2024-08-24 10:00:00 server going down...\r\n"), std::string::npos) << LogFile();
  // The same text also reaches ftpd.log, which the test opened as the global error log.
  EXPECT_NE(zora_testing::TempDir::read(dir_.file("ftpd.log")).find(" " + ended + "\r\n"), std::string::npos);
  DeleteErrorLog();
}

TEST_F(ServerLogTest, ABlockIsToldInBothLogsWhenItBeginsAndWhenItIsOverAndAFloodOfThemIsBounded) {
  CreateErrorLog();
  GetErrorLog()->Open(dir_.file("ftpd.log"));
  Build(LogXml(FlagSet("file_log", true), FlagSet("screen_log", false)));
  hub_->OnStart(true);
  // The block begins at the next connection of that address, so its start line follows that
  // connection's line.
  config_->StartBlockOnNextConnection({::inet_addr("10.0.0.7"), 120, 9001, 300});
  hub_->OnNewConnection(Session(7, "10.0.0.7"));
  config_->EndBlock({::inet_addr("10.0.0.7"), 4321, 300000});
  hub_->ReportEndedBlocks();
  // A second report with no new ended blocks writes nothing, so each block's end is told once.
  hub_->ReportEndedBlocks();  // nothing more over: nothing written
  const std::string started = "anti-hammer: 10.0.0.7 blocked for 300 s after 120 connections within 10 s";
  const std::string ended = "anti-hammer: 10.0.0.7 no longer blocked, 4321 connections refused in 300 s";
  EXPECT_NE(LogFile().find("unknown(10.0.0.7) > new client connected \r\n2024-08-24 10:00:00 " + started + "\r\n" +
                           "2024-08-24 10:00:00 " + ended + "\r\n"),
            std::string::npos)
      << LogFile();
  std::string errorLog = zora_testing::TempDir::read(dir_.file("ftpd.log"));
  EXPECT_NE(errorLog.find(" " + started + "\r\n"), std::string::npos) << errorLog;
  EXPECT_NE(errorLog.find(" " + ended + "\r\n"), std::string::npos) << errorLog;

  // Blocks of many addresses: twenty lines a minute; the rest are counted
  // and told before the next line written.
  for (int i = 0; i < 100; ++i) {
    // Shifting i into the high byte of the network-order address gives 100 distinct addresses.
    config_->EndBlock({::inet_addr("10.0.1.1") + static_cast<uint32_t>(i << 24), 1, 300000});
  }
  hub_->ReportEndedBlocks();
  errorLog = zora_testing::TempDir::read(dir_.file("ftpd.log"));
  // The error log's 20 lines are the start and end lines above plus 18 of the 100 ends, so 82 are
  // skipped.
  EXPECT_EQ(std::count(errorLog.begin(), errorLog.end(), '\n'), 20) << errorLog;
  // At twenty lines a minute, one line grows back every 3 s, enough for the skip notice to be
  // written.
  budgetClock_.Advance(3000);  // one more line grows back
  config_->EndBlock({::inet_addr("10.0.0.9"), 1, 300000});
  hub_->ReportEndedBlocks();
  errorLog = zora_testing::TempDir::read(dir_.file("ftpd.log"));
  EXPECT_NE(errorLog.find("anti-hammer: skipped 82 lines: more than 20 a minute\r\n"), std::string::npos) << errorLog;
  EXPECT_NE(errorLog.find("10.0.0.9 no longer blocked"), std::string::npos);
  EXPECT_NE(LogFile().find("anti-hammer: skipped 82 lines: more than 20 a minute\r\n"), std::string::npos);

  // Skips are told within a minute even when no line follows them, and
  // what is still untold when the server stops is told then.
  for (int i = 0; i < 30; ++i) config_->EndBlock({::inet_addr("10.0.2.1"), 1, 300000});
  hub_->ReportEndedBlocks();
  // One millisecond before kTellAfterMs the skips are not yet due.
  budgetClock_.Advance(platform::log::LineGate::kTellAfterMs - 1);
  hub_->TellDueSkips();
  const std::string due = "anti-hammer: skipped 30 lines: more than 20 a minute\r\n";
  EXPECT_EQ(LogFile().find(due), std::string::npos);
  budgetClock_.Advance(1);
  hub_->TellDueSkips();
  EXPECT_NE(zora_testing::TempDir::read(dir_.file("ftpd.log")).find(due), std::string::npos);
  EXPECT_NE(LogFile().find(due), std::string::npos);
  // Ten lines grew back in those 30 s.
  for (int i = 0; i < 12; ++i) config_->EndBlock({::inet_addr("10.0.3.1"), 1, 300000});
  hub_->ReportEndedBlocks();
  hub_->OnStop();
  const std::string untold = "anti-hammer: skipped 2 lines: more than 20 a minute\r\n";
  EXPECT_NE(zora_testing::TempDir::read(dir_.file("ftpd.log")).find(untold), std::string::npos);
  EXPECT_NE(LogFile().find(untold + "2024-08-24 10:00:00 server going down..."), std::string::npos);
  DeleteErrorLog();
}

TEST_F(ServerLogTest, AGuesserBlockIsToldWithItsRefusedLoginsWhenItBeginsAndWhenItIsOver) {
  CreateErrorLog();
  GetErrorLog()->Open(dir_.file("ftpd.log"));
  Build(LogXml(FlagSet("file_log", true), FlagSet("screen_log", false)));
  hub_->OnStart(true);
  constexpr auto kLogins = CAddressBrake::Kind::kRefusedLogins;
  // The block is started by a refused login rather than a connection, so its texts name refused
  // logins.
  config_->StartBlockOnNextRefusedLogin({::inet_addr("10.0.0.7"), 60, 74001, 3600, kLogins});
  hub_->OnPasswordRefused(Session(7, "10.0.0.7"));
  config_->EndBlock({::inet_addr("10.0.0.7"), 12, 3600000, kLogins});
  hub_->ReportEndedBlocks();
  const std::string started = "anti-hammer: 10.0.0.7 blocked for 3600 s after 60 refused logins within 75 s";
  const std::string ended =
      "anti-hammer: 10.0.0.7 no longer blocked after refused logins, 12 connections and logins refused in 3600 s";
  for (const std::string& log : {LogFile(), zora_testing::TempDir::read(dir_.file("ftpd.log"))}) {
    EXPECT_NE(log.find(" " + started + "\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find(" " + ended + "\r\n"), std::string::npos) << log;
  }
  // The hub also reports the refused login to the configuration, with the address as a number.
  EXPECT_EQ(config_->Calls().back(), "refused login " + std::to_string(::inet_addr("10.0.0.7")));
  DeleteErrorLog();
}

// --- What the hub feeds ----------------------------------------------------

TEST_F(ServerLogTest, FeedsStatisticsAntiHammerTrafficAndTheAuthenticationLibrary) {
  Build(LogXml(FlagSet("file_log", false), FlagSet("screen_log", false)));
  hub_->OnStart(true);
  CSessionInfo who = Session(7, "10.0.0.7");
  hub_->OnNewConnection(who);
  // A new connection is counted as open in the statistics.
  EXPECT_EQ(config_->Stat().GetOpenConnections(), 1u);
  hub_->AddDownloadBytes(100);
  hub_->AddUploadBytes(50);
  hub_->OnDownloadDone(who, "/srv/a", 100, 1);
  hub_->OnUploadDone(who, "/srv/b", 50, 1);
  uint64_t down = 0, up = 0;
  // The byte counts added through AddDownloadBytes and AddUploadBytes are read back and reset
  // here.
  config_->Stat().GetTempStatAndReset(down, up);
  EXPECT_EQ(down, 100u);
  EXPECT_EQ(up, 50u);
  hub_->OnDisconnect(who, {}, 1);
  EXPECT_EQ(config_->Stat().GetOpenConnections(), 0u);
  hub_->OnStop();
  // The call record shows the expected order: authentication loaded at start, an attempt per new
  // connection, each finished transfer with its size, and unloading at stop.
  EXPECT_EQ(config_->Calls(),
            (std::vector<std::string>{"load auth", "attempt " + std::to_string(::inet_addr("10.0.0.7")),
                                      "out /srv/a 100", "in /srv/b 50", "unload auth"}));
}

// The server serves whether or not its log can be written: the start is
// announced as always, after a message naming the file and the reason.
TEST_F(ServerLogTest, AStartWhoseLogCannotBeOpenedGoesOnAndSaysWhy) {
  Build("<log><logfile>missing/server.log</logfile>" + FlagSet("file_log", true) + FlagSet("screen_log", true) +
        "</log>");
  auto listener = Attach();
  hub_->OnStart(true);
  // The authentication library is still loaded although the log file could not be opened.
  EXPECT_EQ(config_->Calls(), std::vector<std::string>{"load auth"});
  const std::vector<std::string> events = EventsBeforeFence(*listener);
  ASSERT_EQ(events.size(), 2u);
  // The system message, at level 1, comes before the start event and names the full path and the
  // system's reason.
  EXPECT_EQ(events[0], "SysMessage 1 log file " + dir_.file("missing/server.log") +
                           " not opened: No such file or directory");
  EXPECT_EQ(events[1].rfind("ServerStart 1 ", 0), 0u) << events[1];
}

TEST_F(ServerLogTest, LinesFollowTheConfiguredPeriod) {
  Build(LogXml(FlagSet("file_log", true), FlagSet("screen_log", false), "daily"));
  hub_->OnStart(true);
  // Past midnight with a daily period, the start line ends up in the file named for the day it was
  // written, and new lines go to server.log.
  clock_.Set(DateTime{2024, 8, 25, 0, 0, 1, 0, 0});
  hub_->OnNewConnection(Session(7));
  EXPECT_NE(zora_testing::TempDir::read(dir_.file("2024-08-24-server.log")).find("Starting server"),
            std::string::npos);
  EXPECT_NE(LogFile().find("new client connected"), std::string::npos);

  // A period changed by a new configuration applies at the next line.
  config_->SetLog(LogXml(FlagSet("file_log", true), FlagSet("screen_log", false), "monthly"));
  clock_.Set(DateTime{2024, 8, 26, 0, 0, 1, 1, 0});
  hub_->OnNewConnection(Session(8));
  EXPECT_EQ(zora_testing::TempDir::read(dir_.file("2024-08-25-server.log")), "");
}

// --- Listeners --------------------------------------------------------------

// Blocks in its first delivery until released.
class BlockingListener : public RecordingListener {
 public:
  void Release() {
    {
      std::lock_guard<std::mutex> hold(mutex_);
      released_ = true;
    }
    wake_.notify_all();
  }
  bool WaitUntilBlocked() {
    std::unique_lock<std::mutex> hold(mutex_);
    return wake_.wait_for(hold, kWaitBound, [&] { return blocked_; });
  }

 protected:
  // Each Add waits until Release, so the delivery thread stays inside the first event and later
  // events pile up in the queue. The lock is dropped before recording, so recording never runs
  // under mutex_.
  void Add(std::string text) override {
    std::unique_lock<std::mutex> hold(mutex_);
    blocked_ = true;
    wake_.notify_all();
    wake_.wait(hold, [&] { return released_; });
    hold.unlock();
    RecordingListener::Add(std::move(text));
  }

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  bool blocked_ = false;
  bool released_ = false;
};

class ThrowingListener : public RecordingListener {
 protected:
  // Every delivery throws, so the first event handed to this listener fails it.
  void Add(std::string) override { throw std::runtime_error("gone"); }
};

TEST_F(ServerLogTest, AListenerThatBlocksDelaysNobodyAndIsDroppedWhenItsQueueIsFull) {
  constexpr size_t kCapacity = 16;
  CreateErrorLog();
  GetErrorLog()->Open(dir_.file("ftpd.log"));
  Build(LogXml(FlagSet("file_log", false), FlagSet("screen_log", true)), kCapacity);
  auto blocking = std::make_shared<BlockingListener>();
  hub_->AddListener(blocking);
  auto steady = Attach();

  // The first event sticks in the blocked delivery, so it does not count against the queue.
  hub_->OnChangeDir(Session(1), "/");
  ASSERT_TRUE(blocking->WaitUntilBlocked());
  // The first event is stuck inside the blocked listener; its queue takes
  // kCapacity more state events and the next one overflows it. Each event
  // is let reach the other listener before the next, so only the blocked
  // queue fills.
  const auto begin = std::chrono::steady_clock::now();
  // Sixteen events fill the queue, and the seventeenth, with i equal to kCapacity, overflows it.
  for (size_t i = 0; i <= kCapacity; ++i) {
    hub_->OnChangeDir(Session(1), "/d" + std::to_string(i));
    ASSERT_TRUE(steady->WaitFor("ChangeDir 1 /d" + std::to_string(i)));
  }
  EXPECT_LT(std::chrono::steady_clock::now() - begin, 5s);  // nobody waited for the blocked listener
  EXPECT_EQ(hub_->ListenerCountForTesting(), 1u);
  EXPECT_FALSE(hub_->HasListener(blocking.get()));
  EXPECT_EQ(blocking->TimesDropped(), 1);  // told, so that its peer hears of it
  EXPECT_EQ(steady->TimesDropped(), 0);
  Fence(*steady);
  // The steady listener got the first event, all 17 looped events and the fence: 19 in all.
  EXPECT_EQ(steady->Events().size(), 1 + (kCapacity + 1) + 1);

  blocking->Release();
  ASSERT_TRUE(blocking->WaitFor("ChangeDir 1 /"));
  // Destroying the hub makes sure the error log holds its one drop line before the file is read.
  hub_.reset();
  const std::string errors = zora_testing::TempDir::read(dir_.file("ftpd.log"));
  EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
  EXPECT_NE(errors.find("Event listener dropped: its queue of 16 events is full"), std::string::npos) << errors;
  DeleteErrorLog();
}

TEST_F(ServerLogTest, AListenerThatStopsIsFirstHandedWhatWasQueuedForIt) {
  Build(LogXml(FlagSet("file_log", false), FlagSet("screen_log", true)));
  auto blocking = std::make_shared<BlockingListener>();
  hub_->AddListener(blocking);
  hub_->OnChangeDir(Session(1), "/a");
  ASSERT_TRUE(blocking->WaitUntilBlocked());
  hub_->OnChangeDir(Session(1), "/b");  // queued behind the blocked delivery

  // StopListener waits for the blocked delivery to finish, so the release must come from another
  // thread or the test would hang.
  std::thread releaser([&] { blocking->Release(); });
  hub_->StopListener(blocking.get());
  releaser.join();
  // Handed over before the stop returned, not merely some time later.
  EXPECT_EQ(blocking->Events(), (std::vector<std::string>{"ChangeDir 1 /a", "ChangeDir 1 /b"}));
  EXPECT_FALSE(hub_->HasListener(blocking.get()));
  // After the stop the listener gets nothing more, so its count stays at two.
  hub_->OnChangeDir(Session(1), "/c");
  EXPECT_EQ(blocking->Events().size(), 2u);
}

TEST_F(ServerLogTest, ALateListenerLosesLogLinesPastHalfItsQueueNotItsPlaceAndIsToldHowMany) {
  constexpr size_t kCapacity = 16;
  Build(LogXml(FlagSet("file_log", false), FlagSet("screen_log", true)), kCapacity);
  auto blocking = std::make_shared<BlockingListener>();
  hub_->AddListener(blocking);

  hub_->OnChangeDir(Session(1), "/");
  ASSERT_TRUE(blocking->WaitUntilBlocked());
  // Half the queue takes log lines; the rest of a flood is skipped.
  for (size_t i = 0; i < 3 * kCapacity; ++i) hub_->OnCommand(Session(1), "NOOP", std::to_string(i));
  EXPECT_TRUE(hub_->HasListener(blocking.get()));
  EXPECT_EQ(blocking->TimesDropped(), 0);

  blocking->Release();
  // The last command kept is number kCapacity / 2 - 1, which is 7.
  ASSERT_TRUE(blocking->WaitFor("ClientCmd 1 NOOP " + std::to_string(kCapacity / 2 - 1)));
  hub_->OnChangeDir(Session(1), "/after");
  ASSERT_TRUE(blocking->WaitFor("ChangeDir 1 /after"));
  const std::vector<std::string> events = blocking->Events();
  const auto notice = std::find(events.begin(), events.end(),
                                "SysMessage 0 " + std::to_string(3 * kCapacity - kCapacity / 2) +
                                    " connection log lines were skipped: the engine's events came faster than this "
                                    "window took them.");
  ASSERT_NE(notice, events.end()) << events.back();
  // The notice is held until the next event and is delivered just before it.
  EXPECT_EQ(*(notice + 1), "ChangeDir 1 /after") << "the notice comes just before the next event";
}

// A flood skipped while the listener stalled is told even when nothing
// follows it (a quiet server after a stall), and the listener is asked
// every period to tell what it skipped on its own way out.
TEST_F(ServerLogTest, SkippedLogLinesAreToldWithoutAnotherEventWithinThePeriod) {
  struct TellingListener : BlockingListener {
    void TellSkipped() override { ++tells; }
    std::atomic<int> tells{0};
  };
  auto listener = std::make_shared<TellingListener>();
  constexpr size_t kCapacity = 4;
  // The queue is used directly, with a capacity of 4 and a period of 50 ms, so no hub is involved.
  CListenerQueue queue(listener, kCapacity, 50ms);
  queue.Push(CServerLogEvent::WithText(CServerLogEvent::Kind::kChangeDir, 1, "/"));
  ASSERT_TRUE(listener->WaitUntilBlocked());
  for (int i = 0; i < 10; ++i)
    queue.Push(CServerLogEvent::WithText(CServerLogEvent::Kind::kClientCmd, 1, "NOOP " + std::to_string(i)));
  listener->Release();
  // Half the capacity, 2 commands, is kept and 8 are skipped; the notice comes with no later event
  // pushed.
  EXPECT_TRUE(listener->WaitFor("SysMessage 0 8 connection log lines were skipped: the engine's events came "
                                "faster than this window took them."));
  EXPECT_EQ(listener->Events().back().substr(0, 13), "SysMessage 0 ");
  const auto deadline = std::chrono::steady_clock::now() + kWaitBound;
  while (listener->tells.load() < 2 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
  EXPECT_GE(listener->tells.load(), 2);
}

TEST_F(ServerLogTest, AListenerThatThrowsIsDroppedAndTheOthersStillGetEveryEvent) {
  Build(LogXml(FlagSet("file_log", false), FlagSet("screen_log", true)));
  auto throwing = std::make_shared<ThrowingListener>();
  auto before = Attach();
  hub_->AddListener(throwing);
  auto after = Attach();
  // Adding the same listener again keeps one registration, so the count is three.
  hub_->AddListener(after);  // once only
  EXPECT_EQ(hub_->ListenerCountForTesting(), 3u);

  // The failure shows at the first event queued after it.
  size_t sent = 0;
  // The loop sends events until the throwing listener is gone, with a limit of 1000; the short
  // sleep gives its delivery thread time to fail.
  for (; sent < 1000 && hub_->HasListener(throwing.get()); ++sent) {
    hub_->OnNewConnection(Session(static_cast<uint32_t>(sent)));
    std::this_thread::sleep_for(1ms);
  }
  EXPECT_FALSE(hub_->HasListener(throwing.get()));
  EXPECT_EQ(throwing->TimesDropped(), 1);
  EXPECT_EQ(hub_->ListenerCountForTesting(), 2u);
  FenceAll({before.get(), after.get()});
  // Each healthy listener got every sent event plus the fence.
  EXPECT_EQ(before->Events().size(), sent + 1);
  EXPECT_EQ(after->Events().size(), sent + 1);

  // A removed listener gets nothing further, while the other gets the new connection and a second
  // fence, sent + 3 in all.
  hub_->RemoveListener(before.get());
  hub_->OnNewConnection(Session(9));
  Fence(*after);
  EXPECT_EQ(after->Events().size(), sent + 3);
  EXPECT_EQ(before->Events().size(), sent + 1);
}

}  // namespace
}  // namespace ZORAD
