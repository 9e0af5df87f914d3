#include "engine/base/xml_util.h"

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

namespace ZORAD {
namespace {

using namespace XmlUtil;

XmlNode Leaf(platform::xml::Document& doc, const std::string& text) {
  EXPECT_TRUE(doc.LoadText("<v>" + text + "</v>"));
  return doc.Root();
}

TEST(XmlUtil, ReadBoolIsFalseOnlyForZero) {
  struct Case { const char* text; bool expected; } cases[] = {
      {"0", false}, {"", true}, {"1", true}, {"false", true}, {" 0", true}, {"00", true}};
  for (const auto& c : cases) {
    platform::xml::Document doc;
    bool value = !c.expected;
    ReadBool(Leaf(doc, c.text), value);
    EXPECT_EQ(value, c.expected) << "'" << c.text << "'";
  }
}

TEST(XmlUtil, ReadUIntFollowsTheCLibraryConversion) {
  struct Case { const char* text; uint32_t expected; } cases[] = {
      {"21", 21}, {" 21", 21}, {"21abc", 21}, {"abc", 0}, {"", 0}, {"-1", 4294967295u},
      {"-5", 4294967291u}, {"4294967295", 4294967295u}, {"4294967296", 4294967295u},
      {"99999999999999999999999", 4294967295u}, {"-99999999999999999999", 4294967295u}, {"+7", 7}};
  for (const auto& c : cases) {
    platform::xml::Document doc;
    uint32_t value = 12345;
    ReadUInt(Leaf(doc, c.text), value);
    EXPECT_EQ(value, c.expected) << "'" << c.text << "'";
  }
}

TEST(XmlUtil, ReadDateTimeKeepsFieldsAfterTheFirstMismatch) {
  platform::xml::Document doc;
  DateTime value;
  value.second = 42;
  ReadDateTime(Leaf(doc, "2004-02-30T10:00"), value);
  EXPECT_EQ(value.year, 2004);
  EXPECT_EQ(value.month, 2);
  EXPECT_EQ(value.day, 30);
  EXPECT_EQ(value.hour, 10);
  EXPECT_EQ(value.minute, 0);
  EXPECT_EQ(value.second, 42);
  EXPECT_EQ(FormatDateTime(value), "2004-02-30T10:00:42");

  ReadDateTime(XmlNode(), value);
  EXPECT_EQ(FormatDateTime(value), "1899-12-30T00:00:00");
}

// "-1" used to read as 65535 and be written back as "65535", which reads
// as 65: an account's expiry date changed with every save.
TEST(XmlUtil, ReadDateTimeTakesNoNegativeField) {
  struct Case {
    const char* text;
    const char* expected;
  } cases[] = {
      {"2000-01--1T00:00:00", "2000-01-01T12:34:56"},
      {"2010--3-05T01:02:03", "2010-01-01T12:34:56"},
      {"-1-05-06T01:02:03", "1999-01-01T12:34:56"},
      {"2000-02-03T04:05:-6", "2000-02-03T04:05:56"},
      {"2000-+2-03T04:05:06", "2000-02-03T04:05:06"},
  };
  for (const auto& c : cases) {
    platform::xml::Document doc;
    DateTime value{1999, 1, 1, 12, 34, 56, 0, 0};
    ReadDateTime(Leaf(doc, c.text), value);
    EXPECT_EQ(FormatDateTime(value), c.expected) << c.text;
    DateTime again{1999, 1, 1, 12, 34, 56, 0, 0};
    ReadDateTime(Leaf(doc, FormatDateTime(value)), again);
    EXPECT_EQ(again, value) << c.text;
  }
}

TEST(XmlUtil, FindElementSearchesForwardThenWrapsRound) {
  platform::xml::Document doc;
  ASSERT_TRUE(doc.LoadText("<r><a>1</a><!-- c --><PORT>2</PORT><b>3</b><a>4</a></r>"));
  XmlNode first = doc.Root().FirstChild();
  XmlNode port = FindElement(first, "port");
  ASSERT_TRUE(port);
  EXPECT_EQ(port.Text(), "2");
  // At or after the starting point wins for a duplicated name...
  EXPECT_EQ(FindElement(port, "a").Text(), "4");
  // ...and the search wraps round to elements before the start.
  XmlNode b = FindElement(port, "B");
  EXPECT_EQ(FindElement(b, "port").Text(), "2");
  EXPECT_FALSE(FindElement(b, "missing"));
  EXPECT_FALSE(FindElement(XmlNode(), "a"));
  EXPECT_EQ(FindElement(first, "#comment").Kind(), platform::xml::NodeKind::kComment);
}

TEST(XmlUtil, AttributesAndBooleans) {
  platform::xml::Document doc;
  ASSERT_TRUE(doc.LoadText("<r><x/><u name=\"Bob\">1</u><u name=\"bob\">2</u></r>"));
  std::string out = "unchanged";
  EXPECT_EQ(GetAttribute(doc.Root(), "name", out), 1);
  EXPECT_EQ(out, "unchanged");
  EXPECT_EQ(GetAttribute(doc.Root().LastChildForTesting(), "name", out), 0);
  EXPECT_EQ(out, "bob");
  EXPECT_STREQ(BoolToText(true), "1");
  EXPECT_STREQ(BoolToText(false), "0");
}

// A text is read as a save writes it back, so that nothing the engine acts
// on changes with its next save: an IP rule "+1.\x8F.3.4" read raw was
// written "+1.\uFFFD.3.4" and read back as another text, and an event rule
// whose time condition was one stray byte (no condition) came back from its
// save as a condition that matches nothing.
// (A document file edited by hand may hold such bytes; a text from the
// automation socket that does is refused whole.)
TEST(XmlUtil, TextsAreReadAsASaveWritesThem) {
  zora_testing::TempDir dir;
  platform::xml::Document doc;
  ASSERT_TRUE(doc.LoadFile(
      dir.write("zorad.xml", "<r n=\"a\xFF&#x1;b\"><ip>+1.\x8F.3.4</ip><t>\xAC</t><ok>Zo\xC3\xAB</ok></r>")));
  std::string out;
  GetNodeText(doc.Root().FirstChild(), out);
  EXPECT_EQ(out, "+1.\xEF\xBF\xBD.3.4");
  GetNodeText(doc.Root().FirstChild().NextSibling(), out);
  EXPECT_EQ(out, "\xEF\xBF\xBD");
  GetNodeText(doc.Root().LastChildForTesting(), out);
  EXPECT_EQ(out, "Zo\xC3\xAB");
  ASSERT_EQ(GetAttribute(doc.Root(), "n", out), 0);
  EXPECT_EQ(out, "a\xEF\xBF\xBD\xEF\xBF\xBD" "b");
}

}  // namespace
}  // namespace ZORAD
