/*
 * Tests CServerConf, which holds a server's name, its published settings version and its account
 * registry. Each test starts from kServer loaded in SetUp, with the module directory pointed at a
 * temporary folder so that welcome files are looked up there. The tests check that ApplySettings
 * publishes a whole new version with fresh items, that refused documents change nothing, that Load
 * and Reload handle names and accounts, and that macros expand in order. The last test checks that
 * readers on other threads never see a torn version. Parsed documents are kept alive in documents_
 * for as long as their XmlNode handles are used.
 */
#include "engine/config/server_conf.h"

#include <arpa/inet.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine/base/engine_util.h"
#include "engine/base/object.h"
#include "engine/base/pasv_resolver.h"
#include "engine/config/user_conf.h"
#include "platform/xml/xml_document.h"
#include "tests/support/temp_dir.h"

namespace ZORAD {
namespace {

// The version every test starts from: name "default", port 2121, TLSv1, a 30 s login limit, 10
// connections in all and 2 per address, and an anti-hammer rule of 1 connection in 60 s with a 600
// s block. It has one account, bob, in nogroup. The readers test recognises this version by its
// port, 2121.
constexpr char kServer[] =
    "<server name=\"default\">"
    "<server_conf><port>2121</port><ssl_type>TLSv1</ssl_type><logintimeout>30</logintimeout>"
    "<maxconnections>10</maxconnections><maxconns_perip>2</maxconns_perip>"
    "<welcomefile>welcome.txt</welcomefile>"
    "<anti-hammer><connections>1</connections><inseconds>60</inseconds>"
    "<blockseconds>600</blockseconds></anti-hammer></server_conf>"
    "<users><nogroup><user name=\"bob\"></user></nogroup></users>"
    "</server>";

class ServerConfTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Set before Load, because Load reads the welcome file, and a relative name resolves against
    // this directory.
    EngineUtil::SetModuleDirectory(home_.path());
    conf_.Load(Parse(kServer));
  }
  // Resets the process-wide module directory so the next test does not resolve files in this
  // test's removed folder.
  void TearDown() override { EngineUtil::SetModuleDirectory(""); }

  // The top element of |xml|; the document lives as long as the test.
  XmlNode Parse(const std::string& xml) {
    documents_.push_back(std::make_unique<platform::xml::Document>());
    EXPECT_TRUE(documents_.back()->LoadText(xml)) << xml;
    return documents_.back()->Root();
  }

  std::string SaveWhole() const {
    // Registry and Save are read under the configuration's read lock; the readers test calls this
    // from several threads while settings are replaced.
    CReadLock hold(conf_.Lock());
    return conf_.Save();
  }

  zora_testing::TempDir home_;
  std::vector<std::unique_ptr<platform::xml::Document>> documents_;
  // Declared last, so it is destroyed before the documents and the folder it was loaded from.
  CServerConf conf_;
};

TEST_F(ServerConfTest, NewObjectHoldsTheConstructorValues) {
  CServerConf fresh;
  EXPECT_EQ(fresh.GetName(), "");
  EXPECT_EQ(fresh.Settings()->port, 21u);
  EXPECT_EQ(fresh.Settings()->maxConnections, 65535u);
  EXPECT_EQ(fresh.GetWelcomeText(), "");
  // Even an empty registry writes a <users> element with an empty <nogroup>.
  CReadLock hold(fresh.Lock());
  EXPECT_EQ(fresh.Registry().SaveUsers(), "<users>\r\n<nogroup>\r\n</nogroup>\r\n</users>\r\n");
}

TEST_F(ServerConfTest, ApplySettingsTakesDefaultsNotRunningValuesAndKeepsTheRest) {
  std::string users_before;
  {
    CReadLock hold(conf_.Lock());
    users_before = conf_.Registry().SaveUsers();
  }
  // The replacement names only <port>. Every other leaf takes its row default, not the running
  // value: SSLv23, no login limit and no connection limit.
  EXPECT_TRUE(conf_.ApplySettings(Parse("<server_conf><port>2200</port></server_conf>")));
  auto settings = conf_.Settings();
  EXPECT_EQ(settings->port, 2200u);
  EXPECT_EQ(settings->sslVersionText, "SSLv23") << "a missing <ssl_type> is SSLv23, not the running TLSv1";
  EXPECT_EQ(settings->loginTimeoutMs, 0u) << "a missing <logintimeout> removes the limit";
  EXPECT_EQ(settings->maxConnections, 0u);
  EXPECT_EQ(conf_.GetName(), "default");
  CReadLock hold(conf_.Lock());
  EXPECT_EQ(conf_.Registry().SaveUsers(), users_before);
}

