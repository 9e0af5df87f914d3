/*
 * Checks CZServer in two ways. First, with no engine, the Notify entries are driven by hand and a
 * recording sink shows the events and statistic words they produce. Second, over an engine started
 * in a test program folder, the fixture attaches the object and releases it at teardown. These
 * tests hold the header's document rules to the files: modification times and file texts show what
 * was written, and testing counters bound the work each change does.
 */
#include "engine/automation/z_server.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <utility>
#include <string>
#include <vector>

#include "engine/base/engine_util.h"
#include "engine/base/io_pool.h"
#include "engine/config/conf_manager.h"
#include "engine/config/user_settings.h"
#include "engine/server/engine_home_testing.h"
#include "engine/server/engine_init.h"
#include "idl/recording_events_testing.h"
#include "platform/xml/joined_text.h"

namespace ZORAD {
namespace {

using testing::EngineHomeForTest;
using ZorasvcLib::testing::RecordingZServerEvents;
using ZorasvcLib::HResult;
using ZorasvcLib::S_FALSE;
using ZorasvcLib::S_OK;
using ZorasvcLib::Variant;

TEST(CZServerEventsTest, ADropByTheHubIsPassedOn) {
  int told = 0;
  // The lambda counts calls, so the test can see that Dropped runs onDropped exactly once.
  CZServer server(std::make_shared<RecordingZServerEvents>(), [&told] { ++told; });
  server.Dropped();
  EXPECT_EQ(told, 1);
  CZServer alone(std::make_shared<RecordingZServerEvents>());
  // With no callback given, Dropped does nothing and must not throw.
  alone.Dropped();  // nobody to tell
}

TEST(CZServerEventsTest, NotifyEntriesBecomeTheEventsOfTheSameName) {
  auto sink = std::make_shared<RecordingZServerEvents>();
  CZServer server(sink);
  // Addresses pass as raw 32-bit numbers: 0x0100007F reaches the sink as 16777343, with no
  // formatting.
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
  // connectedMs is not passed on. The expected "2 0 1 5 0 0 0 7" reads as filesDown 2, filesUp 0,
  // bytesDown high 1 and low 5, bytesUp 0 0, credit 0 7.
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
  // With no engine initialised, AttachServer fails. DetachServer and UpdateDirCache still answer
  // S_OK, and every other member answers S_FALSE with its outputs cleared: "kept?" becomes "" and
  // 9 becomes 0.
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
    // The engine runs on a one-thread pool. The name given to AttachServer is not checked, as "any
    // name" succeeds.
    EXPECT_TRUE(InitEngine(io_.Context()));
    bool result = false;
    EXPECT_EQ(server_->AttachServer("any name", result), S_OK);
    EXPECT_TRUE(result);
  }
  ~CZServerEngineTest() override {
    // The object leaves the log hub before the engine it listens to is shut down.
    server_->FinalRelease();
    ShutdownEngine();
  }

  // Gives the modification time in nanoseconds, or -1 when the file is missing. A rewrite with
  // identical text still changes the stamp.
  long long Modified(const std::string& name) const {
    struct stat info {};
    return ::stat(home_.file(name).c_str(), &info) == 0 ? info.st_mtim.tv_sec * 1000000000LL + info.st_mtim.tv_nsec
                                                        : -1;
  }

