/*
 * Tests CPathMapper against one fixed account with three links and four virtual directories, plus
 * small mappers for a root home, an empty home and the substitution bound. Cases cover root
 * clamping, link lookup, whole-component matching and mapping back.
 */
#include "engine/files/path_mapper.h"

#include <gtest/gtest.h>

#include "engine/base/conf_unit_testing.h"

namespace ZORAD {
namespace {

using testing::LoadItem;

// Configured paths below a folder that does not exist keep their lexical
// form, so the mapping needs no real tree.
const std::string kHome = "/nonexistent-zora/home/bob";
const std::string kRoot = "/nonexistent-zora";

// Parses a link from its text form; a failed parse fails the calling test but still returns the
// item.
CVLinkItem Link(const std::string& text) {
  CVLinkItem link;
  EXPECT_TRUE(link.Parse(text)) << text;
  return link;
}

// Builds a virtual directory item from configuration markup, then applies ExpandHome with kHome,
// which the items mapped to $(HOME) rely on.
CVDirItem Dir(const std::string& realPath, const std::string& mappedTo, const std::string& name) {
  CVDirItem item = LoadItem<CVDirItem>("<vdir><realpath>" + realPath + "</realpath><mappedtopath>" + mappedTo +
                                       "</mappedtopath><virtualname>" + name + "</virtualname></vdir>");
  item.ExpandHome(kHome);
  return item;
}

class PathMapperTest : public ::testing::Test {
 protected:
  // "tools" and "Tools" compare equal, so the first wins when mapping, while the second is still
  // reached in reverse through its own target; "inner" maps into "outer", itself mapped into the
  // home.
  CPathMapper mapper_{kHome,
                      {Link("tools," + kRoot + "/tools"), Link("nowhere,relative"), Link("Tools," + kRoot + "/second")},
                      {Dir(kRoot + "/docs", "$(HOME)", "docs"), Dir(kRoot + "/e/data", "$(HOME)/pub", "Data"),
                       Dir(kRoot + "/outer", "$(HOME)", "outer"), Dir(kRoot + "/inner", kRoot + "/outer", "in")}};