TEST_F(ServerConfTest, AppliedSettingsComeWithFreshItems) {
  auto before = conf_.Settings();
  // With 1 connection allowed in 60 s, the second connect from the same address blocks it.
  before->antiHammer->OnConnect(0x0100007f);
  before->antiHammer->OnConnect(0x0100007f);
  ASSERT_TRUE(before->antiHammer->IsBlockedForTesting(0x0100007f));

  // The anti-hammer element is the same as before. Even so, the new version brings a new
  // anti-hammer item with no records.
  conf_.ApplySettings(Parse(
      "<server_conf><anti-hammer><connections>1</connections><inseconds>60</inseconds>"
      "<blockseconds>600</blockseconds></anti-hammer></server_conf>"));
  auto after = conf_.Settings();
  EXPECT_FALSE(after->antiHammer->IsBlockedForTesting(0x0100007f)) << "a blocked address is admitted again";
  EXPECT_NE(before->antiHammer, after->antiHammer);
  EXPECT_TRUE(before->antiHammer->IsBlockedForTesting(0x0100007f)) << "a published version is never changed";
}

TEST_F(ServerConfTest, RefusedSettingsChangeNothing) {
  const std::string before = SaveWhole();
  // The first document is refused because <server_conf> has no child. The second is refused by the
  // log item, because its <log/> has no child. The null node on the next line is refused as well.
  EXPECT_THROW(conf_.ApplySettings(Parse("<server_conf></server_conf>")), CException);
  EXPECT_THROW(conf_.ApplySettings(Parse("<server_conf><port>1</port><log/></server_conf>")), CException);
  EXPECT_THROW(conf_.ApplySettings(XmlNode()), CException);
  EXPECT_EQ(SaveWhole(), before);
}

// The passive-mode reader announces its host process-wide; a document that
// is refused afterwards must not have done so.
TEST_F(ServerConfTest, RefusedSettingsAnnounceNoPassiveHost) {
  // The passive mode item's reader announces this host through the process-wide resolver.
  conf_.ApplySettings(Parse("<server_conf><passivemode><out_ip>10.9.8.7</out_ip></passivemode></server_conf>"));
  ASSERT_EQ(GetPasvHost(), "10.9.8.7");
  EXPECT_THROW(conf_.ApplySettings(Parse("<server_conf><passivemode><out_ip>10.1.1.1</out_ip></passivemode>"
                                         "<log/></server_conf>")),
               CException);
  EXPECT_EQ(GetPasvHost(), "10.9.8.7");
  EXPECT_EQ(conf_.Settings()->passiveMode->GetOutIpForTesting(), "10.9.8.7");
  // Clears the process-wide host so later tests start without one.
  SetPasvHost("");
}

TEST_F(ServerConfTest, LoadKeepsTheNameWhenTheAttributeIsMissing) {
  // The settings are replaced (port 21), but with no name attribute the name stays "default".
  conf_.Load(Parse("<server><server_conf><port>21</port></server_conf><users><nogroup/></users></server>"));
  EXPECT_EQ(conf_.GetName(), "default");
  EXPECT_EQ(conf_.Settings()->port, 21u);
}

TEST_F(ServerConfTest, ReloadThatFailsOnTheAccountsLeavesSettingsAndNameAlone) {
  const std::string before = SaveWhole();
  // The unnamed <group> makes the accounts fail. Neither the name "x" nor port 1 may be kept.
  EXPECT_THROW(conf_.Reload(Parse("<server name=\"x\"><server_conf><port>1</port></server_conf>"
                                  "<users><nogroup/><group/></users></server>")),
               CException);
  EXPECT_EQ(SaveWhole(), before);
}

TEST_F(ServerConfTest, AccountsAreWrittenInTheirGroups) {
  // The comment node inside <nogroup> is skipped. The group's name attribute "ignored" is not
  // kept: the group is written and found under its first account's name, G&1, which is escaped as
  // G&amp;1 in the attribute.
  conf_.Load(Parse(
      "<server><server_conf><port>21</port></server_conf><users>"
      "<nogroup><user name=\"a\"/><!-- note --><user name=\"b\"/></nogroup>"
      "<group name=\"ignored\"><user name=\"G&amp;1\"/><user name=\"c\"/></group>"
      "</users></server>"));
  // Each account as an account without settings writes itself.
  auto account = [](const std::string& name) {
    // An account with no settings objects writes only what its name gives it.
    CUserConf blank(nullptr, nullptr);
    blank.SetName(name);
    return blank.Save();
  };
  CReadLock hold(conf_.Lock());
  EXPECT_EQ(conf_.Registry().SaveUsers(), "<users>\r\n<nogroup>\r\n" + account("a") + account("b") +
                                   "</nogroup>\r\n<group name=\"G&amp;1\">\r\n" + account("G&1") +
                                   account("c") + "</group>\r\n</users>\r\n");
  // Account c belongs to the same group object that the lookup by G&1 returns.
  EXPECT_EQ(conf_.Registry().FindUser("c")->GetGroup(), conf_.Registry().FindGroup("G&1"));
}

