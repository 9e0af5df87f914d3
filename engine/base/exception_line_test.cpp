#include "engine/base/exception_line.h"

#include <gtest/gtest.h>

namespace ZORAD {
namespace {

TEST(ExceptionLine, KindAndPlaceInDecimalCodeInHexThenWhole) {
  EXPECT_EQ(ExceptionLine(ExceptionKind::kLanguage, 101, kLanguageExceptionCode), "Exception: 1.101.e06d7363.1");
  EXPECT_EQ(ExceptionLine(ExceptionKind::kSystem, 103, 0xFFFF), "Exception: 5.103.ffff.1");
  EXPECT_EQ(ExceptionLine(ExceptionKind::kOutOfMemory, 202, 0), "Exception: 4.202.0.1");
}

}  // namespace
}  // namespace ZORAD
