#include "engine/automation/z_server.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "engine/base/io_pool.h"
#include "engine/config/conf_manager.h"
#include "engine/server/engine_home_testing.h"
#include "engine/server/engine_init.h"
#include "idl/recording_events_testing.h"

namespace ZORAD {
namespace {

using testing::EngineHomeForTest;
using ZorasvcLib::testing::RecordingZServerEvents;
using ZorasvcLib::S_FALSE;
using ZorasvcLib::S_OK;
using ZorasvcLib::Variant;

TEST(CZServerEventsTest, ADropByTheHubIsPassedOn) {
  int told = 0;
  CZServer server(std::make_shared<RecordingZServerEvents>(), [&told] { ++told; });
  server.Dropped();
  EXPECT_EQ(told, 1);
  CZServer alone(std::make_shared<RecordingZServerEvents>());
  alone.Dropped();  // nobody to tell
}

TEST(CZServerEventsTest, NotifyEntriesBecomeTheEventsOfTheSameName) {
  auto sink = std::make_shared<RecordingZServerEvents>();
  CZServer server(sink);
  server.NotifyServerStart(false, 0x0100007F, 2121);
  server.NotifyNewConnection(7, 0x0100007F);
  server.NotifyLogin(7, "bob");
  server.NotifyClientCmd(7, "PASS ******");
  server.NotifyServerReply(7, "230 User bob logged in.");
  server.NotifyChangeDir(7, "/srv/bob");
  server.NotifyBeginSendFile(7, "/srv/bob/a");
  server.NotifySendFileOver(7, "/srv/bob/a", (uint64_t{1} << 32) + 5, 250);
  server.NotifyBeginRecvFile(7, "/srv/bob/b");
  server.NotifyRecvFileOver(7, "/srv/bob/b", 3, 1);
  server.NotifyDenyConnection(0x0200007F, 2);
  CSessionCounters counters;
  counters.filesDown = 2;
  counters.bytesDown = (uint64_t{1} << 32) + 5;
  counters.credit = 7;
  server.NotifyDisConnect(7, counters, 1000);
  server.NotifyServerStop();
  EXPECT_EQ(sink->Events(), (std::vector<std::string>{
                              "ServerStart 0 16777343 2121",
                              "NewConnection 7 16777343",
                              "Login 7 bob",
                              "ClientCmd 7 PASS ******",
                              "ServerReply 7 230 User bob logged in.",
                              "ChangeDir 7 /srv/bob",
                              "BeginSendFile 7 /srv/bob/a",
                              "SendFileOver 7 /srv/bob/a 4294967301 250",
                              "BeginRecvFile 7 /srv/bob/b",
                              "RecvFileOver 7 /srv/bob/b 3 1",
                              "DenyConnection 33554559 2",
                              "DisConnect 7 2 0 1 5 0 0 0 7",
                              "ServerStop",
                          }));
}

TEST(CZServerEventsTest, ASessionThatNeverLoggedInReportsZeros) {
  std::vector<Variant> zeros(8, Variant::UInt32(0));
  EXPECT_EQ(CZServer::ConnStatArray(CSessionCounters{}), Variant::Array(zeros));
}

TEST(CZServerTest, WithoutTheEngineEveryMemberButThreeFails) {
  CZServer server(std::make_shared<RecordingZServerEvents>());
  bool result = true;
  EXPECT_EQ(server.AttachServer("default", result), S_FALSE);
  EXPECT_FALSE(result);
  result = true;
  EXPECT_EQ(server.DetachServer(result), S_OK);  // not attached: false
  EXPECT_FALSE(result);
  EXPECT_EQ(server.UpdateDirCache(), S_OK);
  std::string text = "kept?";
  EXPECT_EQ(server.get_serverConfig(text), S_FALSE);
  EXPECT_EQ(text, "");
  uint32_t count = 9;
  EXPECT_EQ(server.GetConns(count), S_FALSE);
  EXPECT_EQ(count, 0u);
  Variant ids = Variant::UInt32(1);
  EXPECT_EQ(server.GetConnsId(ids, result), S_FALSE);
  EXPECT_FALSE(result);
}

// An attached object over an engine made from the shipped documents.
class CZServerEngineTest : public ::testing::Test {
 protected:
  CZServerEngineTest() {
    EXPECT_TRUE(InitEngine(io_.Context()));
    bool result = false;
    EXPECT_EQ(server_->AttachServer("any name", result), S_OK);
    EXPECT_TRUE(result);
  }
  ~CZServerEngineTest() override {
    server_->FinalRelease();
    ShutdownEngine();
  }

