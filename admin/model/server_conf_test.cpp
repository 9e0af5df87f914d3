/*
 * Exercises TServerConf against a fake engine and scripted dialogs. It covers defaults and the
 * written form, the refusal of an element without children, flag reading, order independence,
 * escaping, and the kept SSL texts. It also covers the refused rename and delete, how Commit, Edit
 * and the wizard send and report, and when onStartSettingsSaved fires.
 */
#include "admin/model/server_conf.h"

#include <gtest/gtest.h>

#include "admin/model/model_testing.h"

namespace ZORASRV {
namespace {

using testing::FakeEngine;
using testing::LoadInto;
using testing::ScriptedDialogs;
using Signatures = std::vector<std::string>;

// Members are constructed in declaration order, so engine and dialogs exist before server takes
// references to them; each test starts with fresh ones.
class ServerConfTest : public ::testing::Test {
 protected:
  FakeEngine engine;
  ScriptedDialogs dialogs;
  TServerConf server{engine, dialogs};
};

// The whole element as a <server_conf> holding only <port> is written back.
constexpr std::string_view kOnlyPortSaved =
    "<server_conf>\r\n<autostart>1</autostart>\r\n<type>normal</type>\r\n<ip>0.0.0.0</ip>\r\n"
    "<port>2121</port>\r\n<maxconnections>0</maxconnections>\r\n<maxconns_perip>0</maxconns_perip>\r\n"
    "<maxloginfailed>0</maxloginfailed>\r\n<logintimeout>0</logintimeout>\r\n"
    "<transfertimeout>0</transfertimeout>\r\n<FXPenable>1</FXPenable>\r\n"
    "<lowercasepath>1</lowercasepath>\r\n<deltorecylebin>1</deltorecylebin>\r\n"
    "<welcomefile>welcome.txt</welcomefile>\r\n"
    "<anti-hammer>\r\n<connections>0</connections>\r\n<inseconds></inseconds>\r\n"
    "<blockseconds></blockseconds>\r\n</anti-hammer>\r\n"
    "<ipaccess>\r\n<deny_nomatch>0</deny_nomatch>\r\n</ipaccess>\r\n"
    "<freefiles>\r\n</freefiles>\r\n"
    "<dircache>\r\n<maxcachedlisting>0</maxcachedlisting>\r\n<timeout></timeout>\r\n</dircache>\r\n"
    "<passivemode>\r\n<port_begin>41000</port_begin>\r\n<port_end>42000</port_end>\r\n"
    "<ip>0.0.0.0</ip>\r\n<out_ip></out_ip>\r\n<ignoreout_ip></ignoreout_ip>\r\n</passivemode>\r\n"
    "<traffic-control>\r\n<enable>0</enable>\r\n<outbound>\r\n</outbound>\r\n<inbound>\r\n"
    "</inbound>\r\n</traffic-control>\r\n"
    "<log>\r\n<logfile>server.log</logfile>\r\n<logfiletype>single</logfiletype>\r\n"
    "<file_log>\r\n<enable>0</enable>\r\n<log_system>1</log_system>\r\n<log_download>1</log_download>\r\n"
    "<log_upload>1</log_upload>\r\n<log_createdir>1</log_createdir>\r\n<log_delete>1</log_delete>\r\n"
    "<log_rename>1</log_rename>\r\n<log_command>1</log_command>\r\n<log_reply>1</log_reply>\r\n"
    "<log_morecommand>1</log_morecommand>\r\n<log_morereply>1</log_morereply>\r\n<logip>\r\n"
    "<log_nomatch>1</log_nomatch>\r\n</logip>\r\n</file_log>\r\n"
    "<screen_log>\r\n<enable>1</enable>\r\n<log_system>1</log_system>\r\n<log_download>1</log_download>\r\n"
    "<log_upload>1</log_upload>\r\n<log_createdir>1</log_createdir>\r\n<log_delete>1</log_delete>\r\n"
    "<log_rename>1</log_rename>\r\n<log_command>1</log_command>\r\n<log_reply>1</log_reply>\r\n"
    "<log_morecommand>1</log_morecommand>\r\n<log_morereply>1</log_morereply>\r\n<logip>\r\n"
    "<log_nomatch>1</log_nomatch>\r\n</logip>\r\n</screen_log>\r\n</log>\r\n</server_conf>\r\n";

TEST_F(ServerConfTest, AnElementHoldingOnlyThePortGivesEveryDefault) {
  // Only <port> is present, so every other setting takes the table's default and each absent item
  // the values its table entry gives, as kOnlyPortSaved spells out.
  LoadInto(server, "<server_conf><port>2121</port></server_conf>");
  EXPECT_EQ(server.port, "2121");
  EXPECT_EQ(server.type, "normal");
  // <ssl_type> was not read, so it stays empty and is left out of the written text.
  EXPECT_FALSE(server.ssl_type);
  EXPECT_EQ(server.Save(), kOnlyPortSaved);
}

TEST_F(ServerConfTest, AnElementWithoutChildrenIsRefusedAndChangesNothing) {
  server.port = "21";
  server.autostart = false;
  platform::xml::Document doc;
  // The element holds only a line break and no child element, and Load refuses it.
  ASSERT_TRUE(doc.LoadText("<server_conf>\r\n</server_conf>"));
  EXPECT_FALSE(server.Load(doc.Root()));
  EXPECT_EQ(server.port, "21");
  EXPECT_FALSE(server.autostart);
}

TEST_F(ServerConfTest, FlagsReadAsTrueUnlessExactlyZero) {
  // Names match whatever their case (AUTOSTART, DelToRecyleBin). Only the text "0" gives false;
  // "false", an empty text and "yes" all give true.
  LoadInto(server,
           "<server_conf><AUTOSTART>0</AUTOSTART><FXPenable>false</FXPenable>"
           "<lowercasepath></lowercasepath><DelToRecyleBin>yes</DelToRecyleBin></server_conf>");
  EXPECT_FALSE(server.autostart);
  EXPECT_TRUE(server.FXPenable);
  EXPECT_TRUE(server.lowercasepath);
  EXPECT_TRUE(server.deltorecylebin);
}

TEST_F(ServerConfTest, ChildrenInAnotherOrderReadAlike) {
  // Children arrive out of table order, with one nested item only partly given.
  LoadInto(server,
           "<server_conf><log><logfile>x.log</logfile></log><port>990</port><ip>10.0.0.1</ip>"
           "<passivemode><port_begin>5000</port_begin></passivemode><type>implicit_ssl</type>"
           "<autostart>0</autostart></server_conf>");
  TServerConf ordered(engine, dialogs);
  // Save writes in the table's order; loading that text and saving again must give the same text,
  // so reading does not depend on order.
  LoadInto(ordered, server.Save());
  EXPECT_EQ(ordered.Save(), server.Save());
  EXPECT_EQ(server.port, "990");
  EXPECT_EQ(server.ip, "10.0.0.1");
  EXPECT_EQ(server.type, "implicit_ssl");
  EXPECT_EQ(server.passivemode.port_begin, "5000");
  EXPECT_EQ(server.log.logfile, "x.log");
}

TEST_F(ServerConfTest, EveryTextIsEscaped) {
  const std::string raw(testing::kRaw);
  // Every plain text member of the object gets the raw text.
  for (std::string* text : {&server.type, &server.ip, &server.port, &server.maxconnections,
                            &server.maxconns_perip, &server.maxloginfailed, &server.logintimeout,
                            &server.transfertimeout, &server.welcomefile})
    *text = raw;
  // ssl_type is set too, so it is written and read back through escaping.
  server.ssl_type = raw;
  std::string saved = server.Save();
  EXPECT_NE(saved.find("<welcomefile>" + std::string(testing::kEscaped) + "</welcomefile>"),
            std::string::npos);
  TServerConf back(engine, dialogs);
  LoadInto(back, saved);
  EXPECT_EQ(back.type, raw);
  EXPECT_EQ(back.ip, raw);
  EXPECT_EQ(back.transfertimeout, raw);
  EXPECT_EQ(back.welcomefile, raw);
  EXPECT_EQ(back.ssl_type, raw);
}

TEST_F(ServerConfTest, TheSslVersionAndSessionReuseAreWrittenBackAsRead) {
  // Once read, ssl_type is written straight after <type> and before <ip>.
  LoadInto(server, "<server_conf><type>explicit_ssl</type><ssl_type>TLSv1</ssl_type></server_conf>");
  EXPECT_NE(server.Save().find("<type>explicit_ssl</type>\r\n<ssl_type>TLSv1</ssl_type>\r\n<ip>"),
            std::string::npos);
  // No dialog edits it: a save from the program keeps what the engine has,
  // and a text without it (the engine's, once it is off) has it off.
  TServerConf reused(engine, dialogs);
  LoadInto(reused, "<server_conf><type>explicit_ssl</type><ssl_reuse>1</ssl_reuse></server_conf>");
  EXPECT_NE(reused.Save().find("<type>explicit_ssl</type>\r\n<ssl_reuse>1</ssl_reuse>\r\n<ip>"), std::string::npos);
  // Reloading the same object from a text without <ssl_reuse> clears it, so it is no longer
  // written.
  LoadInto(reused, "<server_conf><type>explicit_ssl</type></server_conf>");
  EXPECT_EQ(reused.Save().find("ssl_reuse"), std::string::npos);
}

TEST_F(ServerConfTest, NeitherRenamedNorDeleted) {
  EXPECT_FALSE(server.CanRename());
  EXPECT_EQ(server.GetName(), "Server");
  EXPECT_EQ(server.GetType(), kServerConfType);
  // Rename and delete both report not applied, and the fake engine sees no call.
  EXPECT_FALSE(testing::RenameNow(server, "other"));
  EXPECT_FALSE(testing::DeleteNow(server));
  EXPECT_TRUE(engine.server.Calls().empty());
}

TEST_F(ServerConfTest, CommitPutsTheSettingsAndReportsARefusal) {
  server.port = "2121";
  // An applied commit makes exactly one serverConfig put, whose argument is Save's text.
  EXPECT_TRUE(testing::CommitNow(server).Applied());
  ASSERT_EQ(engine.server.Signatures(), Signatures{"put serverConfig"});
  EXPECT_EQ(engine.server.Calls()[0].args[0], server.Save());

  // S_FALSE is a success code other than S_OK, so it counts as refused, and the result names the
  // property.
  engine.server.SetAnswer("put serverConfig", ZorasvcLib::S_FALSE);
  TSendResult refused = testing::CommitNow(server);
  EXPECT_EQ(refused.status, TSendStatus::kRefused);
  EXPECT_EQ(refused.member, "serverConfig");

  // With the fake engine disconnected, no answer comes and the commit fails.
  engine.connected = false;
  EXPECT_EQ(testing::CommitNow(server).status, TSendStatus::kFailed);
}

TEST_F(ServerConfTest, EditOnOkSendsTheSettingsThenTheReplyTexts) {
  // The scripted dialog applies this function to the server it is asked to save into.
  dialogs.editServer = [](TServerConf& s) {
    s.port = "2121";
    s.replies.texts[0] = "Hello";
  };
  EXPECT_TRUE(testing::EditNow(server).Applied());
  // The dialog was loaded, run and saved, in that order.
  EXPECT_EQ(dialogs.log, (Signatures{"load", "run", "save"}));
  // The settings go first and the reply texts second, as one batch.
  ASSERT_EQ(engine.server.Signatures(), (Signatures{"put serverConfig", "put serverReplyConfig"}));
  EXPECT_NE(engine.server.Calls()[0].args[0].find("<port>2121</port>"), std::string::npos);
  // The second put carries the reply document, which now holds the edited first text.
  EXPECT_EQ(engine.server.Calls()[1].args[0], server.SaveReplies());
  EXPECT_NE(server.SaveReplies().find("<i>Hello</i>"), std::string::npos);
}

TEST_F(ServerConfTest, EditSendsTheReplyTextsAlsoWhenTheSettingsAreRefused) {
  // Only the settings put is refused; the reply texts are still sent.
  engine.server.SetAnswer("put serverConfig", ZorasvcLib::S_FALSE);
  TSendResult result = testing::EditNow(server);
  // FirstProblem reports the refused settings result rather than the applied replies.
  EXPECT_EQ(result.status, TSendStatus::kRefused);
  EXPECT_EQ(result.member, "serverConfig");
  // Both puts were made despite the refusal.
  EXPECT_EQ(engine.server.Signatures().size(), 2u);
}

TEST_F(ServerConfTest, CancelSendsNothingAndChangesNothing) {
  // With dialogs.ok false, Run reports a cancel, so the save step never runs.
  dialogs.ok = false;
  dialogs.editServer = [](TServerConf& s) { s.port = "1"; };
  server.port = "21";
  EXPECT_EQ(testing::EditNow(server).status, TSendStatus::kCancelled);
  EXPECT_EQ(testing::Now([&](TSendDone done) { server.RunBasicSettingWizard(std::move(done)); }).status,
            TSendStatus::kCancelled);
  EXPECT_EQ(server.port, "21");
  EXPECT_TRUE(engine.server.Calls().empty());
  // Each of the two flows loaded and ran its dialog, then stopped.
  EXPECT_EQ(dialogs.log, (Signatures{"load", "run", "load", "run"}));
}

TEST_F(ServerConfTest, TheWizardSendsOnlyTheSettings) {
  // The wizard's save step changes maxconnections in the server itself.
  dialogs.editServer = [](TServerConf& s) { s.maxconnections = "50"; };
  EXPECT_TRUE(testing::Now([&](TSendDone done) { server.RunBasicSettingWizard(std::move(done)); }).Applied());
  // There is only one put; no serverReplyConfig is sent.
  ASSERT_EQ(engine.server.Signatures(), Signatures{"put serverConfig"});
  EXPECT_NE(engine.server.Calls()[0].args[0].find("<maxconnections>50</maxconnections>"),
            std::string::npos);
}

// Every way the settings are sent tells a change of what a running server
// takes only at its next start, once the engine applied it: the window's
// box followed two of the ways only.
TEST_F(ServerConfTest, EveryWayItIsSentTellsAChangeOfTheStartSettingsOnceApplied) {
  // Each way wraps one send and returns its result.
  struct Case {
    const char* name;
    std::function<TSendResult()> send;
  } ways[] = {
      {"dialog", [this] { return testing::EditNow(server); }},
      {"wizard", [this] { return testing::Now([&](TSendDone done) { server.RunBasicSettingWizard(std::move(done)); }); }},
      {"commit", [this] {
         // Commit has no dialog, so the edit is applied by hand first.
         dialogs.editServer(server);
         return testing::CommitNow(server);
       }},
  };
  int told = 0;
  // The load sets savedStart_ to port 21, the baseline for every way.
  LoadInto(server, "<server_conf><port>21</port></server_conf>");
  server.onStartSettingsSaved = [&] { ++told; };
  for (const auto& way : ways) {
    SCOPED_TRACE(way.name);
    const int before = told;
    // Toggling maxconnections ("0" to "5", then between "5" and "6") changes nothing that
    // StartSettings holds.
    dialogs.editServer = [](TServerConf& s) { s.maxconnections = s.maxconnections == "5" ? "6" : "5"; };
    EXPECT_TRUE(way.send().Applied());
    EXPECT_EQ(told, before) << "no start setting changed";
    dialogs.editServer = [](TServerConf& s) { s.port = s.port == "21" ? "2121" : "21"; };
    // The port changes but the engine refuses, so savedStart_ keeps its port and nothing is
    // reported, although the object keeps the changed port.
    engine.server.SetAnswer("put serverConfig", ZorasvcLib::S_FALSE);
    EXPECT_FALSE(way.send().Applied());
    EXPECT_EQ(told, before) << "refused";
    engine.server.SetAnswer("put serverConfig", ZorasvcLib::S_OK);
    // Trace of the first pass: the refused send left the port at 2121 while savedStart_ stayed at
    // 21. This line sets 21 back, so the next toggle sends 2121 again, which differs from the
    // saved 21 and is reported once. Without it, the toggle would send 21, equal to the saved
    // port, and nothing would be reported.
    server.port = server.port == "21" ? "2121" : "21";
    dialogs.editServer = [](TServerConf& s) { s.port = s.port == "21" ? "2121" : "21"; };
    EXPECT_TRUE(way.send().Applied());
    EXPECT_EQ(told, before + 1);
    // Only the log file changes, from "server.log" to "a.log" on the first pass and between
    // "a.log" and "b.log" after that, and that change alone must be reported.
    dialogs.editServer = [](TServerConf& s) { s.log.logfile = s.log.logfile == "a.log" ? "b.log" : "a.log"; };
    EXPECT_TRUE(way.send().Applied());
    EXPECT_EQ(told, before + 2) << "the log's file";
  }
}

}  // namespace
}  // namespace ZORASRV
