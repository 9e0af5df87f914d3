/*
 * Checks IsTrustedFolder and IsTrustedLink on stat structures filled in by hand, so no real file
 * is touched.
 */
#include "platform/files/trust_rule.h"

#include <gtest/gtest.h>
#include <unistd.h>

namespace platform::files {
namespace {

// Someone else: a user id no one on a test machine has.
constexpr uid_t kStranger = 4242;

TEST(TrustRule, OnlyRootOrTheEnginesUserAndNoOtherWriter) {
  struct stat folder {};
  folder.st_mode = S_IFDIR | 0755;
  folder.st_uid = 0;
  EXPECT_TRUE(IsTrustedFolder(folder));
  folder.st_uid = ::geteuid();
  EXPECT_TRUE(IsTrustedFolder(folder));
  // Each mode gives write to the group or to others: 0775 to the group, 0757 to others, 01777 to
  // all despite its sticky bit, 0770 to the group.
  for (mode_t mode : {0775, 0757, 01777, 0770}) {
    folder.st_mode = S_IFDIR | mode;
    EXPECT_FALSE(IsTrustedFolder(folder)) << std::oct << mode;
  }
  folder.st_mode = S_IFDIR | 0755;
  folder.st_uid = kStranger;
  EXPECT_FALSE(IsTrustedFolder(folder));

  struct stat link {};
  // Mode 0777 on a link does not fail it: only the link's owner is judged.
  link.st_mode = S_IFLNK | 0777;
  link.st_uid = 0;
  EXPECT_TRUE(IsTrustedLink(link));
  link.st_uid = kStranger;
  EXPECT_FALSE(IsTrustedLink(link));
}

}  // namespace
}  // namespace platform::files
