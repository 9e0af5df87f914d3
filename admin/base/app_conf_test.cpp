/*
 * Tests the settings class end to end. Each test points the home folder at a fresh temporary
 * directory, so loads and saves touch only files the test wrote. Parsing is exercised through
 * Read, which feeds a document's root to ReadAppConf. LoadAppConf is exercised through
 * LoadSettings, which tolerates the missing lang.xml of a test run. Fixture files from the earlier
 * release pin the written bytes, and a connected lambda records every changed(key) to check when
 * setters announce.
 */
#include "admin/base/app_conf.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

#include "admin/base/app_folders.h"
#include "admin/base/exception.h"
#include "admin/base/exception_log.h"
#include "admin/base/lang_table.h"
#include "admin/base/path_util.h"
#include "admin/base/xml_file.h"
#include "tests/support/temp_dir.h"

namespace ZORASRV {
namespace {

using ::testing::ElementsAre;
using ::testing::Each;
using ::testing::EndsWith;
using ::testing::HasSubstr;

class AppConfTest : public ::testing::Test {
 protected:
  // The home folder is set before any test body runs, so HomePath, and the log path used by some
  // tests, resolve inside the temporary directory.
  AppConfTest() { SetHomeFolder(dir_.file("home")); }
  ~AppConfTest() override {
    // Reset on teardown, so no later test sees this test's folder or a language table loaded by
    // it.
    SetHomeFolder("");
    ClearLanguageForTesting();
  }

  // Reads a document's root into |conf| as the loader does.
  void Read(TAppConf& conf, const std::string& text) {
    TXMLFile file;
    file.LoadText(text);
    conf.ReadAppConf(file.Root());
  }

  // LoadAppConf reads the settings before it loads the shipped lang.xml,
  // which a test program may not find beside itself.
  static void LoadSettings(TAppConf& conf) {
    try {
      conf.LoadAppConf();
    } catch (const Exception& e) {
      // Any other exception, such as a broken settings file leaking out, fails the test instead of
      // being swallowed.
      EXPECT_EQ(e.Message(), "xml file load");
    }
  }

  std::string SettingsPath() const { return HomePath("tovakadmin.xml"); }

