/*
 * Exercises CServerAdmission against a real CServerConf whose settings are applied from XML. It
 * covers the IP rules and the anti-hammer tracker, the reporting of blocks when settings are
 * replaced, and the server-wide connection caps with their reply texts. It also checks the account
 * checks, run under the registry read hold as a login runs them. Each test starts from 3
 * connections, 2 per address, an anti-hammer limit of 3 connects in 60 seconds blocking for 600,
 * and one denied range. Statistics are driven directly through conf_.Stat().
 */
#include "engine/admission/server_admission.h"

#include <arpa/inet.h>

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "engine/config/reply_table.h"
#include "engine/config/server_conf.h"
#include "engine/config/user_conf.h"
#include "engine/login/authenticator.h"
#include "engine/login/server_login.h"
#include "platform/xml/xml_document.h"
#include "tests/support/temp_dir.h"

namespace ZORAD {
namespace {

// These are in network byte order, as CServerAdmission expects. kDenied lies in the range the base
// IP rules deny; the other two do not.
const uint32_t kClient = inet_addr("192.0.2.7");
const uint32_t kOther = inet_addr("192.0.2.8");
const uint32_t kDenied = inet_addr("198.51.100.1");

class ServerAdmissionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CReplyTable::Create();
    CAuthenticator::Options options;
    options.folder = home_.path();  // no auth.so, no auth
    login_.AuthenticatorForTesting().SetOptionsForTesting(options);
    // deny_nomatch 0 admits addresses that no rule matches, so only the '-' range is refused.
    Apply("<maxconnections>3</maxconnections><maxconns_perip>2</maxconns_perip>"
          "<anti-hammer><connections>3</connections><inseconds>60</inseconds><blockseconds>600</blockseconds>"
          "</anti-hammer><ipaccess><deny_nomatch>0</deny_nomatch><ip>-198.51.100.0/24</ip></ipaccess>");
  }
  void TearDown() override { CReplyTable::Destroy(); }

  void Apply(const std::string& children) {
    platform::xml::Document document;
    // Each Apply replaces the settings as a whole, so the new anti-hammer tracker starts empty.
    ASSERT_TRUE(document.LoadText("<server_conf><port>21</port>" + children + "</server_conf>"));
    conf_.ApplySettings(XmlNode(document.Root()));
  }

  zora_testing::TempDir home_;
  CServerConf conf_;
  // Declared after conf_, which both hold by reference, so conf_ is built first and destroyed
  // last.
  CServerLogin login_{conf_};
  CServerAdmission admission_{conf_};
  // Connection ids passed to Stat().OnConnect, kept distinct within a test.
  uint32_t nextId_ = 1;
};

TEST_F(ServerAdmissionTest, AddressesPassTheServerRulesAndTheAntiHammer) {
  EXPECT_TRUE(admission_.IsAddressAllowed(kClient));
  EXPECT_FALSE(admission_.IsAddressAllowed(kDenied));
  // Three attempts reach the limit of 3 in 60 seconds, so a block starts for kClient alone.
  for (int i = 0; i < 3; ++i) admission_.RecordConnectAttempt(kClient);
  EXPECT_FALSE(admission_.IsAddressAllowed(kClient));
  EXPECT_TRUE(admission_.IsAddressAllowed(kOther));
  // New settings start with no records and no blocks.
  Apply("<anti-hammer><connections>3</connections><inseconds>60</inseconds><blockseconds>600</blockseconds>"
        "</anti-hammer>");
  EXPECT_TRUE(admission_.IsAddressAllowed(kClient));
  // Server start and stop forget the attempts.
  for (int i = 0; i < 2; ++i) admission_.RecordConnectAttempt(kClient);
  login_.LoadAuthLibrary();
  // Two attempts before the load plus this one would make three. The address stays allowed because
  // the load reset the count.
  admission_.RecordConnectAttempt(kClient);
  EXPECT_TRUE(admission_.IsAddressAllowed(kClient));
  login_.UnloadAuthLibrary();
}

