/*
 * Tests reading, writing and editing of the event document against a fake engine and scripted
 * dialogs. They cover which lines are taken on load and how a path becomes a program word. They
 * check that rules survive a save and reload with their escapes intact, and that Edit sends only
 * after OK.
 */
#include "admin/model/server_event_conf.h"

#include <gtest/gtest.h>

#include "admin/model/model_testing.h"

namespace ZORASRV {
namespace {

using testing::FakeEngine;
using testing::LoadInto;
using testing::ScriptedDialogs;

// The engine's document with a rule list for logins.
constexpr std::string_view kEngineDocument =
    "<zoradevent>\r\n<general>\r\n<event type=\"onuser_login\">/bin/log $(USER)</event>\r\n"
    "</general>\r\n<advanced>\r\n<event type=\"onuser_login\"><rule name=\"r&amp;1\"><enabled>1</enabled>"
    "<user>!anon*</user><ip>10.0.0.0/8</ip><time></time><a/><b/><cmd>/bin/x &lt;a&gt;</cmd>"
    "<stop>0</stop></rule></event>\r\n</advanced>\r\n</zoradevent>";

class ServerEventConfTest : public ::testing::Test {
 protected:
  // Declared before events, so both members exist when events takes their addresses.
  FakeEngine engine;
  ScriptedDialogs dialogs;
  TServerEventConf events{engine, dialogs};
};

TEST_F(ServerEventConfTest, ReadsTheLinesOfKnownTypesOnly) {
  // The uppercase type, the type spelt "onuser_idletimeout" and the untyped event match no entry
  // and are skipped, and the comment node is passed over; of the two logout lines the second wins.
  LoadInto(events,
           "<zoradevent><general><event type=\"onfile_uploaded\">/bin/scan $(FILE)</event>"
           "<event type=\"ONUSER_LOGIN\">no</event><event type=\"onuser_idletimeout\">no</event>"
           "<event>untyped</event><!--c--><event type=\"onuser_logout\">first</event>"
           "<event type=\"onuser_logout\">second</event></general><advanced/></zoradevent>");
  // In kEventTypes, index 5 is onfile_uploaded and index 8 is onuser_logout.
  EXPECT_EQ(events.lines[5], "/bin/scan $(FILE)");
  EXPECT_EQ(events.lines[8], "second");
  for (size_t k : {0, 1, 2, 3, 4, 6, 7, 9, 10, 11}) EXPECT_EQ(events.lines[k], "") << k;
}

// The engine splits a command line at blanks (space, tab, CR, LF, VT, FF)
// and drops the double quotes around a stretch that holds them.
TEST(EventProgramWordTest, APathWithBlanksIsQuoted) {
  EXPECT_EQ(EventProgramWord("/usr/bin/logger"), "/usr/bin/logger");
  EXPECT_EQ(EventProgramWord("/opt/my prog.sh"), "\"/opt/my prog.sh\"");
  EXPECT_EQ(EventProgramWord("/opt/a\tb"), "\"/opt/a\tb\"");
  EXPECT_EQ(EventProgramWord(""), "");
}

TEST_F(ServerEventConfTest, ARootWithoutGeneralIsRefused) {
  platform::xml::Document doc;
  ASSERT_TRUE(doc.LoadText("<zoradevent/>"));
  EXPECT_FALSE(events.Load(doc.Root()));
}

TEST_F(ServerEventConfTest, WritesAllTwelveLinesEscapedAndNoFinalLineBreak) {
  events.lines[0] = std::string(testing::kRaw);
  std::string text = events.Save();
  // rfind from position 0 returns 0 only when the text starts with this prefix.
  EXPECT_EQ(text.rfind("<zoradevent>\r\n<general>\r\n<event type=\"ondir_created\">" +
                           std::string(testing::kEscaped) + "</event>\r\n<event type=\"ondir_deleted\">",
                       0),
            0u);
  // Empty lines are written too, down to the last type.
  EXPECT_NE(text.find("<event type=\"onuser_idleimeout\"></event>\r\n"
                      "<event type=\"onuser_disconnect\"></event>\r\n</general>\r\n"),
            std::string::npos);
  EXPECT_TRUE(text.ends_with("</general>\r\n<advanced>\r\n</advanced>\r\n</zoradevent>"));
}

TEST_F(ServerEventConfTest, RulesAreWrittenBackAsTheyWereRead) {
  LoadInto(events, kEngineDocument);
  EXPECT_EQ(events.lines[7], "/bin/log $(USER)");
  ASSERT_EQ(events.advanced.size(), 1u);

  TServerEventConf again(engine, dialogs);
  // Reloading the saved text must give the same rules and, saved again, the same text.
  LoadInto(again, events.Save());
  EXPECT_EQ(again.advanced, events.advanced);
  EXPECT_EQ(again.Save(), events.Save());

  platform::xml::Document doc;
  ASSERT_TRUE(doc.LoadText(events.Save()));
  // The root's last child is <advanced>, then come its <event> and the <rule>; the element before
  // the rule's last one (<stop>) is <cmd>.
  platform::xml::Node rule = doc.Root().LastChildForTesting().FirstChild().FirstChild();
  EXPECT_EQ(rule.Attribute("name"), "r&1");
  EXPECT_EQ(rule.LastChildForTesting().PreviousSiblingForTesting().Text(), "/bin/x <a>");
}

TEST_F(ServerEventConfTest, EditSendsTheDocumentOnOkOnly) {
  dialogs.ok = false;
  EXPECT_EQ(testing::EditNow(events).status, TSendStatus::kCancelled);
  EXPECT_TRUE(engine.server.Calls().empty());

  dialogs.ok = true;
  dialogs.editEvents = [](TServerEventConf& e) { e.lines[3] = "/bin/count"; };
  EXPECT_TRUE(testing::EditNow(events).Applied());
  ASSERT_EQ(engine.server.Signatures(), std::vector<std::string>{"put serverEventConfig"});
  EXPECT_EQ(engine.server.Calls()[0].args[0], events.Save());

  // An S_FALSE answer to the put makes the result name the member serverEventConfig.
  engine.server.SetAnswer("put serverEventConfig", ZorasvcLib::S_FALSE);
  EXPECT_EQ(testing::EditNow(events).member, "serverEventConfig");
}

}  // namespace
}  // namespace ZORASRV
