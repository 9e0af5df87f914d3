/*
 * Tests the folder functions against the running test binary, a controlled environment and a
 * temporary folder. ScopedEnv changes one variable and puts it back when it goes out of scope. The
 * fixture's destructor returns the home folder to the default, so one test's SetHomeFolder never
 * reaches the next. The tests change the environment between calls to HomeFolder, which works only
 * because the default is recomputed on each call.
 */
#include "admin/base/app_folders.h"

#include <sys/stat.h>

#include <cstdlib>
#include <optional>

#include <gtest/gtest.h>

#include "admin/base/path_util.h"
#include "tests/support/temp_dir.h"

namespace ZORASRV {
namespace {

// Sets an environment variable for one test and puts it back afterwards.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    // The old value is copied before setenv, because the pointer getenv returned may not stay
    // valid once the variable changes.
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

class AppFoldersTest : public ::testing::Test {
 protected:
  ~AppFoldersTest() override { SetHomeFolder(""); }
  zora_testing::TempDir dir_;
};

TEST_F(AppFoldersTest, ProgramFolderHoldsTheProgram) {
  std::string folder = AppFolder();
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(folder.back(), '/');
  // The program folder must hold the test binary itself.
  EXPECT_TRUE(Appconf::FileExists(AppPath("zora_admin_base_tests")));
}

TEST_F(AppFoldersTest, HomeFolderFromArgumentThenXdgThenHome) {
  ScopedEnv home("HOME", "/home/someone");
  {
    ScopedEnv xdg("XDG_CONFIG_HOME", "/cfg/");
    EXPECT_EQ(HomeFolder(), "/cfg/zoraserver/");
    SetHomeFolder("/given");
    EXPECT_EQ(HomeFolder(), "/given/");
    EXPECT_EQ(HomePath("tovakadmin.xml"), "/given/tovakadmin.xml");
    SetHomeFolder("");
    EXPECT_EQ(HomeFolder(), "/cfg/zoraserver/");
  }
  {
    // A relative XDG_CONFIG_HOME is passed over, and HOME is used instead.
    ScopedEnv xdg("XDG_CONFIG_HOME", "relative/ignored");
    EXPECT_EQ(HomeFolder(), "/home/someone/.config/zoraserver/");
  }
  ScopedEnv xdg("XDG_CONFIG_HOME", nullptr);
  EXPECT_EQ(HomePath("appexception.log"), "/home/someone/.config/zoraserver/appexception.log");
}

TEST_F(AppFoldersTest, EnsureHomeFolderCreatesPrivateFolders) {
  // Both "a" and "b" are missing, so EnsureHomeFolder has to create parents too.
  SetHomeFolder(dir_.file("a/b/zoraserver"));
  ASSERT_TRUE(EnsureHomeFolder());
  struct stat info;
  ASSERT_EQ(stat(dir_.file("a/b/zoraserver").c_str(), &info), 0);
  EXPECT_TRUE(S_ISDIR(info.st_mode));
  // Mode 0700 can only lose bits to the umask, so group and other bits are always clear.
  EXPECT_EQ(info.st_mode & 0077, 0u);
  EXPECT_TRUE(EnsureHomeFolder());  // already there

  dir_.write("file", "x");
  SetHomeFolder(dir_.file("file"));
  // A file in place of the folder gives EEXIST, which mkdir's check lets pass, so only IsFolder
  // refuses it.
  EXPECT_FALSE(EnsureHomeFolder());
}

TEST_F(AppFoldersTest, ShippedDataBesideTheProgramElseShared) {
  EXPECT_EQ(DataPath("zora_admin_base_tests"), AppPath("zora_admin_base_tests"));
  // A name found nowhere still gets the shared path; DataPath does not check that folder.
  EXPECT_EQ(DataPath("no-such-shipped-file"), "/usr/share/zoraserver/no-such-shipped-file");
}

}  // namespace
}  // namespace ZORASRV
