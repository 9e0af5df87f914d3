/*
 * Tests CIpAccess: first-match ordering, the deny_nomatch fallback, which <ip> children Load
 * reads, the texts Save writes back, copying and replacement, and checks that run while
 * assignments race with them.
 */
#include "engine/config/ip_access.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <thread>

#include "engine/base/conf_unit_testing.h"

namespace ZORAD {
namespace {

using testing::LoadItem;

// inet_addr yields the address in network byte order, the form CIpAccess expects.
uint32_t Addr(const char* dotted) { return inet_addr(dotted); }

std::vector<std::string> RuleTexts(const CIpAccess& access) {
  std::vector<std::string> texts;
  for (const CIpRule& rule : access.GetRulesForTesting()) texts.push_back(rule.GetText());
  return texts;
}

TEST(IpAccess, FirstMatchingRuleDecides) {
  const CIpAccess denyFirst = LoadItem<CIpAccess>(
      "<ipaccess><deny_nomatch>1</deny_nomatch><ip>-10.0.0.1</ip><ip>+10.0.0.0/8</ip></ipaccess>");
  EXPECT_FALSE(denyFirst.IsAllowed(Addr("10.0.0.1")));
  EXPECT_TRUE(denyFirst.IsAllowed(Addr("10.0.0.2")));
  EXPECT_FALSE(denyFirst.IsAllowed(Addr("11.0.0.1")));  // no match, deny_nomatch

  const CIpAccess allowFirst = LoadItem<CIpAccess>(
      "<ipaccess><deny_nomatch>1</deny_nomatch><ip>+10.0.0.0/8</ip><ip>-10.0.0.1</ip></ipaccess>");
  // With the order swapped, the /8 allow is met first and the single-address deny is never
  // reached.
  EXPECT_TRUE(allowFirst.IsAllowed(Addr("10.0.0.1")));
  EXPECT_TRUE(allowFirst.IsAllowed(Addr("10.0.0.2")));

  // MatchRules leaves out deny_nomatch, so the unmatched address gives kNone and not a refusal.
  EXPECT_EQ(denyFirst.MatchRules(Addr("10.0.0.1")), CIpAccess::Match::kDeny);
  EXPECT_EQ(denyFirst.MatchRules(Addr("10.0.0.2")), CIpAccess::Match::kAllow);
  EXPECT_EQ(denyFirst.MatchRules(Addr("11.0.0.1")), CIpAccess::Match::kNone);
}

TEST(IpAccess, WithoutRulesDenyNoMatchDecides) {
  EXPECT_FALSE(LoadItem<CIpAccess>("<ipaccess><deny_nomatch>1</deny_nomatch></ipaccess>").IsAllowed(Addr("1.2.3.4")));
  EXPECT_TRUE(LoadItem<CIpAccess>("<ipaccess><deny_nomatch>0</deny_nomatch></ipaccess>").IsAllowed(Addr("1.2.3.4")));
  // A child-less element gives the defaults: no rules and deny_nomatch false, so the address is
  // allowed.
  const CIpAccess empty = LoadItem<CIpAccess>("<ipaccess/>");
  EXPECT_FALSE(empty.GetDenyNoMatch());
  EXPECT_TRUE(empty.GetRulesForTesting().empty());
  EXPECT_TRUE(empty.IsAllowed(Addr("1.2.3.4")));
}

// Rules are compared by their saved text, so each case shows exactly which <ip> children survived
// parsing and the start rule.
TEST(IpAccess, LoadWhichRulesAreRead) {
  struct Case {
    const char* xml;
    bool denyNoMatch;
    std::vector<std::string> rules;
  } cases[] = {
      // Invalid rules and other elements are skipped.
      {"<ipaccess><deny_nomatch>0</deny_nomatch><ip>+300.1.1.1</ip><ip>+</ip><ip>-</ip><ip>+/24</ip>"
       "<note>+1.1.1.1</note><!-- c --><IP>+10</IP></ipaccess>",
       false, {"+10"}},
      // Rules after the flag; one standing before it is not read.
      {"<ipaccess><ip>+1.1.1.1</ip><deny_nomatch>1</deny_nomatch><ip>+2.2.2.2</ip></ipaccess>", true, {"+2.2.2.2"}},
      // No rule after the flag: the search wraps round to the first one and reads on from there.
      {"<ipaccess><ip>+1.1.1.1</ip><ip>+3.3.3.3</ip><deny_nomatch>1</deny_nomatch></ipaccess>",
       true, {"+1.1.1.1", "+3.3.3.3"}},
      // Without the flag the rules start at the first one.
      {"<ipaccess><ip>+1.1.1.1</ip><ip>-2.2.2.2</ip></ipaccess>", false, {"+1.1.1.1", "-2.2.2.2"}},
      {"<ipaccess><deny_nomatch></deny_nomatch></ipaccess>", true, {}},
  };
  for (const Case& c : cases) {
    const CIpAccess access = LoadItem<CIpAccess>(c.xml);
    EXPECT_EQ(access.GetDenyNoMatch(), c.denyNoMatch) << c.xml;
    EXPECT_EQ(RuleTexts(access), c.rules) << c.xml;
  }
}

TEST(IpAccess, SaveWritesTheTextsAsReadAndRoundTrips) {
  // The escaped rule text is kept unescaped in memory but saved escaped, so a second load and save
  // gives the identical string.
  const CIpAccess access = LoadItem<CIpAccess>(
      "<ipaccess><deny_nomatch>1</deny_nomatch><ip>+10</ip><ip>-1.2.3.4&amp;&lt;x</ip></ipaccess>");
  const std::string text =
      "<ipaccess>\r\n<deny_nomatch>1</deny_nomatch>\r\n<ip>+10</ip>\r\n<ip>-1.2.3.4&amp;&lt;x</ip>\r\n"
      "</ipaccess>\r\n";
  EXPECT_EQ(access.Save(), text);
  const CIpAccess again = LoadItem<CIpAccess>(text);
  EXPECT_EQ(RuleTexts(again), (std::vector<std::string>{"+10", "-1.2.3.4&<x"}));
  EXPECT_EQ(again.Save(), text);
  EXPECT_EQ(CIpAccess().Save(), "<ipaccess>\r\n<deny_nomatch>0</deny_nomatch>\r\n</ipaccess>\r\n");
}

TEST(IpAccess, LoadReplacesAndAssignmentCopies) {
  CIpAccess access = LoadItem<CIpAccess>("<ipaccess><deny_nomatch>1</deny_nomatch><ip>+1.1.1.1</ip></ipaccess>");
  // The copy is taken before the reload, so it must keep the first rules and flag.
  CIpAccess copy(access);
  testing::LoadInto(access, "<ipaccess><ip>-2.2.2.2</ip></ipaccess>");
  EXPECT_EQ(RuleTexts(access), std::vector<std::string>{"-2.2.2.2"});
  EXPECT_FALSE(access.GetDenyNoMatch());
  EXPECT_EQ(RuleTexts(copy), std::vector<std::string>{"+1.1.1.1"});
  access = copy;
  EXPECT_EQ(access.Save(), copy.Save());
  // LoadDefaults replaces both the rules and the flag, matching a fresh object.
  access.LoadDefaults();
  EXPECT_EQ(access.Save(), CIpAccess().Save());
}

TEST(IpAccess, ChecksRunWhileTheRulesAreReplaced) {
  const CIpAccess allowAll = LoadItem<CIpAccess>("<ipaccess><ip>+*</ip></ipaccess>");
  const CIpAccess denyAll = LoadItem<CIpAccess>("<ipaccess><ip>-*</ip></ipaccess>");
  CIpAccess live = allowAll;
  // The writer alternates assignments while this thread keeps checking. The verdicts are discarded
  // because either list is an acceptable answer; the test only requires both loops to complete.
  std::thread writer([&] {
    for (int i = 0; i < 2000; ++i) live = (i % 2) ? allowAll : denyAll;
  });
  for (int i = 0; i < 2000; ++i) (void)live.IsAllowed(Addr("1.2.3.4"));
  writer.join();
}

}  // namespace
}  // namespace ZORAD
