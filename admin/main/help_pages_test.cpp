/*
 * Builds a help folder in a temporary directory and checks that FirstMissingHelpFile reports
 * missing files one at a time, in the order the index names them. It also checks that the help the
 * project ships is whole.
 */
#include "admin/main/help_pages.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include "tests/support/temp_dir.h"

namespace ZORASRV {
namespace {

TEST(HelpPagesTest, TheHelpIsThereOnlyWithEveryPageItsIndexNames) {
  zora_testing::TempDir dir;
  const std::string index = dir.file("help/index.html");
  EXPECT_EQ(FirstMissingHelpFile(index), index) << "no index";

  dir.write("help/index.html",
            "<link rel=\"stylesheet\" href=\"style.css\">\n"
            "<a href=\"starting.html\">Starting</a> <a HREF=\"tree.html#rename\">Tree</a>\n"
            "<a href=\"#top\">Top</a> <a href=\"https://example.org/x.html\">Site</a>\n"
            "<a href=\"/usr/share/doc/missing.html\">Doc</a> <img src=\"logo.png\">\n");
  EXPECT_EQ(FirstMissingHelpFile(index), dir.file("help/style.css"));
  dir.write("help/style.css", "body {}\n");
  dir.write("help/starting.html", "<p>start</p>\n");
  // HREF in capitals is matched too, and the fragment is stripped before the file is looked for.
  EXPECT_EQ(FirstMissingHelpFile(index), dir.file("help/tree.html")) << "a link's target without its fragment";
  dir.write("help/tree.html", "<p>tree</p>\n");
  EXPECT_EQ(FirstMissingHelpFile(index), dir.file("help/logo.png"));
  dir.write("help/logo.png", "png\n");
  // The fragment-only, other-site and absolute links are skipped, so once the four local files
  // exist nothing is missing.
  EXPECT_EQ(FirstMissingHelpFile(index), "") << "other sites, absolute paths and places within a page are not followed";

  ::unlink(dir.file("help/starting.html").c_str());
  // A file removed after a whole check is reported again; nothing is cached between calls.
  EXPECT_EQ(FirstMissingHelpFile(index), dir.file("help/starting.html"));
}

// The pages this project ships are whole.
TEST(HelpPagesTest, TheShippedHelpIsWhole) {
  EXPECT_EQ(FirstMissingHelpFile(std::string(ZORA_SOURCE_DIR) + "/help/pages/index.html"), "");
}

}  // namespace
}  // namespace ZORASRV
