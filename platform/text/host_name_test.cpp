#include "platform/text/host_name.h"

#include <gtest/gtest.h>

#include <string>

namespace platform::text {
namespace {

TEST(HostNameTest, TakesWhatTheResolverLooksUpAndNothingElse) {
  const std::string longest(63, 'a');
  for (const std::string& name :
       {std::string("ftp.example.com"), std::string("localhost"), std::string("a-b.example."), std::string("x1"),
        std::string("10.0.0.example"), longest + ".com"})
    EXPECT_TRUE(IsHostName(name)) << name;
  // Blanks, markup, an empty label, a label past 63, hyphens at its edges,
  // a name all digits (an address, or none) and one past 253 characters.
  std::string tooLong = longest;
  for (int i = 0; i < 4; ++i) tooLong += "." + longest;
  for (const std::string& text :
       {std::string(""), std::string("host name.example"), std::string("a&b<c>\"'e"), std::string("a..b"),
        std::string(".a"), std::string("-a.com"), std::string("a-.com"), longest + "a.com", std::string("127"),
        std::string("10.0.0.300"), std::string("1.2.3"), tooLong, std::string("caf\xC3\xA9.example")})
    EXPECT_FALSE(IsHostName(text)) << text;
}

}  // namespace
}  // namespace platform::text