TEST_F(ServerAdmissionTest, BlocksCountTheirRefusalsAndAreToldOverWhenTheSettingsAreReplaced) {
  // The first poll has nothing to report; it only records the current tracker.
  EXPECT_TRUE(admission_.TakeEndedBlocks().empty());
  EXPECT_FALSE(admission_.RecordConnectAttempt(kClient));
  EXPECT_FALSE(admission_.RecordConnectAttempt(kClient));
  const auto started = admission_.RecordConnectAttempt(kClient);
  ASSERT_TRUE(started);
  // counted is the number of attempts that led to the block; blockSeconds echoes the settings.
  EXPECT_EQ(started->counted, 3u);
  EXPECT_EQ(started->blockSeconds, 600u);
  // Each refused check is counted in the block; these two give the refused count of 2 below.
  EXPECT_FALSE(admission_.IsAddressAllowed(kClient));
  EXPECT_FALSE(admission_.IsAddressAllowed(kClient));
  EXPECT_TRUE(admission_.TakeEndedBlocks().empty());  // in force

  // New settings start without blocks: the old ones are over, and told so
  // once.
  Apply("<anti-hammer><connections>3</connections><inseconds>60</inseconds><blockseconds>600</blockseconds>"
        "</anti-hammer>");
  // The replaced tracker's block is reported even though its 600 seconds are not up.
  const auto ended = admission_.TakeEndedBlocks();
  ASSERT_EQ(ended.size(), 1u);
  EXPECT_EQ(ended[0].address, kClient);
  EXPECT_EQ(ended[0].refused, 2u);
  // Already taken, so a second poll returns nothing.
  EXPECT_TRUE(admission_.TakeEndedBlocks().empty());
}

TEST_F(ServerAdmissionTest, ConnectLimitsAnswerWithTheirTexts) {
  std::string reply;
  // The check runs before the new connection is counted, so with none open it passes.
  EXPECT_TRUE(admission_.CheckConnectLimits(kClient, reply));
  conf_.Stat().OnConnect(nextId_++, kClient);
  EXPECT_TRUE(admission_.CheckConnectLimits(kClient, reply));
  conf_.Stat().OnConnect(nextId_++, kClient);
  // Two connections from kClient reach maxconns_perip 2. The refusal carries the address text with
  // the limit filled in.
  EXPECT_FALSE(admission_.CheckConnectLimits(kClient, reply));
  EXPECT_EQ(reply, "your ip has max 2 connections now, please try again later");
  // The server has 2 of its 3 connections open and kOther has none, so kOther passes.
  EXPECT_TRUE(admission_.CheckConnectLimits(kOther, reply));
  conf_.Stat().OnConnect(nextId_++, kOther);
  // Three connections in all reach maxconnections, so even kOther is refused, this time with the
  // server text.
  EXPECT_FALSE(admission_.CheckConnectLimits(kOther, reply));
  EXPECT_EQ(reply, "max 3 connections now, please try again later");
}

TEST_F(ServerAdmissionTest, AConnectCheckThatCannotBeMadeRefuses) {
  // Without a reply table the check cannot be made. It refuses and clears the earlier reply text.
  CReplyTable::Destroy();
  std::string reply = "old";
  EXPECT_FALSE(admission_.CheckConnectLimits(kClient, reply));
  EXPECT_EQ(reply, "");
}

// The account's own limits, checked as a login checks them: under the
// registry read hold in which the account was found.
class ServerLoginLimitsTest : public ServerAdmissionTest {
 protected:
  // Replaces the registry with a server named default whose users all sit in one group.
  void Load(const std::string& users) {
    platform::xml::Document document;
    ASSERT_TRUE(document.LoadText("<server name=\"default\"><server_conf><type>regular</type></server_conf>"
                                  "<users><nogroup>" +
                                  users + "</nogroup></users></server>"));
    conf_.Load(XmlNode(document.Root()));
  }
  bool Limits(const std::string& name, uint32_t address, std::string& reply) {
    // The account is found and checked under one read hold, which keeps |user| valid as the header
    // requires.
    CReadLock hold(conf_.Lock());
    const CUserConf* user = conf_.Registry().FindUser(name);
    EXPECT_NE(user, nullptr) << name;
    // A missing user fails the expectation and counts as refused.
    return user != nullptr && admission_.CheckLoginLimits(address, *user, reply);
  }
  static std::string User(const std::string& name, const std::string& children) {
    return "<user name=\"" + name + "\"><enable>1</enable>" + children + "</user>";
  }
};

