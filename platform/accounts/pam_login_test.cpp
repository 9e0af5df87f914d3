#include "platform/accounts/pam_login.h"

#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/system_account.h"

namespace platform::accounts {
namespace {

using zora_testing::ScopedPamService;
using zora_testing::ScopedSystemAccount;

// Non-ASCII and a blank, to show the bytes reach the module unchanged.
constexpr char kPassword[] = "Zörä pass 日本";

// Six checks take well under a second on an idle machine and have taken
// 50 s on one busy with other builds; one delay is far beyond both.
constexpr std::chrono::microseconds kAskedFailDelay = std::chrono::seconds(600);

// Real system accounts and a PAM service of the test's own (pam_unix).
class PamLoginTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!zora_testing::CanManageAccounts()) return;
    const std::string tag = std::to_string(getpid());
    // Every failure asks for a delay far longer than any healthy run of
    // the whole test, so that a delay left in place cannot hide behind a
    // slow machine.
    service_ = new ScopedPamService("zora-pam-test-" + tag, "auth optional pam_faildelay.so delay=" +
                                                                std::to_string(kAskedFailDelay.count()) + "\n");
    user_ = new ScopedSystemAccount("zoratst" + tag, kPassword);
    expired_ = new ScopedSystemAccount("zoraexp" + tag, kPassword, "-e 1970-01-02");
  }
  static void TearDownTestSuite() {
    delete expired_;
    delete user_;
    delete service_;
    expired_ = user_ = nullptr;
    service_ = nullptr;
  }
  void SetUp() override {
    if (!zora_testing::CanManageAccounts()) GTEST_SKIP() << "needs root to create system accounts and a PAM service";
    ASSERT_TRUE(service_->ready() && user_->ready() && expired_->ready())
        << "could not create the test accounts (useradd, chpasswd) or the PAM service";
  }

  static inline ScopedPamService* service_ = nullptr;
  static inline ScopedSystemAccount* user_ = nullptr;
  static inline ScopedSystemAccount* expired_ = nullptr;
};

TEST_F(PamLoginTest, AcceptsTheRightPasswordOnly) {
  const std::string& service = service_->name();
  const std::string& user = user_->name();
  EXPECT_TRUE(CheckPamLogin(service, user, kPassword));
  for (const std::string wrong : {"Zora pass 日本", "zörä pass 日本", "Zörä pass", "", "Zörä pass 日本 "}) {
    EXPECT_FALSE(CheckPamLogin(service, user, wrong)) << wrong;
  }
  EXPECT_FALSE(CheckPamLogin(service, user + "x", kPassword));
  EXPECT_FALSE(CheckPamLogin(service, "", kPassword));
  EXPECT_FALSE(CheckPamLogin(service, user, std::string(kPassword) + std::string(1, '\0') + "x"));
}

TEST_F(PamLoginTest, AnAccountThatMayNotLogOnNowIsRefused) {
  // The password is right, but account management refuses (expired in 1970).
  EXPECT_FALSE(CheckPamLogin(service_->name(), expired_->name(), kPassword));
}

TEST_F(PamLoginTest, FailuresAreNotDelayedAndChecksFromManyThreadsAllAnswer) {
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::thread> threads;
  std::vector<int> answers(6, -1);
  for (size_t i = 0; i < answers.size(); ++i) {
    threads.emplace_back(
        [&, i] { answers[i] = CheckPamLogin(service_->name(), user_->name(), i % 2 ? kPassword : "wrong"); });
  }
  for (auto& thread : threads) thread.join();
  for (size_t i = 0; i < answers.size(); ++i) EXPECT_EQ(answers[i], i % 2 ? 1 : 0) << i;
  // Three failures, checked one after the other, would each sleep the
  // delay the service asks for; not one of those sleeps may happen (the
  // test's own time limit then ends it first).
  EXPECT_LT(std::chrono::steady_clock::now() - start, kAskedFailDelay);
}

}  // namespace
}  // namespace platform::accounts
