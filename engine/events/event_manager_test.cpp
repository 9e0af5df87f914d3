/*
 * Tests CEventManager through its public calls: reading the two-level document, with general
 * command lines per event type and advanced rule lists, writing it back, reloading it, dispatching
 * events and logging bad conditions. Each fixture test builds document text with Rule and
 * Document, reads it through a caller-owned CXMLFile, and then checks what a RecordingStarter
 * collected. The manager takes its time from a ManualWallClock that the test sets, so time
 * conditions give fixed results. A last test checks the create, get and delete sequence of the
 * global instance.
 */
#include "engine/events/event_manager.h"

#include <arpa/inet.h>

#include <atomic>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "engine/base/log_writer.h"
#include "engine/config/xml_file.h"
#include "engine/events/event_program_starter.h"
#include "tests/support/temp_dir.h"

namespace ZORAD {
namespace {

using Words = std::vector<std::string>;

// Loads |text| into the caller's file and returns its root, so the file outlives the node for as
// long as the caller's scope lasts.
XmlNode Parse(CXMLFile& file, const std::string& text) {
  file.LoadXML(text);
  return file.GetRoot();
}

// One recorded start. The defaulted == and the << below let EXPECT_EQ compare whole vectors of
// starts and print them when they differ.
struct Started {
  std::string event;
  std::string program;
  Words arguments;
  bool operator==(const Started&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Started& s) {
  out << s.event << ": " << s.program;
  for (const std::string& a : s.arguments) out << " [" << a << "]";
  return out;
}

// Records each Start instead of launching anything. The mutex is needed because the race test
// calls Start from four threads at once. Take hands back everything recorded and empties the list,
// so each check sees only the starts made since the last Take.
class RecordingStarter final : public IEventProgramStarter {
 public:
  void Start(platform::process::ProgramRun run, std::string_view eventName) override {
    std::lock_guard<std::mutex> hold(mutex_);
    started_.push_back(Started{std::string(eventName), run.program, run.arguments});
  }
  std::vector<Started> Take() {
    std::lock_guard<std::mutex> hold(mutex_);
    return std::exchange(started_, {});
  }

 private:
  std::mutex mutex_;
  std::vector<Started> started_;
};

// Gives the address in the network byte order that inet_pton writes, which is the form
// CSessionInfo::clientAddress is compared in here.
uint32_t Address(const char* dotted) {
  in_addr address{};
  inet_pton(AF_INET, dotted, &address);
  return address.s_addr;
}

// The defaults are the session that most tests raise events for and that the rule conditions are
// written against.
CSessionInfo Session(const char* user = "bob", uint32_t id = 42, const char* ip = "192.168.1.5") {
  CSessionInfo who;
  who.connectionId = id;
  who.clientAddress = Address(ip);
  who.userName = user;
  return who;
}

// A rule element with the eight children in the order they are read.
std::string Rule(const std::string& name, const std::string& user, const std::string& ip, const std::string& time,
                 const std::string& command, bool stop = false, const std::string& enabled = "1") {
  // The child names e, u, i, t, x, y, c and s carry no meaning, because CEventRule::Read takes the
  // children by position. Enabled defaults to "1", and stop becomes "1" or "0".
  return "<rule name='" + name + "'><e>" + enabled + "</e><u>" + user + "</u><i>" + ip + "</i><t>" + time +
         "</t><x/><y/><c>" + command + "</c><s>" + (stop ? "1" : "0") + "</s></rule>";
}

// An empty argument gives an empty element, and that still counts as the level being present.
std::string Document(const std::string& general, const std::string& advanced) {
  return "<zoradevent><general>" + general + "</general><advanced>" + advanced + "</advanced></zoradevent>";
}

// Members are built in declaration order, so starter_ and clock_ exist before manager_ is
// constructed from them.
class EventManagerTest : public ::testing::Test {
 protected:
  // ReadXml throws CException on a bad document and keeps what it read before the failure.
  void Load(const std::string& text) {
    CXMLFile file;
    manager_.ReadXml(Parse(file, text));
  }

