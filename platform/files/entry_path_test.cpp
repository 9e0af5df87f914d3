/*
 * Builds a temporary tree holding Data/File.txt and a symbolic link named link to Data. It checks
 * that SpellLikeDisk keeps links and new names, and that ResolveEntryPath resolves the directory
 * through the link but not a link named last.
 */
#include "platform/files/entry_path.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "tests/support/temp_dir.h"

namespace platform::files {
namespace {

class EntryPathTree : public ::testing::Test {
 protected:
  void SetUp() override {
    // The directory's real path is taken first, because ResolveEntryPath returns the directory
    // fully resolved and every expectation is built from root_.
    char* real = ::realpath(dir_.path().c_str(), nullptr);
    root_ = real;
    ::free(real);
    dir_.write("Data/File.txt", "x");
    std::filesystem::create_directory_symlink(root_ + "/Data", root_ + "/link");
  }

  zora_testing::TempDir dir_;
  std::string root_;
};

TEST_F(EntryPathTree, SpellsExistingNamesLikeTheDiskAndKeepsNewOnes) {
  EXPECT_EQ(SpellLikeDisk(root_ + "/data/file.TXT"), root_ + "/Data/File.txt");
  EXPECT_EQ(SpellLikeDisk(root_ + "/DATA/New.txt"), root_ + "/Data/New.txt");
  EXPECT_EQ(SpellLikeDisk(root_ + "/LINK/file.txt"), root_ + "/link/File.txt");  // the link is kept
  // Neither the whole path nor its directory resolves, so the path comes back unchanged.
  EXPECT_EQ(SpellLikeDisk(root_ + "/missing/new/x"), root_ + "/missing/new/x");
  EXPECT_EQ(SpellLikeDisk("/"), "/");
}

TEST_F(EntryPathTree, ResolvesTheDirectoryButNotTheEntry) {
  EXPECT_EQ(ResolveEntryPath(root_ + "/LINK/file.txt"), root_ + "/Data/File.txt");
  EXPECT_EQ(ResolveEntryPath(root_ + "/Link"), root_ + "/link");  // the link itself
  EXPECT_EQ(ResolveEntryPath(root_ + "/link/New"), root_ + "/Data/New");
  EXPECT_EQ(ResolveEntryPath(root_ + "/data/"), root_ + "/Data");
  EXPECT_FALSE(ResolveEntryPath(root_ + "/missing/x"));
  EXPECT_FALSE(ResolveEntryPath(root_ + "/Data/.."));
  EXPECT_FALSE(ResolveEntryPath("/"));
  EXPECT_FALSE(ResolveEntryPath("relative"));
  EXPECT_EQ(LastComponent("/a/b/"), "b");
  EXPECT_EQ(LastComponent("/"), "");
}

}  // namespace
}  // namespace platform::files
