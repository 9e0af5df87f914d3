/*
 * Exercises CSession through a fixture that starts a server-log hub writing to a temporary
 * directory and logs in account bob with chosen ratio or quota items. The tests trace credit
 * earned and spent per session, per account and per file, and check disk quota reservation and
 * give-back. They also cover the 32-bit counter pairs and drained temporary statistics, the events
 * and log lines reported to the hub, and the account and server statistics.
 */
#include "engine/session/session.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include "engine/base/engine_util.h"
#include "engine/config/user_conf.h"
#include "engine/log/activity_log.h"
#include "engine/session/server_log.h"
#include "engine/session/server_log_testing.h"
#include "platform/xml/xml_document.h"
#include "tests/support/temp_dir.h"

namespace ZORAD {
namespace {

using testing::FakeConfig;
using testing::RecordingListener;

// Splits the 64-bit credit into initialcreditH (high 32 bits) and initialcredit (low 32 bits); for
// example, (2 << 32) + 9 gives 2 and 9.
std::string Ratio(const char* method, uint64_t credit, unsigned down = 1, unsigned up = 1) {
  return std::string("<ratio><enable>1</enable><countmethod>") + method + "</countmethod><downloadratio>" +
         std::to_string(down) + "</downloadratio><uploadratio>" + std::to_string(up) +
         "</uploadratio><initialcreditH>" + std::to_string(credit >> 32) + "</initialcreditH><initialcredit>" +
         std::to_string(credit & 0xFFFFFFFF) + "</initialcredit></ratio>";
}

// The high word is fixed at 0, so only quotas that fit in 32 bits can be built here.
std::string Quota(uint64_t bytes) {
  return "<diskquota><enable>1</enable><maxquotaH>0</maxquotaH><maxquota>" + std::to_string(bytes) +
         "</maxquota></diskquota>";
}

class SessionTest : public ::testing::Test {
 protected:
  SessionTest() {
    // The module directory points at the temporary directory, so server.log is written where the
    // log test reads it back with dir_.file.
    EngineUtil::SetModuleDirectory(dir_.path() + "/");
    hub_.OnStart(true);
    hub_.AddListener(listener_);
  }
  ~SessionTest() override {
    // Stops the hub before the module directory is cleared.
    hub_.OnStop();
    EngineUtil::SetModuleDirectory("");
  }

  // A session of connection 7 from 10.0.0.7, logged in as bob with the
  // account items |items|.
  CSession& LogIn(const std::string& items) {
    document_.LoadText("<user name=\"bob\"><enable>1</enable>" + items + "</user>");
    user_.Load(document_.Root());
    session_.Init(&hub_, 7, ::inet_addr("10.0.0.7"));
    session_.OnConnect();
    session_.OnLogin(user_);
    return session_;
  }
  std::vector<uint32_t> UserStat() const { return user_.Stat().GetUserStat(); }
  // Words 2 and 3 of the account statistics are the credit's high and low halves; UsedQuota reads
  // words 0 and 1 the same way.
  uint64_t AccountCredit() const { return uint64_t{UserStat()[2]} << 32 | UserStat()[3]; }
  uint64_t UsedQuota() const { return uint64_t{UserStat()[0]} << 32 | UserStat()[1]; }