  zora_testing::TempDir dir_;
};

// Files written by the earlier release of this program, byte for byte: one
// with every setting away from its default, texts with markup and choices
// it does not know ("System", "nolog & <x>"), and a first run's.
const std::string kMarkedUpFile = std::string(ZORA_SOURCE_DIR) + "/admin/base/testdata/tovakadmin_marked_up.xml";
const std::string kDefaultsFile = std::string(ZORA_SOURCE_DIR) + "/admin/base/testdata/tovakadmin_defaults.xml";

TEST_F(AppConfTest, ConstructorValues) {
  TAppConf conf;
  EXPECT_TRUE(conf.FirstRun());
  EXPECT_EQ(conf.LogFont().name, "");
  EXPECT_EQ(conf.LogMaxLines(), 3500u);
  EXPECT_THAT(conf.ListMaxItems(), ElementsAre(2500, 2500, 3000, 4500));
  EXPECT_EQ(conf.TrayPopupHint(), "Ostrel FTP Server - Current connections: $(CURCONNS)");
  EXPECT_TRUE(conf.HitsEnable());
  EXPECT_EQ(conf.ServerStartType(), TServerStart::kWithProgram);
  // A first run stores the mode it runs in.
  EXPECT_EQ(conf.RunMode(), TRunMode::kRealtime);
  EXPECT_THAT(conf.WindowLayout().pos, ElementsAre(100, 100, 500, 500));
  EXPECT_THAT(conf.WindowLayout().toptab, ElementsAre(1, 0, 0, 0));
  EXPECT_THAT(conf.WindowLayout().dllistcols, Each(50u));
  EXPECT_THAT(conf.WindowLayout().dntabcols, Each(120u));
  EXPECT_THAT(conf.WindowLayout().dlhitslistcols, Each(80u));
  // What a first run saves is what the earlier release saved.
  EXPECT_EQ(conf.WriteAppConfXml(), zora_testing::TempDir::read(kDefaultsFile));
}

TEST_F(AppConfTest, RootWithoutChildrenKeepsTheConstructorValues) {
  TAppConf conf;
  // Set to false first, to show that reading an empty root turns it back to true while every other
  // value keeps its constructor value.
  conf.SetFirstRun(false);
  Read(conf, "<tovakadmin/>");
  EXPECT_TRUE(conf.FirstRun());
  EXPECT_EQ(conf.LogFont().name, "");
  EXPECT_EQ(conf.LogMaxLines(), 3500u);
  EXPECT_THAT(conf.ListMaxItems(), ElementsAre(2500, 2500, 3000, 4500));
}

TEST_F(AppConfTest, MissingElementsTakeTheReaderDefaults) {
  TAppConf conf;
  Read(conf, "<tovakadmin><firstrun>0</firstrun></tovakadmin>");
  EXPECT_FALSE(conf.FirstRun());
  EXPECT_EQ(conf.LogFont(), (TLogFontSetting{"MS Sans Serif", 8}));
  EXPECT_EQ(conf.SpyFont(), (TLogFontSetting{"MS Sans Serif", 8}));
  EXPECT_FALSE(conf.HitsEnable());
  EXPECT_EQ(conf.LogMaxLines(), 4000u);
  // The reader default of 4000 per slot, not the constructor's {2500,2500,3000,4500}.
  EXPECT_THAT(conf.ListMaxItems(), Each(4000u));
  EXPECT_EQ(conf.ServerStartType(), TServerStart::kWithProgram);
  EXPECT_TRUE(conf.StopServerOnExit());
  EXPECT_FALSE(conf.SilentModeOnMinimize());
  EXPECT_EQ(conf.RunMode(), TRunMode::kRealtime);  // no <lastrun>: the layout is not touched
  EXPECT_FALSE(conf.LayoutStored());
  EXPECT_THAT(conf.WindowLayout().pos, ElementsAre(100, 100, 500, 500));

  Read(conf, "<tovakadmin><logfontname>Mono</logfontname><logfontsize>11</logfontsize></tovakadmin>");
  // A document without <firstrun> makes the second read a first run again.
  EXPECT_TRUE(conf.FirstRun());
  EXPECT_EQ(conf.SpyFont(), (TLogFontSetting{"Mono", 11}));  // the log font's values just read
}

TEST_F(AppConfTest, NumberListsScanUpToTheFirstMismatch) {
  TAppConf conf;
  Read(conf,
       "<tovakadmin><lastrun>"
       "<pos>10,20</pos><pns>7 ,8,9</pns><toptab>-1,2,3,4</toptab>"
       "<dllistcols>1,2,3,4,5,6,7,8,9,10</dllistcols><ullistcols>x</ullistcols>"
       "</lastrun><listmaxitems>1,2,,4</listmaxitems></tovakadmin>");
  const TWindowLayout& layout = conf.WindowLayout();
  EXPECT_THAT(layout.pos, ElementsAre(10, 20, 500, 500));
  // "7 ,8,9" stops at the space after 7, so the second and third slots keep 300 and 400.
  EXPECT_THAT(layout.pns, ElementsAre(7, 300, 400));
  // "-1" scanned into an unsigned list wraps to 2^32-1.
  EXPECT_THAT(layout.toptab, ElementsAre(4294967295u, 2, 3, 4));
  // The tenth number has no slot and is dropped.
  EXPECT_THAT(layout.dllistcols, ElementsAre(1, 2, 3, 4, 5, 6, 7, 8, 9));
  // "x" scans nothing: all nine keep 50.
  EXPECT_THAT(layout.ullistcols, Each(50u));
  // The empty item between the commas stops the scan after 1 and 2.
  EXPECT_THAT(conf.ListMaxItems(), ElementsAre(1, 2, 3000, 4500));

  Read(conf, "<tovakadmin><lastrun><pos>-5,-5,800,600</pos></lastrun></tovakadmin>");
  // pos is signed, so negative coordinates survive.
  EXPECT_THAT(conf.WindowLayout().pos, ElementsAre(-5, -5, 800, 600));
}

TEST_F(AppConfTest, EmptyLastRunResetsTheWindowButNotTheColumns) {
  TAppConf conf;
  // Clean is set first, so that the empty <lastrun> visibly resets the run mode to realtime.
  conf.SetRunMode(TRunMode::kClean);
  TWindowLayout layout;
  layout.maximized = false;
  layout.pos = {1, 2, 3, 4};
  layout.pns = {5, 6, 7};
  layout.toptab = {0, 1, 1, 1};
  layout.atabcols = {9, 9, 9, 9, 9};
  conf.SetWindowLayout(layout);
  Read(conf, "<tovakadmin><lastrun/></tovakadmin>");
  EXPECT_EQ(conf.RunMode(), TRunMode::kRealtime);
  EXPECT_TRUE(conf.WindowLayout().maximized);
  EXPECT_THAT(conf.WindowLayout().pos, ElementsAre(100, 100, 500, 500));
  EXPECT_THAT(conf.WindowLayout().pns, ElementsAre(200, 300, 400));
  EXPECT_THAT(conf.WindowLayout().toptab, ElementsAre(1, 0, 0, 0));
  // Column widths are not reset by an empty <lastrun>: the 9s set above remain.
  EXPECT_THAT(conf.WindowLayout().atabcols, Each(9u));
  EXPECT_FALSE(conf.LayoutStored());
}

TEST_F(AppConfTest, ElementsInAnotherOrderAreAllRead) {
  TAppConf conf;
  Read(conf,
       "<TOVAKADMIN><silentmode_onminimize>1</silentmode_onminimize><LogMaxLines>12</LogMaxLines>"
       "<lastrun><dlhitslistcols>1,2,3</dlhitslistcols><RunMode>nolog</RunMode></lastrun>"
       "<serverstarttype>system</serverstarttype><firstrun>0</firstrun><hits_enable>1</hits_enable></TOVAKADMIN>");
  EXPECT_FALSE(conf.FirstRun());
  EXPECT_TRUE(conf.SilentModeOnMinimize());
  EXPECT_EQ(conf.LogMaxLines(), 12u);
  EXPECT_EQ(conf.ServerStartType(), TServerStart::kWithSystem);
  EXPECT_TRUE(conf.HitsEnable());
  EXPECT_EQ(conf.RunMode(), TRunMode::kNolog);
  EXPECT_THAT(conf.WindowLayout().dlhitslistcols, ElementsAre(1, 2, 3));
}

TEST_F(AppConfTest, EarlierReleasesFileIsReadAndSavedBackByteForByte) {
  const std::string earlier = zora_testing::TempDir::read(kMarkedUpFile);
  dir_.write("home/tovakadmin.xml", earlier);
  TAppConf conf;
  // The settings load succeeds; only the language step may throw, and a failure there writes no
  // log line, hence the check below.
  LoadSettings(conf);
  EXPECT_FALSE(conf.FirstRun());
  EXPECT_TRUE(conf.LayoutStored());
  EXPECT_EQ(conf.LogFont(), (TLogFontSetting{"Log & <Mono>", 10}));
  EXPECT_EQ(conf.SpyFont(), (TLogFontSetting{"Spy 'quoted' \"font\" & <x>", 12}));
  EXPECT_EQ(conf.TrayPopupHint(), "R&D <$(CURCONNS)> & more");
  EXPECT_THAT(conf.ListMaxItems(), ElementsAre(1, 2, 3, 4294967295u));
  EXPECT_THAT(conf.WindowLayout().pos, ElementsAre(-5, -7, 800, 600));
  EXPECT_FALSE(conf.WindowLayout().maximized);
  // Choices it does not know work as they always did: a start type as
  // manual, a run mode as realtime where it is applied.
  EXPECT_EQ(conf.ServerStartType(), TServerStart::kManually);
  // "nolog & <x>" is none of the known texts, so it stays as read and is written back unchanged on
  // save.
  EXPECT_EQ(conf.RunMode(), TRunMode::kUnknown);

  ASSERT_TRUE(conf.SaveAppConf());
  // Saving without any setter call must reproduce the file exactly, markup escapes and unknown
  // choices included.
  EXPECT_EQ(zora_testing::TempDir::read(SettingsPath()), earlier);
  EXPECT_FALSE(Appconf::FileExists(ExceptionLogPath()));  // nothing to report
}

TEST_F(AppConfTest, ChosenValuesAreSavedAsTheFilesTexts) {
  const struct {
    TServerStart start;
    TRunMode mode;
    const char* startText;
    const char* modeText;
  } cases[] = {
      {TServerStart::kWithSystem, TRunMode::kClean, "system", "clean"},
      {TServerStart::kWithProgram, TRunMode::kNolog, "admin", "nolog"},
      {TServerStart::kManually, TRunMode::kRealtime, "manually", "realtime"},
  };
  for (const auto& c : cases) {
    TAppConf conf;
    // Starting from unknown choices, so each setter has to replace the text read from the file.
    Read(conf, zora_testing::TempDir::read(kMarkedUpFile));
    conf.SetServerStartType(c.start);
    conf.SetRunMode(c.mode);
    conf.SetRunMode(TRunMode::kUnknown);  // no mode to choose: nothing changes
    const std::string text = conf.WriteAppConfXml();
    EXPECT_THAT(text, HasSubstr(std::string("<serverstarttype>") + c.startText + "</serverstarttype>"));
    EXPECT_THAT(text, HasSubstr(std::string("<runmode>") + c.modeText + "</runmode>"));
    TAppConf back;
    // Reading the written text back must yield the same enumerators, closing the round trip.
    Read(back, text);
    EXPECT_EQ(back.ServerStartType(), c.start);
    EXPECT_EQ(back.RunMode(), c.mode);
  }
}

TEST_F(AppConfTest, SettersAnnounceEachRealChangeByItsKey) {
  using TKey = TAppConf::TKey;
  TAppConf conf;
  std::vector<TKey> announced;
  QObject::connect(&conf, &TAppConf::changed, [&](TKey key) { announced.push_back(key); });
  Read(conf, zora_testing::TempDir::read(kMarkedUpFile));
  // Read goes straight to the fields, bypassing Change.
  EXPECT_THAT(announced, ElementsAre()) << "a load announces nothing";

  TWindowLayout layout = conf.WindowLayout();
  conf.SetWindowLayout(layout);  // as held: nothing to announce
  layout.dlhitslistcols[2] = 5;
  conf.SetWindowLayout(layout);
  // The second identical call below must announce nothing.
  conf.SetServerStartType(TServerStart::kManually);  // "System" was held: the text changes
  conf.SetServerStartType(TServerStart::kManually);
  // The marked-up file already holds false, so this call announces nothing; the expected list
  // lacks kFirstRun.
  conf.SetFirstRun(false);
  conf.SetLogMaxLines(1);
  conf.SetListMaxItems({1, 2, 3, 4});
  conf.SetTrayPopupHint("x");
  conf.SetHitsEnable(true);
  conf.SetSilentModeOnMinimize(false);
  conf.SetStopServerOnExit(true);
  // The held text "nolog & <x>" differs, so the first call announces and the second does not.
  conf.SetRunMode(TRunMode::kNolog);
  conf.SetRunMode(TRunMode::kNolog);
  EXPECT_THAT(announced, ElementsAre(TKey::kWindowLayout, TKey::kServerStartType, TKey::kLogMaxLines,
                                     TKey::kListMaxItems, TKey::kTrayPopupHint, TKey::kHitsEnable,
                                     TKey::kSilentModeOnMinimize, TKey::kStopServerOnExit, TKey::kRunMode));
  EXPECT_EQ(conf.WindowLayout().dlhitslistcols[2], 5u);
}

TEST_F(AppConfTest, MissingFileIsAFirstRunWithOneLoggedLine) {
  TAppConf conf;
  LoadSettings(conf);
  EXPECT_TRUE(conf.FirstRun());
  EXPECT_EQ(conf.LogMaxLines(), 3500u);
  EXPECT_EQ(conf.SettingsNotice(), "");
  std::string log = zora_testing::TempDir::read(ExceptionLogPath());
  EXPECT_THAT(log, HasSubstr("settings file " + SettingsPath() + " not found: first run with default settings\r\n"));
  // The only CRLF is the last two characters, so exactly one line was logged.
  EXPECT_EQ(log.find("\r\n"), log.size() - 2);
}

TEST_F(AppConfTest, BrokenFileIsKeptAsideAndNotOverwritten) {
  const std::string broken = "<tovakadmin><firstrun>0</firstrun>\n<logfontname>x";
  dir_.write("home/tovakadmin.xml", broken);
  TAppConf conf;
  // Set to false so the load visibly turns it back to true.
  conf.SetFirstRun(false);
  LoadSettings(conf);
  EXPECT_TRUE(conf.FirstRun());
  EXPECT_EQ(conf.LogFont().name, "");
  EXPECT_EQ(zora_testing::TempDir::read(SettingsPath() + ".bad"), broken);
  // The broken file was renamed, not copied, so the settings path is free for the next save.
  EXPECT_FALSE(Appconf::FileExists(SettingsPath()));
  std::string log = zora_testing::TempDir::read(ExceptionLogPath());
  EXPECT_THAT(log, HasSubstr("settings file " + SettingsPath() + " unreadable (line 2 char "));
  EXPECT_THAT(log, HasSubstr("kept as " + SettingsPath() + ".bad: first run with default settings\r\n"));
  EXPECT_EQ(log.find(broken), std::string::npos);  // the broken text itself is not logged
  // The user is told in the language table's words.
  LoadLanguage(std::string(ZORA_SOURCE_DIR) + "/lang/lang.xml");
  EXPECT_THAT(conf.SettingsNotice(), HasSubstr("The unreadable file is kept as " + SettingsPath() + ".bad."));
  EXPECT_EQ(conf.TakeSettingsNotice().find("The settings file " + SettingsPath() + " could not be read"), 0u);
  EXPECT_EQ(conf.SettingsNotice(), "") << "told once";

  ASSERT_TRUE(conf.SaveAppConf());
  // The save creates a new settings file; the kept copy is untouched.
  EXPECT_EQ(zora_testing::TempDir::read(SettingsPath() + ".bad"), broken);
  TAppConf again;
  // This reads the file just saved, which holds the defaults, so a first run again and no broken
  // file.
  LoadSettings(again);
  EXPECT_TRUE(again.FirstRun());
  EXPECT_EQ(again.LogFont().name, "");
}

TEST_F(AppConfTest, SingletonLifecycle) {
  EXPECT_EQ(AppConf, nullptr);
  TAppConf* conf = GetAppConf();
  EXPECT_EQ(AppConf, conf);
  EXPECT_EQ(GetAppConf(), conf);
  FreeAppConf();
  EXPECT_EQ(AppConf, nullptr);
  // The second call must not crash on a null instance.
  FreeAppConf();
}

}  // namespace
}  // namespace ZORASRV
