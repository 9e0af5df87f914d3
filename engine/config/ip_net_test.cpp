/*
 * Tests CIpRule and CIpNet against addresses from inet_addr, so expected nets and masks are in the
 * same network byte order as the values under test. Invalid text leaves a rule unchanged but
 * empties a CIpNet.
 */
#include "engine/config/ip_net.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <vector>

#include "engine/config/ip_rule.h"

namespace ZORAD {
namespace {

// inet_addr gives network byte order, the order Matches and the stored net and mask use.
uint32_t Addr(const char* dotted) { return inet_addr(dotted); }

struct RuleCase {
  const char* text;
  bool allow;
  std::vector<const char*> matching;
  std::vector<const char*> other;
};

TEST(IpRule, PatternsMatchWhatTheySay) {
  const RuleCase cases[] = {
      {"+192.168.1.0/24", true, {"192.168.1.0", "192.168.1.255"}, {"192.168.2.1", "192.169.1.0"}},
      {"-10", false, {"10.0.0.0", "10.255.1.2"}, {"11.0.0.1", "1.10.0.0"}},
      {"+.5", true, {"1.2.3.5", "200.0.0.5"}, {"1.2.3.6", "5.0.0.0"}},
      {"+192.168.*.1", true, {"192.168.0.1", "192.168.77.1"}, {"192.168.77.2"}},
      {"+1.2.3.4/0", true, {"1.2.3.4"}, {"1.2.3.5", "9.9.9.9"}},
      {"+1.2.3.4/40", true, {"1.2.3.4"}, {"1.2.3.5"}},
      {"+1.2.3.4/-3", true, {"1.2.3.4"}, {"1.2.3.5"}},
      {"+1.2.3.4/ 8", true, {"1.200.0.1"}, {"2.2.3.4"}},
      {"+10.*.0.0/16", true, {"10.0.0.0", "10.9.9.9"}, {"11.0.0.0"}},
      {"+1.2.3.4.5", true, {"1.2.3.4"}, {"1.2.3.5", "2.3.4.5"}},
      {"+1..2", true, {"1.2.0.0", "1.2.200.3"}, {"1.3.0.0"}},
      {"+*", true, {"0.0.0.0", "1.2.3.4", "255.255.255.255"}, {}},
      {"+*.*.*.*/0", true, {"0.0.0.0", "8.8.8.8"}, {}},
      {"+0.0.0.0/0", true, {"0.0.0.0"}, {"0.0.0.1"}},
      {"+abc", true, {"0.1.2.3"}, {"1.1.2.3"}},
      {"+7x.1", true, {"7.1.9.9"}, {"7.2.0.0"}},
      {"x1.2.3.4", false, {"1.2.3.4"}, {"1.2.3.5"}},
  };
  for (const RuleCase& c : cases) {
    CIpRule rule;
    ASSERT_TRUE(rule.Parse(c.text)) << c.text;
    EXPECT_EQ(rule.IsAllow(), c.allow) << c.text;
    // The kept text is the input unchanged, so odd forms such as "+10" or "+1..2" save back as
    // written.
    EXPECT_EQ(rule.GetText(), c.text);
    for (const char* a : c.matching) EXPECT_TRUE(rule.Matches(Addr(a))) << c.text << " " << a;
    for (const char* a : c.other) EXPECT_FALSE(rule.Matches(Addr(a))) << c.text << " " << a;
  }
}

TEST(IpRule, InvalidTextsLeaveTheRuleUnchanged) {
  for (const char* text : {"", "+", "-", "+/24", "+.", "+300.1.1.1", "+1.2.3.256", "+1.2.3.-1",
                           "+99999999999", "+1.2.3.4294967300"}) {
    CIpRule rule;
    // A valid rule is set first, so a failed Parse can be seen to leave its text untouched.
    ASSERT_TRUE(rule.Parse("+1.2.3.4"));
    EXPECT_FALSE(rule.Parse(text)) << text;
    EXPECT_EQ(rule.GetText(), "+1.2.3.4") << text;
  }
}

TEST(IpRule, NetAndMaskAreInNetworkOrder) {
  CIpRule rule;
  ASSERT_TRUE(rule.Parse("+10.*.0.0/16"));
  EXPECT_EQ(rule.GetMaskForTesting(), Addr("255.0.0.0"));
  EXPECT_EQ(rule.GetNetForTesting(), Addr("10.0.0.0"));
  ASSERT_TRUE(rule.Parse("-192.168.5.7/22"));
  EXPECT_EQ(rule.GetMaskForTesting(), Addr("255.255.252.0"));
  EXPECT_EQ(rule.GetNetForTesting(), Addr("192.168.4.0"));
}

TEST(IpRule, ANonAsciiSignIsOneCharacter) {
  CIpRule rule;
  // The multi-byte sign is skipped as one character, and because it is not '+' the rule denies.
  ASSERT_TRUE(rule.Parse("\xC3\xA9" "1.2.3.4"));  // e-acute, then the pattern
  EXPECT_FALSE(rule.IsAllow());
  EXPECT_TRUE(rule.Matches(Addr("1.2.3.4")));
  EXPECT_FALSE(rule.Parse("\xC3\xA9"));
}

TEST(IpNet, EmptyOrInvalidMatchesNothingButAWildcardMatchesAll) {
  CIpNet net;
  EXPECT_FALSE(net.IsSetForTesting());
  EXPECT_FALSE(net.Matches(0));

  EXPECT_TRUE(net.Parse("*"));
  EXPECT_EQ(net.GetNetForTesting(), 0u);
  EXPECT_TRUE(net.Matches(Addr("8.8.8.8")));

  // Unlike CIpRule, a failed CIpNet Parse clears the object, leaving no text and no valid pattern.
  EXPECT_FALSE(net.Parse(""));
  EXPECT_FALSE(net.IsSetForTesting());
  EXPECT_EQ(net.GetText(), "");
  EXPECT_FALSE(net.Matches(Addr("8.8.8.8")));

  // After a failure net and mask are both 0, which would match every address; valid_ is what makes
  // Matches false.
  EXPECT_FALSE(net.Parse("1.2.3.400"));
  EXPECT_FALSE(net.Matches(Addr("1.2.3.0")));
}

TEST(IpNet, LeadingLineBreakIsSkippedByTheNumberConversion) {
  CIpNet net;
  // The leading line break is accepted by the parse, yet GetText keeps it.
  ASSERT_TRUE(net.Parse("\n192.168.0.0/16"));
  EXPECT_EQ(net.GetText(), "\n192.168.0.0/16");
  EXPECT_TRUE(net.Matches(Addr("192.168.44.1")));
  EXPECT_FALSE(net.Matches(Addr("192.169.0.1")));
}

}  // namespace
}  // namespace ZORAD