  // home_ is declared first, so its folder exists before the engine starts and is destroyed last.
  EngineHomeForTest home_;
  CIoPool io_{1};
  std::shared_ptr<RecordingZServerEvents> sink_ = std::make_shared<RecordingZServerEvents>();
  std::shared_ptr<CZServer> server_ = std::make_shared<CZServer>(sink_);
};

TEST_F(CZServerEngineTest, AMalformedTextChangesAndWritesNothing) {
  const std::string before = home_.Read("zorad.xml");
  const long long stamp = Modified("zoradstat.xml");
  // The closing tag is missing, so the text is not well-formed: S_FALSE, and nothing is changed or
  // saved.
  EXPECT_EQ(server_->put_serverConfig("<server_conf><port>21</port>"), S_FALSE);
  bool result = true;
  EXPECT_EQ(server_->AddUser("eve", "", "<user name=\"eve\">", result), S_FALSE);
  EXPECT_FALSE(result);
  EXPECT_EQ(home_.Read("zorad.xml"), before);
  EXPECT_EQ(Modified("zoradstat.xml"), stamp);
  std::string text;
  // eve was never added; for an unknown account, GetUserConfig answers S_OK with an empty text.
  EXPECT_EQ(server_->GetUserConfig("eve", text), S_OK);
  EXPECT_EQ(text, "");
}

TEST_F(CZServerEngineTest, RefusedOperationsStillWriteTheirDocuments) {
  // An unknown user is deleted already: true, and both documents written.
  bool result = false;
  EXPECT_EQ(server_->DeleteUser("nobody-here", result), S_OK);
  EXPECT_TRUE(result);
  EXPECT_NE(home_.Read("zorad.xml").find("\r\n"), std::string::npos);  // the engine's own text now

  // The statistics document is removed so that the refused ChangeUserStat below is shown to write
  // it anyway.
  home_.Remove("zoradstat.xml");
  EXPECT_EQ(server_->ChangeUserStat("anonymous", "CurrentQuota", 5, result), S_OK);
  EXPECT_FALSE(result);  // item names are exact
  EXPECT_NE(home_.Read("zoradstat.xml"), "");
  EXPECT_EQ(server_->ChangeUserStat("anonymous", "currentquota", 5, result), S_OK);
  EXPECT_TRUE(result);
  Variant stat;
  EXPECT_EQ(server_->GetUserStat("anonymous", stat, result), S_OK);
  // A user's statistics are fourteen words, and word 1 holds the quota just set to 5.
  ASSERT_EQ(stat.AsArray().size(), 14u);
  EXPECT_EQ(stat.AsArray()[1], Variant::UInt32(5));
}

// A server that does not run took no settings: nothing waits for a start.
TEST_F(CZServerEngineTest, AStoppedServerHasNoRunningConfig) {
  // A stopped server still answers S_OK here, but clears the text to empty.
  std::string running = "kept?";
  EXPECT_EQ(server_->get_runningConfig(running), S_OK);
  EXPECT_EQ(running, "");
}

// Everything the engine would save or tell of its configuration.
std::string EngineState(CZServer& server) {
  // Concatenates the settings, event and reply texts with alice's statistic words. Any change in
  // force shows up as a difference in the returned string.
  std::string settings, events, replies;
  EXPECT_EQ(server.get_serverSetting(settings), S_OK);
  EXPECT_EQ(server.get_serverEventConfig(events), S_OK);
  EXPECT_EQ(server.get_serverReplyConfig(replies), S_OK);
  bool result = false;
  Variant stat;
  EXPECT_EQ(server.GetUserStat("alice", stat, result), S_OK);
  std::string words;
  for (const Variant& word : stat.AsArray()) words += std::to_string(word.AsUInt32()) + " ";
  return settings + events + replies + words;
}

TEST_F(CZServerEngineTest, AChangeThatCannotBeSavedIsNotMade) {
  bool result = false;
  const std::string alice = "<user name=\"alice\"><enable>1</enable><notes>old</notes></user>";
  ASSERT_EQ(server_->AddUser("alice", "", alice, result), S_OK);
  ASSERT_TRUE(result);
  ASSERT_EQ(server_->AddGroup("staff", "<user name=\"staff\"><enable>1</enable></user>", result), S_OK);
  ASSERT_TRUE(result);
  ASSERT_EQ(server_->AddGroup("empty", "<user name=\"empty\"><enable>1</enable></user>", result), S_OK);
  ASSERT_TRUE(result);
  // Snapshot taken after setup: each refused change below must leave the documents and EngineState
  // equal to it.
  const std::string config = home_.Read("zorad.xml");
  const std::string stats = home_.Read("zoradstat.xml");
  const std::string state = EngineState(*server_);

  struct Change {
    const char* what;
    std::function<HResult(bool&)> make;
  };
  const std::vector<Change> changes = {
      {"SetUserConfig", [&](bool& r) { return server_->SetUserConfig("alice", "<user><notes>new</notes></user>", r); }},
      {"SetGroupConfig", [&](bool& r) { return server_->SetGroupConfig("staff", "<user><notes>new</notes></user>", r); }},
      {"AddUser", [&](bool& r) { return server_->AddUser("bob", "staff", "<user><enable>1</enable></user>", r); }},
      {"AddGroup", [&](bool& r) { return server_->AddGroup("g1", "<user><enable>1</enable></user>", r); }},
      {"ChangeUserName", [&](bool& r) { return server_->ChangeUserName("alice", "alicia", r); }},
      {"ChangeGroupName", [&](bool& r) { return server_->ChangeGroupName("staff", "crew", r); }},
      {"ChangeUserGroup", [&](bool& r) { return server_->ChangeUserGroup("alice", "staff", r); }},
      {"DeleteUser", [&](bool& r) { return server_->DeleteUser("alice", r); }},
      {"DeleteGroup", [&](bool& r) { return server_->DeleteGroup("empty", r); }},
      {"ChangeUserPassword", [&](bool& r) { return server_->ChangeUserPassword("alice", "secret", r); }},
      {"ChangeUserStat", [&](bool& r) { return server_->ChangeUserStat("alice", "currentquota", 5, r); }},
      {"serverConfig", [&](bool& r) {
         std::string settings;
         server_->get_serverConfig(settings);
         // Replaces whatever value maxconnections holds with 201 and keeps the closing tag: the
         // replaced span runs from the opening tag up to "</maxconnections>".
         const size_t at = settings.find("<maxconnections>");
         settings.replace(at, settings.find("</maxconnections>") - at, "<maxconnections>201");
         // The put_ members give only an HResult. Mapping it to r lets the loop check them like
         // the rest: anything but S_OK counts as not saved.
         r = server_->put_serverConfig(settings) == S_OK;
         return S_OK;
       }},
      {"serverEventConfig", [&](bool& r) {
         r = server_->put_serverEventConfig("<zoradevent><general><event type=\"onuser_login\">/bin/true</event>"
                                            "</general><advanced/></zoradevent>") == S_OK;
         return S_OK;
       }},
      {"serverReplyConfig", [&](bool& r) {
         r = server_->put_serverReplyConfig("<zoradreply><i>Hello</i></zoradreply>") == S_OK;
         return S_OK;
       }},
  };

  // The program folder is gone, as a full disk would refuse the files.
  EngineUtil::SetModuleDirectory(home_.file("gone"));
  // Each change must answer S_OK with result false, and the engine's state must be unchanged.
  for (const Change& change : changes) {
    result = true;
    EXPECT_EQ(change.make(result), S_OK) << change.what;
    EXPECT_FALSE(result) << change.what << " answered as saved";
    EXPECT_EQ(EngineState(*server_), state) << change.what << " is in force";
  }
  // With the folder back, both documents still hold the setup's text, byte for byte.
  EngineUtil::SetModuleDirectory(home_.path());
  EXPECT_EQ(home_.Read("zorad.xml"), config);
  EXPECT_EQ(home_.Read("zoradstat.xml"), stats);

  // A later change writes itself, and none of the refused ones.
  ASSERT_EQ(server_->AddUser("carol", "", "<user><enable>1</enable></user>", result), S_OK);
  EXPECT_TRUE(result);
  const std::string written = home_.Read("zorad.xml");
  EXPECT_NE(written.find("<user name=\"carol\">"), std::string::npos);
  // Markers of the refused changes ("new", "bob", "g1", "alicia", "crew", "201") must be absent.
  // The refused changes left nothing behind in the engine for this later save to write.
  for (const char* refused : {"new", "bob", "g1", "alicia", "crew", "201"})
    EXPECT_EQ(written.find(refused), std::string::npos) << refused;
  EXPECT_NE(written.find("<user name=\"alice\">"), std::string::npos);
  EXPECT_EQ(home_.Read("zoradevent.xml").find("/bin/true"), std::string::npos);
}

// What a change costs does not grow with the accounts it does not touch:
// each composes at most its own account's element, whatever the number of
// accounts the written document holds.
TEST_F(CZServerEngineTest, AChangeComposesOnlyTheAccountItChanges) {
  bool result = false;
  const std::string user = "<user><enable>1</enable><changepassword>1</changepassword></user>";
  ASSERT_EQ(server_->AddGroup("staff", user, result), S_OK);
  // Forty users in one group, so the document holds many accounts that each change leaves alone.
  for (int i = 0; i < 40; ++i) {
    ASSERT_EQ(server_->AddUser("u" + std::to_string(i), "staff", user, result), S_OK);
    ASSERT_TRUE(result);
  }
  std::string settings;
  ASSERT_EQ(server_->get_serverConfig(settings), S_OK);

  const std::vector<std::pair<const char*, std::function<bool()>>> changes = {
      {"SetUserConfig", [&] { return server_->SetUserConfig("u1", user, result) == S_OK && result; }},
      {"SetGroupConfig", [&] { return server_->SetGroupConfig("staff", user, result) == S_OK && result; }},
      {"AddUser", [&] { return server_->AddUser("new", "", user, result) == S_OK && result; }},
      {"AddGroup", [&] { return server_->AddGroup("crew", user, result) == S_OK && result; }},
      {"ChangeUserName", [&] { return server_->ChangeUserName("u2", "v2", result) == S_OK && result; }},
      {"ChangeGroupName", [&] { return server_->ChangeGroupName("crew", "team", result) == S_OK && result; }},
      {"ChangeUserGroup", [&] { return server_->ChangeUserGroup("u3", "", result) == S_OK && result; }},
      {"DeleteUser", [&] { return server_->DeleteUser("u4", result) == S_OK && result; }},
      {"DeleteGroup", [&] { return server_->DeleteGroup("team", result) == S_OK && result; }},
      {"ChangeUserPassword", [&] { return server_->ChangeUserPassword("u5", "pw", result) == S_OK && result; }},
      {"ChangeUserStat", [&] { return server_->ChangeUserStat("u6", "currentquota", 7, result) == S_OK && result; }},
      {"serverConfig", [&] { return server_->put_serverConfig(settings) == S_OK; }},
  };
  for (const auto& [what, change] : changes) {
    const uint64_t before = CUserSettings::CompositionsForTesting();
    EXPECT_TRUE(change()) << what;
    // At most one composition per change: only the element of the account changed. For
    // serverConfig and DeleteUser, none at all fits the bound.
    EXPECT_LE(CUserSettings::CompositionsForTesting() - before, 1u) << what;
  }
  const std::string written = home_.Read("zorad.xml");
  // "u39" present shows untouched accounts are still written; "new" and "v2" show the changes
  // landed, and u4's absence shows the delete.
  for (const char* name : {"\"new\"", "\"v2\"", "\"u39\""}) EXPECT_NE(written.find(name), std::string::npos) << name;
  EXPECT_EQ(written.find("\"u4\""), std::string::npos);
}

// A change copies no account's text to write zorad.xml: the document is
// handed to the file from the texts each account keeps. What the program
// composes for a save (its frame) does not grow with the users.
TEST_F(CZServerEngineTest, AChangeCopiesNoAccountsTextIntoTheDocument) {
  bool result = false;
  // Each account carries 400 bytes of notes. With 200 users, the document passes 80,000 bytes.
  const std::string user = "<user><enable>1</enable><notes>" + std::string(400, 'n') + "</notes></user>";
  ASSERT_EQ(server_->AddGroup("staff", user, result), S_OK);
  for (int i = 0; i < 200; ++i) {
    ASSERT_EQ(server_->AddUser("u" + std::to_string(i), "staff", user, result), S_OK);
    ASSERT_TRUE(result);
  }
  const std::vector<std::pair<const char*, std::function<bool()>>> changes = {
      {"SetUserConfig", [&] { return server_->SetUserConfig("u1", user, result) == S_OK && result; }},
      {"AddUser", [&] { return server_->AddUser("new", "staff", user, result) == S_OK && result; }},
      {"ChangeUserGroup", [&] { return server_->ChangeUserGroup("u3", "", result) == S_OK && result; }},
      {"DeleteUser", [&] { return server_->DeleteUser("u4", result) == S_OK && result; }},
  };
  for (const auto& [what, change] : changes) {
    const uint64_t before = platform::xml::JoinedText::OwnBytesForTesting();
    EXPECT_TRUE(change()) << what;
    // Growth of the owned bytes must stay under 8 KiB (8u << 10 = 8192), far below the 80,000-byte
    // document. So account texts are referenced, not copied, when zorad.xml is written.
    EXPECT_LT(platform::xml::JoinedText::OwnBytesForTesting() - before, 8u << 10) << what;
  }
  EXPECT_GT(home_.Read("zorad.xml").size(), 200u * 400u);
}

// A user added or deleted leaves zoradstat.xml as it stands: a new user
// has no entry (none is zero statistics), a deleted user's entry is passed
// over at the next start. Only a user added under the name of an entry
// left so has it written again, so that the new user starts from zero.
TEST_F(CZServerEngineTest, AddingOrDeletingAUserWritesNoStatistics) {
  bool result = false;
  const std::string user = "<user><enable>1</enable></user>";
  ASSERT_EQ(server_->AddUser("carol", "", user, result), S_OK);
  // Gives carol a statistics entry, so zoradstat.xml holds her name before she is deleted.
  ASSERT_EQ(server_->ChangeUserStat("carol", "currentquota", 7, result), S_OK);
  ASSERT_TRUE(result);
  const std::string stats = home_.Read("zoradstat.xml");
  ASSERT_NE(stats.find("<user name=\"carol\">"), std::string::npos);
  const long long stamp = Modified("zoradstat.xml");
  ASSERT_EQ(server_->AddUser("dave", "", user, result), S_OK);
  ASSERT_TRUE(result);
  ASSERT_EQ(server_->DeleteUser("carol", result), S_OK);
  ASSERT_TRUE(result);
  ASSERT_EQ(server_->DeleteUser("dave", result), S_OK);
  // Same modification time: adding dave and both deletes did not rewrite zoradstat.xml.
  EXPECT_EQ(Modified("zoradstat.xml"), stamp);
  EXPECT_EQ(home_.Read("zoradstat.xml"), stats);

  // carol again: her old entry goes, and her statistics start from zero,
  // also at the next start.
  ASSERT_EQ(server_->AddUser("carol", "", user, result), S_OK);
  ASSERT_TRUE(result);
  // carol is added under a name that still had an entry, so this add rewrites zoradstat.xml.
  EXPECT_NE(home_.Read("zoradstat.xml"), stats);
  ShutdownEngine();
  // Restarting the engine reloads the documents, and the object is attached again to the new
  // engine. A zero quota then shows that the rewritten file, not memory, reset carol's statistics.
  ASSERT_TRUE(InitEngine(io_.Context()));
  ASSERT_EQ(server_->AttachServer("default", result), S_OK);
  Variant stat;
  ASSERT_EQ(server_->GetUserStat("carol", stat, result), S_OK);
  ASSERT_TRUE(result);
  EXPECT_EQ(stat.AsArray()[1], Variant::UInt32(0));
}

TEST_F(CZServerEngineTest, AStoppedServerAnswersItsQuestions) {
  bool result = true;
  // With the server stopped: not started, an empty id list, and for id 3 IsConnOver true, no
  // activity (0), zero temporary bytes, and KillConn refused.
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
  // Server statistics are 25 words; words 10 and 12 are dates and word 11 is an integer.
  ASSERT_EQ(stat.AsArray().size(), 25u);
  EXPECT_EQ(stat.AsArray()[10].type(), Variant::Type::kDate);
  EXPECT_EQ(stat.AsArray()[12].type(), Variant::Type::kDate);
  EXPECT_EQ(stat.AsArray()[11].type(), Variant::Type::kInteger);
}

}  // namespace
}  // namespace ZORAD