  RecordingStarter starter_;
  ManualWallClock clock_{DateTime{2024, 6, 3, 12, 0, 0, 1, 0}};  // a Monday, noon
  CEventManager manager_{&starter_, clock_};
};

// Only exact lower-case type names are taken, so "no_such_type" and "ONUSER_LOGOUT" change
// nothing. Texts are trimmed and unescaped, and a second element for the same type replaces the
// first. The indexes follow kEventTypeNames: 5 is onfile_uploaded, 7 onuser_login, 8 onuser_logout
// and 0 ondir_created, while 12 is past the twelfth type and reads as empty.
TEST_F(EventManagerTest, ReadsTrimmedCommandLinesAndWritesAllTwelveTypes) {
  Load(Document("<event type='onuser_login'>  /bin/notify $(USER) </event>"
                "<event type='no_such_type'>ignored</event>"
                "<event type='ONUSER_LOGOUT'>letter case counts</event>"
                "<event type='onfile_uploaded'>first</event>"
                "<event type='onfile_uploaded'>a &amp; b</event>"
                "<!-- a note --><event>untyped</event>",
                ""));
  EXPECT_EQ(manager_.GetCommandLineForTesting(7), "/bin/notify $(USER)");
  EXPECT_EQ(manager_.GetCommandLineForTesting(5), "a & b");  // the later element wins; untyped nodes change nothing
  EXPECT_EQ(manager_.GetCommandLineForTesting(8), "");
  EXPECT_EQ(manager_.GetCommandLineForTesting(0), "");
  EXPECT_EQ(manager_.GetCommandLineForTesting(12), "");

  // The file text is the automation text with the XML declaration in front. All twelve types are
  // written, each empty one as an empty element, every line ends in CRLF, and & is escaped again
  // on output.
  const std::string text = manager_.GetXmlFileText();
  EXPECT_EQ(text.rfind("<?xml version=\"1.0\"?>\r\n<zoradevent>\r\n<general>\r\n<event type=\"ondir_created\"></event>\r\n", 0),
            0u);
  EXPECT_NE(text.find("<event type=\"onfile_uploaded\">a &amp; b</event>\r\n"), std::string::npos);
  EXPECT_TRUE(text.ends_with("<event type=\"onuser_disconnect\"></event>\r\n</general>\r\n<advanced>\r\n</advanced>\r\n"
                             "</zoradevent>"));
  EXPECT_EQ(manager_.GetXmlText(), text.substr(text.find("<zoradevent>")));
}

// A fresh manager must throw on each document. Both levels are required, and a rule with only
// seven children is refused.
TEST_F(EventManagerTest, RefusesDocumentsWithoutItsLevelsOrWithShortRules) {
  const std::string bad[] = {
      "<zoradevent/>",
      "<zoradevent><advanced/></zoradevent>",
      "<zoradevent><general/></zoradevent>",  // nothing after <general>
      Document("", "<event type='onuser_login'><rule><a>1</a><b/><c/><d/><e/><f/><g>/bin/x</g></rule></event>"),
  };
  for (const std::string& text : bad) {
    CXMLFile file;
    CEventManager manager;
    EXPECT_THROW(manager.ReadXml(Parse(file, text)), CException) << text;
  }
}

// The middle rule has a single child, so reading stops there with an exception. The general line
// and the first rule, read before it, stay, and the third rule is never read.
TEST_F(EventManagerTest, AStartUpReadThatFailsKeepsWhatItReadBefore) {
  EXPECT_THROW(Load(Document("<event type='onuser_login'>/bin/in</event>",
                             "<event type='onuser_login'>" + Rule("one", "", "", "", "/bin/one") +
                                 "<rule name='short'><a>1</a></rule>" + Rule("three", "", "", "", "/bin/3") +
                                 "</event>")),
               CException);
  EXPECT_EQ(manager_.GetCommandLineForTesting(7), "/bin/in");
  EXPECT_EQ(manager_.GetRuleCountForTesting(7), 1u);
}

// The rules are written back, not dropped: what the property get hands out,
// the property put takes again unchanged.
TEST_F(EventManagerTest, RulesSurviveTheRoundTripOfTheAutomationText) {
  // The two onfile_uploaded elements are merged into one list in document order. The comment and
  // the non-rule <other/> child are skipped.
  Load(Document("<event type='onfile_uploaded'>/bin/scan \"$(FILE)\"</event>",
                "<!-- kept by position rules only --><event type='onfile_uploaded'>" +
                    Rule("r&amp;1", "!anon*", "10.0.0.0/8", "09:00-17:00,mon", "/bin/x &lt;a&gt; \"q\"", true,
                         "yes") +
                    "<other/></event><event type='onuser_login'>" + Rule("late", "", "", "", "/bin/l") +
                    "</event><event type='onfile_uploaded'>" + Rule("second", "bob", "", "", "") + "</event>"));
  ASSERT_EQ(manager_.GetRuleCountForTesting(5), 2u);
  ASSERT_EQ(manager_.GetRuleCountForTesting(7), 1u);

  // On output, enabled "yes" becomes 1, the escaped name and command are written escaped again,
  // and quotes in the text become &quot;.
  const std::string text = manager_.GetXmlText();
  EXPECT_NE(text.find("</general>\r\n<advanced>\r\n<event type=\"onfile_uploaded\">\r\n"
                      "<rule name=\"r&amp;1\">\r\n<enabled>1</enabled>\r\n<user>!anon*</user>\r\n"
                      "<ip>10.0.0.0/8</ip>\r\n<time>09:00-17:00,mon</time>\r\n<reserved1></reserved1>\r\n"
                      "<reserved2></reserved2>\r\n<command>/bin/x &lt;a&gt; &quot;q&quot;</command>\r\n"
                      "<stop>1</stop>\r\n</rule>\r\n<rule name=\"second\">\r\n"),
            std::string::npos)
      << text;
  EXPECT_TRUE(text.ends_with("</rule>\r\n</event>\r\n<event type=\"onuser_login\">\r\n<rule name=\"late\">\r\n"
                             "<enabled>1</enabled>\r\n<user></user>\r\n<ip></ip>\r\n<time></time>\r\n"
                             "<reserved1></reserved1>\r\n<reserved2></reserved2>\r\n<command>/bin/l</command>\r\n"
                             "<stop>0</stop>\r\n</rule>\r\n</event>\r\n</advanced>\r\n</zoradevent>"));

  CEventManager again;
  CXMLFile file;
  // Reload returns true on success, and reading the written text back and writing it again must
  // give the same text byte for byte.
  ASSERT_TRUE(again.Reload(Parse(file, text)));
  EXPECT_EQ(again.GetXmlText(), text);

  // The file text saves and loads back to the same configuration.
  zora_testing::TempDir dir;
  // SaveXMLToFile gives 0 on success here. The file, declaration included, must read back through
  // ReadXml to the same configuration.
  ASSERT_EQ(CXMLFile::SaveXMLToFile(manager_.GetXmlFileText(), dir.file("zoradevent.xml")), 0);
  CXMLFile saved;
  saved.LoadFile(dir.file("zoradevent.xml"));
  CEventManager fromFile;
  fromFile.ReadXml(saved.GetRoot());
  EXPECT_EQ(fromFile.GetXmlText(), text);
}

TEST_F(EventManagerTest, ReloadReplacesEverythingOrNothing) {
  // The onuser_logout rule lets the test check that rules also survive the failed reload and are
  // emptied by the good one.
  Load(Document("<event type='onuser_logout'>bye</event><event type='onuser_login'>hi</event>",
                "<event type='onuser_logout'>" + Rule("r", "", "", "", "/bin/r") + "</event>"));
  CXMLFile good, bad;
  // The empty <rule/> lacks its eight children, so Reload fails, returns false and leaves both the
  // command lines and the rules as they were.
  EXPECT_FALSE(manager_.Reload(Parse(bad, Document("<event type='onuser_logout'>new</event>",
                                                   "<event type='onuser_logout'><rule/></event>"))));
  EXPECT_EQ(manager_.GetCommandLineForTesting(8), "bye");
  EXPECT_EQ(manager_.GetRuleCountForTesting(8), 1u);

  // The node after general is read as the advanced level whatever its name, so this document is
  // accepted with no rules. A successful Reload replaces the whole configuration.
  ASSERT_TRUE(manager_.Reload(Parse(good, "<zoradevent><general><event type='onuser_logout'>new</event></general>"
                                          "<anything/></zoradevent>")));
  EXPECT_EQ(manager_.GetCommandLineForTesting(8), "new");
  EXPECT_EQ(manager_.GetCommandLineForTesting(7), "");  // types missing from the document are emptied
  EXPECT_EQ(manager_.GetRuleCountForTesting(8), 0u);    // so are the rules
}

// Every type gets the general line "rec TYPE" followed by all eight macros. The recorded arguments
// therefore show which macros each event fills, and any macro an event does not fill stays literal
// text.
TEST_F(EventManagerTest, EveryEventStartsItsProgramWithItsMacros) {
  std::string general;
  for (std::string_view type : CEventManager::kEventTypeNames)
    general += "<event type='" + std::string(type) + "'>rec " + std::string(type) +
               " $(USER) $(ID) $(IP) $(DIR) $(FILE) $(FILEOLD) $(FILENEW) $(TIMEOUT)</event>";
  Load(Document(general, ""));

  const CSessionInfo who = Session("bob", 42, "192.168.1.5");
  manager_.OnDirCreated(who, "/srv/new dir");
  manager_.OnDirDeleted(who, "/srv/old");
  manager_.OnFileDeleted(who, "/srv/f1");
  manager_.OnFileDownloaded(who, "/srv/f2");
  manager_.OnFileRenamed(who, "/srv/before", "/srv/after");
  manager_.OnFileUploaded(who, "/srv/f3");
  manager_.OnUploadFailed(who, "/srv/f4");
  manager_.OnLogin(who);
  manager_.OnLogout(who);
  manager_.OnSessionTimeout(who, 2500);  // whole seconds: 2
  // Timeouts are given in milliseconds: 600000 becomes "600", and the 2500 above loses its
  // fraction.
  manager_.OnIdleTimeout(who, 600000);
  // A different session here checks that the disconnect takes its user, id and address from its
  // own argument.
  manager_.OnDisconnect(Session("unknown", 43, "127.0.0.1"));

  // The expected arguments are the event name, then the fixed session's user, id and address, then
  // the five macros that vary by event.
  const auto expect = [](std::string_view event, Words own) {
    Words arguments = {std::string(event), "bob", "42", "192.168.1.5"};
    arguments.insert(arguments.end(), own.begin(), own.end());
    return Started{std::string(event), "rec", arguments};
  };
  // The identity macros are always filled. DIR is filled for directory events, FILE for file
  // events, FILEOLD and FILENEW for renames, and TIMEOUT for the two timeouts.
  const std::vector<Started> expected = {
      expect("ondir_created", {"/srv/new dir", "$(FILE)", "$(FILEOLD)", "$(FILENEW)", "$(TIMEOUT)"}),
      expect("ondir_deleted", {"/srv/old", "$(FILE)", "$(FILEOLD)", "$(FILENEW)", "$(TIMEOUT)"}),
      expect("onfile_deleted", {"$(DIR)", "/srv/f1", "$(FILEOLD)", "$(FILENEW)", "$(TIMEOUT)"}),
      expect("onfile_downloaded", {"$(DIR)", "/srv/f2", "$(FILEOLD)", "$(FILENEW)", "$(TIMEOUT)"}),
      expect("onfile_renamed", {"$(DIR)", "$(FILE)", "/srv/before", "/srv/after", "$(TIMEOUT)"}),
      expect("onfile_uploaded", {"$(DIR)", "/srv/f3", "$(FILEOLD)", "$(FILENEW)", "$(TIMEOUT)"}),
      expect("onfile_uploadfailed", {"$(DIR)", "/srv/f4", "$(FILEOLD)", "$(FILENEW)", "$(TIMEOUT)"}),
      expect("onuser_login", {"$(DIR)", "$(FILE)", "$(FILEOLD)", "$(FILENEW)", "$(TIMEOUT)"}),
      expect("onuser_logout", {"$(DIR)", "$(FILE)", "$(FILEOLD)", "$(FILENEW)", "$(TIMEOUT)"}),
      expect("onuser_sessiontimeout", {"$(DIR)", "$(FILE)", "$(FILEOLD)", "$(FILENEW)", "2"}),
      expect("onuser_idleimeout", {"$(DIR)", "$(FILE)", "$(FILEOLD)", "$(FILENEW)", "600"}),
      Started{"onuser_disconnect",
              "rec",
              {"onuser_disconnect", "unknown", "43", "127.0.0.1", "$(DIR)", "$(FILE)", "$(FILEOLD)", "$(FILENEW)",
               "$(TIMEOUT)"}},
  };
  // The starts must come back in the order the events were raised, because the recorder appends on
  // the calling thread.
  EXPECT_EQ(starter_.Take(), expected);
}

TEST_F(EventManagerTest, RulesRunInOrderWithIdentityMacrosUntilOneStops) {
  // The rules cover each way of being skipped: disabled, another user, another network, another
  // weekday, and IP or time texts that fail to parse, which never match even with "!". "mine"
  // matches because the user test ignores case and Monday noon lies inside 11:00-13:00. "quiet
  // stop" matches with an empty command, so it starts nothing but ends the list before "after
  // stop".
  Load(Document("<event type='onfile_uploaded'>/bin/general $(FILE)</event>",
                "<event type='onfile_uploaded'>" +
                    Rule("off", "", "", "", "/bin/off", false, "0") +
                    Rule("other user", "alice", "", "", "/bin/alice") +
                    Rule("other net", "", "10.*", "", "/bin/net10") +
                    Rule("other day", "", "", "09:00-17:00,tuesday", "/bin/tuesday") +
                    Rule("bad ip", "", "300.1.1.1", "", "/bin/never") +
                    Rule("!bad ip", "", "!300.1.1.1", "", "/bin/never") +
                    Rule("bad time", "", "", "!soon", "/bin/never") +
                    Rule("mine", "BOB", "192.168.*.*", "11:00-13:00,mon", "/bin/rule $(USER) $(ID) $(IP) $(FILE)") +
                    Rule("quiet stop", "!nobody", "", "", "", true) + Rule("after stop", "", "", "", "/bin/late") +
                    "</event>"));
  manager_.OnFileUploaded(Session(), "/srv/up");
  // The general line fills $(FILE), but rule commands are given only the identity macros, so
  // $(FILE) stays literal in the rule's arguments.
  const std::vector<Started> expected = {
      {"onfile_uploaded", "/bin/general", {"/srv/up"}},
      {"onfile_uploaded", "/bin/rule", {"bob", "42", "192.168.1.5", "$(FILE)"}},
  };
  EXPECT_EQ(starter_.Take(), expected);

  clock_.Set(DateTime{2024, 6, 3, 13, 1, 0, 1, 0});  // past the rule's time
  manager_.OnFileUploaded(Session(), "/srv/up");
  // 13:01 is minute 781, past the end minute 780 of "mine", so only the general program starts,
  // and "quiet stop" still ends the list.
  EXPECT_EQ(starter_.Take().size(), 1u);
}

TEST_F(EventManagerTest, AnEventWithoutProgramRunsNoRules) {
  // A blank general line, or one with an unclosed quote, yields no program, and the type's rules
  // are then skipped even though they would match.
  Load(Document("<event type='onuser_login'>   </event><event type='onuser_logout'>\"/bin/unclosed x</event>",
                "<event type='onuser_login'>" + Rule("r", "", "", "", "/bin/r") + "</event>"
                "<event type='onuser_logout'>" + Rule("r", "", "", "", "/bin/r") + "</event>"));
  manager_.OnLogin(Session());
  manager_.OnLogout(Session());
  EXPECT_TRUE(starter_.Take().empty());

  // A manager built without a starter still reads and dispatches, but it starts nothing.
  CEventManager withoutStarter;
  CXMLFile file;
  withoutStarter.ReadXml(Parse(file, Document("<event type='onuser_login'>/bin/x</event>", "")));
  withoutStarter.OnLogin(Session());  // starts nothing, and does not fail
}

TEST_F(EventManagerTest, InvalidConditionsAreLogged) {
  zora_testing::TempDir dir;
  // The error log is opened on a temporary file before loading, because rules are checked and
  // logged while they are read.
  CreateErrorLog();
  ASSERT_EQ(GetErrorLog()->Open(dir.file("ftpd.log")), 0);
  Load(Document("", "<event type='onuser_login'>" + Rule("net", "", "10.0.0.999", "", "/bin/x") +
                        Rule("clock", "", "", "noon", "/bin/x") + Rule("fine", "a", "10.*", "01:00-02:00", "/bin/x") +
                        "</event>"));
  // The log is deleted before its file is read back.
  DeleteErrorLog();
  const std::string log = zora_testing::TempDir::read(dir.file("ftpd.log"));
  // Each invalid IP or time text gives one line naming the rule. The valid rule "fine", which has
  // no weekday, gives none.
  EXPECT_NE(log.find("event rule \"net\": invalid IP condition \"10.0.0.999\", the rule never matches\r\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("event rule \"clock\": invalid time condition \"noon\", the rule never matches\r\n"),
            std::string::npos);
  EXPECT_EQ(log.find("\"fine\""), std::string::npos);
}

// Four threads raise logins while the main thread switches between two configurations 200 times
// and writes the text each time. Every recorded program must come from one of the two documents.
TEST_F(EventManagerTest, DispatchesRaceReloadsSafely) {
  const std::string one = Document("<event type='onuser_login'>/bin/one $(USER)</event>",
                                   "<event type='onuser_login'>" + Rule("r", "", "", "", "/bin/r1") + "</event>");
  const std::string two = Document("<event type='onuser_login'>/bin/two $(USER)</event>", "");
  Load(one);
  std::atomic<bool> stop{false};
  std::vector<std::thread> dispatchers;
  // The lambdas capture by reference, and stop is atomic, so the dispatch threads see the main
  // thread's store.
  for (int t = 0; t < 4; ++t)
    dispatchers.emplace_back([&] {
      while (!stop) manager_.OnLogin(Session());
    });
  for (int i = 0; i < 200; ++i) {
    CXMLFile file;
    ASSERT_TRUE(manager_.Reload(Parse(file, i % 2 == 0 ? two : one)));
    manager_.GetXmlText();
  }
  stop = true;
  for (std::thread& t : dispatchers) t.join();
  for (const Started& s : starter_.Take()) {
    EXPECT_TRUE(s.program == "/bin/one" || s.program == "/bin/two" || s.program == "/bin/r1") << s;
  }
}

// The global is absent before it is created. A second CreateEventManager keeps the first instance,
// and DeleteEventManager can be called again once none exists.
TEST(EventManagerGlobalTest, GlobalManagerLifecycle) {
  EXPECT_EQ(GetEventManager(), nullptr);
  CreateEventManager();
  CEventManager* first = GetEventManager();
  ASSERT_NE(first, nullptr);
  CreateEventManager();
  EXPECT_EQ(GetEventManager(), first);
  DeleteEventManager();
  EXPECT_EQ(GetEventManager(), nullptr);
  DeleteEventManager();
}

}  // namespace
}  // namespace ZORAD