  std::string Map(const std::string& ftpPath) {
    std::optional<std::string> real = mapper_.MapPath(ftpPath);
    // A refusal becomes a marker string so each case compares as a plain string.
    return real ? *real : "(refused)";
  }
};

TEST_F(PathMapperTest, MapsTheRootAndNeverClimbsAboveIt) {
  struct Case {
    std::string ftp;
    std::string real;
  } cases[] = {
      {"/", kHome},
      {"/.", kHome},
      {"//", kHome},
      {"/..", kHome},
      {"/a/../..", kHome},
      {"/../etc/passwd", kHome + "/etc/passwd"},
      {"/pub/../../../x", kHome + "/x"},
      // Backslashes are parts of names.
      {"/..\\..\\etc", kHome + "/..\\..\\etc"},
      {"/a\\b", kHome + "/a\\b"},
      {"/pub//a.txt", kHome + "/pub/a.txt"},
      {"relative", "(refused)"},
      {"/a\r\nb", "(refused)"},
  };
  // Dot-dot never rises above the FTP root, so "/../etc/passwd" ends below the home.
  for (const Case& c : cases) EXPECT_EQ(Map(c.ftp), c.real) << c.ftp;
}

TEST_F(PathMapperTest, VirtualLinksAnswerByLastOrFirstComponent) {
  EXPECT_EQ(Map("/tools"), kRoot + "/tools");
  EXPECT_EQ(Map("/x/y/TOOLS"), kRoot + "/tools");  // its name in any directory
  EXPECT_EQ(Map("/tools/bin/cc"), kRoot + "/tools/bin/cc");
  EXPECT_EQ(Map("/x/tools/bin"), kHome + "/x/tools/bin");  // a middle component is no link
  EXPECT_EQ(Map("/nowhere/x"), kHome + "/nowhere/x");     // a link that leads nowhere is none
  // Normalisation runs before the link lookup: "/tools/.." is the root, hence the home.
  EXPECT_EQ(Map("/tools/.."), kHome);
}

TEST_F(PathMapperTest, VirtualDirectoriesMatchWholeComponentsOnly) {
  EXPECT_EQ(Map("/docs"), kRoot + "/docs");
  EXPECT_EQ(Map("/DOCS/a/b.txt"), kRoot + "/docs/a/b.txt");
  // "docs2" and "docs.txt" share a prefix with "docs" but not a whole component, so they stay
  // below the home.
  EXPECT_EQ(Map("/docs2"), kHome + "/docs2");
  EXPECT_EQ(Map("/docs2/f"), kHome + "/docs2/f");
  EXPECT_EQ(Map("/docs.txt"), kHome + "/docs.txt");
  EXPECT_EQ(Map("/pub/data/f.txt"), kRoot + "/e/data/f.txt");
  EXPECT_EQ(Map("/pub/database"), kHome + "/pub/database");
  // A directory mapped into another virtual directory resolves through it.
  EXPECT_EQ(Map("/outer/in/x"), kRoot + "/inner/x");
  EXPECT_EQ(Map("/outer/inside"), kRoot + "/outer/inside");
}

TEST_F(PathMapperTest, MapsRealPathsBack) {
  struct Case {
    std::string real;
    std::string ftp;
  } cases[] = {
      {kHome, "/"},
      {kHome + "/pub/x", "/pub/x"},
      {kRoot + "/tools", "/tools"},
      {kRoot + "/tools/bin", "/tools/bin"},
      {kRoot + "/toolsbin", ""},
      {kRoot + "/second/x", "/Tools/x"},
      {kRoot + "/e/data/sub", "/pub/Data/sub"},
      {kRoot + "/docs", "/docs"},
      {kRoot + "/inner/x", "/outer/in/x"},
      // Outside the home and not covered: no FTP path.
      {kRoot + "/elsewhere", ""},
      {"/", ""},
      {kHome + "2", ""},
  };
  // "toolsbin" is no child of "tools", and "/second/x" maps back through the name "Tools" because
  // the first link's target does not cover it.
  for (const Case& c : cases) EXPECT_EQ(mapper_.RealToFtpPath(c.real), c.ftp) << c.real;
}

TEST(PathMapper, ARootHomeMapsEverywhere) {
  CPathMapper mapper("/", {Link("t,/opt/t")}, {});
  // With home "/", joined paths keep one leading slash and every real path lies in the home.
  EXPECT_EQ(mapper.MapPath("/etc/x"), "/etc/x");
  EXPECT_EQ(mapper.MapPath("/.."), "/");
  EXPECT_EQ(mapper.RealToFtpPath("/etc/x"), "/etc/x");
  EXPECT_EQ(mapper.RealToFtpPath("/"), "/");
  EXPECT_EQ(mapper.RealToFtpPath("/opt/t/a"), "/t/a");
}

TEST(PathMapper, WithoutAHomeNothingMaps) {
  CPathMapper mapper("", {}, {});
  EXPECT_FALSE(mapper.MapPath("/"));
  EXPECT_EQ(mapper.RealToFtpPath("/x"), "");
}

TEST(PathMapper, SubstitutionsAreBounded) {
  // An item mapped into its own real path would substitute for ever.
  CPathMapper selfMapped(kHome, {}, {Dir(kHome + "/loop/loop", "$(HOME)", "loop")});
  // "/loop" becomes home/loop/loop, which still matches the item, so substitution never settles.
  EXPECT_FALSE(selfMapped.MapPath("/loop"));
  EXPECT_EQ(selfMapped.MapPath("/loops"), kHome + "/loops");

  // Two items mapped into each other loop on the way back.
  CPathMapper crossed(kHome, {}, {Dir(kRoot + "/a", kRoot + "/b", "a"), Dir(kRoot + "/b", kRoot + "/a", "b")});
  // kRoot/a/q undoes to kRoot/b/a/q, then kRoot/a/b/a/q, growing on every pass and never reaching
  // the home.
  EXPECT_FALSE(crossed.ReverseVirtualDir(kRoot + "/a/q"));
  EXPECT_EQ(crossed.RealToFtpPath(kRoot + "/a/q"), "");

  // A long but finite chain settles.
  std::vector<CVDirItem> chain;
  std::string mappedTo = "$(HOME)";
  std::string expectedFtp;
  // Each item maps into the previous one, so a path through all of them needs exactly
  // kMaxSubstitutions substitutions and still settles.
  for (int i = 0; i < CPathMapper::kMaxSubstitutions; ++i) {
    const std::string real = kRoot + "/chain" + std::to_string(i);
    chain.push_back(Dir(real, mappedTo, "c"));
    mappedTo = real;
    expectedFtp += "/c";
  }
  CPathMapper deep(kHome, {}, chain);
  EXPECT_EQ(deep.MapPath(expectedFtp + "/f"),
            kRoot + "/chain" + std::to_string(CPathMapper::kMaxSubstitutions - 1) + "/f");
  EXPECT_EQ(deep.RealToFtpPath(kRoot + "/chain" + std::to_string(CPathMapper::kMaxSubstitutions - 1) + "/f"),
            expectedFtp + "/f");
}

}  // namespace
}  // namespace ZORAD