TEST_F(ServerConfTest, ReadersExpandTheServerMacros) {
  // Written before ApplySettings, because the welcome text is read from the file when the settings
  // load, not when it is asked for.
  home_.write("welcome.txt", "Welcome to $(SERVER): $(MAXCONNS) in all, $(MAXCONNSPERIP) each, $(USER)");
  conf_.ApplySettings(Parse("<server_conf><maxconnections>10</maxconnections>"
                            "<maxconns_perip>2</maxconns_perip></server_conf>"));
  // $(USER) is left as it is, to be expanded per session.
  EXPECT_EQ(conf_.GetWelcomeText(), "Welcome to default: 10 in all, 2 each, $(USER)");
  EXPECT_EQ(conf_.GetBoundIPText(), "0.0.0.0");
  EXPECT_FALSE(conf_.GetAutoStart());
  EXPECT_NE(conf_.GetSettingsXML().find("<maxconnections>10</maxconnections>\r\n"), std::string::npos);
}

TEST_F(ServerConfTest, ServerMacrosComeAfterTheStatisticsOnesAndLeaveUserAlone) {
  // Two connections from the same address give $(CURCONNS) the value 2.
  conf_.Stat().OnConnect(1, inet_addr("192.0.2.7"));
  conf_.Stat().OnConnect(2, inet_addr("192.0.2.7"));
  // Macro names are case-sensitive, so $(server) is left as it is.
  EXPECT_EQ(conf_.ExpandMacros("$(SERVER): $(CURCONNS) of $(MAXCONNS), $(MAXCONNSPERIP) each; hi $(USER) $(server)"),
            "default: 2 of 10, 2 each; hi $(USER) $(server)");
  // Each step runs over the result of the one before.
  conf_.Load(Parse("<server name=\"$(MAXCONNS)\"><server_conf><maxconnections>100</maxconnections>"
                   "</server_conf><users><nogroup/></users></server>"));
  // $(SERVER) becomes the name "$(MAXCONNS)", which then becomes 100, the newly loaded
  // <maxconnections>.
  EXPECT_EQ(conf_.ExpandMacros("$(SERVER)"), "100");
}

// Settings replaced again and again while readers on other threads use
// them: every version read is whole (port and limit always belong
// together), and ThreadSanitizer sees no race.
TEST_F(ServerConfTest, ReadersSeeWholeVersionsWhileSettingsChange) {
  // Versions a and b both keep maxconnections equal to port + 1. The kServer version from Reload
  // is recognised by port 2121 instead.
  XmlNode a = Parse("<server_conf><port>1000</port><maxconnections>1001</maxconnections>"
                    "<welcomefile>a.txt</welcomefile></server_conf>");
  XmlNode b = Parse("<server_conf><port>2000</port><maxconnections>2001</maxconnections>"
                    "<welcomefile>b.txt</welcomefile></server_conf>");
  XmlNode server = Parse(kServer);
  home_.write("a.txt", "A $(MAXCONNS)");
  home_.write("b.txt", "B $(MAXCONNS)");

  std::atomic<bool> done{false};
  std::atomic<int> torn{0};
  std::vector<std::thread> readers;
  for (int i = 0; i < 4; ++i) {
    readers.emplace_back([&] {
      while (!done.load()) {
        // Takes one version and compares fields within it. Two separate Settings() calls could
        // legitimately return different versions.
        auto settings = conf_.Settings();
        if (settings->maxConnections != settings->port + 1 && settings->port != 2121) torn.fetch_add(1);
        std::string welcome = conf_.GetWelcomeText();
        std::string xml = conf_.GetSettingsXML();
        std::string name = conf_.GetName();
        std::string whole = SaveWhole();
        // Uses the items' own live state while other threads replace the version that holds them.
        settings->passiveMode->NextPort();
        settings->antiHammer->IsBlockedForTesting(0x0100007f);
        // None of these can be empty in any published state. An empty one would mean a
        // half-applied change was seen.
        if (name.empty() || xml.empty() || whole.empty()) torn.fetch_add(1);
      }
    });
  }
  // 200 applications alternate b (even i) and a (odd i). A Reload to kServer comes at i = 0, 50,
  // 100 and 150.
  for (int i = 0; i < 200; ++i) {
    conf_.ApplySettings(i % 2 ? a : b);
    if (i % 50 == 0) conf_.Reload(server);
  }
  done = true;
  for (auto& t : readers) t.join();
  EXPECT_EQ(torn.load(), 0);
}

}  // namespace
}  // namespace ZORAD
