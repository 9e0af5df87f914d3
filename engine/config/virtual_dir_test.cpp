/*
 * Tests CVDirItem and CVirtualDir through their XML texts. LoadItem builds an item, ExpandHome
 * gives it kHome, and the checks cover defaults, the exact saved text, mapping by whole components
 * without regard to case, exact mapping back, and items that lead nowhere. The AccessDirsTree
 * fixture makes a real folder tree in a temporary directory so that AddAccessDirs works on
 * resolved paths. It checks the derived names, their clash suffixes, and that derived items are
 * hidden and never saved.
 */
#include "engine/config/virtual_dir.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "engine/base/conf_unit_testing.h"
#include "engine/config/dir_access.h"
#include "tests/support/temp_dir.h"

namespace ZORAD {
namespace {

using testing::LoadItem;

// Paths below a folder that does not exist keep their lexical form, so the
// tests of texts and matching need no real tree.
const std::string kHome = "/nonexistent-zora/home/bob";

// The mapped-to text "$(HOME)" becomes kHome here, so the virtual path of Item(r, "$(HOME)", "n")
// is kHome + "/n".
CVDirItem Item(const std::string& realPath, const std::string& mappedTo, const std::string& name) {
  CVDirItem item = LoadItem<CVDirItem>("<vdir><realpath>" + realPath + "</realpath><mappedtopath>" + mappedTo +
                                       "</mappedtopath><virtualname>" + name + "</virtualname></vdir>");
  item.ExpandHome(kHome);
  return item;
}

TEST(VDirItem, DefaultsAndExactText) {
  CVDirItem bare = LoadItem<CVDirItem>("<vdir><realpath>/srv/data/</realpath></vdir>");
  EXPECT_TRUE(bare.IsVisibleInList());
  EXPECT_FALSE(bare.ShowAsLink());
  EXPECT_FALSE(bare.IsUsable());  // no mapped-to path
  // The trailing slash of "/srv/data/" is not saved. Missing children are written as empty
  // elements, and the flags are written as 1 and 0, so every saved item has all five children.
  EXPECT_EQ(bare.Save(),
            "<vdir>\r\n<realpath>/srv/data</realpath>\r\n<mappedtopath></mappedtopath>\r\n"
            "<virtualname></virtualname>\r\n<visibleinlist>1</visibleinlist>\r\n<showaslink>0</showaslink>\r\n"
            "</vdir>\r\n");
  EXPECT_EQ(LoadItem<CVDirItem>("<vdir/>").GetRealPath(), "");

  // "&amp;" and "&lt;" are read as '&' and '<' and escaped again on save, so the saved text equals
  // this input byte for byte.
  const std::string xml =
      "<vdir>\r\n<realpath>/srv/R&amp;D</realpath>\r\n<mappedtopath>$(HOME)/pub</mappedtopath>\r\n"
      "<virtualname>a&lt;b</virtualname>\r\n<visibleinlist>0</visibleinlist>\r\n<showaslink>1</showaslink>\r\n"
      "</vdir>\r\n";
  CVDirItem item = LoadItem<CVDirItem>(xml);
  item.ExpandHome(kHome);
  EXPECT_EQ(item.GetMappedPath(), kHome + "/pub");
  EXPECT_EQ(item.GetRealPath(), "/srv/R&D");
  EXPECT_EQ(item.GetVirtualName(), "a<b");
  EXPECT_FALSE(item.IsVisibleInList());
  EXPECT_TRUE(item.ShowAsLink());
  EXPECT_EQ(item.Save(), xml);
}

TEST(VDirItem, MapsWholeComponentsWithoutRegardToCase) {
  const CVDirItem pub = Item("/data/pub", "$(HOME)", "vdir_pub");
  // "/vdir_pub00", "/vdir_pu" and "/vdir_pub.txt" fail because the match must end at a component
  // boundary. "/vdir_pub/" keeps its trailing slash in the result.
  struct Case { const char* path; bool maps; const char* real; } cases[] = {
      {"/vdir_pub", true, "/data/pub"},
      {"/VDIR_Pub/x/y.txt", true, "/data/pub/x/y.txt"},
      {"/vdir_pub/", true, "/data/pub/"},
      {"/vdir_pub00", false, ""},
      {"/vdir_pu", false, ""},
      {"/vdir_pub.txt", false, ""},
      {"/other/vdir_pub", false, ""},
  };
  for (const auto& c : cases) {
    // The preset text shows that a failed call leaves |out| as it was.
    std::string out = "untouched";
    EXPECT_EQ(pub.MapPath(kHome + c.path, out), c.maps) << c.path;
    EXPECT_EQ(out, c.maps ? std::string(c.real) : "untouched") << c.path;
  }
  std::string out;
  // "bobby" starts with kHome's "bob" but is a different component, so there is no match.
  EXPECT_FALSE(pub.MapPath("/nonexistent-zora/home/bobby/vdir_pub", out));

  // The root on either side.
  std::string rooted;
  // With "/" as the real path, the rest "/etc" is the whole result, not "//etc". With "/" as the
  // mapped-to path, the virtual path is "/d", and "/D" reaches it without regard to case.
  EXPECT_TRUE(Item("/", "$(HOME)", "all").MapPath(kHome + "/all/etc", rooted));
  EXPECT_EQ(rooted, "/etc");
  EXPECT_TRUE(Item("/data", "/", "d").MapPath("/D/x", rooted));
  EXPECT_EQ(rooted, "/data/x");
}

TEST(VDirItem, MapsBackFromRealPathsExactly) {
  const CVDirItem pub = Item("/data/pub", "$(HOME)/in", "docs");
  std::string out;
  EXPECT_TRUE(pub.UnmapPath("/data/pub", out));
  EXPECT_EQ(out, kHome + "/in/docs");
  EXPECT_TRUE(pub.UnmapPath("/data/pub/sub/f", out));
  EXPECT_EQ(out, kHome + "/in/docs/sub/f");
  // "/data/pubx" fails at the component boundary and "/Data/pub" fails on case, because mapping
  // back compares exactly.
  EXPECT_FALSE(pub.UnmapPath("/data/pubx", out));
  EXPECT_FALSE(pub.UnmapPath("/Data/pub", out));
  EXPECT_TRUE(Item("/", "$(HOME)", "all").UnmapPath("/etc", out));
  EXPECT_EQ(out, kHome + "/all/etc");
}

TEST(VDirItem, ItemsThatLeadNowhereMatchNothing) {
  std::string out;
  // An empty virtual name, a relative real path and (below) an empty home each make the item
  // unusable.
  EXPECT_FALSE(Item("/data", "$(HOME)", "").MapPath(kHome + "/anything", out));
  EXPECT_FALSE(Item("relative", "$(HOME)", "x").MapPath(kHome + "/x", out));
  CVDirItem homeless = LoadItem<CVDirItem>(
      "<vdir><realpath>/data</realpath><mappedtopath>$(HOME)</mappedtopath><virtualname>x</virtualname></vdir>");
  homeless.ExpandHome("");
  EXPECT_FALSE(homeless.MapPath("/x", out));
  EXPECT_FALSE(homeless.UnmapPath("/data", out));
}

TEST(VirtualDir, EveryChildElementIsAnItemAndOnlyConfiguredItemsAreSaved) {
  // The comment is not an item, but <other/> is. So there are three items, and the second has no
  // <realpath> and an empty real path.
  CVirtualDir dirs = LoadItem<CVirtualDir>(
      "<virtualdir><vdir><realpath>/a</realpath></vdir><!-- note --><other/>"
      "<vdir><realpath>/b</realpath><mappedtopath>$(HOME)</mappedtopath><virtualname>b</virtualname></vdir>"
      "</virtualdir>");
  ASSERT_EQ(dirs.GetVDirs().size(), 3u);
  EXPECT_EQ(dirs.GetVDirs()[1].GetRealPath(), "");
  // "/srv/x" lies outside kHome, so it gives one derived item, and Save must not write it.
  CDirAccess rights = LoadItem<CDirAccess>("<diraccess><access>RL,/srv/x</access></diraccess>");
  dirs.AddAccessDirs(rights, kHome);
  dirs.ExpandHome(kHome);
  EXPECT_EQ(dirs.GetAccessDirs().size(), 1u);
  EXPECT_EQ(dirs.GetVDirs()[2].GetMappedPath(), kHome);

  const std::string saved = dirs.Save();
  EXPECT_EQ(saved.rfind("<virtualdir>\r\n<vdir>\r\n<realpath>/a</realpath>\r\n", 0), 0u);
  EXPECT_EQ(saved.find("/srv/x"), std::string::npos);
  // Loading the saved text and saving it again gives the same text.
  EXPECT_EQ(LoadItem<CVirtualDir>(saved).Save(), saved);
  EXPECT_EQ(CVirtualDir().Save(), "<virtualdir>\r\n</virtualdir>\r\n");
}

class AccessDirsTree : public ::testing::Test {
 protected:
  void SetUp() override {
    // The temporary folder is resolved so that root_ has the same form as the resolved real paths
    // the items hold.
    char* real = ::realpath(dir_.path().c_str(), nullptr);
    root_ = real;
    ::free(real);
    // "other/Pub", "third/pub00" and "fourth/pub" share, or could build, the last component "pub"
    // of "data/pub", so they exercise the clash suffixes.
    for (const char* folder : {"ftp/bob/in", "data/pub", "other/Pub", "third/pub00", "fourth/pub"}) {
      std::filesystem::create_directories(root_ + "/" + folder);
    }
  }