  long long Modified(const std::string& name) const {
    struct stat info {};
    return ::stat(home_.file(name).c_str(), &info) == 0 ? info.st_mtim.tv_sec * 1000000000LL + info.st_mtim.tv_nsec
                                                        : -1;
  }

  EngineHomeForTest home_;
  CIoPool io_{1};
  std::shared_ptr<RecordingZServerEvents> sink_ = std::make_shared<RecordingZServerEvents>();
  std::shared_ptr<CZServer> server_ = std::make_shared<CZServer>(sink_);
};

TEST_F(CZServerEngineTest, AMalformedTextChangesAndWritesNothing) {
  const std::string before = home_.Read("zorad.xml");
  const long long stamp = Modified("zoradstat.xml");
  EXPECT_EQ(server_->put_serverConfig("<server_conf><port>21</port>"), S_FALSE);
  bool result = true;
  EXPECT_EQ(server_->AddUser("eve", "", "<user name=\"eve\">", result), S_FALSE);
  EXPECT_FALSE(result);
  EXPECT_EQ(home_.Read("zorad.xml"), before);
  EXPECT_EQ(Modified("zoradstat.xml"), stamp);
  std::string text;
  EXPECT_EQ(server_->GetUserConfig("eve", text), S_OK);
  EXPECT_EQ(text, "");
}

TEST_F(CZServerEngineTest, RefusedOperationsStillWriteTheirDocuments) {
  // An unknown user is deleted already: true, and both documents written.
  bool result = false;
  EXPECT_EQ(server_->DeleteUser("nobody-here", result), S_OK);
  EXPECT_TRUE(result);
  EXPECT_NE(home_.Read("zorad.xml").find("\r\n"), std::string::npos);  // the engine's own text now

  home_.Remove("zoradstat.xml");
  EXPECT_EQ(server_->ChangeUserStat("anonymous", "CurrentQuota", 5, result), S_OK);
  EXPECT_FALSE(result);  // item names are exact
  EXPECT_NE(home_.Read("zoradstat.xml"), "");
  EXPECT_EQ(server_->ChangeUserStat("anonymous", "currentquota", 5, result), S_OK);
  EXPECT_TRUE(result);
  Variant stat;
  EXPECT_EQ(server_->GetUserStat("anonymous", stat, result), S_OK);
  ASSERT_EQ(stat.AsArray().size(), 14u);
  EXPECT_EQ(stat.AsArray()[1], Variant::UInt32(5));
}

// A server that does not run took no settings: nothing waits for a start.
TEST_F(CZServerEngineTest, AStoppedServerHasNoRunningConfig) {
  std::string running = "kept?";
  EXPECT_EQ(server_->get_runningConfig(running), S_OK);
  EXPECT_EQ(running, "");
}

TEST_F(CZServerEngineTest, AStoppedServerAnswersItsQuestions) {
  bool result = true;
  EXPECT_EQ(server_->get_serverStarted(result), S_OK);
  EXPECT_FALSE(result);
  Variant ids = Variant::UInt32(1);
  EXPECT_EQ(server_->GetConnsId(ids, result), S_OK);
  EXPECT_TRUE(result);
  EXPECT_TRUE(ids.IsEmpty());
  EXPECT_EQ(server_->IsConnOver(3, result), S_OK);
  EXPECT_TRUE(result);
  uint32_t activity = 9;
  EXPECT_EQ(server_->GetConnActivity(3, activity, result), S_OK);
  EXPECT_FALSE(result);
  EXPECT_EQ(activity, 0u);
  int64_t down = 1, up = 1;
  EXPECT_EQ(server_->GetConnTempStatandReset(3, down, up, result), S_OK);
  EXPECT_EQ(down, 0);
  EXPECT_EQ(up, 0);
  EXPECT_EQ(server_->KillConn(3, 60, result), S_OK);
  EXPECT_FALSE(result);
  Variant stat;
  EXPECT_EQ(server_->GetServerStat(stat, result), S_OK);
  ASSERT_EQ(stat.AsArray().size(), 25u);
  EXPECT_EQ(stat.AsArray()[10].type(), Variant::Type::kDate);
  EXPECT_EQ(stat.AsArray()[12].type(), Variant::Type::kDate);
  EXPECT_EQ(stat.AsArray()[11].type(), Variant::Type::kInteger);
}

}  // namespace
}  // namespace ZORAD
