/*
 * Pins down the XML node helpers against a parsed document: how element text reads as a bool or an
 * unsigned number, how an element is found among its siblings, how comments and mixed content give
 * their text, and how attributes are read. Each fixture test parses its text with Load into the
 * fixture's document and walks the nodes from the root it returns. Each helper is also handed a
 * null XmlNode to show what it gives on empty input.
 */
#include "admin/base/xml_node_util.h"

#include <gtest/gtest.h>

#include "platform/xml/xml_document.h"

namespace ZORASRV {
namespace {

class XmlNodeUtilTest : public ::testing::Test {
 protected:
  // A text that fails to parse fails the test without stopping it, and the root is returned either
  // way.
  XmlNode Load(std::string_view text) {
    EXPECT_TRUE(document_.LoadText(text));
    return document_.Root();
  }
  platform::xml::Document document_;
};

TEST_F(XmlNodeUtilTest, ReadBoolIsFalseOnlyForZero) {
  // Only the exact text "0" reads false. "00", " 0", "false" and an empty element all read true.
  XmlNode root = Load("<r><a>0</a><a>1</a><a>false</a><a> 0</a><a></a><a/><a>00</a></r>");
  const bool expected[] = {false, true, true, true, true, true, true};
  XmlNode node = root.FirstChild();
  for (bool want : expected) {
    // Starting from the opposite of the wanted value makes a call that leaves the value untouched
    // fail.
    bool value = !want;
    XmlReadBool(node, value);
    EXPECT_EQ(value, want) << '"' << node.Text() << '"';
    node = XmlNextSibling(node);
  }
  // Seven expected values for seven children, so the walk must end on a null node.
  EXPECT_FALSE(node);
  bool value = true;
  // A null node sets the value to false rather than leaving it alone.
  XmlReadBool(XmlNode(), value);
  EXPECT_FALSE(value);
}

TEST_F(XmlNodeUtilTest, ReadUIntLikeTheCLibrary) {
  // "12abc" gives 12 and "abc" gives 0. Both "-1" and "4294967296" give 4294967295, and a leading
  // blank is skipped.
  XmlNode root = Load("<r><a>12abc</a><a>abc</a><a>-1</a><a>4294967296</a><a> 42</a><a/></r>");
  const uint32_t expected[] = {12, 0, 4294967295u, 4294967295u, 42, 0};
  XmlNode node = root.FirstChild();
  for (uint32_t want : expected) {
    uint32_t value = 7;
    XmlReadUInt(node, value);
    EXPECT_EQ(value, want) << '"' << node.Text() << '"';
    node = XmlNextSibling(node);
  }
  uint32_t value = 7;
  // A null node gives 0, not the 7 it started with.
  XmlReadUInt(XmlNode(), value);
  EXPECT_EQ(value, 0u);
}

TEST_F(XmlNodeUtilTest, FindElementWrapsRoundAndIgnoresCase) {
  XmlNode root = Load("<r><x>1</x><y>2</y><z>3</z></r>");
  XmlNode x = root.FirstChild();
  // Names match in any letter case.
  XmlNode z = XmlFindElement(x, "Z");
  ASSERT_TRUE(z);
  EXPECT_EQ(z.Text(), "3");
  XmlNode back = XmlFindElement(z, "x");  // through the wrap-round
  ASSERT_TRUE(back);
  EXPECT_EQ(back, x);
  EXPECT_EQ(XmlFindElement(x, "x"), x);  // the node itself first
  EXPECT_FALSE(XmlFindElement(x, "w"));
  EXPECT_FALSE(XmlFindElement(XmlNode(), "x"));
  EXPECT_FALSE(XmlFindElement(root, "x"));  // the root's own siblings only
}

TEST_F(XmlNodeUtilTest, DuplicateNamesDependOnTheCursor) {
  // The search starts at the cursor and runs forward. From b it reaches the second a, and from the
  // first child it finds that child itself.
  XmlNode root = Load("<r><a>first</a><b/><a>second</a></r>");
  XmlNode b = root.FirstChild().NextSibling();
  EXPECT_EQ(XmlFindElement(b, "a").Text(), "second");
  EXPECT_EQ(XmlFindElement(root.FirstChild(), "a").Text(), "first");
}

TEST_F(XmlNodeUtilTest, CommentsAreNodesOfTheirOwn) {
  XmlNode root = Load("<r><!--note--><a>x<b>y</b><![CDATA[&z]]></a></r>");
  XmlNode comment = root.FirstChild();
  EXPECT_EQ(comment.Name(), "#comment");
  // Comment content is read as text, and text from a null node overwrites the output with an empty
  // string.
  std::string text = "old";
  XmlNodeText(comment, text);
  EXPECT_EQ(text, "note");
  XmlNode a = XmlNextSibling(comment);
  EXPECT_EQ(a.Name(), "a");
  XmlNodeText(a, text);
  // An element's text joins its own text, its children's text and its CDATA, with the CDATA taken
  // literally.
  EXPECT_EQ(text, "xy&z");
  EXPECT_FALSE(XmlNextSibling(a));
  EXPECT_FALSE(XmlNextSibling(XmlNode()));
  XmlNodeText(XmlNode(), text);
  EXPECT_EQ(text, "");
}

TEST_F(XmlNodeUtilTest, GetAttributeLeavesOutAloneWhenMissing) {
  XmlNode root = Load("<user name=\"a &amp; b\" empty=\"\"/>");
  std::string out = "untouched";
  // A missing attribute gives 1 and leaves out alone. A found one gives 0 with its entities
  // decoded, and an empty value writes an empty string.
  EXPECT_EQ(XmlGetAttribute(root, "missing", out), 1);
  EXPECT_EQ(out, "untouched");
  EXPECT_EQ(XmlGetAttribute(root, "Name", out), 1);  // attribute names compare exactly
  EXPECT_EQ(XmlGetAttribute(root, "name", out), 0);
  EXPECT_EQ(out, "a & b");
  EXPECT_EQ(XmlGetAttribute(root, "empty", out), 0);
  EXPECT_EQ(out, "");
  EXPECT_EQ(XmlGetAttribute(XmlNode(), "name", out), 1);
}

TEST(XmlBoolTextTest, OneAndZero) {
  EXPECT_STREQ(XmlBoolText(true), "1");
  EXPECT_STREQ(XmlBoolText(false), "0");
}

}  // namespace
}  // namespace ZORASRV
