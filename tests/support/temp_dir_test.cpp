#include "tests/support/temp_dir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "platform/files/trust_rule.h"
#include "tests/support/trusted_temp_dir.h"

namespace zora_testing {

TEST(TempDir, WritesReadsAndCleansUp) {
  std::string where;
  {
    TempDir dir;
    where = dir.path();
    std::string f = dir.write("a/b.txt", "hello");
    EXPECT_EQ(TempDir::read(f), "hello");
  }
  EXPECT_FALSE(std::filesystem::exists(where));
}

// A tree cloned under /tmp: the working folder's way fails the trust rule,
// and root's tests still get a folder of their own that passes it, gone
// with the object.
TEST(TrustedTempDir, OutsideAWayOthersMayChangeRootGetsOneElsewhere) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root may make folders in /srv, /var/lib or /opt";
  TempDir untrusted;
  ::chmod(untrusted.path().c_str(), 01777);
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(untrusted.path());
  std::unique_ptr<TempDir> dir = MakeTrustedTempDir();
  std::filesystem::current_path(before);

  ASSERT_NE(dir, nullptr);
  const std::string where = dir->path();
  EXPECT_NE(where.rfind(untrusted.path(), 0), 0u) << where;
  std::filesystem::path way;
  for (const auto& part : std::filesystem::path(where)) {
    way /= part;
    struct stat st {};
    ASSERT_EQ(0, ::lstat(way.c_str(), &st)) << way;
    EXPECT_TRUE(platform::files::IsTrustedFolder(st)) << way;
  }
  EXPECT_EQ(TempDir::mode(where), 0755u);
  dir.reset();
  EXPECT_FALSE(std::filesystem::exists(where));
}

}  // namespace zora_testing
