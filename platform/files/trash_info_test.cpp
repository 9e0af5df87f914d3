/*
 * Checks which bytes of a record's path are encoded, and the whole record text, fixing TZ so that
 * the local date it holds is known.
 */
#include "platform/files/trash_info.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace platform::files {
namespace {

TEST(TrashInfoTest, PathKeepsSafeCharactersAndEncodesTheRest) {
  EXPECT_EQ("/srv/ftp/a-b_c.d~e", PercentEncodePath("/srv/ftp/a-b_c.d~e"));
  EXPECT_EQ("/a%20b/%C3%BC%25%0A%3F.txt", PercentEncodePath("/a b/ü%\n?.txt"));
}

TEST(TrashInfoTest, RecordHasTheSpecifiedLayoutInLocalTime) {
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  EXPECT_EQ("[Trash Info]\nPath=/home/u/a%20b.txt\nDeletionDate=2004-08-31T22:32:08\n",
            TrashInfoText("/home/u/a b.txt", 1093991528));
  ::setenv("TZ", "ZZZ-2", 1);  // POSIX form: two hours east of UTC
  ::tzset();
  // The same instant, two hours east of UTC, passes midnight: 22:32:08 on the 31st becomes
  // 00:32:08 on the 1st.
  EXPECT_EQ("[Trash Info]\nPath=rel\nDeletionDate=2004-09-01T00:32:08\n", TrashInfoText("rel", 1093991528));
  ::unsetenv("TZ");
  ::tzset();
}

}  // namespace
}  // namespace platform::files
