/*
 * Tests the three admission checks against a real CServerStat fed through OnConnect and OnLogin.
 * It uses the default reply table's texts, plus a custom table that shows which placeholders get
 * filled.
 */
#include "engine/admission/admission.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <limits>

#include "engine/base/conf_unit_testing.h"
#include "engine/config/anti_hammer.h"
#include "engine/config/ip_access.h"
#include "engine/config/reply_table.h"
#include "engine/state/server_stat.h"
#include "platform/xml/xml_document.h"

namespace ZORAD::Admission {
namespace {

using testing::LoadInto;
using testing::LoadItem;

// The tests use only that the two addresses differ.
const uint32_t kClient = inet_addr("192.0.2.7");
const uint32_t kOther = inet_addr("192.0.2.8");

class AdmissionTest : public ::testing::Test {
 protected:
  // Opens |count| connections from |address|.
  void Open(uint32_t address, unsigned count) {
    // Each connection takes a fresh id, so the statistics see them as distinct.
    for (unsigned i = 0; i < count; ++i) stat_.OnConnect(nextId_++, address);
  }
  bool Connect(const ServerLimits& limits, uint32_t address) {
    // The checks write reply only when refusing, so clearing it keeps a passing check from showing
    // an earlier refusal.
    reply_.clear();
    return CheckConnectLimits(limits, stat_, replies_, address, reply_);
  }
  bool Login(const AccountLimits& account, uint32_t address) {
    reply_.clear();
    return CheckLoginLimits(account, stat_, replies_, address, reply_);
  }
  static AccountLimits Account(uint32_t maxConnections, uint32_t maxConnsPerIp) {
    AccountLimits account;
    account.name = "anna";
    account.maxConnections = maxConnections;
    account.maxConnsPerIp = maxConnsPerIp;
    return account;
  }

