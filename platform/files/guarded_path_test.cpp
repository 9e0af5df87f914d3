#include "platform/files/guarded_path.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/trusted_temp_dir.h"

namespace platform::files {
namespace {

// Someone else: a user id no one on a test machine has.
constexpr uid_t kStranger = 4242;

class GuardedPathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = zora_testing::MakeTrustedTempDir();
    if (!dir_) GTEST_SKIP() << "the way to the working folder may be changed by others";
    dir_->write("Secret/file.txt", "root's");
    dir_->write("Homes/Bob/readme", "bob's");
  }

  std::string File(const std::string& name) const { return dir_->file(name); }
  void Link(const std::string& target, const std::string& name) const {
    ASSERT_EQ(0, ::symlink(target.c_str(), File(name).c_str())) << name;
  }
  static bool IsRoot() { return ::geteuid() == 0; }

  std::unique_ptr<zora_testing::TempDir> dir_;
};

TEST_F(GuardedPathTest, PlainFoldersResolveWhoeverOwnsOrMayWriteThem) {
  ::chmod(File("Homes").c_str(), 0777);
  if (IsRoot()) {
    ASSERT_EQ(0, ::chown(File("Homes").c_str(), kStranger, kStranger));
  }
  const GuardedPath home = ResolveGuardedPath(File("homes/bob/"));
  EXPECT_EQ(home.path, File("Homes/Bob"));
  EXPECT_TRUE(home.exists && home.directory);
  EXPECT_EQ(home.refusedLink, "");
  const GuardedPath file = ResolveGuardedPath(File("Homes/./Bob/../Bob/readme"));
  EXPECT_EQ(file.path, File("Homes/Bob/readme"));
  EXPECT_TRUE(file.exists);
  EXPECT_FALSE(file.directory);
}

TEST_F(GuardedPathTest, LinksTheEnginesOwnUserMadeOnASteadyWayAreFollowed) {
  Link(File("Secret"), "Absolute");
  Link("Homes/Bob", "Relative");
  Link("../Secret", "Homes/Up");
  Link("Absolute", "Chained");
  for (const auto& [configured, resolved] : std::vector<std::pair<std::string, std::string>>{
           {"Absolute", "Secret"},
           {"absolute/FILE.TXT", "Secret/file.txt"},
           {"Relative/readme", "Homes/Bob/readme"},
           {"Homes/Up", "Secret"},
           {"Chained/file.txt", "Secret/file.txt"},
           {"Absolute/../Homes", "Homes"},
       }) {
    const GuardedPath found = ResolveGuardedPath(File(configured));
    EXPECT_EQ(found.path, File(resolved)) << configured;
    EXPECT_TRUE(found.exists) << configured;
    EXPECT_EQ(found.refusedLink, "") << configured;
  }
}

TEST_F(GuardedPathTest, ALinkOthersMayChangeRefusesThePathAndIsNamed) {
  // A folder on the way that its group or everyone may write, sticky or not.
  ::mkdir(File("Shared").c_str(), 0775);
  ::chmod(File("Shared").c_str(), 0775);
  ::mkdir(File("Sticky").c_str(), 01777);
  ::chmod(File("Sticky").c_str(), 01777);
  ::mkdir(File("Sticky/Inner").c_str(), 0755);
  Link(File("Secret"), "Shared/home");
  Link(File("Secret"), "Sticky/Inner/home");
  // A link that leads through another into a folder others may write.
  Link(File("Shared"), "ToShared");
  for (const auto& [configured, link] : std::vector<std::pair<std::string, std::string>>{
           {"Shared/home", "Shared/home"},
           {"shared/HOME/file.txt", "Shared/home"},
           {"Sticky/Inner/home", "Sticky/Inner/home"},
           {"ToShared/home", "Shared/home"},
           {"Shared/home/missing/below", "Shared/home"},
       }) {
    const GuardedPath found = ResolveGuardedPath(File(configured));
    EXPECT_EQ(found.path, "") << configured;
    EXPECT_EQ(found.refusedLink, File(link)) << configured;
    EXPECT_FALSE(found.exists) << configured;
  }
}

