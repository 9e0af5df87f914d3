/*
 * Tests the user object against a fake engine and scripted dialogs. The tests cover the element
 * round trip, directory-rights coverage including group rights and real links, 64-bit statistics
 * reading, and the requests, warning and rollback of Edit. The fixture gives user bob a home
 * covered by a "$(HOME)" right, so an edit warns only when a test moves the home or the rights.
 * Checks read the recorded engine calls by position, so the order of the requests is part of what
 * is tested.
 */
#include "admin/model/user_conf.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "admin/base/lang_names.h"
#include "admin/base/lang_table.h"
#include "admin/model/model_testing.h"
#include "tests/support/trusted_temp_dir.h"

namespace ZORASRV {
namespace {

using testing::FakeEngine;
using testing::LoadInto;
using testing::ScriptedDialogs;
using ZorasvcLib::Variant;
using Signatures = std::vector<std::string>;

// A GetUserStat answer: quota and credit, then five more counters.
Variant UserStat(uint64_t quota, uint64_t credit) {
  std::vector<Variant> words;
  // Each value is split high word first, as Combine expects: quota and credit fill words 0 to 3,
  // and the five extra counters make fourteen words in all.
  for (uint64_t value : {quota, credit, uint64_t{1}, uint64_t{2}, uint64_t{3}, uint64_t{4}, uint64_t{5}}) {
    words.push_back(Variant::UInt32(static_cast<uint32_t>(value >> 32)));
    words.push_back(Variant::UInt32(static_cast<uint32_t>(value)));
  }
  return Variant::Array(std::move(words));
}

class UserConfTest : public ::testing::Test {
 protected:
  // The two warning strings are fixed so the warning text can be compared exactly; the destructor
  // clears them again.
  UserConfTest() {
    LangStr[kLangOutsideDirectoryRights].text = "Home folder";
    LangStr[kLangNoDirectoryRightThisUser].text = "is not covered by the directory rights.";
    // Bob's home is covered by a "$(HOME)" right, so an edit that changes neither the home nor the
    // rights draws no warning.
    user.name = "bob";
    user.homedir = "/srv/ftp/bob";
    user.diraccess.items = {"RWALMI,$(HOME)"};
  }
  ~UserConfTest() override { ClearLanguageForTesting(); }

  const std::vector<ZorasvcLib::testing::RecordedCall>& Calls() { return engine.server.Calls(); }

