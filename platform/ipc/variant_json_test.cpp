/*
 * Checks that Variant values survive VariantToJson, DumpLine and VariantFromJson unchanged. The
 * checks cover the narrowest-type rule for whole numbers and the refusal of non-VARIANT JSON,
 * where |value| is left untouched. They also check that bytes which are not UTF-8 still come out
 * on a single line.
 */
#include "platform/ipc/variant_json.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace platform::ipc {
namespace {

using nlohmann::json;
using ZorasvcLib::Variant;

TEST(VariantJsonTest, EachTypeCrossesAndComesBack) {
  const struct {
    Variant value;
    const char* text;
  } cases[] = {
      {Variant(), "null"},
      {Variant::UInt32(4294967295u), "4294967295"},
      {Variant::Int32(-7), "-7"},
      {Variant::Int64(int64_t{1} << 40), "1099511627776"},
      {Variant::Date(45123.25), "45123.25"},
      // Midnight keeps its fraction part so that it stays a date.
      {Variant::Date(45123.0), "45123.0"},
      {Variant::String("a\"b\n"), "\"a\\\"b\\n\""},
      {Variant::Array({Variant::UInt32(1), Variant::UInt32(5)}), "[1,5]"},
      {Variant::Array({}), "[]"},
  };
  for (const auto& c : cases) {
    const json encoded = VariantToJson(c.value);
    EXPECT_EQ(DumpLine(encoded), c.text);
    Variant decoded;
    // Parsing the expected text rather than |encoded| tests the form another peer would actually
    // receive.
    ASSERT_TRUE(VariantFromJson(json::parse(c.text), decoded)) << c.text;
    EXPECT_EQ(decoded, c.value) << c.text;
  }
}

TEST(VariantJsonTest, WholeNumbersReadAsTheNarrowestAutomationType) {
  Variant value;
  ASSERT_TRUE(VariantFromJson(json::parse("7"), value));
  // A non-negative number up to 4294967295 becomes UInt32, and a negative one down to -2147483648
  // becomes Int32.
  EXPECT_EQ(value, Variant::UInt32(7));
  ASSERT_TRUE(VariantFromJson(json::parse("-2147483648"), value));
  EXPECT_EQ(value, Variant::Int32(-2147483647 - 1));
  ASSERT_TRUE(VariantFromJson(json::parse("4294967296"), value));
  // 4294967296 is one more than the UInt32 maximum, so it becomes Int64; -2147483649, one below
  // the Int32 minimum, does the same.
  EXPECT_EQ(value, Variant::Int64(4294967296));
  ASSERT_TRUE(VariantFromJson(json::parse("-2147483649"), value));
  EXPECT_EQ(value, Variant::Int64(-2147483649));
}

TEST(VariantJsonTest, ServerStatisticsKeepTheirLayout) {
  // A counter of 2^32 + 5 is two words, high first; dates are days.
  std::vector<Variant> stat = {Variant::UInt32(1), Variant::UInt32(5), Variant::Date(45000.5)};
  const json encoded = VariantToJson(Variant::Array(stat));
  EXPECT_EQ(DumpLine(encoded), "[1,5,45000.5]");
}

TEST(VariantJsonTest, RefusesWhatIsNoVariant) {
  const char* refused[] = {
      "{}", "true", "[1,{\"a\":1}]", "18446744073709551615", "[[[[[[[[[[1]]]]]]]]]]",
  };
  for (const char* text : refused) {
    Variant value = Variant::UInt32(9);
    EXPECT_FALSE(VariantFromJson(json::parse(text), value)) << text;
    // A failed read assigns nothing, so the earlier UInt32(9) must still be there.
    EXPECT_EQ(value, Variant::UInt32(9)) << text;
  }
}

TEST(VariantJsonTest, DumpLineCarriesBytesThatAreNotUtf8) {
  const std::string line = DumpLine(json::array({std::string("caf\xe9\n")}));
  // The escaped line break and the escape made for byte 0xE9 keep every raw line break out of the
  // text.
  EXPECT_EQ(line, "[\"caf\\udce9\\n\"]");
  EXPECT_EQ(line.find('\n'), std::string::npos);
}

}  // namespace
}  // namespace platform::ipc
