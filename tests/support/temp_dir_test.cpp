#include "tests/support/temp_dir.h"

#include <filesystem>

#include <gtest/gtest.h>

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

}  // namespace zora_testing
