#include <arpa/inet.h>

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "engine/config/authenticator.h"
#include "engine/config/reply_table.h"
#include "engine/config/server_conf.h"
#include "platform/xml/xml_document.h"
#include "tests/support/temp_dir.h"

namespace ZORAD {
namespace {

// kClient and kOther lie outside the denied /24; kDenied lies inside it.
const uint32_t kClient = inet_addr("192.0.2.7");
const uint32_t kOther = inet_addr("192.0.2.8");
const uint32_t kDenied = inet_addr("198.51.100.1");

class ServerConfAdmissionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CReplyTable::Create();
    CAuthenticator::Options options;
    options.folder = home_.path();  // no auth.so, no auth
    conf_.AuthenticatorForTesting().SetOptionsForTesting(options);
    Apply("<maxconnections>3</maxconnections><maxconns_perip>2</maxconns_perip>"
          "<anti-hammer><connections>3</connections><inseconds>60</inseconds><blockseconds>600</blockseconds>"
          "</anti-hammer><ipaccess><deny_nomatch>0</deny_nomatch><ip>-198.51.100.0/24</ip></ipaccess>");
  }
  void TearDown() override { CReplyTable::Destroy(); }

  // The result of ApplySettings is not checked. Each call replaces every setting, so children left
  // out take their defaults.
  void Apply(const std::string& children) {
    platform::xml::Document document;
    ASSERT_TRUE(document.LoadText("<server_conf><port>21</port>" + children + "</server_conf>"));
    conf_.ApplySettings(XmlNode(document.Root()));
  }

  zora_testing::TempDir home_;
  CServerConf conf_;
  uint32_t nextId_ = 1;
};

TEST_F(ServerConfAdmissionTest, AddressesPassTheServerRulesAndTheAntiHammer) {
  EXPECT_TRUE(conf_.IsAddressAllowed(kClient));
  EXPECT_FALSE(conf_.IsAddressAllowed(kDenied));
  // Three attempts reach the anti-hammer's count of 3 and block kClient only; kOther stays
  // allowed.
  for (int i = 0; i < 3; ++i) conf_.RecordConnectAttempt(kClient);
  EXPECT_FALSE(conf_.IsAddressAllowed(kClient));
  EXPECT_TRUE(conf_.IsAddressAllowed(kOther));
  // New settings start with no records and no blocks.
  Apply("<anti-hammer><connections>3</connections><inseconds>60</inseconds><blockseconds>600</blockseconds>"
        "</anti-hammer>");
  EXPECT_TRUE(conf_.IsAddressAllowed(kClient));
  // Server start and stop forget the attempts.
  for (int i = 0; i < 2; ++i) conf_.RecordConnectAttempt(kClient);
  // LoadAuthLibrary clears the anti-hammer, so the two earlier attempts are forgotten and the next
  // one counts as 1, not 3.
  conf_.LoadAuthLibrary();
  conf_.RecordConnectAttempt(kClient);
  EXPECT_TRUE(conf_.IsAddressAllowed(kClient));
  conf_.UnloadAuthLibrary();
}

TEST_F(ServerConfAdmissionTest, BlocksCountTheirRefusalsAndAreToldOverWhenTheSettingsAreReplaced) {
  EXPECT_TRUE(conf_.TakeEndedBlocks().empty());
  // The first two attempts return nothing. The third returns the started block, which carries the
  // count and the block length from the settings.
  EXPECT_FALSE(conf_.RecordConnectAttempt(kClient));
  EXPECT_FALSE(conf_.RecordConnectAttempt(kClient));
  const auto started = conf_.RecordConnectAttempt(kClient);
  ASSERT_TRUE(started);
  EXPECT_EQ(started->connections, 3u);
  EXPECT_EQ(started->blockSeconds, 600u);
  // Two checks refused while the block is in force; they reappear below as refused == 2.
  EXPECT_FALSE(conf_.IsAddressAllowed(kClient));
  EXPECT_FALSE(conf_.IsAddressAllowed(kClient));
  EXPECT_TRUE(conf_.TakeEndedBlocks().empty());  // in force

  // New settings start without blocks: the old ones are over, and told so
  // once.
  Apply("<anti-hammer><connections>3</connections><inseconds>60</inseconds><blockseconds>600</blockseconds>"
        "</anti-hammer>");
  // The block ended by the new settings is handed out once, and the next call returns nothing.
  const auto ended = conf_.TakeEndedBlocks();
  ASSERT_EQ(ended.size(), 1u);
  EXPECT_EQ(ended[0].address, kClient);
  EXPECT_EQ(ended[0].refused, 2u);
  EXPECT_TRUE(conf_.TakeEndedBlocks().empty());
}

TEST_F(ServerConfAdmissionTest, ConnectLimitsAnswerWithTheirTexts) {
  std::string reply;
  // With a per-address limit of 2, a second connection from kClient makes the check refuse with
  // the address text. kOther still passes until the server's total reaches 3 (two from kClient
  // plus one from kOther).
  EXPECT_TRUE(conf_.CheckConnectLimits(kClient, reply));
  conf_.Stat().OnConnect(nextId_++, kClient);
  EXPECT_TRUE(conf_.CheckConnectLimits(kClient, reply));
  conf_.Stat().OnConnect(nextId_++, kClient);
  EXPECT_FALSE(conf_.CheckConnectLimits(kClient, reply));
  EXPECT_EQ(reply, "your ip has max 2 connections now, please try again later");
  EXPECT_TRUE(conf_.CheckConnectLimits(kOther, reply));
  conf_.Stat().OnConnect(nextId_++, kOther);
  EXPECT_FALSE(conf_.CheckConnectLimits(kOther, reply));
  EXPECT_EQ(reply, "max 3 connections now, please try again later");
}

// Without the reply table no text can be built, so the check refuses and leaves |reply| empty,
// overwriting "old".
TEST_F(ServerConfAdmissionTest, AConnectCheckThatCannotBeMadeRefuses) {
  CReplyTable::Destroy();
  std::string reply = "old";
  EXPECT_FALSE(conf_.CheckConnectLimits(kClient, reply));
  EXPECT_EQ(reply, "");
}

}  // namespace
}  // namespace ZORAD
