#include "engine/config/welcome_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>

#include "engine/base/engine_util.h"
#include "engine/base/log_writer.h"
#include "engine/base/program_folder_testing.h"
#include "engine/config/configured_path.h"
#include "platform/files/bounded_read.h"
#include "tests/support/temp_dir.h"
#include "tests/support/trusted_temp_dir.h"

namespace ZORAD {
namespace {

class WelcomeFileTest : public ::testing::Test {
 protected:
  std::string ErrorLog() const { return home_.ErrorLog(); }

  testing::ProgramFolderForTest home_;
};

TEST_F(WelcomeFileTest, ABareNameLiesInTheProgramFolderAndTheTextStopsAtTheFirstNul) {
  home_.write("welcome.txt", "Grüße\r\n$(USER)\r\n");
  const std::string elsewhere = home_.write("msg/bob.txt", std::string("before\0after", 12));
  EXPECT_EQ(WelcomeFilePath("welcome.txt"), home_.file("welcome.txt"));
  EXPECT_EQ(WelcomeFilePath(elsewhere), elsewhere);
  EXPECT_EQ(WelcomeFilePath(""), "");
  EXPECT_EQ(ReadWelcomeFile("welcome.txt"), "Grüße\r\n$(USER)\r\n");
  EXPECT_EQ(ReadWelcomeFile(elsewhere), "before");
  home_.write("empty.txt", "");
  ::mkdir(home_.file("folder").c_str(), 0700);
  for (const char* nothing : {"", "empty.txt", "missing.txt", "folder"}) EXPECT_EQ(ReadWelcomeFile(nothing), "");
  EXPECT_EQ(ErrorLog(), "");
}

TEST_F(WelcomeFileTest, AFifoGivesNoTextWithoutWaitingForAWriter) {
  ASSERT_EQ(::mkfifo(home_.file("fifo.txt").c_str(), 0600), 0);
  auto read = std::async(std::launch::async, [] { return ReadWelcomeFile("fifo.txt"); });
  if (read.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    while (read.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready) {
      const int writer = ::open(home_.file("fifo.txt").c_str(), O_WRONLY | O_NONBLOCK);
      if (writer >= 0) ::close(writer);
    }
    FAIL() << "reading a FIFO waited for a writer";
  }
  EXPECT_EQ(read.get(), "");
}

// A local user's 1 GiB sparse welcome file: refused unread (the test's
// memory would show a whole read), named in ftpd.log with the bound. The
// bound itself is read.
TEST_F(WelcomeFileTest, AFileBeyondTheBoundGivesNoTextAndIsNamed) {
  const std::string big = home_.write("big.txt", "Hello");
  ASSERT_EQ(::truncate(big.c_str(), off_t{1} << 30), 0);
  EXPECT_EQ(ReadWelcomeFile("big.txt"), "");
  const std::string logged = ErrorLog();
  ASSERT_GE(logged.size(), 20u);
  EXPECT_EQ(logged.substr(20), "welcome file " + big + " not read: larger than 64 KiB\r\n");

  const std::string edge = home_.write("edge.txt", std::string(platform::files::kMaxWelcomeFileBytes, 'x'));
  EXPECT_EQ(ReadWelcomeFile("edge.txt").size(), platform::files::kMaxWelcomeFileBytes);
  ASSERT_EQ(::truncate(edge.c_str(), off_t{platform::files::kMaxWelcomeFileBytes + 1}), 0);
  EXPECT_EQ(ReadWelcomeFile("edge.txt"), "");
}

// The reported attack: the account's welcome file a link, planted by the
// local user who owns its folder, to a file only root may read. No text,
// and the load names the path and the link with the account, once.
TEST_F(WelcomeFileTest, ALinkSomeoneElseCouldHavePlantedGivesNoTextAndIsNamed) {
  home_.write("shadow", "root:secret:19000::::::\n");
  ASSERT_EQ(::chmod(home_.path().c_str(), 0777), 0);
  const std::string link = home_.file("welcome.txt");
  ASSERT_EQ(::symlink(home_.file("shadow").c_str(), link.c_str()), 0);
  std::vector<CPathRefusal> refusals;
  {
    CConfiguredPathLoad load("account bob");
    EXPECT_EQ(ReadWelcomeFile("welcome.txt"), "");
    EXPECT_EQ(ReadWelcomeFile(link), "");
    refusals = load.TakeRefusals();
  }
  ASSERT_EQ(refusals.size(), 1u);
  EXPECT_EQ(refusals[0].Notice(), "account bob: configured path " + link + " refused: the symbolic link " + link +
                                      ", or a folder on the way to it, is owned or writable by a user other than root");
  const std::string logged = ErrorLog();
  ASSERT_GE(logged.size(), 20u);  // after the stamp
  EXPECT_EQ(logged.substr(20), refusals[0].Text() + "\r\n");
  EXPECT_EQ(ErrorLog().find("secret"), std::string::npos);

  // Where no one else could have made it, a link is followed.
  std::unique_ptr<zora_testing::TempDir> steady = zora_testing::MakeTrustedTempDir();
  if (!steady) GTEST_SKIP() << "the way to the working folder may be changed by others";
  steady->write("texts/hello.txt", "Hello\r\n");
  ASSERT_EQ(::symlink("texts/hello.txt", steady->file("welcome.txt").c_str()), 0);
  EXPECT_EQ(ReadWelcomeFile(steady->file("welcome.txt")), "Hello\r\n");
}

}  // namespace
}  // namespace ZORAD
