#include "engine/config/name_and_path_text.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/xml/xml_document.h"

namespace ZORAD {
namespace {

TEST(NameAndPathText, RefusesControlCharactersAndWhatNoDocumentHolds) {
  for (const std::string& bad :
       {std::string("a\tb"), std::string("a\nb"), std::string("\x01"), std::string("a\x1f"), std::string("a\x7f"),
        std::string("\xEF\xBF\xBF"), std::string("\xC3"), std::string("\xED\xA0\x80"), std::string("x\0y", 3)}) {
    EXPECT_FALSE(IsNameOrPathText(bad)) << bad;
  }
  for (const std::string good : {"", "/srv/ftp/Zo\xC3\xAB", "a b", "\xF0\x9F\x98\x80", "RWDALMVI,$(HOME)/x"}) {
    EXPECT_TRUE(IsNameOrPathText(good)) << good;
  }
}

// Only the elements that hold a path or an FTP name are judged, wherever
// they stand and however their names are spelled; other texts are not.
TEST(NameAndPathText, JudgesThePathsOfAnAccountOrOfTheServer) {
  const struct {
    const char* xml;
    bool accepted;
  } cases[] = {
      {"<user name=\"bob\"><homedir>/srv/bob</homedir><notes>a\x01z</notes></user>", true},
      {"<user name=\"bob\"><homedir>/srv/a\x01z</homedir></user>", false},
      {"<user name=\"bob\"><HomeDir>/srv/a&#x1;z</HomeDir></user>", false},
      {"<user><welcomefile>w\x7f.txt</welcomefile></user>", false},
      {"<user><diraccess><access>RLI,/srv/a\x02</access></diraccess></user>", false},
      {"<user><virtualdir><vdir><realpath>/a\x03</realpath></vdir></virtualdir></user>", false},
      {"<user><virtualdir><vdir><mappedtopath>/a\x03</mappedtopath></vdir></virtualdir></user>", false},
      {"<user><virtualdir><vdir><virtualname>v\x03</virtualname></vdir></virtualdir></user>", false},
      {"<user><virtuallink><vlink>l\x04,/srv</vlink></virtuallink></user>", false},
      {"<server_conf><welcomefile>welcome.txt</welcomefile><log><logfile>server.log</logfile></log></server_conf>",
       true},
      {"<server_conf><log><logfile>s\x05.log</logfile></log></server_conf>", false},
  };
  for (const auto& c : cases) {
    platform::xml::Document document;
    ASSERT_TRUE(document.LoadText(c.xml)) << c.xml;
    EXPECT_EQ(HoldsOnlyNameOrPathText(document.Root()), c.accepted) << c.xml;
  }
}

}  // namespace
}  // namespace ZORAD