TEST_F(GuardedPathTest, ALinkOrAFolderOnItsWayOwnedBySomeoneElseRefusesThePath) {
  if (!IsRoot()) GTEST_SKIP() << "giving a file away needs root";
  // The reported case: the folder holding a home belongs to a local user,
  // who replaced the home by a link to a folder only root may read.
  ::chmod(File("Secret").c_str(), 0700);
  ASSERT_EQ(0, ::chown(File("Homes").c_str(), kStranger, kStranger));
  ASSERT_EQ(0, ::rename(File("Homes/Bob").c_str(), File("Bob.old").c_str()));
  Link(File("Secret"), "Homes/Bob");
  GuardedPath found = ResolveGuardedPath(File("Homes/Bob"));
  EXPECT_EQ(found.path, "");
  EXPECT_EQ(found.refusedLink, File("Homes/Bob"));

  // A link someone else owns, in a folder only root may write.
  Link(File("Secret"), "Given");
  ASSERT_EQ(0, ::lchown(File("Given").c_str(), kStranger, kStranger));
  found = ResolveGuardedPath(File("Given/file.txt"));
  EXPECT_EQ(found.path, "");
  EXPECT_EQ(found.refusedLink, File("Given"));
}

TEST_F(GuardedPathTest, WhatDoesNotResolveKeepsItsLexicalForm) {
  Link("Loop", "Loop");
  Link(File("Nowhere"), "Dangling");
  for (const auto& configured : {"Missing/./deeper/", "Loop/x", "Dangling", "Homes/Bob/readme/below"}) {
    const GuardedPath found = ResolveGuardedPath(File(configured));
    std::string lexical = File(configured);
    lexical = std::filesystem::path(lexical).lexically_normal().string();
    if (lexical.back() == '/') lexical.pop_back();
    EXPECT_EQ(found.path, lexical) << configured;
    EXPECT_FALSE(found.exists) << configured;
    EXPECT_EQ(found.refusedLink, "") << configured;
  }
  EXPECT_EQ(ResolveGuardedPath("relative/path").path, "");
  EXPECT_EQ(ResolveGuardedPath("").path, "");
  EXPECT_EQ(ResolveGuardedPath("/").path, "/");
}

// Walks of many paths through one memo find what walks one by one find
// (links, letter case, refusals and missing entries included) and look at
// each entry of a folder once, however many paths pass it.
TEST_F(GuardedPathTest, WalksThroughAMemoFindTheSameAndLookAtEachEntryOnce) {
  Link(File("Secret"), "Absolute");
  Link("Homes/Bob", "Relative");
  ::mkdir(File("Shared").c_str(), 0775);
  ::chmod(File("Shared").c_str(), 0775);
  Link(File("Secret"), "Shared/home");
  Link("Loop", "Loop");
  constexpr int kHomes = 60;
  std::vector<std::string> paths = {"Absolute/file.txt", "absolute/FILE.TXT", "Relative/readme", "Shared/home",
                                    "shared/HOME/x",     "Loop/x",            "Missing/deeper",  "homes/bob/"};
  for (int i = 0; i < kHomes; ++i) {
    const std::string home = "Homes/U" + std::to_string(i);
    dir_->write(home + "/readme", "");
    for (const std::string& path : {home, home + "/readme", "homes/u" + std::to_string(i), home + "/gone"})
      paths.push_back(path);
  }
  GuardedWalkMemo memo;
  size_t lookedAt = 0;
  for (int round = 0; round < 2; ++round) {
    if (round == 1) lookedAt = memo.LookupsForTesting();
    for (const std::string& path : paths) {
      const GuardedPath alone = ResolveGuardedPath(File(path));
      const GuardedPath memoized = ResolveGuardedPath(File(path), memo);
      EXPECT_EQ(memoized.path, alone.path) << path;
      EXPECT_EQ(memoized.refusedLink, alone.refusedLink) << path;
      EXPECT_EQ(memoized.exists, alone.exists) << path;
      EXPECT_EQ(memoized.directory, alone.directory) << path;
    }
  }
  // The folders down to the test's own, then what the paths hold there:
  // each entry once, where walking each path would look at 250 paths'
  // every folder.
  size_t depth = 0;
  for (const auto& part : std::filesystem::path(dir_->path())) depth += part != "/";
  EXPECT_LE(lookedAt, depth + 5 * kHomes + 20);
  EXPECT_EQ(memo.LookupsForTesting(), lookedAt) << "walked again";
}

