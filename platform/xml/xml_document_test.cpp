#include "platform/xml/xml_document.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

namespace platform::xml {
namespace {

using zora_testing::TempDir;

TEST(XmlDocument, DropsBlankTextButKeepsCommentsInPositionalWalks) {
  Document doc;
  ASSERT_TRUE(
      doc.LoadText("<?xml version=\"1.0\" ?>\r\n<a>\r\n  <!-- note -->\r\n  <b>1</b>\r\n  <c> x </c>\r\n</a>\r\n"));
  Node first = doc.Root().FirstChild();
  EXPECT_EQ(first.Kind(), NodeKind::kComment);
  EXPECT_EQ(first.Name(), "#comment");
  EXPECT_TRUE(first.NextSibling().NameIs("B"));
  EXPECT_EQ(first.NextSibling().NextSibling().Text(), " x ");  // text inside a leaf is kept as is
  EXPECT_FALSE(first.NextSibling().NextSibling().NextSibling());
}

TEST(XmlDocument, RootIsTheDocumentElementEvenWithATrailingComment) {
  Document doc;
  ASSERT_TRUE(doc.LoadText("<?xml version=\"1.0\" ?><server/><!-- saved by hand -->"));
  EXPECT_TRUE(doc.Root().NameIs("server"));
  EXPECT_EQ(doc.DocumentNodeForTesting().LastChildForTesting().Kind(), NodeKind::kComment);
}

TEST(XmlDocument, TextDecodesEntitiesAndJoinsDescendants) {
  Document doc;
  ASSERT_TRUE(doc.LoadText("<a>x&amp;&lt;&gt;&apos;&quot;<b>y</b><![CDATA[<z>]]></a>"));
  EXPECT_EQ(doc.Root().Text(), "x&<>'\"y<z>");
}

std::string Nested(size_t depth, std::string_view inner = "x") {
  std::string text;
  text.reserve(depth * 7 + inner.size());
  for (size_t i = 0; i < depth; ++i) text += "<a>";
  text += inner;
  for (size_t i = 0; i < depth; ++i) text += "</a>";
  return text;
}

// Elements nested a hundred thousand or a million deep (a few megabytes,
// as the automation socket admits) are refused with a clear reason; the
// parser and the tree's release survive them (the sanitizer runs check
// that with their larger frames). The bound itself is taken.
TEST(XmlDocument, RefusesElementsNestedDeeperThanTheBound) {
  for (const size_t depth : {size_t{1000000}, size_t{100000}, size_t{kMaxElementDepth + 1}}) {
    Document doc;
    ParseError error;
    EXPECT_FALSE(doc.LoadText(Nested(depth), &error)) << depth;
    EXPECT_EQ(error.reason, "elements nested deeper than 64 levels");
    EXPECT_EQ(error.line, 1);
    EXPECT_EQ(error.column, 3 * kMaxElementDepth + 2);  // the name of the element too deep
    EXPECT_FALSE(doc.Root());
    EXPECT_FALSE(IsWellFormed(Nested(depth)));
  }
  Document doc;
  ASSERT_TRUE(doc.LoadText("<r>" + Nested(kMaxElementDepth - 1) + "</r>"));
  EXPECT_EQ(doc.Root().Text(), "x");
}

TEST(XmlDocument, RefusesADeepFileAsADeepText) {
  TempDir dir;
  Document doc;
  ParseError error;
  EXPECT_FALSE(doc.LoadFile(dir.write("deep.xml", "<?xml version=\"1.0\" ?>\n" + Nested(100000)), &error));
  EXPECT_EQ(error.line, 2);
  EXPECT_EQ(error.reason, "elements nested deeper than 64 levels");
}

// The text walk is a loop too: a tree far deeper than a document may be
// (built here around the parser's bound) gives its text.
TEST(XmlDocument, TextOfVeryDeeplyNestedElements) {
  pugi::xml_document tree;
  pugi::xml_node node = tree.append_child("r");
  for (int level = 0; level < 1000000; ++level) node = node.append_child("a");
  node.append_child(pugi::node_pcdata).set_value("x");
  EXPECT_EQ(Node(tree.first_child()).Text(), "x");

  Document doc;
  ASSERT_TRUE(doc.LoadText("<r>1<a>2<b>3<c/></b><!--no-->4</a><d><![CDATA[5]]></d>6</r>"));
  EXPECT_EQ(doc.Root().Text(), "123456");
  EXPECT_EQ(doc.Root().FirstChild().NextSibling().Text(), "234");
}

// A text from the other program is taken only when every character of it
// could be written back as it came: U+FFFF, U+FFFE or a control character
// would have become U+FFFD in the next save.
TEST(XmlDocument, RefusesTextsWithCharactersXmlDoesNotAllow) {
  const struct {
    std::string text;
    int column;
  } cases[] = {{"<a>x\uFFFFy</a>", 5},         {"<a n=\"\uFFFE\"/>", 7}, {"<a>\x01</a>", 4},
               {"<a>\xC3</a>", 4},              {"<a>\xED\xA0\x80</a>", 4}, {"<a><b>x&#xFFFF;y</b></a>", 7},
               {"<a><b n=\"&#1;\"/></a>", 5},
               // A NUL by reference would cut the value there: refused whole.
               {"<a><b>/srv/ftp&#0;/../../etc</b></a>", 15}, {"<a n=\"x&#x0;\"/>", 8},
               {"<a>&#00000000000000000000000000000000000;</a>", 4}, {"<a>&#4294967306;</a>", 4}};
  for (const auto& c : cases) {
    Document doc;
    ParseError error;
    EXPECT_FALSE(doc.LoadText(c.text, &error)) << c.text;
    EXPECT_EQ(error.reason, "a character XML 1.0 does not allow, or not UTF-8") << c.text;
    EXPECT_EQ(error.column, c.column) << c.text;
  }
  Document doc;
  EXPECT_TRUE(doc.LoadText("<a>\uFDD0\U0010FFFD\uFFFD\u202E\t\r\n</a>"));
  // Text that only looks like a reference is no reference.
  EXPECT_TRUE(doc.LoadText("<a><!--&#0;--><![CDATA[&#0;]]><?p &#0;?>&amp;#0;&#65;&#x10FFFD;</a>"));
}

// A document file is read up to the bound and no further: a 1 GiB sparse
// file is refused at once, without its bytes being read.
TEST(XmlDocument, RefusesAFileBeyondTheBoundUnread) {
  TempDir dir;
  const std::string big = dir.write("big.xml", "<a>");
  ASSERT_EQ(::truncate(big.c_str(), off_t{1} << 30), 0);
  Document doc;
  ParseError error;
  EXPECT_FALSE(doc.LoadFile(big, &error));
  EXPECT_EQ(error.reason, "file not read: larger than 64 MiB");
  EXPECT_FALSE(IsWellFormed(std::string(kMaxDocumentBytes + 1, ' '), &error));
  EXPECT_EQ(error.reason, "a document larger than 64 MiB");
}

TEST(XmlDocument, RefusesAFifoWithoutWaiting) {
  TempDir dir;
  ASSERT_EQ(::mkfifo(dir.file("fifo.xml").c_str(), 0600), 0);
  Document doc;
  ParseError error;
  EXPECT_FALSE(doc.LoadFile(dir.file("fifo.xml"), &error));
  EXPECT_EQ(error.reason, "cannot open file: not a regular file");
}

TEST(XmlDocument, XmlGivesASubtreeThatParsesBackToTheSameNodes) {
  Document doc;
  ASSERT_TRUE(doc.LoadText("<a>\r\n<event type=\"x&quot;&amp;\">\r\n<rule name='r'>1 &lt; 2 &amp; 3</rule>"
                           "<!--kept--><empty/></event></a>"));
  std::string xml = doc.Root().FirstChild().Xml();
  Document again;
  ASSERT_TRUE(again.LoadText(xml)) << xml;
  EXPECT_EQ(again.Root().Attribute("type"), "x\"&");
  EXPECT_EQ(again.Root().FirstChild().Text(), "1 < 2 & 3");
  EXPECT_EQ(again.Root().FirstChild().NextSibling().Kind(), NodeKind::kComment);
  EXPECT_TRUE(again.Root().LastChildForTesting().NameIs("empty"));
  EXPECT_EQ(xml.find('\n'), std::string::npos);
  EXPECT_EQ(Node().Xml(), "");
}

TEST(XmlDocument, ReportsLineAndColumnOfAParseError) {
  Document doc;
  ParseError error;
  EXPECT_FALSE(doc.LoadText("<a>\n<b></c>\n</a>", &error));
  EXPECT_EQ(error.line, 2);
  EXPECT_GT(error.column, 1);
  EXPECT_FALSE(error.reason.empty());
  EXPECT_FALSE(doc.Root());
  EXPECT_FALSE(doc.LoadedForTesting());
}

TEST(XmlDocument, RefusesTextsWithoutAnElement) {
  for (const char* text : {"", "plain words", "<?xml version=\"1.0\" ?>", "<!-- only -->"}) {
    EXPECT_FALSE(IsWellFormed(text)) << text;
  }
}

TEST(XmlDocument, NeverExpandsDeclaredOrExternalEntities) {
  TempDir dir;
  std::string secret = dir.write("secret.txt", "TOPSECRET");
  Document doc;
  std::string text = "<!DOCTYPE a [<!ENTITY e SYSTEM \"file://" + secret +
                     "\"><!ENTITY big \"xxxxxxxx\">]><a>&e;&big;</a>";
  if (doc.LoadText(text)) {
    EXPECT_EQ(doc.Root().Text().find("TOPSECRET"), std::string::npos);
    EXPECT_EQ(doc.Root().Text().find("xxxxxxxx"), std::string::npos);
  }
}

TEST(XmlDocument, LoadsFilesAndReportsMissingOnes) {
  TempDir dir;
  Document doc;
  ParseError error;
  EXPECT_FALSE(doc.LoadFile(dir.file("absent.xml"), &error));
  EXPECT_FALSE(error.reason.empty());
  ASSERT_TRUE(doc.LoadFile(dir.write("x.xml", "<x a=\"1\"/>")));
  EXPECT_EQ(doc.Root().Attribute("a").value_or(""), "1");
  EXPECT_FALSE(doc.Root().Attribute("A"));
}

size_t EntriesIn(const std::string& folder) {
  size_t n = 0;
  for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(folder)) ++n;
  return n;
}

TEST(SaveTextAtomically, ABadTextLeavesTheFileByteIdenticalAndNoTemporary) {
  TempDir dir;
  std::string path = dir.write("doc.xml", "<old>kept</old>\r\n");
  ParseError error;
  EXPECT_FALSE(SaveTextAtomically("<new>", path, 0644, &error));
  EXPECT_EQ(TempDir::read(path), "<old>kept</old>\r\n");
  EXPECT_EQ(EntriesIn(dir.path()), 1u);
}

TEST(SaveTextAtomically, ATextOtherParsersRejectIsNotSaved) {
  TempDir dir;
  std::string path = dir.write("doc.xml", "<old>kept</old>\r\n");
  for (const std::string bad : {"<new>\xEF\xBF\xBF</new>", "<new>\x01</new>", "<new>\xC3</new>"}) {
    ParseError error;
    EXPECT_FALSE(SaveTextAtomically("<r>\r\n" + bad + "</r>", path, 0644, &error)) << bad;
    EXPECT_EQ(error.line, 2);
    EXPECT_EQ(error.column, 6);
  }
  EXPECT_EQ(TempDir::read(path), "<old>kept</old>\r\n");
  EXPECT_TRUE(SaveTextAtomically("<new>caf\xC3\xA9 \xEF\xBF\xBD</new>", path, 0644));
}

// Every save gives the document its mode, whatever an earlier one had: a
// document once saved 0644 does not stay readable by everyone.
TEST(SaveTextAtomically, WritesTheTextExactlyInItsMode) {
  TempDir dir;
  std::string fresh = dir.file("secret.xml");
  ASSERT_TRUE(SaveTextAtomically("<?xml version=\"1.0\" ?>\r\n<a>&amp;</a>\r\n", fresh, 0600));
  EXPECT_EQ(TempDir::read(fresh), "<?xml version=\"1.0\" ?>\r\n<a>&amp;</a>\r\n");
  struct stat st;
  ASSERT_EQ(::stat(fresh.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  ::chmod(fresh.c_str(), 0644);
  ASSERT_TRUE(SaveTextAtomically("<b/>", fresh, 0600));
  ASSERT_EQ(::stat(fresh.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(EntriesIn(dir.path()), 1u);
}

TEST(SaveTextAtomically, FailsCleanlyInAMissingFolder) {
  TempDir dir;
  EXPECT_FALSE(SaveTextAtomically("<a/>", dir.file("no/such/doc.xml"), 0600));
}

TEST(RemoveLeftoverTemporaries, RemovesOnlyTheTemporariesOfThatDocument) {
  TempDir dir;
  const std::string path = dir.write("doc.xml", "<kept/>");
  // What a save killed before its rename leaves: the temporary's name.
  dir.write("doc.xml.tmp-aB3xY9", "<half");
  dir.write("doc.xml.tmp-000000", "");
  const std::vector<std::string> untouched = {
      "other.xml.tmp-aB3xY9",  // another document's
      "doc.xml.tmp-aB3xY",     // not the temporaries' shape
      "doc.xml.tmp-aB3xY9.bak",
      "doc.xml.tmp-aB3-Y9",
      "xdoc.xml.tmp-aB3xY9",
  };
  for (const std::string& name : untouched) dir.write(name, "x");
  std::filesystem::create_directory(dir.file("doc.xml.tmp-Folder"));

  EXPECT_EQ(RemoveLeftoverTemporaries(path), 2);
  EXPECT_FALSE(std::filesystem::exists(dir.file("doc.xml.tmp-aB3xY9")));
  EXPECT_FALSE(std::filesystem::exists(dir.file("doc.xml.tmp-000000")));
  for (const std::string& name : untouched) EXPECT_TRUE(std::filesystem::exists(dir.file(name))) << name;
  EXPECT_TRUE(std::filesystem::is_directory(dir.file("doc.xml.tmp-Folder")));
  EXPECT_EQ(TempDir::read(path), "<kept/>");
  EXPECT_EQ(RemoveLeftoverTemporaries(path), 0);
  EXPECT_EQ(RemoveLeftoverTemporaries(dir.file("no/such/doc.xml")), 0);
}

}  // namespace
}  // namespace platform::xml
