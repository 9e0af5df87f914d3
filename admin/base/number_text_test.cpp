/*
 * Table-driven tests that pin the parsing and conversion rules at their edge values. They cover
 * sign wrapping, saturation at 32 and 64 bits, wrapping shifts and products, and the unit-letter
 * search. They also cover fractions in both directions and where the comma-list scanners stop and
 * which fields they keep.
 */
#include "admin/base/number_text.h"

#include <array>

#include <gtest/gtest.h>

namespace ZORASRV {
namespace {

struct UIntCase {
  const char* text;
  uint32_t expected;
};

TEST(ParseUInt32Test, ReadsLikeTheCLibraryWithSaturation) {
  // A minus wraps modulo 2^32, so "-5" is 2^32 - 5 = 4294967291. A magnitude above 4294967295
  // saturates whatever its sign, and a blank between the sign and the digits ("- 5") gives no
  // number.
  const UIntCase cases[] = {
      {"", 0},
      {"abc", 0},
      {"12abc", 12},
      {"  \t42", 42},
      {"+7", 7},
      {"-1", 4294967295u},
      {"-5", 4294967291u},
      {"4294967295", 4294967295u},
      {"4294967296", 4294967295u},
      {"99999999999999999999999", 4294967295u},
      {"-4294967296", 4294967295u},
      {"007", 7},
      {"- 5", 0},
      {"1 2", 1},
  };
  for (const UIntCase& c : cases) EXPECT_EQ(ParseUInt32(c.text), c.expected) << '"' << c.text << '"';
}

TEST(ParseUInt64Test, BlanksThenDigitsWithoutSignSaturating) {
  // The split literal keeps the hex escape from absorbing the 5. That control character is not one
  // of the skipped blanks, so no digits are read.
  const struct {
    const char* text;
    uint64_t expected;
  } cases[] = {
      {"", 0},
      {" \t\r\n\v\f", 0},
      {" \t\r\n\v\f12x", 12},
      {"\x01" "5", 0},
      {"-1", 0},
      {"+1", 0},
      {"18446744073709551615", 18446744073709551615u},
      {"18446744073709551616", 18446744073709551615u},
      {"4294967296", 4294967296u},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseUInt64(c.text), c.expected) << '"' << c.text << '"';
}

TEST(ParseSizeTest, UnitLettersAnywhereInTheText) {
  // "5000000k" is 5000000 * 1024 = 5120000000, which wraps to 825032704. "-1g" reads as
  // 4294967295, which is above 3, so it saturates.
  const UIntCase cases[] = {
      {"", 0},
      {"   ", 0},
      {"10", 10},
      {"10k", 10u * 1024},
      {"10K", 10u * 1024},
      {"3m", 3u << 20},
      {"3G", 3u << 30},
      {"4g", 0xFFFFFFFFu},
      {"k", 0},
      {"2mk", 2u << 10},   // k is looked for first, anywhere
      {"kb 5", 0},         // no number at the start
      {"5000000k", static_cast<uint32_t>(5000000ull << 10)},  // wraps modulo 2^32
      {"-1g", 0xFFFFFFFFu},
  };
  for (const UIntCase& c : cases) EXPECT_EQ(ParseSize(c.text), c.expected) << '"' << c.text << '"';
}

TEST(FormatTest, ElapsedAndAddress) {
  EXPECT_EQ(FormatElapsed(0), "00:00:00");
  EXPECT_EQ(FormatElapsed(3599999), "00:59:59");
  EXPECT_EQ(FormatElapsed(100u * 3600 * 1000), "100:00:00");
  // 4294967295 ms is 4294967 s: 1193 hours use 4294800 s, leaving 167 s, which is 2 min 47 s.
  EXPECT_EQ(FormatElapsed(0xFFFFFFFFu), "1193:02:47");
  // 0x0100007F holds 0x7F in its lowest byte, which is printed first.
  EXPECT_EQ(IpToText(0x0100007F), "127.0.0.1");
  EXPECT_EQ(IpToText(0xFFFFFFFF), "255.255.255.255");
}

TEST(UnitConverterTest, DialogConversions) {
  EXPECT_EQ(NormalizeIntText("007"), "7");
  EXPECT_EQ(NormalizeIntText(""), "0");
  EXPECT_EQ(NormalizeIntText("abc"), "0");
  EXPECT_EQ(NormalizeIntText("4294967295"), "4294967295");
  EXPECT_EQ(SecondsToMinutesText("90"), "1");
  EXPECT_EQ(MinutesToSecondsText("1"), "60");
  // 71582789 * 60 = 4294967340, which is 44 above 2^32.
  EXPECT_EQ(MinutesToSecondsText("71582789"), "44");  // wraps modulo 2^32
  EXPECT_EQ(BytesToKBText("1048576"), "1024");
  EXPECT_EQ(BytesToKBText("1023"), "0");
  // 4194303 * 1024 = 4294966272 still fits; one more kilobyte is exactly 2^32 and wraps to 0.
  EXPECT_EQ(KBToBytesText("4194303"), "4294966272");
  EXPECT_EQ(KBToBytesText("4194304"), "0");  // wraps
  EXPECT_EQ(BytesToMBText(1048576), "1");
  // Shifted back down this is 2^44, whose low 32 bits are all zero.
  EXPECT_EQ(BytesToMBText(0x100000000000ull << 20), "0");  // low 32 bits only
  EXPECT_EQ(MBTextToBytes("4294967295"), 4294967295ull << 20);  // no wrap in 64 bits
  EXPECT_EQ(MillisecondsToSecondsText("60000"), "60");
  EXPECT_EQ(MillisecondsToSecondsText("60500"), "60.5");
  EXPECT_EQ(MillisecondsToSecondsText("1"), "0.001");
  EXPECT_EQ(MillisecondsToSecondsText(""), "0");
  EXPECT_EQ(SecondsToMillisecondsText("600"), "600000");
  EXPECT_EQ(SecondsToMillisecondsText("4294967"), "4294967000");
  EXPECT_EQ(SecondsToMillisecondsText("99999999"), "4294967295");  // 64-bit product, capped
  // What is typed is kept to the millisecond; digits beyond are dropped.
  EXPECT_EQ(SecondsToMillisecondsText("2.5"), "2500");
  EXPECT_EQ(SecondsToMillisecondsText("60.25"), "60250");
  EXPECT_EQ(SecondsToMillisecondsText("0.001"), "1");
  EXPECT_EQ(SecondsToMillisecondsText("1.2349"), "1234");
  EXPECT_EQ(SecondsToMillisecondsText(".5"), "500");
  EXPECT_EQ(SecondsToMillisecondsText("3."), "3000");
  EXPECT_EQ(SecondsToMillisecondsText("4294967.295"), "4294967295");
  EXPECT_EQ(SecondsToMillisecondsText("4294967.296"), "4294967295");
  EXPECT_EQ(SecondsToMillisecondsText("abc"), "0");
  // Every shown value with at most three decimals must come back unchanged from milliseconds.
  for (const char* shown : {"60.5", "0.001", "2.25", "4294967.295"})
    EXPECT_EQ(MillisecondsToSecondsText(SecondsToMillisecondsText(shown)), shown);
}

TEST(NumberFormTest, FractionsAndDecimals) {
  // Blanks and a sign before the digits, and text after the fraction, do not matter; a blank
  // between the digits and the mark does ("2 .5").
  for (const char* fraction : {"2.5", " 1,5", "2.", ".5", "-0.5", "+3,25 MB", "0.0"})
    EXPECT_TRUE(HasFraction(fraction)) << fraction;
  for (const char* whole : {"25", " 7 ", "", "abc", ".", ",x", "2 .5", "12abc", "-4"})
    EXPECT_FALSE(HasFraction(whole)) << whole;
  const std::pair<const char*, const char*> decimals[] = {
      {"007.50", "7.5"}, {"3.", "3"}, {" 0.98 ", "0.98"}, {"1,25", "1.25"}, {"", "0"},
      {"abc", "0"},      {".5", "0.5"}, {"000", "0"},     {"12.0x", "12"}};
  for (const auto& [typed, shown] : decimals) EXPECT_EQ(NormalizeDecimalText(typed), shown) << typed;
}

TEST(ScanListTest, StopsAtTheFirstMismatchAndKeepsTheRest) {
  std::array<uint32_t, 3> three{7, 7, 7};
  EXPECT_EQ(ScanUIntList("1,2,3", three), 3u);
  EXPECT_EQ(three, (std::array<uint32_t, 3>{1, 2, 3}));

  three = {7, 7, 7};
  EXPECT_EQ(ScanUIntList("5 ,6,7", three), 1u);  // a blank before a comma stops
  EXPECT_EQ(three, (std::array<uint32_t, 3>{5, 7, 7}));

  three = {7, 7, 7};
  EXPECT_EQ(ScanUIntList("1, 2,x", three), 2u);  // blanks after a comma belong to the number
  EXPECT_EQ(three, (std::array<uint32_t, 3>{1, 2, 7}));

  three = {7, 7, 7};
  EXPECT_EQ(ScanUIntList("1,2,3,4,5", three), 3u);  // surplus numbers are ignored
  EXPECT_EQ(three, (std::array<uint32_t, 3>{1, 2, 3}));

  three = {7, 7, 7};
  EXPECT_EQ(ScanUIntList("", three), 0u);
  EXPECT_EQ(three, (std::array<uint32_t, 3>{7, 7, 7}));

  std::array<int32_t, 4> pos{100, 100, 500, 500};
  EXPECT_EQ(ScanIntList("-5,-5,800,600", pos), 4u);
  EXPECT_EQ(pos, (std::array<int32_t, 4>{-5, -5, 800, 600}));

  // Fields past the end of the text keep their earlier values, here 500 and 500.
  pos = {100, 100, 500, 500};
  EXPECT_EQ(ScanIntList("10,20", pos), 2u);
  EXPECT_EQ(pos, (std::array<int32_t, 4>{10, 20, 500, 500}));

  pos = {0, 0, 0, 0};
  // Out-of-range values clamp to the int32 limits instead of wrapping.
  ScanIntList("99999999999,-99999999999", pos);
  EXPECT_EQ(pos[0], INT32_MAX);
  EXPECT_EQ(pos[1], INT32_MIN);
}

}  // namespace
}  // namespace ZORASRV
