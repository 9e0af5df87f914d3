#include "engine/config/name_and_path_text.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/xml/xml_document.h"

namespace ZORAD {
namespace {

// Only the elements that hold a path or an FTP name are judged, wherever
// they stand and however their names are spelled; other texts are not.
TEST(NameAndPathText, JudgesThePathsOfAnAccountOrOfTheServer) {
  const struct {
    const char* xml;
    bool accepted;
  } cases[] = {
      {"<user name=\"bob\"><homedir>/srv/bob</homedir><notes>a\u202Ez\uFDD0</notes></user>", true},
      {"<user name=\"bob\"><homedir>/srv/a\u202Ez</homedir></user>", false},
      {"<user name=\"bob\"><homedir>/srv/a\u0085</homedir><welcomefile>w\u009B</welcomefile></user>", false},
      {"<user name=\"bob\"><HomeDir>/srv/a&#x85;z</HomeDir></user>", false},
      {"<user><welcomefile>w\x7f.txt</welcomefile></user>", false},
      {"<user><diraccess><access>RLI,/srv/a\u034F</access></diraccess></user>", false},
      {"<user><virtualdir><vdir><realpath>/a\u115F</realpath></vdir></virtualdir></user>", false},
      {"<user><virtualdir><vdir><mappedtopath>/a\uE000</mappedtopath></vdir></virtualdir></user>", false},
      {"<user><virtualdir><vdir><virtualname>v\u200B</virtualname></vdir></virtualdir></user>", false},
      {"<user><virtuallink><vlink>l\uFDD0,/srv</vlink></virtuallink></user>", false},
      {"<server_conf><welcomefile>welcome.txt</welcomefile><log><logfile>server.log</logfile></log></server_conf>",
       true},
      {"<server_conf><log><logfile>s\u2028.log</logfile></log></server_conf>", false},
  };
  for (const auto& c : cases) {
    platform::xml::Document document;
    ASSERT_TRUE(document.LoadText(c.xml)) << c.xml;
    EXPECT_EQ(HoldsOnlyNameOrPathText(document.Root()), c.accepted) << c.xml;
  }
}

// The walk is a loop: a tree far deeper than any document may be (built
// here around the parser's bound) neither exhausts the stack nor hides the
// path at its bottom.
TEST(NameAndPathText, WalksATreeOfAnyDepth) {
  pugi::xml_document tree;
  pugi::xml_node user = tree.append_child("user");
  pugi::xml_node node = user.append_child("notes");
  for (int level = 0; level < 200000; ++level) node = node.append_child("a");
  pugi::xml_node home = node.append_child("homedir");
  home.append_child(pugi::node_pcdata).set_value("/srv/ok");
  EXPECT_TRUE(HoldsOnlyNameOrPathText(XmlNode(user)));
  home.first_child().set_value("/srv/a\u202E");
  EXPECT_FALSE(HoldsOnlyNameOrPathText(XmlNode(user)));
}

}  // namespace
}  // namespace ZORAD
