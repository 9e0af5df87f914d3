// The program's own files are its user's alone, whether it makes them or
// finds them as an older version left them (mode 0644).

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <sys/stat.h>

#include <cstdio>
#include <functional>
#include <stdexcept>
#include <string>

#include "admin/base/app_conf.h"
#include "admin/base/app_folders.h"
#include "admin/base/exception.h"
#include "admin/base/exception_log.h"
#include "admin/base/lang_table.h"
#include "admin/main/single_instance.h"
#include "admin/monitor/down_hits.h"
#include "tests/support/temp_dir.h"

namespace ZORASRV {
namespace {

TEST(OwnFilesTest, EveryFileOfTheProgramIsMode0600NewOrOld) {
  struct Case {
    const char* name;
    // What the program writes there.
    std::function<void()> write;
  } cases[] = {
      {"appexception.log", [] { LogException(std::runtime_error("E_TEST: a line")); }},
      {"tovakadmin.xml", [] { ASSERT_TRUE(TAppConf().SaveAppConf()); }},
      {"downfiles.hits",
       [] {
         TDownHits hits;
         hits.CountHit("/srv/ftp/a", "anna: 127.0.0.1 [1]", 46000.0);
         ASSERT_TRUE(hits.Save(HomeFolder()));
       }},
      {"zoraserver.lock",
       [] {
         TSingleInstance instance(QString(), HomeFolder());
         ASSERT_TRUE(instance.Listen());
       }},
      // A settings file that cannot be read is kept aside as it was found.
      {"tovakadmin.xml.bad",
       [] {
         const std::string settings = HomePath("tovakadmin.xml");
         FILE* file = std::fopen(settings.c_str(), "w");
         ASSERT_NE(file, nullptr);
         std::fputs("<broken", file);
         std::fclose(file);
         ASSERT_EQ(::chmod(settings.c_str(), 0644), 0);
         try {
           TAppConf().LoadAppConf();
         } catch (const Exception&) {
           // The language file is not beside the test program.
         }
       }},
  };
  for (bool older : {false, true}) {
    zora_testing::TempDir home;
    SetHomeFolder(home.path());
    for (const Case& c : cases) {
      const std::string path = home.file(c.name);
      if (older) {
        home.write(c.name, std::string(c.name) == "tovakadmin.xml" ? "<tovakadmin/>" : "");
        ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
      }
      c.write();
      EXPECT_EQ(zora_testing::TempDir::mode(path), 0600u) << c.name << (older ? ", found 0644" : ", made");
    }
    SetHomeFolder("");
    ClearLanguageForTesting();
  }
}

}  // namespace
}  // namespace ZORASRV
