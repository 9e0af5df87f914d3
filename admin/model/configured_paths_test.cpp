#include "admin/model/configured_paths.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

#include "admin/base/engine_place.h"
#include "admin/base/lang_names.h"
#include "admin/base/lang_table.h"
#include "admin/model/model_testing.h"
#include "tests/support/trusted_temp_dir.h"

namespace ZORASRV {
namespace {

using testing::FakeEngine;
using testing::ScriptedDialogs;
using Signatures = std::vector<std::string>;

// A steady folder of the test's own with "Shared" in it, which everyone may
// write: a link there is another user's to change, and the engine, which
// runs as this test's user or root, refuses every path through it. "Pub"
// and the link "Data" to it are the test's own on a steady way.
class ConfiguredPathsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = zora_testing::MakeTrustedTempDir();
    if (!dir_) GTEST_SKIP() << "the way to the working folder may be changed by others";
    dir_->write("Secret/shadow", "root only");
    dir_->write("Pub/readme", "public");
    ASSERT_EQ(0, ::mkdir(File("Shared").c_str(), 0777));
    ASSERT_EQ(0, ::chmod(File("Shared").c_str(), 0777));
    for (const char* link : {"Shared/home", "Shared/welcome.txt", "Shared/logs"})
      ASSERT_EQ(0, ::symlink(File("Secret").c_str(), File(link).c_str()));
    ASSERT_EQ(0, ::symlink(File("Pub").c_str(), File("Data").c_str()));
    LangStr[kLangServerWillNotFollowThese].text = "Not followed. Keep?";
    LangStr[kLangUserSettings_324].text = "User settings";
    LangStr[kLangServerSettings_236].text = "Server settings";
    SetEngineHome(File("Shared"));
  }
  void TearDown() override {
    SetEngineHome("");
    ClearLanguageForTesting();
  }

  std::string File(const std::string& name) const { return dir_->file(name); }

  std::unique_ptr<zora_testing::TempDir> dir_;
  FakeEngine engine;
  ScriptedDialogs dialogs;
};

TEST_F(ConfiguredPathsTest, EveryPathAnAccountNamesIsJudgedAsTheEngineWill) {
  TUserConf user(engine, dialogs);
  user.homedir = File("Shared/home");
  user.welcomefile = File("Shared/welcome.txt");
  user.diraccess.items = {"RWALMI,$(HOME)", "RL,$(HOME)/sub", "RL," + File("Pub"), "RL," + File("Data")};
  VdirConf vdir;
  vdir.virtualname = "v";
  vdir.realpath = File("Shared/logs/x");
  vdir.mappedtopath = "$(HOME)";
  user.virtualdir.items = {vdir};
  user.virtuallink.items = {"pub," + File("Data"), "back," + File("Shared/home")};
  const std::string link = File("Shared/home");
  EXPECT_EQ(RefusedPathsOf(user), (std::vector<TRefusedPath>{{link, link},
                                                              {File("Shared/welcome.txt"), File("Shared/welcome.txt")},
                                                              {link + "/sub", link},
                                                              {File("Shared/logs/x"), File("Shared/logs")}}));

  // A group has no home: what its paths say of one names nothing.
  TGroupConf group(engine, dialogs);
  group.diraccess.items = {"RL,$(HOME)/sub", "RL," + File("Data")};
  group.welcomefile = "welcome.txt";  // in the engine's home, here Shared
  EXPECT_EQ(RefusedPathsOf(group), (std::vector<TRefusedPath>{{File("Shared/welcome.txt"),
                                                               File("Shared/welcome.txt")}}));
}

TEST_F(ConfiguredPathsTest, TheQuestionNamesEachLinkWithThePathsBehindIt) {
  EXPECT_EQ(RefusedPathsQuestion({{"/srv/h", "/srv/h"}, {"/srv/h/sub", "/srv/h"}, {"/srv/x/w.txt", "/srv/x"}}),
            "Not followed. Keep?\n\n/srv/h\n    /srv/h/sub\n/srv/x\n    /srv/x/w.txt");
}

TEST_F(ConfiguredPathsTest, TheServersWelcomeAndLogFilesLieInTheEnginesHomeUnlessAbsolute) {
  TServerConf server(engine, dialogs);
  server.welcomefile = "welcome.txt";
  server.log.logfile = "logs/act.log";
  EXPECT_EQ(RefusedPathsOf(server),
            (std::vector<TRefusedPath>{{File("Shared/welcome.txt"), File("Shared/welcome.txt")},
                                       {File("Shared/logs/act.log"), File("Shared/logs")}}));
  server.welcomefile = File("Pub/readme");
  server.log.logfile = File("Data/act.log");
  EXPECT_TRUE(RefusedPathsOf(server).empty());
  server.welcomefile = "relative/welcome.txt";  // the engine's own working folder
  EXPECT_TRUE(RefusedPathsOf(server).empty());
}

// The sheet's OK: the administrator is asked, naming each path and its
// link; Cancel sends nothing, OK sends the settings as they are.
TEST_F(ConfiguredPathsTest, ASheetSavedWithARefusedPathAsksBeforeItSends) {
  TUserConf user(engine, dialogs);
  user.name = "bob";
  user.homedir = File("Pub");
  user.diraccess.items = {"RWALMI,$(HOME)"};
  dialogs.editUser = [&](TUserConf& u) { u.welcomefile = File("Shared/welcome.txt"); };
  dialogs.confirm = false;
  EXPECT_EQ(testing::EditNow(user).status, TSendStatus::kCancelled);
  const std::string question = "User settings|Not followed. Keep?\n\n" + File("Shared/welcome.txt");
  EXPECT_EQ(dialogs.warnings, Signatures{question});
  EXPECT_EQ(user.welcomefile, "");
  EXPECT_EQ(engine.server.Signatures(), Signatures{"GetUserStat"});

  dialogs.confirm = true;
  EXPECT_TRUE(testing::EditNow(user).Applied());
  EXPECT_EQ(user.welcomefile, File("Shared/welcome.txt"));

  TServerConf server(engine, dialogs);
  dialogs.warnings.clear();
  dialogs.confirm = false;
  dialogs.editServer = [&](TServerConf& s) { s.log.logfile = File("Shared/logs/act.log"); };
  EXPECT_EQ(testing::EditNow(server).status, TSendStatus::kCancelled);
  ASSERT_EQ(dialogs.warnings.size(), 1u);
  EXPECT_EQ(dialogs.warnings[0].rfind("Server settings|", 0), 0u) << dialogs.warnings[0];
  EXPECT_NE(server.log.logfile, File("Shared/logs/act.log"));
}

}  // namespace
}  // namespace ZORASRV
