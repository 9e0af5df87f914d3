#include "admin/base/app_conf.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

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
  AppConfTest() { SetHomeFolder(dir_.file("home")); }
  ~AppConfTest() override {
    SetHomeFolder("");
    ClearLanguage();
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
      EXPECT_EQ(e.Message(), "xml file load");
    }
  }

  std::string SettingsPath() const { return HomePath("tovakadmin.xml"); }

  zora_testing::TempDir dir_;
};

TEST_F(AppConfTest, ConstructorValues) {
  TAppConf conf;
  EXPECT_TRUE(conf.firstrun);
  EXPECT_EQ(conf.shellversion, 0x60000u);
  EXPECT_EQ(conf.logfontname, "");
  EXPECT_EQ(conf.logmaxlines, 3500u);
  EXPECT_THAT(conf.listmaxitems, ElementsAre(2500, 2500, 3000, 4500));
  EXPECT_EQ(conf.traypopuphint, "Ostrel FTP Server - Current connections: $(CURCONNS)");
  EXPECT_TRUE(conf.hits_enable);
  EXPECT_EQ(conf.serverstarttype, "admin");
  // A first run stores the mode it runs in.
  EXPECT_EQ(conf.runmode, "realtime");
  EXPECT_NE(conf.WriteLastRun().find("<runmode>realtime</runmode>"), std::string::npos);
  EXPECT_THAT(conf.pos, ElementsAre(100, 100, 500, 500));
  EXPECT_THAT(conf.toptab, ElementsAre(1, 0, 0, 0));
  EXPECT_THAT(conf.dllistcols, Each(50u));
  EXPECT_THAT(conf.dntabcols, Each(120u));
  EXPECT_THAT(conf.dlhitslistcols, Each(80u));
}

TEST_F(AppConfTest, RootWithoutChildrenKeepsTheConstructorValues) {
  TAppConf conf;
  conf.firstrun = false;
  Read(conf, "<tovakadmin/>");
  EXPECT_TRUE(conf.firstrun);
  EXPECT_EQ(conf.logfontname, "");
  EXPECT_EQ(conf.logmaxlines, 3500u);
  EXPECT_THAT(conf.listmaxitems, ElementsAre(2500, 2500, 3000, 4500));
}

TEST_F(AppConfTest, MissingElementsTakeTheReaderDefaults) {
  TAppConf conf;
  Read(conf, "<tovakadmin><firstrun>0</firstrun></tovakadmin>");
  EXPECT_FALSE(conf.firstrun);
  EXPECT_EQ(conf.logfontname, "MS Sans Serif");
  EXPECT_EQ(conf.spyfontname, "MS Sans Serif");
  EXPECT_EQ(conf.logfontsize, 8u);
  EXPECT_EQ(conf.spyfontsize, 8u);
  EXPECT_FALSE(conf.hits_enable);
  EXPECT_EQ(conf.logmaxlines, 4000u);
  EXPECT_THAT(conf.listmaxitems, Each(4000u));
  EXPECT_EQ(conf.serverstarttype, "admin");
  EXPECT_TRUE(conf.stopserveronexit);
  EXPECT_FALSE(conf.silentmode_onminimize);
  EXPECT_EQ(conf.runmode, "realtime");  // no <lastrun>: the layout is not touched
  EXPECT_FALSE(conf.layoutStored);
  EXPECT_THAT(conf.pos, ElementsAre(100, 100, 500, 500));

  Read(conf, "<tovakadmin><logfontname>Mono</logfontname><logfontsize>11</logfontsize></tovakadmin>");
  EXPECT_TRUE(conf.firstrun);
  EXPECT_EQ(conf.spyfontname, "Mono");  // the log font's values just read
  EXPECT_EQ(conf.spyfontsize, 11u);
}

TEST_F(AppConfTest, NumberListsScanUpToTheFirstMismatch) {
  TAppConf conf;
  Read(conf,
       "<tovakadmin><lastrun>"
       "<pos>10,20</pos><pns>7 ,8,9</pns><toptab>-1,2,3,4</toptab>"
       "<dllistcols>1,2,3,4,5,6,7,8,9,10</dllistcols><ullistcols>x</ullistcols>"
       "</lastrun><listmaxitems>1,2,,4</listmaxitems></tovakadmin>");
  EXPECT_THAT(conf.pos, ElementsAre(10, 20, 500, 500));
  EXPECT_THAT(conf.pns, ElementsAre(7, 300, 400));
  EXPECT_THAT(conf.toptab, ElementsAre(4294967295u, 2, 3, 4));
  EXPECT_THAT(conf.dllistcols, ElementsAre(1, 2, 3, 4, 5, 6, 7, 8, 9));
  EXPECT_THAT(conf.ullistcols, Each(50u));
  EXPECT_THAT(conf.listmaxitems, ElementsAre(1, 2, 3000, 4500));

  Read(conf, "<tovakadmin><lastrun><pos>-5,-5,800,600</pos></lastrun></tovakadmin>");
  EXPECT_THAT(conf.pos, ElementsAre(-5, -5, 800, 600));
}

