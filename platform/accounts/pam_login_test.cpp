#include "platform/accounts/pam_login.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace platform::accounts {
namespace {

// Real system accounts and a PAM service of the test's own, made for the
// test and removed afterwards. Needs root (CI runs as root).
class PamLoginTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (geteuid() != 0) return;
    const std::string tag = std::to_string(getpid());
    service_ = "zora-pam-test-" + tag;
    user_ = "zoratst" + tag;
    expired_ = "zoraexp" + tag;
    {
      std::ofstream file("/etc/pam.d/" + service_);
      file << "auth required pam_unix.so\naccount required pam_unix.so\n";
    }
    ready_ = Shell(AddUser(user_, "")) && Shell(AddUser(expired_, "-e 1970-01-02")) &&
             SetPassword(user_, kPassword) && SetPassword(expired_, kPassword);
  }
  static void TearDownTestSuite() {
    if (geteuid() != 0) return;
    Shell("userdel " + user_ + " 2>/dev/null || ! id " + user_ + " >/dev/null 2>&1");
    Shell("userdel " + expired_ + " 2>/dev/null || ! id " + expired_ + " >/dev/null 2>&1");
    std::remove(("/etc/pam.d/" + service_).c_str());
  }
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to create a system account and a PAM service";
    ASSERT_TRUE(ready_) << "could not create the test accounts (useradd, chpasswd)";
  }

  // useradd; exit code 9 (the name exists) means an earlier try got through.
  static std::string AddUser(const std::string& name, const std::string& options) {
    return "useradd -M -N -s /usr/sbin/nologin " + options + " " + name + " 2>/dev/null; rc=$?; [ $rc -eq 0 ] || [ $rc -eq 9 ]";
  }
  // The account tools lock /etc/passwd and give up at once when another
  // test program holds it, so they are tried again for a while.
  static bool Shell(const std::string& command) {
    for (int attempt = 0; attempt < 50; ++attempt) {
      if (std::system(command.c_str()) == 0) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }
  static bool SetPassword(const std::string& user, const std::string& password) {
    for (int attempt = 0; attempt < 50; ++attempt) {
      FILE* pipe = popen("chpasswd 2>/dev/null", "w");
      if (pipe == nullptr) return false;
      std::fprintf(pipe, "%s:%s\n", user.c_str(), password.c_str());
      if (pclose(pipe) == 0) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }

  // Non-ASCII and a blank, to show the bytes reach the module unchanged.
  static constexpr char kPassword[] = "Zörä pass 日本";
  static inline std::string service_;
  static inline std::string user_;
  static inline std::string expired_;
  static inline bool ready_ = false;
};

TEST_F(PamLoginTest, AcceptsTheRightPasswordOnly) {
  EXPECT_TRUE(CheckPamLogin(service_, user_, kPassword));
  for (const std::string wrong : {"Zora pass 日本", "zörä pass 日本", "Zörä pass", "", "Zörä pass 日本 "}) {
    EXPECT_FALSE(CheckPamLogin(service_, user_, wrong)) << wrong;
  }
  EXPECT_FALSE(CheckPamLogin(service_, user_ + "x", kPassword));
  EXPECT_FALSE(CheckPamLogin(service_, "", kPassword));
  EXPECT_FALSE(CheckPamLogin(service_, user_, std::string(kPassword) + std::string(1, '\0') + "x"));
}

TEST_F(PamLoginTest, AnAccountThatMayNotLogOnNowIsRefused) {
  // Authenticates, but account management refuses it (expired in 1970).
  EXPECT_FALSE(CheckPamLogin(service_, expired_, kPassword));
}

TEST_F(PamLoginTest, FailuresAreNotDelayedAndChecksFromManyThreadsAllAnswer) {
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::thread> threads;
  std::vector<int> answers(6, -1);
  for (size_t i = 0; i < answers.size(); ++i) {
    threads.emplace_back([&, i] { answers[i] = CheckPamLogin(service_, user_, i % 2 ? kPassword : "wrong"); });
  }
  for (auto& thread : threads) thread.join();
  for (size_t i = 0; i < answers.size(); ++i) EXPECT_EQ(answers[i], i % 2 ? 1 : 0) << i;
  // pam_unix alone would sleep about two seconds after each of the three
  // failures, one after the other.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

}  // namespace
}  // namespace platform::accounts
