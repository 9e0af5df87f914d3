#include "engine/files/ftp_path.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace ZORAD {
namespace {

TEST(FtpPath, NormalisesWithoutEverClimbingAboveTheRoot) {
  struct Case {
    const char* path;
    const char* canonical;
  } cases[] = {
      {"/", "/"},
      {"//", "/"},
      {"/.", "/"},
      {"/..", "/"},
      {"/../..", "/"},
      {"/pub/../..", "/"},
      {"/a/../../b", "/b"},
      {"/../etc/passwd", "/etc/passwd"},
      {"/pub/./x//y/", "/pub/x/y"},
      {"///pub///", "/pub"},
      {"/a/b/c/../../d", "/a/d"},
      {"/.../x", "/.../x"},    // three dots is a name
      {"/..a/a..", "/..a/a.."},
      // A backslash is an ordinary character of a name, never a separator.
      {"/..\\..", "/..\\.."},
      {"/pub\\..\\..\\etc", "/pub\\..\\..\\etc"},
      {"/a\\b/..", "/"},
      {"/\\", "/\\"},
  };
  for (const Case& c : cases) {
    std::optional<std::string> canonical = NormalizeFtpPathForTesting(c.path);
    ASSERT_TRUE(canonical) << c.path;
    EXPECT_EQ(*canonical, c.canonical) << c.path;
  }
}

TEST(FtpPath, RefusesWhatItCannotNormalise) {
  const std::string refused[] = {
      "",
      "pub/a",  // not absolute
      std::string("/a\0b", 4),
      "/a\rb",
      "/a\nb",
      "/" + std::string(kMaxFtpNameBytes + 1, 'n'),
  };
  for (const std::string& path : refused) EXPECT_FALSE(NormalizeFtpPathForTesting(path)) << path;
}

TEST(FtpPath, TellsWhyAPathIsRefused) {
  const std::string name(kMaxFtpNameBytes, 'n');
  std::string deep;
  while (deep.size() <= kMaxFtpPathBytes) deep += "/" + name;
  const struct {
    std::string path;
    int error;
  } cases[] = {
      {"/pub/" + name, 0},
      {"/pub/" + name + "n", ENAMETOOLONG},
      {"/" + name + "n/..", ENAMETOOLONG},  // refused before ".." could drop it
      {deep, ENAMETOOLONG},
      {deep + "/..", 0},
      {"pub", EINVAL},
      {"", EINVAL},
      {"/a\rb/" + name + "n", EINVAL},
  };
  for (const auto& c : cases) EXPECT_EQ(FtpPathError(c.path), c.error) << c.path.substr(0, 40);
}

TEST(FtpPath, BoundsTheCanonicalLength) {
  const std::string name(kMaxFtpNameBytes, 'n');
  std::string path;
  while (path.size() + name.size() + 1 <= kMaxFtpPathBytes) path += "/" + name;
  ASSERT_TRUE(NormalizeFtpPathForTesting(path));
  EXPECT_EQ(NormalizeFtpPathForTesting(path)->size(), path.size());
  EXPECT_FALSE(NormalizeFtpPathForTesting(path + "/" + name));
  // Length that ".." takes away again does not count.
  EXPECT_EQ(NormalizeFtpPathForTesting(path + "/" + name + "/.."), path);
  // A very long text of steps up stays at the root, in linear time.
  std::string climbs;
  for (int i = 0; i < 100000; ++i) climbs += "/..";
  EXPECT_EQ(NormalizeFtpPathForTesting(climbs), "/");
}

TEST(FtpPath, SplitsAndJoins) {
  EXPECT_EQ(SplitFtpPath("/a//b/./c/.."), (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(SplitFtpPath("/..")->empty());
  EXPECT_EQ(JoinFtpPath({}), "/");
  EXPECT_EQ(JoinFtpPath({"a", "b c"}), "/a/b c");
}

// What the canonical form hides of a spelling that goes on past an entry.
TEST(FtpPath, NamesTheFoldersASpellingGoesIntoThatItsCanonicalFormHides) {
  using Folders = std::vector<std::string>;
  const struct {
    const char* path;
    Folders folders;
  } cases[] = {
      {"/a/b.txt", {}},
      {"/", {}},
      {"/./../.", {}},  // the root is a folder
      {"/a.txt/.", {"/a.txt"}},
      {"/a.txt/", {"/a.txt"}},
      {"/a.txt//", {"/a.txt"}},
      {"/a.txt/./", {"/a.txt"}},
      {"/a.txt/../b", {"/a.txt"}},
      {"/a/b/../c", {"/a/b"}},
      {"/a/b/../..", {"/a/b"}},  // "/a" holds "/a/b": it is a folder when that is
      {"/a/b/../../c/..", {"/a/b", "/c"}},
      {"/a/./b", {}},  // "/a/b" shows "/a" to be a folder
      {"/a/./b/.", {"/a/b"}},
      {"/a/b/../b/./c", {"/a/b"}},
      {"/a/../a/../a/..", {"/a"}},
      {"/a/../b/../a/..", {"/a", "/b", "/a"}},
  };
  for (const auto& c : cases) {
    const std::optional<Folders> folders = FtpPathFoldersEntered(c.path);
    ASSERT_TRUE(folders) << c.path;
    EXPECT_EQ(*folders, c.folders) << c.path;
  }
  EXPECT_FALSE(FtpPathFoldersEntered("a.txt/."));  // refused as NormalizeFtpPath refuses it

  // Each folder is a look at the disk: a spelling may ask for a few only,
  // in linear time.
  std::string many;
  for (size_t i = 0; i < kMaxFtpFoldersEntered; ++i) many += "/d" + std::to_string(i) + "/..";
  EXPECT_EQ(FtpPathFoldersEntered(many)->size(), kMaxFtpFoldersEntered);
  EXPECT_FALSE(FtpPathFoldersEntered(many + "/x/.."));
  EXPECT_EQ(NormalizeFtpPathForTesting(many + "/x/.."), "/");  // the canonical form itself is not refused
  std::string climbs = "/" + std::string(kMaxFtpNameBytes, 'n');
  for (int i = 0; i < 100000; ++i) climbs += "/x" + std::to_string(i) + "/..";
  EXPECT_FALSE(FtpPathFoldersEntered(climbs));
}

TEST(FtpPath, MakesArgumentsAbsoluteTextually) {
  EXPECT_EQ(MakeAbsoluteFtpPath("/pub", "sub/"), "/pub/sub/");
  EXPECT_EQ(MakeAbsoluteFtpPath("/", "a"), "/a");
  EXPECT_EQ(MakeAbsoluteFtpPath("/pub", "/x/../y"), "/x/../y");
  EXPECT_EQ(MakeAbsoluteFtpPath("/pub", "../.."), "/pub/../..");
  EXPECT_EQ(MakeAbsoluteFtpPath("/pub", ""), "/pub/");
}

TEST(FtpPath, DoublesQuotesFor257) {
  EXPECT_EQ(QuoteFtpPathFor257("/a \"b\""), "/a \"\"b\"\"");
  EXPECT_EQ(QuoteFtpPathFor257("/plain"), "/plain");
}

}  // namespace
}  // namespace ZORAD
