#include "platform/xml/xml_escape.h"

#include <gtest/gtest.h>

#include <string>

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

// Whoever sent the text, a standard parser reads the document: what XML 1.0
// cannot hold becomes U+FFFD, each character or stray byte on its own.
TEST(XmlEscapeTest, CharactersXmlForbidsBecomeTheReplacementCharacter) {
  const std::string replaced = "\xEF\xBF\xBD";
  const struct {
    std::string text;
    std::string escaped;
  } cases[] = {
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
      {"\xEF\xBF\xBD\xEE\x80\x80\xED\x9F\xBF", "\xEF\xBF\xBD\xEE\x80\x80\xED\x9F\xBF"},  // U+FFFD, U+E000, U+D7FF
      {"a\xEF\xBF\xBF!", "a" + replaced + "!"},                                          // U+FFFF
      {"\xEF\xBF\xBE", replaced},                                                        // U+FFFE
      {std::string("a\0b\x01\x1F\x7F", 6), "a" + replaced + "b" + replaced + replaced + "\x7F"},
      {"\xED\xA0\x80", replaced + replaced + replaced},  // a surrogate
      {"\xC0\xAF", replaced + replaced},                 // an over-long "/"
      {"\xC3", replaced},                                // cut short
      {"\xC3(", replaced + "("},
      {"\xF4\x90\x80\x80", replaced + replaced + replaced + replaced},  // above U+10FFFF
      {"\xFF&", replaced + "&amp;"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EscapeText(c.text), c.escaped);
    EXPECT_EQ(EscapeAttribute(c.text), c.escaped);
    EXPECT_TRUE(IsXmlText(EscapeText(c.text)));
    // What is written reads back as the characters a document holds.
    Document doc;
    ASSERT_TRUE(doc.LoadText("<r n=\"" + EscapeAttribute(c.text) + "\">" + EscapeText(c.text) + "</r>"));
    EXPECT_EQ(doc.Root().Text(), ToXmlCharacters(c.text));
    EXPECT_EQ(doc.Root().Attribute("n").value_or(""), ToXmlCharacters(c.text));
    EXPECT_EQ(IsXmlText(c.text), c.escaped == c.text);
  }
  EXPECT_EQ(FindForbiddenXmlCharacter("ab\xEF\xBF\xBF"), 2u);
  EXPECT_EQ(FindForbiddenXmlCharacter("a\tb\r\n"), std::string::npos);
}

// Plain ASCII is passed over eight bytes at a time: whatever stands where
// in a run, the first forbidden character is found at its place, and the
// line breaks and tabs XML allows are no stop.
TEST(XmlEscapeTest, ForbiddenCharactersAreFoundWhereverTheyStandInARun) {
  const std::string plain = "a <b c=\"d\">e\tf\r\ng\x7F ~</b> 0123456789";
  EXPECT_EQ(FindForbiddenXmlCharacter(plain + plain), std::string::npos);
  for (const std::string& odd : {std::string(1, '\0'), std::string("\x1F"), std::string("\x08"),
                                 std::string("\xEF\xBF\xBF"), std::string("\xFF"), std::string("\xC3")}) {
    for (size_t at = 0; at < 20; ++at) {
      const std::string text = plain.substr(0, at) + odd + plain;
      EXPECT_EQ(FindForbiddenXmlCharacter(text), at) << at;
      EXPECT_EQ(ToXmlCharacters(text), plain.substr(0, at) + "\xEF\xBF\xBD" + plain) << at;
    }
  }
  const std::string utf8 = plain + "caf\xC3\xA9" + plain;
  EXPECT_EQ(FindForbiddenXmlCharacter(utf8), std::string::npos);
  EXPECT_EQ(ToXmlCharacters(utf8), utf8);
}

}  // namespace
}  // namespace platform::xml
