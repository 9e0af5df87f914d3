/*
 * Tests CEventIpCondition against dotted addresses converted to network byte order. The cases
 * cover patterns, negation, too-short texts, invalid patterns, and reuse of one condition for a
 * second text.
 */
#include "engine/events/event_ip_condition.h"

#include <arpa/inet.h>

#include <gtest/gtest.h>

namespace ZORAD {
namespace {

uint32_t Address(const char* dotted) {
  in_addr address{};
  inet_pton(AF_INET, dotted, &address);
  return address.s_addr;
}

TEST(EventIpConditionTest, MatchesAddressesAsThePatternSays) {
  struct Case {
    const char* condition;
    const char* address;
    bool matches;
  } cases[] = {
      {"192.168.*.*", "192.168.0.1", true},
      {"192.168.*.*", "10.0.0.1", false},
      {"!192.168.0.0/16", "10.0.0.1", true},
      {"!192.168.0.0/16", "192.168.0.1", false},
      {"10.0.0.0/8", "10.255.3.4", true},
      {"10.0.0.0/8", "11.0.0.0", false},
      {".1", "172.16.9.1", true},
      {".1", "172.16.9.2", false},
      {"*", "8.8.8.8", true},
      {"!", "8.8.8.8", true},  // too short to mean anything: every address
      {"!*", "8.8.8.8", false},
      {"10.0.0.1/0", "10.0.0.1", true},  // a prefix of 0 does not widen the mask
      {"10.0.0.1/0", "10.0.0.2", false},
      {"10.0", "10.0.200.1", true},
      {"127.0.0.1", "127.0.0.1", true},
      {"127.0.0.1/33", "127.0.0.1", true},  // clamped to 32
  };
  for (const Case& c : cases) {
    CEventIpCondition condition;
    // Every pattern in the table must parse as valid; the expected match comes from CIpNet's
    // rules, such as a prefix of 33 being clamped to 32.
    EXPECT_TRUE(condition.Parse(c.condition)) << c.condition;
    EXPECT_EQ(condition.Matches(Address(c.address)), c.matches) << c.condition << " " << c.address;
  }
}

TEST(EventIpConditionTest, AnInvalidPatternMatchesNothingEvenNegated) {
  for (const char* text : {"10.0.0.256", "!10.0.0.256", "1.-2.3.4", "...", "!/8"}) {
    CEventIpCondition condition;
    EXPECT_FALSE(condition.Parse(text)) << text;
    EXPECT_FALSE(condition.ValidForTesting()) << text;
    for (const char* address : {"10.0.0.1", "0.0.0.0", "255.255.255.255"})
      EXPECT_FALSE(condition.Matches(Address(address))) << text << " " << address;
  }
  CEventIpCondition reused;
  reused.Parse("300.1.1.1");
  EXPECT_TRUE(reused.Parse("10.*"));  // a new text starts afresh
  EXPECT_TRUE(reused.Matches(Address("10.9.9.9")));
}

}  // namespace
}  // namespace ZORAD
