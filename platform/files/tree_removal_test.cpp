/*
 * Tests RemoveTree on a temporary tree holding regular files, an empty directory, a link to a
 * directory outside the tree, a link to a file outside it and a dangling link. SetUp builds that
 * tree before each test. Each test then checks what is gone and, where it matters, that the file
 * under "outside" still reads "keep". The cases are a link given as the root, trailing slashes,
 * missing or non-directory paths, a removal told to stop, and a tree one hundred levels deep.
 */
#include "platform/files/tree_removal.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/support/temp_dir.h"

namespace platform::files {
namespace {

// lstat does not follow a link, so a dangling link counts as existing and a link is seen as
// itself, not as its target.
bool Exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

class TreeRemovalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    outsideFile_ = tmp_.write("outside/keep.txt", "keep");
    tmp_.write("tree/a.txt", "a");
    tmp_.write("tree/sub/b.txt", "b");
    tmp_.write("tree/sub/deeper/c.txt", "c");
    ASSERT_EQ(0, ::mkdir(tmp_.file("tree/empty").c_str(), 0755));
    // A link to the outside folder, placed inside the tree: entering it instead of unlinking it
    // would remove outside/keep.txt.
    ASSERT_EQ(0, ::symlink(tmp_.file("outside").c_str(), tmp_.file("tree/sub/dirlink").c_str()));
    ASSERT_EQ(0, ::symlink(outsideFile_.c_str(), tmp_.file("tree/filelink").c_str()));
    // A dangling link: lstat succeeds on it where stat would fail, so it has to be removed as a
    // link.
    ASSERT_EQ(0, ::symlink("/nonexistent", tmp_.file("tree/dangling").c_str()));
  }
  zora_testing::TempDir tmp_;
  std::string outsideFile_;
};

TEST_F(TreeRemovalTest, RemovesTheTreeButNotWhatLinksPointTo) {
  EXPECT_TRUE(RemoveTree(tmp_.file("tree")));
  EXPECT_FALSE(Exists(tmp_.file("tree")));
  EXPECT_EQ("keep", zora_testing::TempDir::read(outsideFile_));
}

TEST_F(TreeRemovalTest, ALinkToADirectoryIsNotRemovedAsATree) {
  ASSERT_EQ(0, ::symlink(tmp_.file("tree").c_str(), tmp_.file("treelink").c_str()));
  // Both forms must be refused: with a trailing '/' the kernel resolves the path through the link
  // to the directory it names.
  EXPECT_FALSE(RemoveTree(tmp_.file("treelink")));
  EXPECT_FALSE(RemoveTree(tmp_.file("treelink") + "/"));
  EXPECT_TRUE(Exists(tmp_.file("tree/sub/b.txt")));
  EXPECT_TRUE(Exists(tmp_.file("treelink")));
}

TEST_F(TreeRemovalTest, TrailingSlashOnARealDirectoryIsFine) {
  EXPECT_TRUE(RemoveTree(tmp_.file("tree") + "//"));
  EXPECT_FALSE(Exists(tmp_.file("tree")));
}

TEST_F(TreeRemovalTest, MissingOrNonDirectoryFails) {
  EXPECT_FALSE(RemoveTree(tmp_.file("missing")));
  EXPECT_FALSE(RemoveTree(tmp_.file("tree/a.txt")));
  EXPECT_TRUE(Exists(tmp_.file("tree/a.txt")));
  // An empty path names nothing and is refused like a missing one.
  EXPECT_FALSE(RemoveTree(""));
}

// A removal asked to stop ends within a few entries: what is removed stays
// removed, the rest stays, and the answer says it is not all gone.
TEST_F(TreeRemovalTest, ARemovalAskedToStopEndsEarly) {
  for (int i = 0; i < 500; ++i) tmp_.write("big/f" + std::to_string(i), "");
  int asked = 0;
  // The callback answers false on its first ask and true on its second, so asked ends at 2: the
  // walk stops at the first true and does not ask again.
  EXPECT_FALSE(RemoveTree(tmp_.file("big"), [&] { return ++asked >= 2; }));
  EXPECT_EQ(asked, 2);
  EXPECT_TRUE(Exists(tmp_.file("big")));
  // A callback that never answers true lets the removal finish, and it returns true.
  EXPECT_TRUE(RemoveTree(tmp_.file("big"), [] { return false; }));
  EXPECT_FALSE(Exists(tmp_.file("big")));
}

// Deeper than the descriptors kept open, with side branches on the way down,
// so that the walk has to come back up through re-opened directories.
TEST_F(TreeRemovalTest, DeepTreesAreRemovedCompletely) {
  std::string relative = "deep";
  // Each level holds a file, a side folder with a file, and a link out of the tree, then goes one
  // "d" deeper, one hundred levels in all.
  for (int level = 0; level < 100; ++level) {
    tmp_.write(relative + "/f" + std::to_string(level), "x");
    tmp_.write(relative + "/side/g", "y");
    ASSERT_EQ(0, ::symlink(tmp_.file("outside").c_str(), tmp_.file(relative + "/link").c_str()));
    relative += "/d";
  }
  EXPECT_TRUE(RemoveTree(tmp_.file("deep")));
  EXPECT_FALSE(Exists(tmp_.file("deep")));
  EXPECT_EQ("keep", zora_testing::TempDir::read(outsideFile_));
}

}  // namespace
}  // namespace platform::files
