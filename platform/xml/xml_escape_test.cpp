#include "platform/xml/xml_escape.h"

#include <gtest/gtest.h>

#include "platform/xml/xml_document.h"

namespace platform::xml {
namespace {

TEST(XmlEscapeTest, EscapesMarkupOnceAndKeepsWhatAReaderWouldChange) {
  EXPECT_EQ(EscapeText("a&b<c>d'e\"f"), "a&amp;b&lt;c&gt;d&apos;e&quot;f");
  EXPECT_EQ(EscapeText("&lt;"), "&amp;lt;");
  EXPECT_EQ(EscapeText("x\r\ny\tz"), "x&#13;\ny\tz");
  EXPECT_EQ(EscapeAttribute("x\r\ny\tz"), "x&#13;&#10;y&#9;z");
  EXPECT_EQ(EscapeText(""), "");
}

// The property that matters: what is written reads back unchanged.
TEST(XmlEscapeTest, TextAndAttributeReadBackUnchanged) {
  const std::string value = "a \"b\" & <c>\r\n\td'e\n";
  Document doc;
  ASSERT_TRUE(doc.LoadText("<r n=\"" + EscapeAttribute(value) + "\">" + EscapeText(value) + "</r>"));
  EXPECT_EQ(doc.Root().Attribute("n").value_or(""), value);
  EXPECT_EQ(doc.Root().Text(), value);
}

}  // namespace
}  // namespace platform::xml