TEST_F(AppConfTest, EmptyLastRunResetsTheWindowButNotTheColumns) {
  TAppConf conf;
  conf.runmode = "clean";
  conf.maximized = false;
  conf.pos = {1, 2, 3, 4};
  conf.pns = {5, 6, 7};
  conf.toptab = {0, 1, 1, 1};
  conf.atabcols = {9, 9, 9, 9, 9};
  Read(conf, "<tovakadmin><lastrun/></tovakadmin>");
  EXPECT_EQ(conf.runmode, "realtime");
  EXPECT_TRUE(conf.maximized);
  EXPECT_THAT(conf.pos, ElementsAre(100, 100, 500, 500));
  EXPECT_THAT(conf.pns, ElementsAre(200, 300, 400));
  EXPECT_THAT(conf.toptab, ElementsAre(1, 0, 0, 0));
  EXPECT_THAT(conf.atabcols, Each(9u));
  EXPECT_FALSE(conf.layoutStored);
}

TEST_F(AppConfTest, ElementsInAnotherOrderAreAllRead) {
  TAppConf conf;
  Read(conf,
       "<TOVAKADMIN><silentmode_onminimize>1</silentmode_onminimize><LogMaxLines>12</LogMaxLines>"
       "<lastrun><dlhitslistcols>1,2,3</dlhitslistcols><RunMode>nolog</RunMode></lastrun>"
       "<serverstarttype>system</serverstarttype><firstrun>0</firstrun><hits_enable>1</hits_enable></TOVAKADMIN>");
  EXPECT_FALSE(conf.firstrun);
  EXPECT_TRUE(conf.silentmode_onminimize);
  EXPECT_EQ(conf.logmaxlines, 12u);
  EXPECT_EQ(conf.serverstarttype, "system");
  EXPECT_TRUE(conf.hits_enable);
  EXPECT_EQ(conf.runmode, "nolog");
  EXPECT_THAT(conf.dlhitslistcols, ElementsAre(1, 2, 3));
}

// Every field set away from its default, every text with markup in it.
TAppConf MarkedUpSettings() {
  TAppConf conf;
  conf.firstrun = false;
  conf.logfontname = "Log & <Mono>";
  conf.spyfontname = "Spy 'quoted' \"font\" & <x>";
  conf.logfontsize = 10;
  conf.spyfontsize = 12;
  conf.logmaxlines = 0;
  conf.listmaxitems = {1, 2, 3, 4294967295u};
  conf.traypopuphint = "R&D <$(CURCONNS)> & more";
  conf.hits_enable = false;
  conf.silentmode_onminimize = true;
  conf.serverstarttype = "manually & <odd>";
  conf.stopserveronexit = false;
  conf.maximized = false;
  conf.runmode = "nolog & <x>";
  conf.pos = {-5, -7, 800, 600};
  conf.pns = {41, 42, 43};
  conf.toptab = {0, 1, 2, 3};
  conf.atabcols = {1, 2, 3, 4, 5};
  conf.dllistcols = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  conf.ullistcols = {9, 8, 7, 6, 5, 4, 3, 2, 1};
  conf.conndllistcols = {11, 12, 13, 14, 15, 16};
  conf.connullistcols = {21, 22, 23, 24, 25, 26};
  conf.pastconndllistcols = {31, 32, 33, 34, 35, 36};
  conf.pastconnullistcols = {41, 42, 43, 44, 45, 46};
  conf.pctabcols = {51, 52, 53, 54, 55, 56};
  conf.dntabcols = {61, 62, 63};
  conf.dlhitslistcols = {71, 72, 73};
  return conf;
}

void ExpectSameSettings(const TAppConf& a, const TAppConf& b) {
  EXPECT_EQ(a.WriteAppConfXml(), b.WriteAppConfXml());
  EXPECT_EQ(a.logfontname, b.logfontname);
  EXPECT_EQ(a.spyfontname, b.spyfontname);
  EXPECT_EQ(a.traypopuphint, b.traypopuphint);
  EXPECT_EQ(a.serverstarttype, b.serverstarttype);
  EXPECT_EQ(a.runmode, b.runmode);
  EXPECT_EQ(a.pos, b.pos);
  EXPECT_EQ(a.listmaxitems, b.listmaxitems);
  EXPECT_EQ(a.firstrun, b.firstrun);
  EXPECT_EQ(a.maximized, b.maximized);
}

