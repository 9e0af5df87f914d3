/*
 * Runs the path helpers on fixed texts and on a temporary folder holding real files, a subfolder
 * and symbolic links. The stat-based checks and the letter-case resolution therefore run on an
 * actual file system.
 */
#include "admin/base/path_util.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

namespace ZORASRV {
namespace {

TEST(PathPartsTest, FolderAndFileName) {
  struct Case {
    const char* path;
    const char* folder;
    const char* name;
  };
  // A text without '/' is both its own folder part and its own file name part.
  const Case cases[] = {
      {"/a/b.txt", "/a/", "b.txt"},
      {"/a/", "/a/", ""},
      {"b.txt", "b.txt", "b.txt"},
      {"/", "/", ""},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FolderPart(c.path), c.folder) << c.path;
    EXPECT_EQ(FileNamePart(c.path), c.name) << c.path;
  }
}

TEST(IsPathHeadTest, CaseInsensitiveWholeComponents) {
  struct Case {
    const char* head;
    const char* path;
    bool expected;
  };
  const Case cases[] = {
      {"/srv/a", "/srv/A/b", true},
      {"/srv/a/", "/srv/a/b", true},
      {"/srv/a", "/srv/a", false},    // equal texts
      {"/srv/ab", "/srv/abc", false},  // not at a component boundary
      {"/srv/abc", "/srv/ab", false},
      {"/", "/srv", true},
      {"", "/srv", true},
      {"", "", false},
      {"/srv/\xC3\xA9", "/srv/\xC3\x89/x", false},  // only ASCII letters fold
  };
  for (const Case& c : cases) EXPECT_EQ(IsPathHead(c.head, c.path), c.expected) << c.head << " | " << c.path;
}

TEST(LongPathTest, RealPathFormStripsTrailingSlashes) {
  // Trailing slashes are removed, but a path made only of slashes keeps one.
  EXPECT_EQ(ToLongPath(""), "");
  EXPECT_EQ(ToLongPath("/"), "/");
  EXPECT_EQ(ToLongPath("///"), "/");
  EXPECT_EQ(ToLongPath("/srv/ftp/"), "/srv/ftp");
  EXPECT_EQ(ToLongPath("/srv/ftp//"), "/srv/ftp");
  EXPECT_EQ(ToLongPath("/srv/ftp"), "/srv/ftp");
  EXPECT_EQ(FromLongPath("/srv/ftp/"), "/srv/ftp/");
  EXPECT_EQ(AnsiFromLongPath("/srv/ftp"), "/srv/ftp");
}

TEST(FileExistsTest, FilesOnly) {
  // TempDir owns a fresh folder: write creates a file and returns its path, and file only builds a
  // path inside the folder.
  zora_testing::TempDir dir;
  std::string file = dir.write("f.txt", "x");
  // The links check that FileExists follows links: a link to a file counts, and a link to a folder
  // does not.
  ASSERT_EQ(symlink(file.c_str(), dir.file("link").c_str()), 0);
  ASSERT_EQ(symlink(dir.path().c_str(), dir.file("dirlink").c_str()), 0);
  EXPECT_TRUE(Appconf::FileExists(file));
  EXPECT_TRUE(Appconf::FileExists(dir.file("link")));
  EXPECT_FALSE(Appconf::FileExists(dir.path()));
  EXPECT_FALSE(Appconf::FileExists(dir.file("dirlink")));
  EXPECT_FALSE(Appconf::FileExists(dir.file("missing")));
  EXPECT_FALSE(Appconf::FileExists(dir.file("*")));  // no wildcard expansion
}

// A home folder that does not exist lets nobody log in: the dialogs warn
// about it. What the engine would find (another letter case) is no warning.
TEST(FolderIsMissingTest, WarnsOnlyAboutWhatSurelyIsNoFolder) {
  zora_testing::TempDir dir;
  ::mkdir(dir.file("Pub").c_str(), 0755);
  dir.write("file.txt", "x");
  EXPECT_FALSE(FolderIsMissing(dir.path()));
  EXPECT_FALSE(FolderIsMissing(dir.file("Pub")));
  EXPECT_FALSE(FolderIsMissing(dir.file("pub")));  // the engine resolves the letter case
  EXPECT_FALSE(FolderIsMissing(dir.file("pub") + "/"));
  // A missing component anywhere on the way, or a plain file, makes the path surely no folder.
  EXPECT_TRUE(FolderIsMissing(dir.file("nothing")));
  EXPECT_TRUE(FolderIsMissing(dir.file("nothing/deeper")));
  EXPECT_TRUE(FolderIsMissing(dir.file("file.txt")));
  // Relative and empty paths are never reported.
  EXPECT_FALSE(FolderIsMissing("relative/path"));
  EXPECT_FALSE(FolderIsMissing(""));
}

}  // namespace
}  // namespace ZORASRV
