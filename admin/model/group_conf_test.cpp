/*
 * Tests TGroupConf against a FakeEngine and ScriptedDialogs. It covers the full text written for
 * constructor values, the reader's own defaults for missing elements, 64-bit values split into a
 * high and a low word, size texts with suffixes, element names in any case, escaping, and what
 * CopySettings keeps. It also covers how rename, commit, delete and edit report the engine's
 * answer. The fixture holds one engine, one dialog script and a group built on both. Loaded builds
 * further groups on the same engine and dialogs, so their calls are recorded alongside the fixture
 * group's.
 */
#include "admin/model/group_conf.h"

#include <gtest/gtest.h>

#include "admin/model/model_testing.h"

namespace ZORASRV {
namespace {

using testing::FakeEngine;
using testing::LoadInto;
using testing::ScriptedDialogs;
using Signatures = std::vector<std::string>;

class GroupConfTest : public ::testing::Test {
 protected:
  // Builds a group on the fixture's engine and dialogs and loads it from the text; if the text
  // fails to parse, LoadInto's assertion returns only from LoadInto, so the group comes back with
  // its constructor values.
  TGroupConf Loaded(std::string_view xml) {
    TGroupConf group(engine, dialogs);
    LoadInto(group, xml);
    return group;
  }

  FakeEngine engine;
  ScriptedDialogs dialogs;
  TGroupConf group{engine, dialogs};
};

// Each child ends with CR LF and nested items are written as blocks of their own. The high and low
// words of the credit and of the quota share one line, while those of the upload size are on two.
TEST_F(GroupConfTest, ANewGroupIsWrittenWithTheConstructorValues) {
  group.name = "staff";
  EXPECT_EQ(group.Save(),
            "<user name=\"staff\">\r\n<enable>1</enable>\r\n"
            "<explicit_ssl_logintype></explicit_ssl_logintype>\r\n<password></password>\r\n"
            "<changepassword>0</changepassword>\r\n<homedir></homedir>\r\n"
            "<maxdownloadspeed>0</maxdownloadspeed>\r\n<maxuploadspeed>0</maxuploadspeed>\r\n"
            "<maxftpcmdlength>0</maxftpcmdlength>\r\n<maxconnections>0</maxconnections>\r\n"
            "<maxconns_perip>0</maxconns_perip>\r\n<maxuploadfilesizeH>0</maxuploadfilesizeH>\r\n"
            "<maxuploadfilesize>0</maxuploadfilesize>\r\n<sessiontimeout>0</sessiontimeout>\r\n"
            "<hidehiddenfile>1</hidehiddenfile>\r\n<delpartialfile>0</delpartialfile>\r\n"
            "<welcomefile></welcomefile>\r\n"
            "<autodelete>\r\n<enable>0</enable>\r\n<autodeletetime>2099-12-31T00:00:00</autodeletetime>\r\n"
            "</autodelete>\r\n<diraccess>\r\n</diraccess>\r\n"
            "<ipaccess>\r\n<deny_nomatch>0</deny_nomatch>\r\n</ipaccess>\r\n"
            "<idle>\r\n<timeout>0</timeout>\r\n<nofiletransfer>0</nofiletransfer>\r\n"
            "<nochangedir>0</nochangedir>\r\n<idlecommand>NOOP;HELP</idlecommand>\r\n</idle>\r\n"
            "<virtualdir>\r\n</virtualdir>\r\n"
            "<virtuallink>\r\n<resolvelinkfile>0</resolvelinkfile>\r\n</virtuallink>\r\n"
            "<uploadaccess>\r\n<allow_nomatch>1</allow_nomatch>\r\n</uploadaccess>\r\n"
            "<ratio>\r\n<enable>0</enable>\r\n<countmethod>files_persession</countmethod>\r\n"
            "<downloadratio>0</downloadratio>\r\n<uploadratio>0</uploadratio>\r\n"
            "<initialcreditH>0</initialcreditH><initialcredit>0</initialcredit>\r\n</ratio>\r\n"
            "<diskquota>\r\n<enable>0</enable>\r\n<maxquotaH>0</maxquotaH><maxquota>0</maxquota>\r\n"
            "</diskquota>\r\n<notes></notes>\r\n</user>\r\n");
}

// Load returns false for an element without children; it still takes the name attribute and
// switches the group off.
TEST_F(GroupConfTest, AnElementWithoutChildrenOnlyTakesTheNameAndDisables) {
  const std::string before = group.Save();
  platform::xml::Document doc;
  ASSERT_TRUE(doc.LoadText("<user name=\"bob\"></user>"));
  EXPECT_FALSE(group.Load(doc.Root()));
  EXPECT_EQ(group.name, "bob");
  EXPECT_FALSE(group.enable);
  // Undoing those two changes must give the text from before the load, which shows nothing else
  // was touched.
  group.name.clear();
  group.enable = true;
  EXPECT_EQ(group.Save(), before);
}

// The reader's defaults are not the constructor's: with only <enable> present, delpartialfile is
// true, the upload limit 1048576 and the login type "ssl", where a new group writes 0, 0 and an
// empty text.
TEST_F(GroupConfTest, MissingElementsTakeTheReadersDefaults) {
  TGroupConf loaded = Loaded("<user name=\"x\"><enable>1</enable></user>");
  EXPECT_TRUE(loaded.enable);
  EXPECT_FALSE(loaded.changepassword);
  EXPECT_TRUE(loaded.delpartialfile);
  EXPECT_TRUE(loaded.hidehiddenfile);
  EXPECT_EQ(loaded.maxuploadfilesize, 1048576u);
  EXPECT_EQ(loaded.homedir, "");
  EXPECT_EQ(loaded.explicit_ssl_logintype, "ssl");
  EXPECT_TRUE(loaded.uploadaccess.allow_nomatch);
  EXPECT_FALSE(loaded.ratio.enable);
  EXPECT_FALSE(loaded.diskquota_enable);
  EXPECT_EQ(loaded.maxquota, 0u);
  // 1048576 is below 2^32, so the high word is written as 0 and the low word holds the whole
  // value.
  std::string text = loaded.Save();
  EXPECT_NE(text.find("<homedir></homedir>\r\n"), std::string::npos);
  EXPECT_NE(
      text.find("<maxuploadfilesizeH>0</maxuploadfilesizeH>\r\n<maxuploadfilesize>1048576</maxuploadfilesize>\r\n"),
      std::string::npos);
}

// <enable> alone gives a quota of 10485760, but a childless <diskquota/> gives 0 with the quota
// off, so the two cases take different paths.
TEST_F(GroupConfTest, TheDiskQuotaReadsItsOwnDefaults) {
  TGroupConf onlyEnable = Loaded("<user><diskquota><enable>1</enable></diskquota></user>");
  EXPECT_TRUE(onlyEnable.diskquota_enable);
  EXPECT_EQ(onlyEnable.maxquota, 10485760u);

  TGroupConf empty = Loaded("<user><diskquota/></user>");
  EXPECT_FALSE(empty.diskquota_enable);
  EXPECT_EQ(empty.maxquota, 0u);
}

TEST_F(GroupConfTest, SixtyFourBitValuesAreTwoWordsAndSizeTexts) {
  // 2^32 splits into high word 1 and low word 0; 5 << 30 = 5368709120 = 1 * 2^32 + 1073741824.
  group.maxuploadfilesize = uint64_t{1} << 32;
  group.maxquota = (uint64_t{5} << 30);
  std::string text = group.Save();
  EXPECT_NE(text.find("<maxuploadfilesizeH>1</maxuploadfilesizeH>\r\n<maxuploadfilesize>0</maxuploadfilesize>"),
            std::string::npos);
  EXPECT_NE(text.find("<maxquotaH>1</maxquotaH><maxquota>1073741824</maxquota>\r\n"), std::string::npos);
  TGroupConf back = Loaded(text);
  EXPECT_EQ(back.maxuploadfilesize, uint64_t{1} << 32);
  EXPECT_EQ(back.maxquota, uint64_t{5} << 30);

  // Size texts scale by their suffix: "2m" reads as 2 << 20 = 2097152, and high word 2 with "10k"
  // reads as 2 * 2^32 + 10240.
  TGroupConf sized = Loaded(
      "<user><maxuploadfilesize>2m</maxuploadfilesize><diskquota><maxquotaH>2</maxquotaH>"
      "<maxquota>10k</maxquota></diskquota></user>");
  EXPECT_EQ(sized.maxuploadfilesize, 2u << 20);
  EXPECT_EQ(sized.maxquota, (uint64_t{2} << 32) + 10240);
}

// Upper- and mixed-case names still match, children may come in any order, and the home directory
// loses its trailing "/" on load.
TEST_F(GroupConfTest, ReadsNamesInAnyCaseAndOrder) {
  TGroupConf loaded = Loaded(
      "<user name=\"g\"><NOTES>n</NOTES><RATIO><Enable>1</Enable></RATIO><HomeDir>/srv/ftp/</HomeDir>"
      "<ENABLE>0</ENABLE><DirAccess><ACCESS>RL,/srv</ACCESS></DirAccess></user>");
  EXPECT_EQ(loaded.notes, "n");
  EXPECT_TRUE(loaded.ratio.enable);
  EXPECT_EQ(loaded.homedir, "/srv/ftp");  // the real-path form
  EXPECT_FALSE(loaded.enable);
  EXPECT_EQ(loaded.diraccess.items, (std::vector<std::string>{"RL,/srv"}));
}

TEST_F(GroupConfTest, EveryTextIsEscaped) {
  const std::string raw(testing::kRaw);
  for (std::string* text :
       {&group.name, &group.explicit_ssl_logintype, &group.password, &group.homedir,
        &group.maxdownloadspeed, &group.maxuploadspeed, &group.maxftpcmdlength,
        &group.maxconnections, &group.maxconns_perip, &group.sessiontimeout, &group.welcomefile,
        &group.notes})
    *text = raw;
  std::string text = group.Save();
  // The saved text must start with the escaped name attribute.
  EXPECT_EQ(text.rfind("<user name=\"" + std::string(testing::kEscaped) + "\">\r\n", 0), 0u);
  TGroupConf back = Loaded(text);
  EXPECT_EQ(back.name, raw);
  EXPECT_EQ(back.explicit_ssl_logintype, raw);
  EXPECT_EQ(back.password, raw);
  EXPECT_EQ(back.homedir, raw);
  EXPECT_EQ(back.maxconns_perip, raw);
  EXPECT_EQ(back.sessiontimeout, raw);
  EXPECT_EQ(back.notes, raw);
  // Saving the reloaded copy gives the same text again, which also covers the fields not compared
  // one by one above.
  EXPECT_EQ(back.Save(), text);
}

// A reader turns raw tabs and line breaks in an attribute into blanks, so
// an account so named would be renamed by the engine's next load.
TEST_F(GroupConfTest, ANameWithTabsAndLineBreaksReadsBackUnchanged) {
  // The name holds a tab, a CR and an LF, and reading the saved text back must return all three.
  group.name = "a\tb\r\nc";
  EXPECT_EQ(Loaded(group.Save()).name, group.name);
}

TEST_F(GroupConfTest, CopySettingsKeepsNameLoginTypePasswordAndNode) {
  TGroupConf source = Loaded(
      "<user name=\"src\"><enable>0</enable><explicit_ssl_logintype>both</explicit_ssl_logintype>"
      "<password>{clear}x</password><homedir>/srv/a</homedir><notes>n</notes>"
      "<diraccess><access>RL,/srv</access></diraccess><diskquota><enable>1</enable></diskquota></user>");
  group.name = "dst";
  group.password = "{clear}mine";
  group.explicit_ssl_logintype = "regular";
  // The tree owns its nodes; any address serves as one here.
  TConfTreeNode* node = reinterpret_cast<TConfTreeNode*>(&source);
  // The tree node is set before the copy to show that CopySettings leaves it in place.
  group.SetTreeNode(node);
  group.CopySettings(source);
  EXPECT_EQ(group.name, "dst");
  EXPECT_EQ(group.password, "{clear}mine");
  EXPECT_EQ(group.explicit_ssl_logintype, "regular");
  EXPECT_EQ(group.TreeNode(), node);
  EXPECT_FALSE(group.enable);
  EXPECT_EQ(group.homedir, "/srv/a");
  EXPECT_EQ(group.notes, "n");
  EXPECT_EQ(group.diraccess.items, source.diraccess.items);
  // 10485760 is not copied from any text: it is the default the source's <diskquota> with only
  // <enable> read into it.
  EXPECT_EQ(group.maxquota, 10485760u);
}

TEST_F(GroupConfTest, RenameTakesTheNameOnlyWhenTheEngineAgrees) {
  group.name = "old";
  EXPECT_TRUE(group.CanRename());
  EXPECT_TRUE(testing::RenameNow(group, "new"));
  EXPECT_EQ(group.GetName(), "new");
  // An S_OK answer carrying false is a refusal: the call is made and recorded, but the group keeps
  // its old name.
  engine.server.SetAnswer("ChangeGroupName", ZorasvcLib::S_OK, false);
  EXPECT_FALSE(testing::RenameNow(group, "taken"));
  EXPECT_EQ(group.name, "new");
  ASSERT_EQ(engine.server.Calls().size(), 2u);
  // Each call carries the current name and the requested one, so the second call starts from
  // "new".
  EXPECT_EQ(engine.server.Calls()[0].args, (Signatures{"old", "new"}));
  EXPECT_EQ(engine.server.Calls()[1].args, (Signatures{"new", "taken"}));

  // When Server() gives no server, the rename fails and the name stays as it was.
  engine.connected = false;
  EXPECT_FALSE(testing::RenameNow(group, "other"));
  EXPECT_EQ(group.name, "new");
}

TEST_F(GroupConfTest, CommitAndDeleteReportTheEnginesAnswer) {
  group.name = "g";
  EXPECT_TRUE(testing::CommitNow(group).Applied());
  engine.server.SetAnswer("SetGroupConfig", ZorasvcLib::S_OK, false);
  // A refused commit names the engine member that refused it.
  TSendResult refused = testing::CommitNow(group);
  EXPECT_EQ(refused.status, TSendStatus::kRefused);
  EXPECT_EQ(refused.member, "SetGroupConfig");
  EXPECT_TRUE(testing::DeleteNow(group));
  engine.server.SetAnswer("DeleteGroup", ZorasvcLib::S_OK, false);
  EXPECT_FALSE(testing::DeleteNow(group));
  // The answer set for a member stays in force for later calls, and the calls are recorded in the
  // order they were made.
  EXPECT_EQ(engine.server.Signatures(),
            (Signatures{"SetGroupConfig", "SetGroupConfig", "DeleteGroup", "DeleteGroup"}));
  // A commit sends the group name and the full text Save gives.
  EXPECT_EQ(engine.server.Calls()[0].args, (Signatures{"g", group.Save()}));
}

TEST_F(GroupConfTest, EditSendsTheSheetsSettingsOnOkOnly) {
  group.name = "g";
  dialogs.editGroup = [](TGroupConf& g) { g.diraccess.items = {"RL,/pub"}; };
  // On Cancel the sheet's write-back never runs: no call reaches the engine and the rule list
  // stays empty.
  dialogs.ok = false;
  EXPECT_EQ(testing::EditNow(group).status, TSendStatus::kCancelled);
  EXPECT_TRUE(engine.server.Calls().empty());
  EXPECT_TRUE(group.diraccess.items.empty());

  dialogs.ok = true;
  EXPECT_TRUE(testing::EditNow(group).Applied());
  ASSERT_EQ(engine.server.Signatures(), Signatures{"SetGroupConfig"});
  // On OK the edited rule reaches the engine inside the text sent as the second argument.
  EXPECT_NE(engine.server.Calls()[0].args[1].find("<access>RL,/pub</access>"), std::string::npos);
}

// The object never holds what the engine did not take: refused or failed,
// the sheet's settings are dropped and the object is as it was.
TEST_F(GroupConfTest, AnEditTheEngineDidNotTakeLeavesTheObjectAsItWas) {
  group.name = "g";
  dialogs.editGroup = [](TGroupConf& g) { g.notes = "edited"; };
  const std::string before = group.Save();
  // A refusal (S_OK with false) and a failure (E_FAIL) are told apart in the status, but both
  // leave the saved text as it was before the edit.
  for (const ZorasvcLib::HResult hr : {ZorasvcLib::S_OK, ZorasvcLib::E_FAIL}) {
    engine.server.SetAnswer("SetGroupConfig", hr, false);
    const TSendResult result = testing::EditNow(group);
    EXPECT_EQ(result.status, hr == ZorasvcLib::S_OK ? TSendStatus::kRefused : TSendStatus::kFailed);
    EXPECT_EQ(group.Save(), before);
  }
  // Only an answer of true lets the sheet's change stay on the object.
  engine.server.SetAnswer("SetGroupConfig", ZorasvcLib::S_OK, true);
  EXPECT_TRUE(testing::EditNow(group).Applied());
  EXPECT_EQ(group.notes, "edited");
}

}  // namespace
}  // namespace ZORASRV