  FakeEngine engine;
  ScriptedDialogs dialogs;
  // Declared after engine and dialogs, so both exist when the user is built with them.
  TUserConf user{engine, dialogs};
};

TEST_F(UserConfTest, IsAUserOfTheGroupElement) {
  EXPECT_EQ(user.GetType(), kUserConfType);
  TUserConf loaded(engine, dialogs);
  // A save, load and save round trip must give the same text, and the statistics must not appear
  // in the element.
  LoadInto(loaded, user.Save());
  EXPECT_EQ(loaded.Save(), user.Save());
  EXPECT_EQ(user.Save().find("currentquota"), std::string::npos);
}

TEST_F(UserConfTest, HasDirAccessCoversTheFoldersOfTheRights) {
  struct Case {
    std::vector<std::string> rights;
    std::string home;
    std::string path;
    bool covered;
  };
  // The cases cover exact and case-blind matches, a name that only shares a prefix (bobby), the
  // parent folder, trailing slashes, the root right, an empty "$(HOME)", a lower-case macro left
  // unexpanded, a suffix after the macro, an entry without a comma, several rights and no rights.
  const Case cases[] = {
      {{"RWALMI,$(HOME)"}, "/srv/ftp/bob", "/srv/ftp/bob", true},
      {{"RWALMI,$(HOME)"}, "/srv/ftp/bob", "/SRV/FTP/Bob", true},
      {{"RWALMI,$(HOME)"}, "/srv/ftp/bob", "/srv/ftp/bob/in", true},
      {{"RWALMI,$(HOME)"}, "/srv/ftp/bob", "/srv/ftp/bobby", false},
      {{"RWALMI,$(HOME)"}, "/srv/ftp/bob", "/srv/ftp", false},
      {{"RL,/data/"}, "", "/data", true},
      {{"RL,/data/"}, "", "/data/", true},
      {{"RL,/"}, "", "/anything", true},
      {{"RL,$(HOME)"}, "", "", true},
      {{"RL,$(home)"}, "/srv/ftp/bob", "/srv/ftp/bob", false},
      {{"RL,$(HOME)/pub"}, "/srv", "/srv/pub/x", true},
      {{"/srv/nocomma"}, "", "/srv/nocomma", true},
      {{"RL,/a", "RL,/b"}, "", "/b/c", true},
      {{}, "/srv/ftp/bob", "/srv/ftp/bob", false},
  };
  // Each case resets the rights and the home on the same fixture user; groupDirAccess stays empty
  // throughout.
  for (const Case& c : cases) {
    user.diraccess.items = c.rights;
    user.homedir = c.home;
    EXPECT_EQ(user.HasDirAccess(c.path), c.covered)
        << (c.rights.empty() ? "" : c.rights[0]) << " home " << c.home << " path " << c.path;
  }
}

// The engine gives a user its group's rights: a home only the group's
// right covers drew "No directory right of this user covers the home"
// while uploads there worked.
TEST_F(UserConfTest, HasDirAccessWeighsTheRightsOfTheUsersGroup) {
  // The user's own right is elsewhere, so only the group rights set below can cover the home.
  user.diraccess.items = {"RL,/srv/other"};
  user.homedir = "/srv/team/bob";
  EXPECT_FALSE(user.HasDirAccess(user.homedir));
  user.groupDirAccess = {"RWALMI,/srv/team"};
  EXPECT_TRUE(user.HasDirAccess(user.homedir));
  user.groupDirAccess = {"RWALMI,$(HOME)"};  // the member's own home
  EXPECT_TRUE(user.HasDirAccess(user.homedir));
  EXPECT_FALSE(user.HasDirAccess("/srv/elsewhere"));
  // Equal positions mean the first "/srv/team" in the saved text is the start of the home folder.
  EXPECT_EQ(user.Save().find("/srv/team"), user.Save().find("/srv/team/bob")) << "not written as the user's";
}

// The engine serves a home reached through a link it follows, or written
// with "." or "..", from the folder the rights name: the sheet warned that
// no right covered it.
TEST_F(UserConfTest, HasDirAccessJudgesThePathsTheEngineUses) {
  // Real folders and a directory link are needed, so the test skips when the helper gives no
  // directory.
  const std::unique_ptr<zora_testing::TempDir> dir = zora_testing::MakeTrustedTempDir();
  if (!dir) GTEST_SKIP() << "no folder here passes the rule links are followed by";
  std::filesystem::create_directories(dir->file("srv/real/in"));
  std::filesystem::create_directory_symlink(dir->file("srv/real"), dir->file("link"));
  user.diraccess.items = {"RWALMI," + dir->file("srv/real")};
  // Each home reaches srv/real or a folder inside it: through the link, through the link to in, by
  // in/.. and by a "." segment.
  for (const std::string& home :
       {dir->file("link"), dir->file("link/in"), dir->file("srv/real/in/.."), dir->file("srv/./real")}) {
    user.homedir = home;
    EXPECT_TRUE(user.HasDirAccess(home)) << home;
  }
  // srv/real/.. resolves to srv, above the right, so it is not covered.
  user.homedir = dir->file("srv/real/..");
  EXPECT_FALSE(user.HasDirAccess(user.homedir)) << "the folder above the right";
}

TEST_F(UserConfTest, GetStatReadsQuotaAndCreditAsSixtyFourBits) {
  // The quota, 3 << 32 plus 7, has both words non-zero; the credit 1 << 40 has only a high word.
  engine.server.variants["GetUserStat"] = UserStat((uint64_t{3} << 32) + 7, uint64_t{1} << 40);
  // If done has not run by the time GetStat returns, the lambda yields false.
  EXPECT_TRUE([&] {
    std::optional<bool> read;
    user.GetStat([&](bool got) { read = got; });
    return read.value_or(false);
  }());
  EXPECT_EQ(user.currentquota, (uint64_t{3} << 32) + 7);
  EXPECT_EQ(user.currentcredit, uint64_t{1} << 40);
  EXPECT_EQ(Calls()[0].args, Signatures{"bob"});

  // S_OK with a false answer still counts as unread and zeroes both values.
  engine.server.SetAnswer("GetUserStat", ZorasvcLib::S_OK, false);
  EXPECT_FALSE([&] {
    std::optional<bool> read;
    user.GetStat([&](bool got) { read = got; });
    return read.value_or(false);
  }());
  EXPECT_EQ(user.currentquota, 0u);
  EXPECT_EQ(user.currentcredit, 0u);
}

TEST_F(UserConfTest, EditWithoutChangesSendsOnlyTheSettings) {
  // A quota that is no whole number of megabytes stays as it is.
  engine.server.variants["GetUserStat"] = UserStat(1048577, 5);
  EXPECT_TRUE(testing::EditNow(user).Applied());
  // The sheet loads, runs and saves, with no warning because "$(HOME)" covers the home.
  EXPECT_EQ(dialogs.log, (Signatures{"load", "run", "save"}));
  // No ChangeUserStat is sent, because the sheet gave back the values as read.
  EXPECT_EQ(engine.server.Signatures(), (Signatures{"GetUserStat", "SetUserConfig"}));
  EXPECT_EQ(Calls()[1].args, (Signatures{"bob", user.Save()}));
  // 1048577 is one more than 1048576; it comes back from the sheet unchanged.
  EXPECT_EQ(user.currentquota, 1048577u);
  EXPECT_TRUE(dialogs.warnings.empty());
}

TEST_F(UserConfTest, EditSendsEachChangedStatisticWithItsWholeValue) {
  engine.server.variants["GetUserStat"] = UserStat(1048577, 5);
  // The quota field 3 arrives as 3145728, that is 3 × 1048576.
  dialogs.quotaField = "3";
  // 4294967301 is 2^32 + 5: its low word equals the read 5, so only a full 64-bit comparison sees
  // the change.
  dialogs.creditField = "4294967301";  // only the high word differs
  EXPECT_TRUE(testing::EditNow(user).Applied());
  EXPECT_EQ(engine.server.Signatures(),
            (Signatures{"GetUserStat", "SetUserConfig", "ChangeUserStat", "ChangeUserStat"}));
  // Quota first, then credit, each sent with its whole value.
  EXPECT_EQ(Calls()[2].args, (Signatures{"bob", "currentquota", "3145728"}));
  EXPECT_EQ(Calls()[3].args, (Signatures{"bob", "currentcredit", "4294967301"}));
}

TEST_F(UserConfTest, EditReportsARefusalAndStillSendsTheStatistics) {
  engine.server.variants["GetUserStat"] = UserStat(0, 0);
  // S_OK with a false answer is a refusal of the settings.
  engine.server.SetAnswer("SetUserConfig", ZorasvcLib::S_OK, false);
  dialogs.creditField = "9";
  // The sheet changes notes, so the refused settings differ from the object's.
  dialogs.editUser = [](TUserConf& u) { u.notes = "refused"; };
  const std::string before = user.Save();
  TSendResult result = testing::EditNow(user);
  EXPECT_EQ(result.status, TSendStatus::kRefused);
  EXPECT_EQ(result.member, "SetUserConfig");
  // The statistics call still goes out despite the refusal.
  EXPECT_EQ(engine.server.Signatures(),
            (Signatures{"GetUserStat", "SetUserConfig", "ChangeUserStat"}));
  EXPECT_EQ(Calls()[2].args, (Signatures{"bob", "currentcredit", "9"}));
  // The object holds what the engine holds, not the refused settings.
  EXPECT_EQ(user.Save(), before);
  dialogs.editUser = nullptr;

  // Second round: the settings are accepted, and the credit 10 differs from the read 0, so the
  // refused ChangeUserStat is the one reported.
  engine.server.ClearCalls();
  engine.server.SetAnswer("SetUserConfig", ZorasvcLib::S_OK, true);
  engine.server.SetAnswer("ChangeUserStat", ZorasvcLib::S_OK, false);
  dialogs.creditField = "10";
  EXPECT_EQ(testing::EditNow(user).member, "ChangeUserStat");
}

TEST_F(UserConfTest, CancelSendsNothingAndChangesNothing) {
  // The sheet runs and is cancelled, so only the statistics read reaches the engine.
  dialogs.ok = false;
  dialogs.editUser = [](TUserConf& u) { u.notes = "changed"; };
  const std::string before = user.Save();
  EXPECT_EQ(testing::EditNow(user).status, TSendStatus::kCancelled);
  EXPECT_EQ(engine.server.Signatures(), Signatures{"GetUserStat"});
  EXPECT_EQ(user.Save(), before);
}

TEST_F(UserConfTest, TheWarningJudgesTheSheetsHomeFolderAndRights) {
  // The sheet moves the home out of the rights and changes notes; the warning is then declined.
  dialogs.editUser = [](TUserConf& u) {
    u.homedir = "/srv/other";
    u.notes = "changed";
  };
  dialogs.confirm = false;
  user.diraccess.items = {"RWALMI,/srv/ftp/bob"};
  const std::string before = user.Save();
  EXPECT_EQ(testing::EditNow(user).status, TSendStatus::kCancelled);
  ASSERT_EQ(dialogs.warnings.size(), 1u);
  // The log entry is the title, a bar, then the full warning text.
  EXPECT_EQ(dialogs.warnings[0],
            "Home folder|Home folder: \"/srv/other\"\nis not covered by the directory rights.");
  // Declined, nothing is sent after the read and the object is unchanged, notes included.
  EXPECT_EQ(engine.server.Signatures(), Signatures{"GetUserStat"});
  EXPECT_EQ(user.Save(), before);

  // A home folder moved together with its $(HOME) rights needs no warning.
  dialogs.warnings.clear();
  // A "$(HOME)" right follows the new home, so no warning is shown.
  user.diraccess.items = {"RWALMI,$(HOME)"};
  dialogs.editUser = [](TUserConf& u) { u.homedir = "/srv/other"; };
  dialogs.confirm = true;
  EXPECT_TRUE(testing::EditNow(user).Applied());
  EXPECT_TRUE(dialogs.warnings.empty());

  // Confirmed, the settings go out as the sheet gave them.
  dialogs.editUser = [](TUserConf& u) { u.diraccess.items = {"RL,/pub"}; };
  // The right "/pub" does not cover the home "/srv/other" kept from the previous edit, so one
  // warning appears, and confirming lets the change through.
  EXPECT_TRUE(testing::EditNow(user).Applied());
  EXPECT_EQ(dialogs.warnings.size(), 1u);
  EXPECT_EQ(user.diraccess.items, (Signatures{"RL,/pub"}));
}

TEST_F(UserConfTest, RenameDeleteAndChangeGroupUseTheUserCalls) {
  // A plain group object supplies the name "staff" for ChangeGroup.
  TGroupConf group(engine, dialogs);
  group.name = "staff";
  EXPECT_TRUE(testing::Now([&](TSendDone done) { user.ChangeGroup(&group, std::move(done)); }).Applied());
  EXPECT_TRUE(testing::Now([&](TSendDone done) { user.ChangeGroup(nullptr, std::move(done)); }).Applied());
  // S_FALSE counts as not applied.
  engine.server.SetAnswer("ChangeUserGroup", ZorasvcLib::S_FALSE);
  EXPECT_FALSE(testing::Now([&](TSendDone done) { user.ChangeGroup(&group, std::move(done)); }).Applied());
  // The rename succeeds, so the delete after it carries the name robert.
  EXPECT_TRUE(testing::RenameNow(user, "robert"));
  EXPECT_TRUE(testing::DeleteNow(user));
  EXPECT_TRUE(testing::CommitNow(user).Applied());
  EXPECT_EQ(engine.server.Signatures(),
            (Signatures{"ChangeUserGroup", "ChangeUserGroup", "ChangeUserGroup", "ChangeUserName",
                        "DeleteUser", "SetUserConfig"}));
  EXPECT_EQ(Calls()[0].args, (Signatures{"bob", "staff"}));
  EXPECT_EQ(Calls()[1].args, (Signatures{"bob", ""}));
  EXPECT_EQ(Calls()[4].args, Signatures{"robert"});
}

TEST_F(UserConfTest, CopySettingsTakesTheStatisticsToo) {
  TUserConf source(engine, dialogs);
  source.name = "alice";
  source.password = "{clear}a";
  source.currentquota = 5;
  source.currentcredit = uint64_t{1} << 33;
  source.notes = "copied";
  // CopySettings leaves the name and the empty password alone but takes notes and both statistics,
  // including a credit above 32 bits.
  user.CopySettings(source);
  EXPECT_EQ(user.name, "bob");
  EXPECT_EQ(user.password, "");
  EXPECT_EQ(user.notes, "copied");
  EXPECT_EQ(user.currentquota, 5u);
  EXPECT_EQ(user.currentcredit, uint64_t{1} << 33);
}

}  // namespace
}  // namespace ZORASRV
