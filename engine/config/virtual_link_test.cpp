/*
 * Checks CVirtualLink loading, lookup and saving: which <vlink> texts survive Parse and Load,
 * case-blind FindLink that skips relative targets, links before the switch being dropped, and
 * exact round trips.
 */
#include "engine/config/virtual_link.h"

#include <gtest/gtest.h>

#include "engine/base/conf_unit_testing.h"

namespace ZORAD {
namespace {

using testing::LoadItem;

TEST(VirtualLink, ParsesNamesAndTargetsAndDropsBadTexts) {
  // Of these seven children, three links survive: "docs", "a" (from <VLINK>, split at its first
  // comma) and "rel". "docs" has no comma, ",/x" has no name, "bad," has no target, and <other> is
  // not a link.
  CVirtualLink links = LoadItem<CVirtualLink>(
      "<virtuallink><vlink>docs,/srv/docs/</vlink><vlink>docs</vlink><vlink>,/x</vlink>"
      "<vlink>bad,</vlink><other>o,/o</other><VLINK>a,b,/c</VLINK><vlink>rel,relative/dir</vlink></virtuallink>");
  EXPECT_FALSE(links.ResolveLinkFiles());
  ASSERT_EQ(links.GetLinks().size(), 3u);
  EXPECT_EQ(links.GetLinks()[0].name, "docs");
  // The resolved target loses the trailing slash of "/srv/docs/".
  EXPECT_EQ(links.GetLinks()[0].target, "/srv/docs");
  EXPECT_EQ(links.GetLinks()[1].name, "a");
  EXPECT_EQ(links.GetLinks()[1].targetText, "b,/c");

  ASSERT_NE(links.FindLink("DOCS"), nullptr);
  EXPECT_EQ(links.FindLink("DOCS")->target, "/srv/docs");
  EXPECT_EQ(links.FindLink("doc"), nullptr);
  EXPECT_EQ(links.FindLink("rel"), nullptr);  // a relative target leads nowhere
}

TEST(VirtualLink, LinksFollowTheSwitch) {
  // "early" comes before the switch and is dropped.
  CVirtualLink links = LoadItem<CVirtualLink>(
      "<virtuallink><vlink>early,/e</vlink><resolvelinkfile>1</resolvelinkfile><vlink>late,/l</vlink>"
      "</virtuallink>");
  EXPECT_TRUE(links.ResolveLinkFiles());
  ASSERT_EQ(links.GetLinks().size(), 1u);
  EXPECT_EQ(links.GetLinks()[0].name, "late");
  EXPECT_FALSE(LoadItem<CVirtualLink>("<virtuallink/>").ResolveLinkFiles());
}

TEST(VirtualLink, SavesExactlyAndRoundTrips) {
  const std::string xml =
      "<virtuallink>\r\n<resolvelinkfile>1</resolvelinkfile>\r\n<vlink>docs,/srv/docs</vlink>\r\n"
      "<vlink>R&amp;D,/srv/r&amp;d</vlink>\r\n<vlink>rel,relative</vlink>\r\n</virtuallink>\r\n";
  CVirtualLink links = LoadItem<CVirtualLink>(xml);
  EXPECT_EQ(links.Save(), xml);
  EXPECT_EQ(CVirtualLink().Save(), "<virtuallink>\r\n<resolvelinkfile>0</resolvelinkfile>\r\n</virtuallink>\r\n");
}

}  // namespace
}  // namespace ZORAD