  // Members are built in declaration order: clock_ before activityLog_, and config_ and
  // activityLog_ before hub_ that uses them. They are destroyed in reverse, so reordering these
  // fields changes what each constructor receives.
  zora_testing::TempDir dir_;
  FakeConfig config_{"<log><logfile>server.log</logfile><file_log><enable>1</enable></file_log>"
                     "<screen_log><enable>1</enable></screen_log></log>"};
  ManualWallClock clock_{DateTime{2024, 8, 24, 10, 0, 0, 6, 0}};
  // The callback returns no value for any int it is given.
  CActivityLog activityLog_{clock_, [](int) { return std::nullopt; }};
  CServerLog hub_{config_, &activityLog_};
  std::shared_ptr<RecordingListener> listener_ = std::make_shared<RecordingListener>();
  platform::xml::Document document_;
  CUserConf user_{nullptr, nullptr};
  CSession session_;
};

TEST_F(SessionTest, BytesPerSessionCreditIsSpentBlockByBlockAndNeverBelowZero) {
  CSession& session = LogIn(Ratio("bytes_persession", 100000));
  std::string reply;
  // CheckCredit returns 0 to allow the block and 1 to refuse it, filling |reply|.
  EXPECT_EQ(session.CheckCredit(65536, reply), 0);
  session.AddDownloadBytes(65536);
  // 100000 - 65536 = 34464.
  EXPECT_EQ(session.GetCounters().credit, 34464u);
  // A 65536-byte block is refused because it is larger than the 34464 left.
  EXPECT_EQ(session.CheckCredit(65536, reply), 1);
  EXPECT_EQ(reply, "426 no credit now, please upload files");
  EXPECT_EQ(session.GetCounters().bytesDown, 65536u);  // the refused block is not counted

  // 30000 fits in 34464, yet the 65536 bytes then sent exceed the credit, and the credit stops at
  // 0.
  EXPECT_EQ(session.CheckCredit(30000, reply), 0);
  session.AddDownloadBytes(65536);
  EXPECT_EQ(session.GetCounters().credit, 0u);

  // Uploads earn download ratio / upload ratio per byte.
  session.AddUploadBytes(1000);
  // With a 1:1 ratio, 1000 bytes up earn 1000 credit in the session while the account credit stays
  // at 0.
  EXPECT_EQ(session.GetCounters().credit, 1000u);
  EXPECT_EQ(AccountCredit(), 0u);
}

TEST_F(SessionTest, BytesAllSessionCreditLivesInTheAccount) {
  CSession& session = LogIn(Ratio("bytes_allsession", 0, 3, 1));
  std::string reply;
  user_.Stat().AddCredit(100);
  // The account holds 100 credit, so 101 bytes are refused and 100 are allowed.
  EXPECT_EQ(session.CheckCredit(101, reply), 1);
  EXPECT_EQ(session.CheckCredit(100, reply), 0);
  session.AddDownloadBytes(100);
  EXPECT_EQ(AccountCredit(), 0u);
  session.AddUploadBytes(10);
  // With a 3:1 ratio, 10 bytes up earn 10 × 3 = 30 credit in the account.
  EXPECT_EQ(AccountCredit(), 30u);
}

TEST_F(SessionTest, FileCreditIsCountedPerFileAndChecked) {
  CSession& session = LogIn(Ratio("files_persession", 1, 2, 1));
  std::string reply;
  EXPECT_EQ(session.CheckCredit(65536, reply), 0);
  session.AddDownloadBytes(65536);
  EXPECT_EQ(session.GetCounters().credit, 1u);  // bytes do not count
  session.OnDownloadDone("/srv/a", 65536, 10);
  // One finished download spends the single file credit.
  EXPECT_EQ(session.GetCounters().credit, 0u);
  EXPECT_EQ(session.CheckCredit(65536, reply), 1);
  session.OnDownloadDone("/srv/b", 1, 10);
  // A download finished at 0 credit leaves it at 0.
  EXPECT_EQ(session.GetCounters().credit, 0u);
  session.OnUploadDone("/srv/c", 1, 10);
  // With a 2:1 ratio, one finished upload earns 2 files.
  EXPECT_EQ(session.GetCounters().credit, 2u);
  EXPECT_EQ(session.CheckCredit(65536, reply), 0);
}

TEST_F(SessionTest, WithoutARatioNothingIsRefused) {
  CSession& session = LogIn("");
  std::string reply;
  // Even UINT32_MAX bytes are allowed, and the reply is left empty.
  EXPECT_EQ(session.CheckCredit(UINT32_MAX, reply), 0);
  EXPECT_EQ(reply, "");
}

TEST_F(SessionTest, AFileThatFitsTheQuotaExactlyIsTakenAndTheNextBlockIsNot) {
  CSession& session = LogIn(Quota(1000));
  std::string reply;
  // Reserving exactly the 1000-byte quota is allowed.
  EXPECT_EQ(session.ReserveUploadQuota(1000, reply), 0);
  session.AddUploadBytes(1000);
  EXPECT_EQ(UsedQuota(), 1000u);
  EXPECT_EQ(session.ReserveUploadQuota(1, reply), 1);
  EXPECT_EQ(reply, "426 max disk quota reached");
  EXPECT_EQ(UsedQuota(), 1000u);
  EXPECT_EQ(session.GetCounters().bytesUp, 1000u);  // the refused block is not counted
  uint64_t down = 0, up = 0;
  session.TakeTempStat(down, up);
  EXPECT_EQ(up, 1000u);

  // A deleted file (DELE, or STOR emptying it) gives its bytes back; so
  // does what a failed upload took back, and the part of a reserved block
  // that never reached the disk.
  session.OnFileDeleted("/srv/old", 600);
  // 1000 - 600 = 400.
  EXPECT_EQ(UsedQuota(), 400u);
  EXPECT_EQ(session.ReserveUploadQuota(600, reply), 0);
  session.AddUploadBytes(200);
  session.GiveBackQuota(400);
  // The 600 reserved raise usage to 1000, the 200 written do not add to it again, and giving back
  // 400 leaves 600.
  EXPECT_EQ(UsedQuota(), 600u);
  session.GiveBackQuota(200);
  EXPECT_EQ(UsedQuota(), 400u);
  // bytesUp counts the 1000 earlier bytes plus the 200 written, not the reservation.
  EXPECT_EQ(session.GetCounters().bytesUp, 1200u);
  session.OnFileDeleted("/srv/gone", 5000);
  // Deleting 5000 bytes with 400 used stops usage at 0.
  EXPECT_EQ(UsedQuota(), 0u);
}

TEST_F(SessionTest, CountersForTheAutomationInterface) {
  session_.Init(&hub_, 7, ::inet_addr("10.0.0.7"));
  // Before any login, every counter word is 0.
  EXPECT_EQ(session_.GetConnStat(), (std::array<uint32_t, 8>{}));

  CSession& session = LogIn(Ratio("bytes_persession", (uint64_t{2} << 32) + 9));
  session.AddDownloadBytes(UINT32_MAX);
  session.AddDownloadBytes(6);
  session.AddUploadBytes(3);
  session.OnDownloadDone("/srv/a", (uint64_t{1} << 32) + 5, 1);
  // The expected words are 32-bit halves: UINT32_MAX + 6 = 2^32 + 5 bytes down appear as a high
  // word of 1 and a low word of 5.
  EXPECT_EQ(session.GetConnStat(), (std::array<uint32_t, 8>{1, 0, 1, 5, 0, 3, 1, 7}));

  uint64_t down = 0, up = 0;
  session.TakeTempStat(down, up);
  EXPECT_EQ(down, (uint64_t{1} << 32) + 5);
  EXPECT_EQ(up, 3u);
  // TakeTempStat drains the totals, so a second call right after gives 0 for both.
  session.TakeTempStat(down, up);
  EXPECT_EQ(down, 0u);
  EXPECT_EQ(up, 0u);
}

TEST_F(SessionTest, ReportsTheConnectionToTheHubUnderItsIdentity) {
  session_.Init(&hub_, 7, ::inet_addr("10.0.0.7"));
  session_.OnConnect();
  session_.OnCommand("USER", "bob");
  session_.OnReply("USER", "331 password please\r\n");
  // The password shows as ****** both in the hub events and in the log file.
  session_.OnCommand("PASS", "secret");
  document_.LoadText("<user name=\"bob\"><enable>1</enable></user>");
  user_.Load(document_.Root());
  session_.OnLogin(user_);
  EXPECT_EQ(session_.GetInfoForTesting().userName, "bob");
  EXPECT_TRUE(user_.HasConnections());
  session_.OnCommand("QUIT", "");
  session_.OnLogout();
  session_.OnLogout();  // once per login
  // 61500 ms is logged as 00:01:01, whole seconds only.
  session_.OnDisconnect(61500);
  EXPECT_FALSE(user_.HasConnections());

  // Waiting for this last event ensures the earlier ones are in the listener when Events is read;
  // a default CSessionInfo reports connection 0.
  hub_.OnChangeDir(CSessionInfo{}, "fence");
  ASSERT_TRUE(listener_->WaitFor("ChangeDir 0 fence"));
  EXPECT_EQ(listener_->Events(),
            (std::vector<std::string>{"NewConnection 7", "ClientCmd 7 USER bob", "ServerReply 7 331 password please",
                                      "ClientCmd 7 PASS ******", "Login 7 bob", "ClientCmd 7 QUIT ",
                                      "DisConnect 7 0", "ChangeDir 0 fence"}));
  const std::string log = zora_testing::TempDir::read(dir_.file("server.log"));
  // Lines written before the login name the user unknown; those after it name bob.
  for (const char* line : {"[00000007] unknown(10.0.0.7) > new client connected \r\n",
                           "[00000007] unknown(10.0.0.7) > PASS ****** \r\n",
                           "[00000007] bob(10.0.0.7) > user logined \r\n",
                           "[00000007] bob(10.0.0.7) > QUIT  \r\n",
                           "[00000007] bob(10.0.0.7) > disconnected. (00:01:01) \r\n"}) {
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
  }
}

TEST_F(SessionTest, StatisticsOfTheAccountAndTheServer) {
  CSession& session = LogIn("");
  session.AddDownloadBytes(100);
  session.AddUploadBytes(40);
  session.OnDownloadDone("/srv/a", 100, 1);
  session.OnUploadDone("/srv/b", 40, 1);
  // Logins, files down, files up, bytes down, bytes up (pairs).
  const std::vector<uint32_t> stat = UserStat();
  EXPECT_EQ(stat[5], 1u);
  EXPECT_EQ(stat[7], 1u);
  EXPECT_EQ(stat[9], 1u);
  EXPECT_EQ(stat[11], 100u);
  EXPECT_EQ(stat[13], 40u);
  uint64_t down = 0, up = 0;
  // The server-wide temporary totals count the same bytes as the session.
  config_.Stat().GetTempStatAndReset(down, up);
  EXPECT_EQ(down, 100u);
  EXPECT_EQ(up, 40u);
}

}  // namespace
}  // namespace ZORAD
