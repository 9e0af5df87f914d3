/*
 * Tests Variant's factories, how reads of a type it does not hold give zero, the empty text or no
 * elements, how AsUInt32 takes the low word, and how nested arrays copy and compare.
 */
#include "idl/variant.h"

#include <gtest/gtest.h>

namespace ZorasvcLib {
namespace {

TEST(VariantTest, HoldsEachTypeAndReadsOthersAsNothing) {
  EXPECT_TRUE(Variant().IsEmpty());
  // The largest VT_UI4 keeps its value because integers are stored in 64 bits.
  EXPECT_EQ(Variant::UInt32(4294967295u).AsInteger(), 4294967295);
  EXPECT_EQ(Variant::Int32(-2).AsInteger(), -2);
  EXPECT_EQ(Variant::Int64(int64_t{1} << 40).AsInteger(), int64_t{1} << 40);
  EXPECT_DOUBLE_EQ(Variant::Date(36526.5).AsDate(), 36526.5);
  EXPECT_EQ(Variant::String("a").AsString(), "a");

  Variant text = Variant::String("7");
  // A text of digits is not parsed, so reading it as a number gives 0.
  EXPECT_EQ(text.AsInteger(), 0);
  EXPECT_TRUE(text.AsArray().empty());
  EXPECT_EQ(Variant::UInt32(1).AsString(), "");
}

TEST(VariantTest, AsUInt32TakesTheLowWord) {
  EXPECT_EQ(Variant::UInt32(4294967295u).AsUInt32(), 4294967295u);
  // -1 as a 32-bit word is all ones, which is 4294967295.
  EXPECT_EQ(Variant::Int32(-1).AsUInt32(), 4294967295u);
  EXPECT_EQ(Variant::Int64((int64_t{1} << 32) + 5).AsUInt32(), 5u);
  EXPECT_EQ(Variant().AsUInt32(), 0u);
}

TEST(VariantTest, ArraysNestAndCompareElementByElement) {
  Variant a = Variant::Array({Variant::UInt32(1), Variant::String("x"),
                              Variant::Array({Variant()})});
  Variant b = a;
  EXPECT_EQ(a, b);
  ASSERT_EQ(a.AsArray().size(), 3u);
  EXPECT_TRUE(a.AsArray()[2].AsArray()[0].IsEmpty());
  EXPECT_FALSE(a == Variant::Array({Variant::UInt32(1)}));
  // A 32-bit and a 64-bit integer of one value are different VARIANTs.
  EXPECT_FALSE(Variant::UInt32(1) == Variant::Int64(1));
}

}  // namespace
}  // namespace ZorasvcLib