// A folder the memo told of that is no longer there as told (moved, or
// made a link) is walked afresh, by the rule, when a walk needs to look
// inside it.
TEST_F(GuardedPathTest, AMemoNeverWalksIntoAFolderThatChanged) {
  GuardedWalkMemo memo;
  ASSERT_TRUE(ResolveGuardedPath(File("Homes/Bob/readme"), memo).exists);
  ASSERT_EQ(0, ::rename(File("Homes/Bob").c_str(), File("Bob.old").c_str()));
  Link(File("Secret"), "Homes/Bob");
  const GuardedPath found = ResolveGuardedPath(File("Homes/Bob/file.txt"), memo);
  EXPECT_EQ(found.path, File("Secret/file.txt"));
  EXPECT_TRUE(found.exists);
  if (IsRoot()) {
    // The same link made by someone else refuses the path.
    ASSERT_EQ(0, ::lchown(File("Homes/Bob").c_str(), kStranger, kStranger));
    GuardedWalkMemo fresh;
    ASSERT_TRUE(ResolveGuardedPath(File("Homes"), fresh).exists);
    EXPECT_EQ(ResolveGuardedPath(File("Homes/Bob/file.txt"), fresh).refusedLink, File("Homes/Bob"));
  }
}

// The place of a file: its folder reached as above, its last entry followed
// when it is a link the rule lets through, refused when it is not.
TEST_F(GuardedPathTest, APlaceIsTheFolderHoldingTheLastEntryWithItsLinkFollowedOrRefused) {
  ::mkdir(File("Shared").c_str(), 0777);
  ::chmod(File("Shared").c_str(), 0777);
  Link(File("Secret/file.txt"), "Homes/Bob/welcome.txt");   // a steady way: followed
  Link(File("Secret/file.txt"), "Shared/welcome.txt");      // others may change it
  Link("new.txt", "Homes/Bob/dangling.txt");                 // followed to where it leads
  struct Case {
    const char* path;
    const char* folder;
    const char* name;
    bool exists;
  };
  for (const Case& c : {Case{"Homes/Bob/readme", "Homes/Bob", "readme", true},
                        Case{"homes/BOB/README", "Homes/Bob", "readme", true},
                        Case{"Homes/Bob/welcome.txt", "Secret", "file.txt", true},
                        Case{"Homes/Bob/dangling.txt", "Homes/Bob", "new.txt", false},
                        Case{"Homes/Bob/missing", "Homes/Bob", "missing", false}}) {
    const GuardedPlace place = ResolveGuardedPlace(File(c.path));
    ASSERT_TRUE(place) << c.path << ": " << place.error;
    EXPECT_EQ(place.folderPath, File(c.folder)) << c.path;
    EXPECT_EQ(place.name, c.name) << c.path;
    EXPECT_EQ(place.Path(), File(c.folder) + "/" + c.name) << c.path;
    EXPECT_EQ(place.exists, c.exists) << c.path;
    struct stat folder {}, expected {};
    ASSERT_EQ(0, ::fstat(place.folder.get(), &folder));
    ASSERT_EQ(0, ::stat(File(c.folder).c_str(), &expected));
    EXPECT_EQ(folder.st_ino, expected.st_ino) << c.path;
  }

  GuardedPlace refused = ResolveGuardedPlace(File("Shared/welcome.txt"));
  EXPECT_FALSE(refused);
  EXPECT_EQ(refused.refusedLink, File("Shared/welcome.txt"));
  EXPECT_EQ(refused.error, EACCES);
  EXPECT_FALSE(refused.folder.valid());
  EXPECT_EQ(ResolveGuardedPlace(File("Missing/file")).error, ENOENT);
  EXPECT_EQ(ResolveGuardedPlace(File("Homes/Bob/readme/below")).error, ENOTDIR);
  EXPECT_EQ(ResolveGuardedPlace(File("Homes/..")).error, EISDIR);
  EXPECT_EQ(ResolveGuardedPlace("").error, ENOENT);
  EXPECT_EQ(RefusedLinkReason("/srv/x"),
            "the symbolic link /srv/x, or a folder on the way to it, is owned or writable by a user other than root");
}

}  // namespace
}  // namespace platform::files