TEST_F(AppConfTest, WrittenDocumentEscapesEveryText) {
  std::string text = MarkedUpSettings().WriteAppConfXml();
  EXPECT_EQ(text.substr(0, 37), "<?xml version=\"1.0\"?>\r\n<tovakadmin>\r\n");
  EXPECT_THAT(text, HasSubstr("<firstrun>0</firstrun>\r\n<lastrun>\r\n<runmode>nolog &amp; &lt;x&gt;</runmode>\r\n"));
  EXPECT_THAT(text, HasSubstr("<pos>-5,-7,800,600</pos>\r\n"));
  EXPECT_THAT(text, HasSubstr("<dllistcols>1,2,3,4,5,6,7,8,9</dllistcols>\r\n"));
  EXPECT_THAT(
      text,
      HasSubstr("</lastrun>\r\n<logfontname>Log &amp; &lt;Mono&gt;</logfontname><logfontsize>10</logfontsize>\r\n"));
  EXPECT_THAT(text, HasSubstr("<spyfontname>Spy &apos;quoted&apos; &quot;font&quot; &amp; &lt;x&gt;</spyfontname>"));
  EXPECT_THAT(text, HasSubstr("<traypopuphint>R&amp;D &lt;$(CURCONNS)&gt; &amp; more</traypopuphint>\r\n"));
  EXPECT_THAT(text, HasSubstr("<serverstarttype>manually &amp; &lt;odd&gt;</serverstarttype>\r\n"));
  EXPECT_THAT(text, HasSubstr("<listmaxitems>1,2,3,4294967295</listmaxitems>\r\n"));
  EXPECT_THAT(text, EndsWith("\r\n<silentmode_onminimize>1</silentmode_onminimize>\r\n</tovakadmin>"));
}

TEST_F(AppConfTest, SaveAndLoadRestoreEveryField) {
  const TAppConf saved = MarkedUpSettings();
  ASSERT_TRUE(saved.SaveAppConf());
  TAppConf loaded;
  LoadSettings(loaded);
  ExpectSameSettings(saved, loaded);
  EXPECT_TRUE(loaded.layoutStored);
  EXPECT_EQ(loaded.logfontname, "Log & <Mono>");
  EXPECT_EQ(loaded.traypopuphint, "R&D <$(CURCONNS)> & more");
  EXPECT_FALSE(Appconf::FileExists(ExceptionLogPath()));  // nothing to report
}

TEST_F(AppConfTest, MissingFileIsAFirstRunWithOneLoggedLine) {
  TAppConf conf;
  LoadSettings(conf);
  EXPECT_TRUE(conf.firstrun);
  EXPECT_EQ(conf.logmaxlines, 3500u);
  std::string log = zora_testing::TempDir::read(ExceptionLogPath());
  EXPECT_THAT(log, HasSubstr("settings file " + SettingsPath() + " not found: first run with default settings\r\n"));
  EXPECT_EQ(log.find("\r\n"), log.size() - 2);
}

TEST_F(AppConfTest, BrokenFileIsKeptAsideAndNotOverwritten) {
  const std::string broken = "<tovakadmin><firstrun>0</firstrun>\n<logfontname>x";
  dir_.write("home/tovakadmin.xml", broken);
  TAppConf conf;
  conf.firstrun = false;
  LoadSettings(conf);
  EXPECT_TRUE(conf.firstrun);
  EXPECT_EQ(conf.logfontname, "");
  EXPECT_EQ(zora_testing::TempDir::read(SettingsPath() + ".bad"), broken);
  EXPECT_FALSE(Appconf::FileExists(SettingsPath()));
  std::string log = zora_testing::TempDir::read(ExceptionLogPath());
  EXPECT_THAT(log, HasSubstr("settings file " + SettingsPath() + " unreadable (line 2 char "));
  EXPECT_THAT(log, HasSubstr("kept as " + SettingsPath() + ".bad: first run with default settings\r\n"));
  EXPECT_EQ(log.find(broken), std::string::npos);  // the broken text itself is not logged

  ASSERT_TRUE(conf.SaveAppConf());
  EXPECT_EQ(zora_testing::TempDir::read(SettingsPath() + ".bad"), broken);
  TAppConf again;
  LoadSettings(again);
  EXPECT_TRUE(again.firstrun);
  EXPECT_EQ(again.logfontname, "");
}

TEST_F(AppConfTest, SingletonLifecycle) {
  EXPECT_EQ(AppConf, nullptr);
  TAppConf* conf = GetAppConf();
  EXPECT_EQ(AppConf, conf);
  EXPECT_EQ(GetAppConf(), conf);
  FreeAppConf();
  EXPECT_EQ(AppConf, nullptr);
  FreeAppConf();
}

}  // namespace
}  // namespace ZORASRV
