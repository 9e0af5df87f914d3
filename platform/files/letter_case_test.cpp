/*
 * Tests ResolveLetterCase against a temporary folder built in SetUp. The folder holds a nested
 * track, two readme files whose names differ only in case, a folder and file with non-ASCII names,
 * and an absolute link to Music. Each test resolves paths given relative to that folder and
 * expects either the on-disk spelling or nullopt.
 */
#include "platform/files/letter_case.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/support/temp_dir.h"

namespace platform::files {
namespace {

class LetterCaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tmp_.write("Music/Album One/Track.MP3", "x");
    tmp_.write("Docs/README", "upper");
    tmp_.write("Docs/readme", "lower");
    tmp_.write("Ünïcode/Straße.txt", "u");
    // Link is reported under its own name rather than its target, which the
    // LinksAreKeptAndFollowedOnTheWay test relies on.
    ASSERT_EQ(0, ::symlink(tmp_.file("Music").c_str(), tmp_.file("Link").c_str()));
  }
  std::optional<std::string> Resolve(const std::string& relative) {
    return ResolveLetterCase(tmp_.path() + "/" + relative);
  }
  zora_testing::TempDir tmp_;
};

TEST_F(LetterCaseTest, ExactSpellingIsKept) {
  EXPECT_EQ(tmp_.file("Music/Album One/Track.MP3"), Resolve("Music/Album One/Track.MP3"));
}

TEST_F(LetterCaseTest, EachComponentTakesItsOnDiskSpelling) {
  EXPECT_EQ(tmp_.file("Music/Album One/Track.MP3"), Resolve("music/ALBUM one/track.mp3"));
  EXPECT_EQ(tmp_.file("Ünïcode/Straße.txt"), Resolve("üNÏCODE/STRAßE.TXT"));
}

TEST_F(LetterCaseTest, CandidatesDecide) {
  // Two entries differ only in case: an exact name still resolves ...
  EXPECT_EQ(tmp_.file("Docs/README"), Resolve("Docs/README"));
  EXPECT_EQ(tmp_.file("Docs/readme"), Resolve("Docs/readme"));
  // ... any other spelling is ambiguous, and no candidate is not found.
  EXPECT_EQ(std::nullopt, Resolve("Docs/ReadMe"));
  EXPECT_EQ(std::nullopt, Resolve("Docs/missing"));
  EXPECT_EQ(std::nullopt, Resolve("nothing/README"));
}

TEST_F(LetterCaseTest, LinksAreKeptAndFollowedOnTheWay) {
  EXPECT_EQ(tmp_.file("Link/Album One"), Resolve("link/album one"));
}

TEST_F(LetterCaseTest, ComponentBelowAFileIsNotFound) {
  // README is a file, so lstat of the next component fails with ENOTDIR rather than ENOENT.
  // ResolveLetterCase then gives nullopt without reading any folder.
  EXPECT_EQ(std::nullopt, Resolve("Docs/README/x"));
}

TEST_F(LetterCaseTest, SeparatorsAreNormalised) {
  EXPECT_EQ(tmp_.file("Music/Album One"), ResolveLetterCase(tmp_.path() + "//music///album one/"));
  EXPECT_EQ("/", ResolveLetterCase("/"));
  // "///" has no components, so WithoutEmptyComponents leaves "/", which lstat finds at once.
  EXPECT_EQ("/", ResolveLetterCase("///"));
  EXPECT_EQ(std::nullopt, ResolveLetterCase(""));
}

TEST_F(LetterCaseTest, RelativePathsStartAtTheCurrentDirectory) {
  char cwd[4096];
  ASSERT_NE(nullptr, ::getcwd(cwd, sizeof cwd));
  ASSERT_EQ(0, ::chdir(tmp_.path().c_str()));
  // A relative path starts from an empty result, so the answer has no leading '/'.
  EXPECT_EQ("Music/Album One", ResolveLetterCase("MUSIC/album one"));
  ASSERT_EQ(0, ::chdir(cwd));
}

}  // namespace
}  // namespace platform::files
