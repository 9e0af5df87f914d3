/*
 * Checks the resolution of real paths against a temporary tree holding Data/file.txt, a folder
 * link to Data, and a link inside Data to a missing entry. Expected results are built on the
 * tree's own resolved root, and several tests take realpath(3) or lstat(2) as the judge rather
 * than written answers.
 */
#include "platform/files/real_path.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>

#include "tests/support/temp_dir.h"

namespace platform::files {
namespace {

class RealPathTree : public ::testing::Test {
 protected:
  void SetUp() override {
    // The temporary folder may itself be reached through a link, so its realpath is the base every
    // expected path starts from.
    char* real = ::realpath(dir_.path().c_str(), nullptr);
    root_ = real;
    ::free(real);
    dir_.write("Data/file.txt", "x");
    std::filesystem::create_directory_symlink(root_ + "/Data", root_ + "/link");
    std::filesystem::create_symlink(root_ + "/nowhere", root_ + "/Data/dangling");
  }

  zora_testing::TempDir dir_;
  std::string root_;
};

TEST_F(RealPathTree, ResolvesCaseLinksAndDots) {
  EXPECT_EQ(ResolveRealPath(root_ + "/data/FILE.TXT"), root_ + "/Data/file.txt");
  EXPECT_EQ(ResolveRealPath(root_ + "/link/./file.txt"), root_ + "/Data/file.txt");
  // After the link is followed, ".." climbs from root_/Data to root_, then Data comes back, and
  // the trailing slash is dropped.
  EXPECT_EQ(ResolveRealPath(root_ + "/link/../Data/"), root_ + "/Data");
  EXPECT_EQ(ResolveRealPath(root_ + "/Data/dangling"), std::nullopt);
  EXPECT_EQ(ResolveRealPath("Data"), std::nullopt);
  EXPECT_EQ(ResolveRealPath(""), std::nullopt);
}

// Paths reached through no link are resolved without the C library's
// walk; they must come out as realpath(3) gives them.
TEST_F(RealPathTree, PathsWithoutLinksAgreeWithRealpath) {
  // Where realpath(3) fails, as for ".." after a file or a missing folder, the answer must be
  // nullopt too; ".." at the root stays there.
  for (const std::string& path : {root_ + "/Data/./file.txt", root_ + "/Data/../Data/file.txt", root_ + "//Data///",
                                 root_ + "/Data/file.txt/..", root_ + "/Data/..", root_ + "/Data/missing/..",
                                 std::string("/"), std::string("/.."), std::string("/../..") + root_}) {
    char* real = ::realpath(path.c_str(), nullptr);
    const std::optional<std::string> expected = real ? std::optional<std::string>(real) : std::nullopt;
    ::free(real);
    EXPECT_EQ(ResolveRealPath(path), expected) << path;
  }
}

// The entry and its status come from one look where the path holds no
// link, and from the whole resolution where it does: either way they are
// ResolveRealPath's answer and what lies there.
TEST_F(RealPathTree, EntriesComeWithTheStatusOfWhatTheirResolutionNames) {
  for (const std::string& path : {root_ + "/Data/file.txt", root_ + "/Data/./file.txt", root_ + "/Data",
                                 root_ + "/data/FILE.TXT", root_ + "/link/file.txt", root_ + "/link",
                                 root_ + "/Data/dangling", root_ + "/Data/missing", std::string("/"),
                                 std::string("Data")}) {
    const std::optional<RealEntry> entry = ResolveRealEntry(path);
    // Both are nullopt together, or both name the same path.
    EXPECT_EQ(entry ? std::optional<std::string>(entry->path) : std::nullopt, ResolveRealPath(path)) << path;
    if (!entry) continue;
    struct stat there {};
    // The status must be what lies at the resolution, never a link: for /link it is the Data
    // folder's.
    ASSERT_EQ(::lstat(entry->path.c_str(), &there), 0) << path;
    EXPECT_EQ(entry->status.st_ino, there.st_ino) << path;
    EXPECT_EQ(entry->status.st_mode, there.st_mode) << path;
  }
}

TEST_F(RealPathTree, OnlyAPathSpelledAsOnDiskThroughNoLinkHoldsNoLink) {
  EXPECT_TRUE(HoldsNoLink(root_ + "/Data/file.txt"));
  EXPECT_TRUE(HoldsNoLink(root_ + "/Data"));
  EXPECT_FALSE(HoldsNoLink(root_ + "/link/file.txt"));
  EXPECT_FALSE(HoldsNoLink(root_ + "/link"));
  EXPECT_FALSE(HoldsNoLink(root_ + "/Data/dangling"));
  // /DATA reaches Data only once letter case is resolved, so it is not spelled as on disk.
  EXPECT_FALSE(HoldsNoLink(root_ + "/DATA"));
  EXPECT_FALSE(HoldsNoLink(root_ + "/Data/missing"));
  EXPECT_FALSE(HoldsNoLink("Data"));
}

TEST_F(RealPathTree, ParentDirectoryOfEntriesThatMayNotExist) {
  EXPECT_EQ(ResolveParentDirectory(root_ + "/LINK/file.txt"), root_ + "/Data");
  EXPECT_EQ(ResolveParentDirectory(root_ + "/link/new.txt"), root_ + "/Data");
  EXPECT_EQ(ResolveParentDirectory(root_ + "/link/newdir/"), root_ + "/Data");
  // The link itself resolves to root_/Data, whose holding folder is root_.
  EXPECT_EQ(ResolveParentDirectory(root_ + "/link"), root_);
  EXPECT_EQ(ResolveParentDirectory(root_ + "/Data/dangling"), std::nullopt);
  // With letter case resolved, the last entry is still the dangling link, so it is refused as
  // well.
  EXPECT_EQ(ResolveParentDirectory(root_ + "/DATA/DANGLING"), std::nullopt);
  EXPECT_EQ(ResolveParentDirectory(root_ + "/missing/new.txt"), std::nullopt);
  // "/Data/.." resolves to root_, so the answer is the folder above the temporary root.
  EXPECT_EQ(ResolveParentDirectory(root_ + "/Data/.."), ParentOfRealPath(root_));
  EXPECT_EQ(ResolveParentDirectory("/"), std::nullopt);
}

// What a command that may create the entry acts on: the entry's own
// resolution, or the new name in the resolved folder.
TEST_F(RealPathTree, ExistingOrNewEntries) {
  EXPECT_EQ(ResolveExistingOrNew(root_ + "/link/FILE.TXT"), root_ + "/Data/file.txt");
  // The new name keeps its letter case as given; only the folder is resolved.
  EXPECT_EQ(ResolveExistingOrNew(root_ + "/link/New.txt"), root_ + "/Data/New.txt");
  EXPECT_EQ(ResolveExistingOrNew(root_ + "/link/newdir/"), root_ + "/Data/newdir");
  EXPECT_EQ(ResolveExistingOrNew(root_ + "/Data/dangling"), std::nullopt);
  EXPECT_EQ(ResolveExistingOrNew(root_ + "/missing/new.txt"), std::nullopt);
}

TEST(RealPath, ConfiguredPathsThatDoNotExistKeepTheirLexicalForm) {
  // Nothing exists here, so empty components, "." and the trailing slash are dropped without
  // resolving.
  EXPECT_EQ(ResolveConfiguredPath("//no/such/./dir//"), "/no/such/dir");
  EXPECT_EQ(ResolveConfiguredPath("relative/dir"), "");
  EXPECT_EQ(ResolveConfiguredPath(""), "");
  EXPECT_EQ(ResolveConfiguredPath("/"), "/");
  EXPECT_EQ(ParentOfRealPath("/a/b"), "/a");
  EXPECT_EQ(ParentOfRealPath("/a"), "/");
  EXPECT_EQ(ParentOfRealPath("/"), std::nullopt);
  EXPECT_EQ(ParentOfRealPath("a/b"), std::nullopt);
}

}  // namespace
}  // namespace platform::files