  // Rights are expanded before AddAccessDirs, and ExpandHome runs last, which sets the mapped-to
  // path of every derived item to |home|.
  CVirtualDir Build(const std::string& entries, const std::string& home) {
    CDirAccess rights = LoadItem<CDirAccess>("<diraccess>" + entries + "</diraccess>");
    rights.ExpandHome(home);
    CVirtualDir dirs;
    dirs.AddAccessDirs(rights, home);
    dirs.ExpandHome(home);
    return dirs;
  }

  zora_testing::TempDir dir_;
  std::string root_;
};

TEST_F(AccessDirsTree, DirectoriesOutsideTheHomeGetNamesThatNeverClash) {
  const std::string home = root_ + "/ftp/bob";
  // Of these eight entries only the last five give items, in order. The home itself, the
  // "/FTP/Bob/in/" spelling and the "$(HOME)" entry give none.
  CVirtualDir dirs = Build(
      "<access>RL," + root_ + "/ftp/bob</access><access>RL," + root_ + "/FTP/Bob/in/</access>"
      "<access>RL,$(HOME)/x</access><access>RL," + root_ + "/data/pub</access>"
      "<access>RL," + root_ + "/other/Pub</access><access>RL," + root_ + "/third/pub00</access>"
      "<access>RL," + root_ + "/fourth/pub</access><access>RL,/</access>",
      home);
  // "pub" gives vdir_pub. "Pub" clashes with it without regard to case, so it gets vdir_Pub00.
  // "pub00" would clash with that, so it gets vdir_pub0000. The second "pub" finds vdir_pub00
  // taken and gets vdir_pub01. The root has an empty last component and gets "vdir_".
  struct Expected { const char* name; std::string real; } expected[] = {
      {"vdir_pub", root_ + "/data/pub"}, {"vdir_Pub00", root_ + "/other/Pub"},
      {"vdir_pub0000", root_ + "/third/pub00"}, {"vdir_pub01", root_ + "/fourth/pub"},
      {"vdir_", "/"}};
  ASSERT_EQ(dirs.GetAccessDirs().size(), std::size(expected));
  for (size_t i = 0; i < std::size(expected); ++i) {
    const CVDirItem& item = dirs.GetAccessDirs()[i];
    EXPECT_EQ(item.GetVirtualName(), expected[i].name);
    EXPECT_EQ(item.GetRealPath(), expected[i].real);
    EXPECT_EQ(item.GetMappedPath(), home);
    EXPECT_FALSE(item.IsVisibleInList());
    EXPECT_FALSE(item.ShowAsLink());
  }
  std::string out;
  EXPECT_TRUE(dirs.GetAccessDirs()[1].MapPath(home + "/VDIR_PUB00/f", out));
  EXPECT_EQ(out, root_ + "/other/Pub/f");
  // "vdir_pub00" is not below "vdir_pub" at a whole component, so only item 1 reaches it.
  EXPECT_FALSE(dirs.GetAccessDirs()[0].MapPath(home + "/vdir_pub00", out));
}

TEST_F(AccessDirsTree, WithoutAHomeNothingIsReachable) {
  // Without a home the derived item is still made, but its mapped-to path is empty, so it leads
  // nowhere.
  CVirtualDir dirs = Build("<access>RL," + root_ + "/data/pub</access>", "");
  ASSERT_EQ(dirs.GetAccessDirs().size(), 1u);
  std::string out;
  EXPECT_FALSE(dirs.GetAccessDirs()[0].IsUsable());
  EXPECT_FALSE(dirs.GetAccessDirs()[0].MapPath("/vdir_pub", out));
}

}  // namespace
}  // namespace ZORAD
