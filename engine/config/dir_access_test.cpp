/*
 * Tests CIpAccess's sibling CDirAccess here: how rights letters and entries are read and saved,
 * and how rights are decided over a real tree of files, directories and symbolic links built in a
 * temporary directory. The tree tests build every path from the resolved temporary root so that
 * paths compare exactly with the resolved entry paths. Each tree test loads its list through Bob,
 * which expands $(HOME) to the tree's home/bob.
 */
#include "engine/config/dir_access.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>

#include "engine/base/conf_unit_testing.h"
#include "tests/support/temp_dir.h"

namespace ZORAD {
namespace {

using namespace DirRight;
using testing::LoadItem;

TEST(DirAccessLetters, ReadAndWritten) {
  EXPECT_EQ(RightsFromLetters("RWDALMVI"), 0xFFu);
  EXPECT_EQ(RightsFromLetters("IRL"), kInherit | kRead | kList);
  // Lower-case r and l, the space, x and '-' are all ignored; only the final capital R sets a bit.
  EXPECT_EQ(RightsFromLetters("rl x-R"), kRead);
  EXPECT_EQ(LettersFromRights(kInherit | kList | kRead), "RLI");
  EXPECT_EQ(LettersFromRights(0), "");
}

// Lower-case letters still make a valid entry, just with rights 0. A failed parse leaves the fresh
// entry as it was, so its rights stay 0 and its text stays empty.
TEST(DirAccessEntry, Parse) {
  struct Case { const char* text; bool valid; uint32_t rights; const char* dir; } cases[] = {
      {"RL,/ftp", true, kRead | kList, "/ftp"}, {"rl,/ftp", true, 0, "/ftp"},
      {"R,/a,b", true, kRead, "/a,b"},        {",/ftp", false, 0, ""},
      {"RL,", false, 0, ""},                  {"RL", false, 0, ""},
  };
  for (const auto& c : cases) {
    CDirAccessEntry entry;
    EXPECT_EQ(entry.Parse(c.text), c.valid) << c.text;
    EXPECT_EQ(entry.rights, c.rights) << c.text;
    EXPECT_EQ(entry.text, c.dir) << c.text;
  }
}

TEST(DirAccess, SavesTheTextsAsReadAndDropsInvalidEntries) {
  // Of the four children only two load. "RL," has nothing after its comma and <other> is not an
  // access element, while <ACCESS> counts despite its case.
  CDirAccess access = LoadItem<CDirAccess>(
      "<diraccess><access>IRL,$(HOME)/pub</access><access>RL,</access><other>R,/x</other>"
      "<ACCESS>rW,/srv/R&amp;D/</ACCESS></diraccess>");
  access.ExpandHome("/home/bob");
  // Letters are saved from the rights bits in R..I order, so "IRL" becomes "RLI" and "rW" becomes
  // "W". Directories are saved as read, with $(HOME) unexpanded and '&' escaped again.
  EXPECT_EQ(access.Save(),
            "<diraccess>\r\n<access>RLI,$(HOME)/pub</access>\r\n<access>W,/srv/R&amp;D/</access>\r\n"
            "</diraccess>\r\n");
  EXPECT_EQ(CDirAccess().Save(), "<diraccess>\r\n</diraccess>\r\n");
  // A directory that does not exist keeps its lexical form, trailing '/' gone.
  EXPECT_EQ(access.GetEntries()[1].path, "/srv/R&D");
  EXPECT_EQ(access.GetEntries()[0].path, "/home/bob/pub");
}

std::string RealPathOf(const std::string& path) {
  // realpath with a null buffer allocates its result, which is freed after copying; a path that
  // cannot be resolved gives an empty string.
  char* real = ::realpath(path.c_str(), nullptr);
  std::string result = real ? real : "";
  ::free(real);
  return result;
}

// A small tree:
//   home/bob/f.txt  home/bob/pub/a.txt  home/bob/pub/deep/  home/bob/in/
//   home/bob/private/  home/bob/Docs/  outside/secret.txt
//   home/bob/out -> outside        home/bob/leak.txt -> outside/secret.txt
//   home/bob/in/dangling -> outside/nothing
class DirAccessTree : public ::testing::Test {
 protected:
  void SetUp() override {
    // The root is resolved here because entry paths are stored resolved and GetExactRights
    // compares exactly; an unresolved root would never match them.
    root_ = RealPathOf(dir_.path());
    for (const char* file : {"home/bob/f.txt", "home/bob/pub/a.txt", "home/bob/private/x.txt",
                             "outside/secret.txt"}) {
      dir_.write(file, "x");
    }
    for (const char* folder : {"home/bob/pub/deep", "home/bob/in", "home/bob/Docs"}) {
      std::filesystem::create_directories(Path(folder));
    }
    // The link targets are absolute paths into the tree; dangling names a target that is never
    // created.
    std::filesystem::create_directory_symlink(Path("outside"), Path("home/bob/out"));
    std::filesystem::create_symlink(Path("outside/secret.txt"), Path("home/bob/leak.txt"));
    std::filesystem::create_symlink(Path("outside/nothing"), Path("home/bob/in/dangling"));
  }

