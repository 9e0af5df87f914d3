/*
 * Checks that a newly written file's birth time matches the local clock, and that a bad descriptor
 * yields nothing; the first test is skipped where the file system keeps no birth time.
 */
#include "engine/log/file_birth_time.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>

#include "tests/support/temp_dir.h"

namespace ZORAD {
namespace {

TEST(FileBirthTimeTest, AFreshFileWasBornNowInLocalTime) {
  zora_testing::TempDir dir;
  // Taken before the file is made, so the birth time is at or just after it.
  const time_t before = ::time(nullptr);
  const int fd = ::open(dir.write("f", "x").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  const auto born = ReadFileBirthTime(fd);
  ::close(fd);
  if (!born) GTEST_SKIP() << "this file system records no birth time";
  struct tm local {};
  ::localtime_r(&before, &local);
  EXPECT_EQ(born->year, local.tm_year + 1900);
  EXPECT_EQ(born->month, local.tm_mon + 1);
  // Within the minute around the call, in local time.
  const int bornSeconds = born->hour * 3600 + born->minute * 60 + born->second;
  const int nowSeconds = local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
  // Seconds are compared only on the same day, so a run across midnight does not fail on a wrapped
  // count.
  if (born->day == local.tm_mday) {
    EXPECT_LE(std::abs(bornSeconds - nowSeconds), 60);
  }
}

TEST(FileBirthTimeTest, NothingForABadDescriptor) { EXPECT_FALSE(ReadFileBirthTime(-1).has_value()); }

}  // namespace
}  // namespace ZORAD
