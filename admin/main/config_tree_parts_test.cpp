#include "admin/main/config_tree_parts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "admin/base/exception.h"
#include "admin/base/xml_file.h"
#include "admin/main/config_tree_testing.h"
#include "admin/model/server_conf.h"
#include "platform/xml/xml_document.h"

namespace ZORASRV {
namespace {

using testing::FakeEngine;
using testing::NoDialogs;
using testing::Setting;

// What a reading made, as text: the tree's shape, then each object's own
// text in the order they were made.
std::string Made(const TConfigTreeParts& parts) {
  std::string text = testing::ShapeOf(parts.nodes);
  for (const auto& object : parts.objects) text += "\n" + object->Save();
  return text;
}

class ConfigTreePartsTest : public ::testing::Test {
 protected:
  TConfigTreeParts Whole(const std::string& text) {
    TXMLFile file;
    file.LoadText(text);
    return ReadConfigTreeParts(file.Root(), engine, dialogs);
  }

  FakeEngine engine;
  NoDialogs dialogs;
};

// A large site is read an account at a time; the accounts, their order and
// every setting are what reading the whole text gives, wherever comments,
// odd letter cases, empty groups or markup inside the accounts stand.
TEST_F(ConfigTreePartsTest, ReadingByAccountsGivesWhatTheWholeTextGives) {
  const std::string plain = Setting({"zoe", "Bob"}, {{"staff", {"tim", "Al"}}, {"empty", {}}});
  std::string odd = plain;
  odd.replace(odd.find("<nogroup>"), 9, "<NoGroup><!-- first --><?note?>");
  odd.replace(odd.find("</nogroup>"), 10, "</NoGroup>");
  odd.replace(odd.find("<homedir>/srv/tim"), 17, "<HOMEDIR><![CDATA[/srv/<tim>]]>");
  odd.replace(odd.find("</homedir></user><user name=\"Al\">"), 10, "</HOMEDIR>");
  const std::string texts[] = {
      plain,
      odd,
      Setting({}, {{"only", {"a"}}}),
      Setting({"a"}, {}),
      // The placeholder's own name in a text: read whole.
      Setting({"zora-piece"}, {{"g", {"Zora-Piece"}}}),
      // Accounts inside the first child are no accounts.
      "<server><users><nogroup><user name=\"x\"/></nogroup></users><server_conf/></server>",
      "<server><server_conf/><!--c--><users><nogroup><user name=\"x\"/></nogroup></users></server>",
  };
  for (const std::string& text : texts) {
    const TConfigTreeParts whole = Whole(text);
    const TConfigTreeParts pieces = ReadConfigTreeText(text, engine, dialogs);
    EXPECT_EQ(Made(pieces), Made(whole)) << text;
    EXPECT_EQ(static_cast<bool>(pieces.failure), static_cast<bool>(whole.failure)) << text;
  }
  EXPECT_EQ(testing::ShapeOf(ReadConfigTreeText(plain, engine, dialogs).nodes), "Bob zoe empty staff(Al tim)");
}

// The first read of a large site, beyond what a text parsed whole may be
// (a hundred thousand accounts with all their settings are some 200 MB),
// gives the whole tree, every account in its place; before, it gave the
// server node alone.
TEST_F(ConfigTreePartsTest, ASiteBeyondWhatIsParsedWholeGivesTheWholeTree) {
  const std::string notes(64 << 10, 'n');
  const size_t groups = 1030;
  std::string text = "<server name=\"default\"><server_conf><port>21</port></server_conf><users><nogroup>";
  text.reserve(groups * (notes.size() + 256));
  text += testing::UserElement("alone");
  text += "</nogroup>";
  for (size_t i = 0; i < groups; ++i) {
    const std::string group = "g" + std::to_string(i);
    text += "<group><user name=\"" + group + "\"><notes>" + notes + "</notes></user>" +
            testing::UserElement("u" + std::to_string(i)) + "</group>";
  }
  text += "</users></server>";
  ASSERT_GT(text.size(), platform::xml::kMaxDocumentBytes);

  const TConfigTreeParts parts = ReadConfigTreeText(text, engine, dialogs);
  EXPECT_FALSE(parts.failure);
  ASSERT_EQ(parts.nodes.size(), groups + 1);
  EXPECT_EQ(parts.objects.size(), 1 + 1 + 2 * groups);
  size_t users = 0;
  for (const auto& node : parts.nodes) users += node->children.size();
  EXPECT_EQ(users, groups);
  EXPECT_EQ(testing::Shape(*parts.nodes.back()), "g999(u999)");  // names sort byte-wise
}

TEST_F(ConfigTreePartsTest, ATextThatDoesNotParseIsRefusedAsAWholeText) {
  for (const std::string text : {"<server><server_conf/><users><nogroup><user name=\"x\"></nogroup></users></server>",
                                 "<server><server_conf/><users><nogroup><user name=\"x\">\x01</user>"
                                 "</nogroup></users></server>",
                                 "not xml"}) {
    try {
      ReadConfigTreeText(text, engine, dialogs);
      FAIL() << text;
    } catch (const Exception& error) {
      EXPECT_EQ(error.Message(), "xml string load") << text;
    }
  }
}

// A missing or empty users element ends the reading with an empty failure,
// keeping the server's settings; a group that cannot be read ends it there.
TEST_F(ConfigTreePartsTest, WhatStopsTheReadingIsKeptWithWhatWasReadBefore) {
  for (const std::string text : {"<server><server_conf><port>21</port></server_conf></server>",
                                 "<server><server_conf><port>21</port></server_conf><users/></server>"}) {
    const TConfigTreeParts parts = ReadConfigTreeText(text, engine, dialogs);
    ASSERT_TRUE(parts.failure) << text;
    EXPECT_THROW(std::rethrow_exception(parts.failure), Exception);
    ASSERT_NE(parts.server, nullptr);
    EXPECT_EQ(parts.server->port, "21");
    EXPECT_TRUE(parts.nodes.empty());
  }
}

TEST_F(ConfigTreePartsTest, AReadingAskedToStopEndsBetweenAccounts) {
  int asked = 0;
  const TConfigTreeParts parts = ReadConfigTreeText(Setting({"a", "b", "c", "d"}, {{"g", {"e"}}}), engine, dialogs,
                                                    [&] { return ++asked > 2; });
  EXPECT_EQ(testing::ShapeOf(parts.nodes), "a b");
  EXPECT_FALSE(parts.failure);
}

}  // namespace
}  // namespace ZORASRV