  // A manual wall clock, so the statistics do not depend on the real time.
  ManualWallClock wall_{DateTime{2024, 5, 1, 3, 10, 20, 30, 0}};
  CServerStat stat_{wall_};
  CReplyTable replies_;
  uint32_t nextId_ = 1;
  std::string reply_;
};

TEST_F(AdmissionTest, ServerLimitCountsEveryOpenConnection) {
  Open(kClient, 1000);
  EXPECT_TRUE(Connect({0, 0}, kClient));  // 0: no limit

  // With nothing open, a limit of 1 admits. One open connection from another address then fills
  // it, since the server limit counts every address.
  CServerStat fresh(wall_);
  std::string reply;
  EXPECT_TRUE(CheckConnectLimits({1, 0}, fresh, replies_, kClient, reply));
  fresh.OnConnect(1, kOther);
  EXPECT_FALSE(CheckConnectLimits({1, 0}, fresh, replies_, kClient, reply));
  EXPECT_EQ(reply, "max 1 connections now, please try again later");

  // With 1000 open, a limit of 1001 admits and a limit of 1000 refuses.
  EXPECT_TRUE(Connect({1001, 0}, kClient));
  EXPECT_FALSE(Connect({1000, 0}, kClient));
  EXPECT_EQ(reply_, "max 1000 connections now, please try again later");
}

TEST_F(AdmissionTest, AddressLimitCountsThatAddressOnly) {
  Open(kClient, 2);
  // Two open from kClient reach a limit of 2. kOther has none, and a limit of 3 still admits
  // kClient.
  EXPECT_FALSE(Connect({0, 2}, kClient));
  EXPECT_EQ(reply_, "your ip has max 2 connections now, please try again later");
  EXPECT_TRUE(Connect({0, 2}, kOther));
  EXPECT_TRUE(Connect({0, 3}, kClient));
  // Both limits reached: the server's is reported.
  EXPECT_FALSE(Connect({2, 2}, kClient));
  EXPECT_EQ(reply_, "max 2 connections now, please try again later");
}

TEST_F(AdmissionTest, LoginChecksComeInTheirOrder) {
  Open(kClient, 1);  // the connection that logs in

  AccountLimits expiredElsewhere = Account(0, 0);
  expiredElsewhere.expired = true;
  expiredElsewhere.addressAllowed = false;
  // The account is both expired and disallowed; expiry is checked first and decides the text.
  EXPECT_FALSE(Login(expiredElsewhere, kClient));
  EXPECT_EQ(reply_, "The account anna is overtime now");

  AccountLimits elsewhere = Account(0, 0);
  elsewhere.addressAllowed = false;
  EXPECT_FALSE(Login(elsewhere, kClient));
  EXPECT_EQ(reply_, "The account anna is not allowed to login from your ip");

  // With no limits and nothing refusing, the login passes.
  EXPECT_TRUE(Login(Account(0, 0), kClient));
}

TEST_F(AdmissionTest, AccountLoginLimitCountsLoginsOfThatName) {
  Open(kClient, 1);
  // No logins are counted yet, and this login is not among them, so a limit of 1 admits.
  EXPECT_TRUE(Login(Account(1, 0), kClient));
  stat_.OnLogin("Anna");  // another account: names compare with case
  stat_.OnLogin("bob");
  EXPECT_TRUE(Login(Account(1, 0), kClient));
  stat_.OnLogin("anna");  // logged in elsewhere, from another address
  EXPECT_FALSE(Login(Account(1, 0), kClient));
  EXPECT_EQ(reply_, "Too many users logined for account anna");
  // With one login of anna, a limit of 2 admits, and 0 sets no limit.
  EXPECT_TRUE(Login(Account(2, 0), kClient));
  EXPECT_TRUE(Login(Account(0, 0), kClient));
}

TEST_F(AdmissionTest, AccountAddressLimitCountsTheOtherConnectionsOfTheAddress) {
  Open(kClient, 1);  // this connection only
  // With only this connection open, a limit of 1 is checked against 2 and passes.
  EXPECT_TRUE(Login(Account(0, 1), kClient));

  Open(kClient, 1);  // another one, not logged in (or any account's)
  Open(kOther, 5);
  // Two connections open from kClient now refuse a limit of 1, while kOther's five do not count.
  EXPECT_FALSE(Login(Account(0, 1), kClient));
  EXPECT_EQ(reply_, "For accountt anna, your ip has max logins now");
  // A limit of 2 is checked against 3 and passes. A third connection then refuses, and the largest
  // uint32_t is skipped instead of wrapping.
  EXPECT_TRUE(Login(Account(0, 2), kClient));
  Open(kClient, 1);
  EXPECT_FALSE(Login(Account(0, 2), kClient));
  EXPECT_TRUE(Login(Account(0, std::numeric_limits<uint32_t>::max()), kClient));
}

TEST_F(AdmissionTest, OnlyTheTextsOwnPlaceholderIsFilled) {
  platform::xml::Document document;
  // Texts are taken by position: the server-full text is the third item, the expired text the
  // fifth and the account-address text the sixth.
  ASSERT_TRUE(document.LoadText(
      "<zoradreply><i>a</i><i>b</i><i>$(MAXCONNS) of $(MAXCONNSPERIP) for $(USER)</i><i>d</i>"
      "<i>$(USER) $(USER) over $(MAXCONNS)</i><i>no placeholder</i></zoradreply>"));
  replies_.Load(XmlNode(document.Root()));
  Open(kClient, 3);

  // Three connections open against a limit of 2; only $(MAXCONNS) is filled.
  EXPECT_FALSE(Connect({2, 0}, kClient));
  EXPECT_EQ(reply_, "2 of $(MAXCONNSPERIP) for $(USER)");

  AccountLimits expired = Account(0, 0);
  expired.expired = true;
  EXPECT_FALSE(Login(expired, kClient));
  // Every $(USER) is filled, and the other placeholder stays as written.
  EXPECT_EQ(reply_, "anna anna over $(MAXCONNS)");

  AccountLimits elsewhere = Account(0, 0);
  elsewhere.addressAllowed = false;
  EXPECT_FALSE(Login(elsewhere, kClient));
  EXPECT_EQ(reply_, "no placeholder");
}

TEST_F(AdmissionTest, AddressNeedsTheServerRulesAndNoBlock) {
  // The rules refuse kOther only. After two connections, the tracker refuses kClient until the
  // manual clock moves on by the block's 60 seconds.
  const CIpAccess rules = LoadItem<CIpAccess>("<ipaccess><deny_nomatch>0</deny_nomatch><ip>-192.0.2.8</ip></ipaccess>");
  ManualClock clock(5000);
  CAntiHammer hammer(clock);
  LoadInto(hammer, "<anti-hammer><connections>2</connections><inseconds>10</inseconds>"
                   "<blockseconds>60</blockseconds></anti-hammer>");
  EXPECT_TRUE(IsAddressAllowed(rules, hammer, kClient));
  EXPECT_FALSE(IsAddressAllowed(rules, hammer, kOther));
  hammer.OnConnect(kClient);
  hammer.OnConnect(kClient);
  EXPECT_FALSE(IsAddressAllowed(rules, hammer, kClient));
  clock.Advance(60 * 1000);
  EXPECT_TRUE(IsAddressAllowed(rules, hammer, kClient));
}

}  // namespace
}  // namespace ZORAD::Admission
