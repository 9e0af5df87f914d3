/*
 * Checks that a PORT argument parses into an address and port, and that a PASV address formats,
 * against worked values.
 */
#include <gtest/gtest.h>

#include "engine/protocol/pi.h"

namespace ZORAD {
namespace {

TEST(PiDataCommandsTest, PortArgumentsAreSixDecimalFieldsOfAByte) {
  uint32_t ip = 0;
  uint16_t port = 0;
  ASSERT_TRUE(CPI::ParsePortArgument("192,168,1,2,4,1", ip, port));
  EXPECT_EQ(ip, 0xC0A80102u);
  // The port is the fifth field times 256 plus the sixth: 4 * 256 + 1 = 1025.
  EXPECT_EQ(port, 1025);
  ASSERT_TRUE(CPI::ParsePortArgument("127,0,0,1,0255,255", ip, port));
  EXPECT_EQ(port, 65535);
  for (const char* bad : {"192,168,1,2,4,1,9", "256,1,1,1,1,1", "1,1,1,1,1", "1,1,,1,1,1", "1,1,1,1,1,",
                          " 1,1,1,1,1,1", "1,1,1,1,1,+1", "1,1,1,1,1,1 ", "", "1,1,1,1,1,99999999999"}) {
    EXPECT_FALSE(CPI::ParsePortArgument(bad, ip, port)) << bad;
  }
}

TEST(PiDataCommandsTest, PassiveAddressesAreFormattedByteByByte) {
  // 41001 = 160 * 256 + 41, so the port is written as its high byte 160, then its low byte 41.
  EXPECT_EQ(CPI::FormatPasvAddress(0x7F000001, 41001), "127,0,0,1,160,41");
  EXPECT_EQ(CPI::FormatPasvAddress(0xC0A80102, 0), "192,168,1,2,0,0");
}

}  // namespace
}  // namespace ZORAD
