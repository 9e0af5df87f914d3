#include "platform/text/ipv4_pattern.h"

#include <arpa/inet.h>

#include <gtest/gtest.h>

namespace platform::text {
namespace {

// Exact patterns are taken by the engine's reading; every pattern it would
// drop, clamp, skip parts of or read as another number is not exact.
TEST(Ipv4Pattern, ExactWhenTheEngineReadsItAsWritten) {
  struct Case {
    const char* pattern;
    bool exact;
  };
  const Case cases[] = {
      {"10.0.0.5", true},     {"10.1.*.*", true},     {"192.168.0.0/16", true}, {"10", true},
      {".5", true},           {"10.", true},          {"*", true},              {"0.0.0.0/0", true},
      {"010.1.1.1", true},    {"1.2.3.4/32", true},
      {"127.0.0.256", false},  // the engine drops it
      {"1.2.3.4.5", false},    // the fifth part is skipped
      {"1..2", false},         // the empty part is skipped
      {"1.2.3.4/33", false},   // clamped to 32
      {"1.2.3.4/", false},     {"1.2.3.4/8/8", false}, {"7x.1.1.1", false},     {"+5", false},
      {" 1.2.3.4", false},     {"", false},            {".", false},            {"..", false},
      {"abc", false},          {"1234", false},        {"1.-1.1.1", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsExactIpv4Pattern(c.pattern), c.exact) << c.pattern;
    uint32_t net = 0;
    uint32_t mask = 0;
    if (c.exact) {
      EXPECT_TRUE(ParseIpv4Pattern(c.pattern, net, mask)) << c.pattern;
    }
  }
}

TEST(Ipv4Pattern, DottedQuadIsTheOneFormEveryReaderTakesAlike) {
  EXPECT_EQ(ParseDottedQuad("127.0.0.1"), inet_addr("127.0.0.1"));
  EXPECT_EQ(ParseDottedQuad("0.0.0.0"), 0u);
  EXPECT_EQ(ParseDottedQuad("255.255.255.254"), inet_addr("255.255.255.254"));
  for (const char* text : {"127", "127.1", "10.0.1", "127.0.0.300", "010.0.0.1", "1.2.3.4.5", "1.2.3.", " 1.2.3.4",
                           "1.2.3.4 ", "0x7f.0.0.1", "255.255.255.255", "", "a.b.c.d", "1.2.3.-4"}) {
    EXPECT_EQ(ParseDottedQuad(text), std::nullopt) << text;
  }
}

}  // namespace
}  // namespace platform::text