TEST_F(ServerLoginLimitsTest, AccountLimitsAnswerWithTheirTexts) {
  const uint32_t client = inet_addr("192.0.2.7");
  const uint32_t other = inet_addr("192.0.2.8");
  const std::string expired =
      "<autodelete><enable>1</enable><autodeletetime>2001-01-01T00:00:00</autodeletetime></autodelete>";
  const std::string future =
      "<autodelete><enable>1</enable><autodeletetime>2999-01-01T00:00:00</autodeletetime></autodelete>";
  // Any address that no rule matches is denied, so only |other| is admitted.
  const std::string onlyOther = "<ipaccess><deny_nomatch>1</deny_nomatch><ip>+192.0.2.8</ip></ipaccess>";
  Load(User("old", expired + onlyOther) + User("later", future) + User("away", onlyOther) +
       User("single", "<maxconnections>1</maxconnections>") + User("alone", "<maxconns_perip>1</maxconns_perip>"));
  conf_.Stat().OnConnect(1, client);  // the connection logging in

  std::string reply;
  // old is both expired and limited to |other|. From |other| the address passes, so the refusal
  // text is the expiry one.
  EXPECT_FALSE(Limits("old", other, reply));
  EXPECT_EQ(reply, "The account old is overtime now");
  EXPECT_TRUE(Limits("later", client, reply));
  EXPECT_FALSE(Limits("away", client, reply));
  EXPECT_EQ(reply, "The account away is not allowed to login from your ip");
  EXPECT_TRUE(Limits("away", other, reply));

  EXPECT_TRUE(Limits("single", client, reply));
  // One counted login reaches single's maxconnections of 1, so the next check refuses.
  conf_.Stat().OnLogin("single");
  EXPECT_FALSE(Limits("single", client, reply));
  EXPECT_EQ(reply, "Too many users logined for account single");

  EXPECT_TRUE(Limits("alone", client, reply));
  // The logging-in connection is already counted, so one open connection passes alone's limit of
  // 1. This second one from the same address refuses.
  conf_.Stat().OnConnect(2, client);
  EXPECT_FALSE(Limits("alone", client, reply));
  EXPECT_EQ(reply, "For accountt alone, your ip has max logins now");
}

// What closes an account to a client whatever the password, asked before
// any password is checked: its expiry first, then its IP rules; its
// connection counts are no part of it.
TEST_F(ServerLoginLimitsTest, AnAccountIsClosedToAClientByItsExpiryAndItsAddressRules) {
  const uint32_t client = inet_addr("192.0.2.7");
  const uint32_t other = inet_addr("192.0.2.8");
  const std::string expired =
      "<autodelete><enable>1</enable><autodeletetime>2001-01-01T00:00:00</autodeletetime></autodelete>";
  const std::string onlyOther = "<ipaccess><deny_nomatch>1</deny_nomatch><ip>+192.0.2.8</ip></ipaccess>";
  Load(User("old", expired + onlyOther) + User("away", onlyOther) +
       User("single", "<maxconnections>1</maxconnections>"));
  // single's login count is at its limit, yet counts play no part here, so the answer is kNone.
  conf_.Stat().OnLogin("single");
  struct Case {
    const char* name;
    uint32_t address;
    LoginRefusal closed;
  } cases[] = {
      {"old", other, LoginRefusal::kExpired},          {"old", client, LoginRefusal::kExpired},
      {"away", client, LoginRefusal::kAddressRefused}, {"away", other, LoginRefusal::kNone},
      {"single", client, LoginRefusal::kNone},
  };
  for (const Case& c : cases) {
    // Each case takes its own read hold, as a login does.
    CReadLock hold(conf_.Lock());
    const CUserConf* user = conf_.Registry().FindUser(c.name);
    ASSERT_NE(user, nullptr);
    EXPECT_EQ(admission_.AccountClosedToClient(c.address, *user), c.closed) << c.name;
  }
}

}  // namespace
}  // namespace ZORAD
