#include "admin/base/xml_pieces.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ZORASRV {
namespace {

std::string Placeholder(int n) { return "<zora-piece n=\"" + std::to_string(n) + "\"/>"; }

// The accounts of a configuration text are cut out, each whole, where they
// stand below the document element's second child; elements as deep below
// its first child, and the markup around them, stay in the rest.
TEST(CutXmlPiecesTest, CutsTheElementsAtTheDepthBelowTheChosenChild) {
  const std::string alice = "<user name=\"alice\"><enable>1</enable><diraccess><access>RL,/a</access></diraccess></user>";
  const std::string empty = "<user name='e'/>";
  const std::string staff = "<user name=\"staff\"></user>";
  const std::string tim = "<user name=\"t&gt;i/m\" note='a\"b'><!-- </user> --><![CDATA[</group>]]><?pi </users>?></user>";
  const std::string text = "<?xml version=\"1.0\"?><!--<users>--><server name=\"default\">"
                           "<server_conf><log><file_log><enable>1</enable></file_log></log></server_conf>"
                           "<users>\r\n<nogroup>" + alice + "<!--between-->" + empty + "</nogroup>"
                           "<group>" + staff + tim + "</group></users></server>\n";
  const std::optional<TXmlPieces> cut = CutXmlPieces(text, 2, 4);
  ASSERT_TRUE(cut);
  EXPECT_EQ(cut->pieces, (std::vector<std::string_view>{alice, empty, staff, tim}));
  EXPECT_EQ(cut->rest, "<?xml version=\"1.0\"?><!--<users>--><server name=\"default\">"
                       "<server_conf><log><file_log><enable>1</enable></file_log></log></server_conf>"
                       "<users>\r\n<nogroup>" + Placeholder(0) + "<!--between-->" + Placeholder(1) + "</nogroup>"
                       "<group>" + Placeholder(2) + Placeholder(3) + "</group></users></server>\n");
}

TEST(CutXmlPiecesTest, NothingBelowTheChosenChildLeavesTheTextAsItIs) {
  for (const std::string text : {"<server><server_conf/><users/></server>", "<server><server_conf/></server>",
                                 "<server><a/><b><c/>text</b><d><e><f/></e></d></server>"}) {
    const std::optional<TXmlPieces> cut = CutXmlPieces(text, 2, 4);
    ASSERT_TRUE(cut) << text;
    EXPECT_EQ(cut->rest, text);
    EXPECT_TRUE(cut->pieces.empty()) << text;
  }
}

// What the scan does not follow, or what the parser refuses for its size or
// depth alone, is left to be read whole.
TEST(CutXmlPiecesTest, GivesUpOnWhatItDoesNotFollow) {
  std::string deep = "<server><a/><users>";
  for (int i = 0; i < 70; ++i) deep += "<d>";
  for (int i = 0; i < 70; ++i) deep += "</d>";
  deep += "</users></server>";
  const std::string cases[] = {
      "<!DOCTYPE server><server><a/><users><g><u/></g></users></server>",
      "<server><a/><users><g><u name=\"x></g></users></server>",
      "<server><a/><users><g><u/></g></users></server></server>",
      "<server><a/><users><g><u/></g></users>",
      "<server><a/><users><g><!-- open </g></users></server>",
      "<server><a/><users><g><u name=\"Zora-Piece\"/></g></users></server>",
      deep,
  };
  for (const std::string& text : cases) EXPECT_FALSE(CutXmlPieces(text, 2, 4)) << text;
}

}  // namespace
}  // namespace ZORASRV
