/*
 * Checks the event manager against small in-memory documents: trimming, unknown and repeated
 * types, escaping on the way out, the documents ReadXml refuses, Reload keeping the old lines on
 * failure, and the global create and delete calls.
 */
#include "engine/server/event_manager.h"

#include <gtest/gtest.h>

#include "engine/config/xml_file.h"

namespace ZORAD {
namespace {

// Loads into a file the caller keeps and returns that file's root.
XmlNode Parse(CXMLFile& file, const std::string& text) {
  file.LoadXML(text);
  return file.GetRoot();
}

TEST(EventManagerTest, ReadsTrimmedCommandLinesAndWritesAllTwelveTypes) {
  CXMLFile file;
  CEventManager manager;
  manager.ReadXml(Parse(file,
                        "<zoradevent><general>"
                        "<event type='onuser_login'>  /bin/notify $(USER) </event>"
                        "<event type='no_such_type'>ignored</event>"
                        "<event type='onfile_uploaded'>first</event>"
                        "<event type='onfile_uploaded'>a &amp; b</event>"
                        "</general><advanced/></zoradevent>"));
  // Index 7 is onuser_login; the outer blanks go, the inner space stays.
  EXPECT_EQ(manager.GetCommandLine(7), "/bin/notify $(USER)");
  // Index 5 is onfile_uploaded; the entity is decoded when read.
  EXPECT_EQ(manager.GetCommandLine(5), "a & b");  // the later element wins
  EXPECT_EQ(manager.GetCommandLine(0), "");
  // 12 equals kEventTypeCount, one past the last index.
  EXPECT_EQ(manager.GetCommandLine(12), "");

  const std::string text = manager.GetXmlFileText();
  EXPECT_EQ(text.rfind("<?xml version=\"1.0\"?>\r\n<zoradevent>\r\n<general>\r\n", 0), 0u);
  // The ampersand is escaped again when written.
  EXPECT_NE(text.find("<event type=\"onfile_uploaded\">a &amp; b</event>\r\n"), std::string::npos);
  EXPECT_NE(text.find("<event type=\"ondir_created\"></event>\r\n"), std::string::npos);
  EXPECT_NE(text.find("<event type=\"onuser_disconnect\"></event>\r\n</general>\r\n<advanced>\r\n</advanced>\r\n"
                      "</zoradevent>"),
            std::string::npos);
  // GetXmlText matches the file text from "<zoradevent>" onward, without the declaration.
  EXPECT_EQ(manager.GetXmlText(), text.substr(text.find("<zoradevent>")));
}

TEST(EventManagerTest, RefusesDocumentsWithoutItsLevels) {
  const char* bad[] = {
      "<zoradevent/>",
      "<zoradevent><advanced/></zoradevent>",
      "<zoradevent><general/></zoradevent>",  // nothing after <general>
  };
  for (const char* text : bad) {
    CXMLFile file;
    CEventManager manager;
    EXPECT_THROW(manager.ReadXml(Parse(file, text)), CException) << text;
  }
}

TEST(EventManagerTest, ReloadKeepsTheLiveConfigurationWhenRefused) {
  CXMLFile good, bad;
  CEventManager manager;
  ASSERT_TRUE(manager.Reload(
      Parse(good, "<zoradevent><general><event type='onuser_logout'>bye</event></general><x/></zoradevent>")));
  EXPECT_EQ(manager.GetCommandLine(8), "bye");
  // Refused because nothing follows <general>; index 8, onuser_logout, keeps "bye".
  EXPECT_FALSE(manager.Reload(Parse(bad, "<zoradevent><general/></zoradevent>")));
  EXPECT_EQ(manager.GetCommandLine(8), "bye");
}

TEST(EventManagerTest, GlobalManagerLifecycle) {
  EXPECT_EQ(GetEventManager(), nullptr);
  CreateEventManager();
  CEventManager* first = GetEventManager();
  ASSERT_NE(first, nullptr);
  CreateEventManager();
  EXPECT_EQ(GetEventManager(), first);
  DeleteEventManager();
  EXPECT_EQ(GetEventManager(), nullptr);
  // A second delete finds the pointer already null and must not fail.
  DeleteEventManager();
}

}  // namespace
}  // namespace ZORAD
