/*
 * Tests that CFreeFiles keeps every file entry, empty and escaped ones included, and that its
 * saved text loads back to the same text.
 */
#include "engine/config/free_files.h"

#include <gtest/gtest.h>

#include "engine/base/conf_unit_testing.h"

namespace ZORAD {
namespace {

using testing::LoadItem;

TEST(FreeFiles, KeepsEveryFileEntryEmptyOnesIncluded) {
  CFreeFiles files = LoadItem<CFreeFiles>(
      "<freefiles><file>a.txt</file><other>x</other><file/><FILE>R&amp;D.txt</FILE></freefiles>");
  EXPECT_EQ(files.GetFilesForTesting(), (std::vector<std::string>{"a.txt", "", "R&D.txt"}));
  const std::string saved =
      "<freefiles>\r\n<file>a.txt</file>\r\n<file></file>\r\n<file>R&amp;D.txt</file>\r\n</freefiles>\r\n";
  EXPECT_EQ(files.Save(), saved);
  EXPECT_EQ(LoadItem<CFreeFiles>(saved).Save(), saved);
  EXPECT_EQ(CFreeFiles().Save(), "<freefiles>\r\n</freefiles>\r\n");
}

}  // namespace
}  // namespace ZORAD