  std::string Path(const std::string& relative) const { return root_ + "/" + relative; }

  CDirAccess Bob(const std::string& entries) const {
    // Loads the entries first and then expands $(HOME); $(HOME) entries name nothing until that
    // expansion.
    CDirAccess access = LoadItem<CDirAccess>("<diraccess>" + entries + "</diraccess>");
    access.ExpandHome(Path("home/bob"));
    return access;
  }

  zora_testing::TempDir dir_;
  std::string root_;
};

TEST_F(DirAccessTree, Table) {
  const CDirAccess bob = Bob(
      "<access>RLI,$(HOME)</access>"
      "<access>L,$(HOME)/pub</access>"
      "<access>RWDALMVI,$(HOME)/IN/</access>"
      "<access>RL,$(HOME)/private</access>"
      "<access>W,$(HOME)/docs</access>"
      "<access>RWL,$(HOME)/Docs</access>");
  // Worked example: R on pub/a.txt is decided by pub, the holding directory. Its own entry has
  // only L, so R is refused although home/bob grants RLI. L on pub/deep concerns deep itself,
  // which has no entry, and the nearest entry above it, pub, lacks I.
  struct Case { uint32_t right; const char* path; bool granted; } cases[] = {
      // Files in a directory with an entry of its own.
      {kRead, "home/bob/f.txt", true},
      {kList, "home/bob", true},
      {kWrite, "home/bob/f.txt", false},
      {kMakeDir, "home/bob/new", false},
      // The exact entry decides alone, even against an inheriting parent.
      {kRead, "home/bob/pub/a.txt", false},
      {kDelete, "home/bob/pub/a.txt", false},
      {kList, "home/bob/pub", true},
      // Inheritance needs I on the nearest entry above.
      {kList, "home/bob/pub/deep", false},
      {kRead, "home/bob/pub/deep/x", false},
      {kList, "home/bob/private", true},
      {kRead, "home/bob/private/x.txt", true},
      {kList, "home/bob/private/sub", false},
      // Letter case and trailing separators, of entries and of paths.
      {kWrite, "home/bob/in/new.txt", true},
      {kWrite, "home/bob/IN/new.txt", true},
      {kList, "home/bob/in/", true},
      {kMakeDir, "home/bob/In/newdir/", true},
      {kList, "HOME/Bob/", true},
      // Two entries for one directory (in two spellings): the first decides.
      {kWrite, "home/bob/Docs/x", true},
      {kRead, "home/bob/docs/x", false},
      // Symbolic links are judged where they lead.
      {kRead, "home/bob/out/secret.txt", false},
      {kList, "home/bob/out", false},
      {kRead, "home/bob/leak.txt", false},
      {kWrite, "home/bob/in/dangling", false},
      {kRead, "home/bob/../../outside/secret.txt", false},
      // A path that does not resolve is refused.
      {kRead, "home/bob/missing/x", false},
      {kList, "home/bob/missing", false},
  };
  for (const auto& c : cases) {
    // Each path goes through Path() unchanged, so the case and trailing-separator variants are
    // resolved by CheckAccessForTesting, not by the test.
    EXPECT_EQ(bob.CheckAccessForTesting(c.right, Path(c.path)), c.granted)
        << LettersFromRights(c.right) << " " << c.path;
  }
}

TEST_F(DirAccessTree, AnEntryForTheTargetGrantsThroughTheLink) {
  // The second entry names outside, the directory the links lead into. R and L through out and
  // leak.txt are therefore granted, while W is refused because the entry has only RL.
  const CDirAccess bob = Bob("<access>RLI,$(HOME)</access><access>RL," + Path("outside") + "</access>");
  EXPECT_TRUE(bob.CheckAccessForTesting(kRead, Path("home/bob/out/secret.txt")));
  EXPECT_TRUE(bob.CheckAccessForTesting(kRead, Path("home/bob/leak.txt")));
  EXPECT_TRUE(bob.CheckAccessForTesting(kList, Path("home/bob/out")));
  EXPECT_FALSE(bob.CheckAccessForTesting(kWrite, Path("home/bob/out/new.txt")));
}

TEST_F(DirAccessTree, WithoutAHomeTheHomeEntriesGrantNothing) {
  // Three spellings of home entries. With an empty or relative home, none of them may fall back to
  // the root or to the temporary root.
  const std::string entries = "<diraccess><access>RLI,$(HOME)</access><access>RLI,$(HOME)/</access>"
                              "<access>RLI,$(HOME)/pub</access></diraccess>";
  for (const char* home : {"", "relative/home"}) {
    CDirAccess homeless = LoadItem<CDirAccess>(entries);
    homeless.ExpandHome(home);
    for (const std::string& path : {std::string("/"), root_, Path("home/bob"), Path("home/bob/pub")}) {
      EXPECT_FALSE(homeless.CheckAccessForTesting(kList, path)) << "home '" << home << "' " << path;
    }
    EXPECT_FALSE(homeless.CheckAccessForTesting(kRead, Path("home/bob/pub/a.txt")));
    // -1 shows that no entry was stored with "/" as its path.
    EXPECT_EQ(homeless.GetExactRights("/"), -1);
  }
  // Before the home is known, too.
  EXPECT_FALSE(LoadItem<CDirAccess>(entries).CheckAccessForTesting(kList, Path("home/bob")));
}

// An entry without rights refuses everything in its directory; saving must
// not turn it into text that is dropped at the next load.
TEST_F(DirAccessTree, AnEntryWithoutRightsSurvivesSaving) {
  // Lower-case "rl" parses to rights 0, so pub's own entry refuses R although home/bob above it
  // grants RLI.
  CDirAccess bob = Bob("<access>RLI,$(HOME)</access><access>rl,$(HOME)/pub</access>");
  EXPECT_FALSE(bob.CheckAccessForTesting(kRead, Path("home/bob/pub/a.txt")));
  const std::string saved = bob.Save();
  // The entry is saved with its letters as read. Empty letters would give ",$(HOME)/pub", which
  // Parse rejects on reload.
  EXPECT_EQ(saved, "<diraccess>\r\n<access>RLI,$(HOME)</access>\r\n<access>rl,$(HOME)/pub</access>\r\n"
                   "</diraccess>\r\n");
  CDirAccess again = LoadItem<CDirAccess>(saved);
  again.ExpandHome(Path("home/bob"));
  EXPECT_FALSE(again.CheckAccessForTesting(kRead, Path("home/bob/pub/a.txt")));
  EXPECT_FALSE(again.CheckAccessForTesting(kList, Path("home/bob/pub")));
}

TEST_F(DirAccessTree, ExactAndInheritedRights) {
  const CDirAccess bob = Bob("<access>RLI,$(HOME)</access><access>L,$(HOME)/pub</access>");
  // GetExactRights returns an int so that -1 can mean no entry.
  EXPECT_EQ(bob.GetExactRights(Path("home/bob")), static_cast<int>(kRead | kList | kInherit));
  EXPECT_EQ(bob.GetExactRights(Path("home/bob/in")), -1);
  EXPECT_EQ(bob.GetInheritedRights(Path("home/bob/in")), kRead | kList | kInherit);
  // The nearest entry above deep/x is pub, with L alone. GetInheritedRights reports those rights
  // without requiring I, unlike the access decision.
  EXPECT_EQ(bob.GetInheritedRights(Path("home/bob/pub/deep/x")), kList);
  EXPECT_EQ(bob.GetInheritedRights(Path("home")), 0u);
}

}  // namespace
}  // namespace ZORAD
