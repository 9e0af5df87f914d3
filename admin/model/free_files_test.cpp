#include "admin/model/free_files.h"

#include <gtest/gtest.h>

#include "admin/model/model_testing.h"

namespace ZORASRV {
namespace {

TEST(FreeFilesTest, ReadsEveryFileChildAndEscapesOnWriting) {
  FreeFiles item = testing::LoadItem<FreeFiles>(
      "<freefiles><file>a&amp;b.txt</file><!--note--><FILE></FILE><junk>x</junk></freefiles>");
  EXPECT_EQ(item.items, (std::vector<std::string>{"a&b.txt", ""}));
  EXPECT_EQ(item.Save(), "<freefiles>\r\n<file>a&amp;b.txt</file>\r\n<file></file>\r\n</freefiles>\r\n");
  // A default object writes only its start and end lines.
  EXPECT_EQ(FreeFiles().Save(), "<freefiles>\r\n</freefiles>\r\n");
}

}  // namespace
}  // namespace ZORASRV
