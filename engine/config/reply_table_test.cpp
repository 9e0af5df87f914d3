/*
 * Tests CReplyTable. The cases cover the built-in texts and the valid range, the exact saved
 * document with and without the declaration, and well-formed output checked by xmllint. They also
 * cover positional reading, partial and overlong documents, an escaping round trip, a null root,
 * the global's life cycle, and reading on several threads while loads replace a text.
 */
#include "engine/config/reply_table.h"

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/xml/xml_document.h"
#include "tests/support/temp_dir.h"

namespace ZORAD {
namespace {

// The fourteen editable texts, 3 to 16, in order. The quotes of text 12 are escaped as &quot;, and
// no line break follows the closing tag.
constexpr char kDefaultDocument[] =
    "<zoradreply>\r\n"
    "<i>Server Ready.</i>\r\n"
    "<i>Bye bye.</i>\r\n"
    "<i>max $(MAXCONNS) connections now, please try again later</i>\r\n"
    "<i>your ip has max $(MAXCONNSPERIP) connections now, please try again later</i>\r\n"
    "<i>The account $(USER) is overtime now</i>\r\n"
    "<i>The account $(USER) is not allowed to login from your ip</i>\r\n"
    "<i>Too many users logined for account $(USER)</i>\r\n"
    "<i>For accountt $(USER), your ip has max logins now</i>\r\n"
    "<i>traffic is under control now, please try again later.</i>\r\n"
    "<i>&quot;$(FILE)&quot;: this file type not allowed</i>\r\n"
    "<i>Server to server transfer not allowed.</i>\r\n"
    "<i>File size too large.</i>\r\n"
    "<i>Password required for $(USER).</i>\r\n"
    "<i>Login or password incorrect.</i>\r\n"
    "</zoradreply>";

// Loads |text| into |doc| and returns its top element.
XmlNode Parse(platform::xml::Document& doc, const std::string& text) {
  EXPECT_TRUE(doc.LoadText(text)) << text;
  return XmlNode(doc.Root());
}

TEST(ReplyTable, HoldsTheBuiltInTexts) {
  CReplyTable table;
  EXPECT_EQ(table.Text(1), "Unknown Command.");
  EXPECT_EQ(table.Text(3), "Server Ready.");
  EXPECT_EQ(table.Text(12), "\"$(FILE)\": this file type not allowed");
  EXPECT_EQ(table.Text(17), "User $(USER) logged in.");
  EXPECT_EQ(table.Text(49), "Entering Passive Mode ($(PASVIP)).");
  EXPECT_EQ(table.Text(57), "\"$(FILEFROM)\" --> \"$(FILETO)\" File moved.");
  EXPECT_EQ(table.Text(61), "Opening data connection for \"$(FILE)\"");
  // 0 and 62 lie just outside 1 to 61.
  EXPECT_EQ(table.Text(0), "");
  EXPECT_EQ(table.Text(62), "");
}

// The file text a table hands its writer when it is saved as it stands.
std::string FileText(CReplyTable& table) {
  std::string text;
  // A null root makes the writer receive the table's current texts; returning true lets
  // LoadDocument report success.
  EXPECT_TRUE(table.LoadDocument(XmlNode(), [&](const std::string& written) {
    text = written;
    return true;
  }));
  return text;
}

TEST(ReplyTable, SavesTheEditableTextsExactly) {
  CReplyTable table;
  EXPECT_EQ(table.Save(), kDefaultDocument);
  EXPECT_EQ(FileText(table), std::string("<?xml version=\"1.0\" ?>\r\n") + kDefaultDocument);
}

TEST(ReplyTable, SavedFileIsWellFormedForXmllint) {
  zora_testing::TempDir dir;
  CReplyTable table;
  platform::xml::Document doc;
  // The text needs escaping on save. The check below depends on xmllint being runnable from the
  // shell, and exit status 0 means the file parsed.
  table.Load(Parse(doc, "<zoradreply><i>Tom &amp; Jerry &lt;ftp&gt; 'ok'</i></zoradreply>"));
  std::string path = dir.write("zoradreply.xml", FileText(table));
  std::string command = "xmllint --noout '" + path + "' 2>&1";
  EXPECT_EQ(std::system(command.c_str()), 0);
}

TEST(ReplyTable, ReadsChildrenByPositionWhateverTheirNames) {
  CReplyTable table;
  platform::xml::Document doc;
  // <greeting> becomes text 3, <i> text 4 and the empty <x/> text 5; texts from 6 on keep their
  // built-in values.
  table.Load(Parse(doc, "<zoradreply><greeting>Hello</greeting><i>Farewell</i><x/></zoradreply>"));
  EXPECT_EQ(table.Text(3), "Hello");
  EXPECT_EQ(table.Text(4), "Farewell");
  EXPECT_EQ(table.Text(5), "") << "an element without text empties its text";
  EXPECT_EQ(table.Text(6), "your ip has max $(MAXCONNSPERIP) connections now, please try again later");
  EXPECT_EQ(table.Text(16), "Login or password incorrect.");
}

TEST(ReplyTable, ShortDocumentChangesOnlyItsTexts) {
  CReplyTable table;
  platform::xml::Document first;
  table.Load(Parse(first, "<zoradreply><i>a</i><i>b</i></zoradreply>"));
  platform::xml::Document second;
  // Text 4 keeps "b" from the first load because Read starts from the current snapshot, not the
  // built-in texts.
  table.Load(Parse(second, "<zoradreply><i>Welcome</i></zoradreply>"));
  EXPECT_EQ(table.Text(3), "Welcome");
  EXPECT_EQ(table.Text(4), "b") << "texts beyond the document keep their previous value";
}

TEST(ReplyTable, IgnoresChildrenAfterTheFourteenth) {
  std::string text = "<zoradreply>";
  // This builds fifteen children, t3 to t17; t17 is the fifteenth and must be dropped.
  for (int n = 3; n <= 17; ++n) text += "<i>t" + std::to_string(n) + "</i>";
  text += "</zoradreply>";
  CReplyTable table;
  platform::xml::Document doc;
  table.Load(Parse(doc, text));
  EXPECT_EQ(table.Text(16), "t16");
  EXPECT_EQ(table.Text(17), "User $(USER) logged in.");
}

TEST(ReplyTable, EscapedTextsRoundTrip) {
  CReplyTable table;
  platform::xml::Document doc;
  // The parser hands Load the unescaped characters.
  table.Load(Parse(doc, "<zoradreply><i>Tom &amp; Jerry &lt;ftp&gt; \"q\" 'a'</i></zoradreply>"));
  EXPECT_EQ(table.Text(3), "Tom & Jerry <ftp> \"q\" 'a'");
  std::string saved = table.Save();
  // Compose escapes both quote kinds even though the input had them literally.
  EXPECT_NE(saved.find("<i>Tom &amp; Jerry &lt;ftp&gt; &quot;q&quot; &apos;a&apos;</i>\r\n"), std::string::npos)
      << saved;

  CReplyTable again;
  platform::xml::Document reread;
  // FileText includes the declaration. Parsing it into a fresh table must reproduce all 61 texts.
  EXPECT_TRUE(again.LoadDocument(Parse(reread, FileText(table))));
  for (unsigned n = 1; n <= CReplyTable::kTextCount; ++n) EXPECT_EQ(again.Text(n), table.Text(n)) << n;
}

TEST(ReplyTable, NullRootChangesNothing) {
  CReplyTable table;
  // XmlNode() is a null root.
  table.Load(XmlNode());
  EXPECT_EQ(table.Save(), kDefaultDocument);
}

TEST(ReplyTable, GlobalIsCreatedOnceAndCleared) {
  CReplyTable::Create();
  CReplyTable* first = g_pReplyTable;
  ASSERT_NE(first, nullptr);
  CReplyTable::Create();
  EXPECT_EQ(g_pReplyTable, first);
  CReplyTable::Destroy();
  EXPECT_EQ(g_pReplyTable, nullptr);
}

// Readers on many threads while the greeting is replaced again and again:
// every text read is one whole version (run under ThreadSanitizer too).
TEST(ReplyTable, ReadersSeeWholeTextsWhileLoadsReplaceThem) {
  CReplyTable table;
  // Different lengths and letters mean any partly replaced text equals none of the three accepted
  // values.
  const std::string a(200, 'a');
  const std::string b(300, 'b');
  std::atomic<bool> done{false};
  std::atomic<int> torn{0};
  std::vector<std::thread> readers;
  for (int i = 0; i < 4; ++i) {
    readers.emplace_back([&] {
      while (!done.load()) {
        std::string text = table.Text(3);
        // "Server Ready." is also accepted, since readers may run before the first load.
        if (text != "Server Ready." && text != a && text != b) torn.fetch_add(1);
      }
    });
  }
  platform::xml::Document doc_a;
  platform::xml::Document doc_b;
  XmlNode root_a = Parse(doc_a, "<zoradreply><i>" + a + "</i></zoradreply>");
  XmlNode root_b = Parse(doc_b, "<zoradreply><i>" + b + "</i></zoradreply>");
  // The loads alternate, starting with root_b at i = 0, for 500 loads.
  for (int i = 0; i < 500; ++i) table.Load(i % 2 ? root_a : root_b);
  // Setting this after the loads lets readers leave their loop; joining them before the check
  // makes torn final.
  done = true;
  for (auto& t : readers) t.join();
  EXPECT_EQ(torn.load(), 0);
}

}  // namespace
}  // namespace ZORAD
