/*
 * Tests CServerConf::AuthUser and the login limits. It covers account lookup and enablement, the
 * explicit-SSL login type, and which check decides: a loaded auth.so library, otherwise an auth
 * program in the folder, otherwise the stored password, and PAM for {NTAuth} accounts. The fixture
 * gives the authenticator a temporary folder, a time limit for the program and a PAM service name,
 * and each Load replaces the whole <server> element. The race tests run a shell program that
 * blocks until a file appears. That lets a test change the registry while a check is under way,
 * and shows that AuthUser's second lookup refuses what changed.
 */
#include <arpa/inet.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine/config/authenticator.h"
#include "engine/config/reply_table.h"
#include "engine/config/server_conf.h"
#include "engine/config/user_conf.h"
#include "platform/xml/xml_document.h"
#include "tests/support/system_account.h"
#include "tests/support/temp_dir.h"

namespace ZORAD {
namespace {

using namespace std::chrono_literals;
using zora_testing::TempDir;

constexpr SslState kPlain = SslState::kNone;
constexpr SslState kSecured = SslState::kSecured;
constexpr char kAnnasPassword[] = "Zörä pass 日本";  // what the test library accepts for "anna"

// The name goes into the attribute unescaped. The names used here contain no double quote or
// ampersand.
std::string User(const std::string& name, const std::string& children) {
  return "<user name=\"" + name + "\">" + children + "</user>";
}
// The login type defaults to "both". The password text is stored exactly as given.
std::string Enabled(const std::string& password, const std::string& loginType = "both") {
  return "<enable>1</enable><password>" + password + "</password><explicit_ssl_logintype>" + loginType +
         "</explicit_ssl_logintype>";
}

class ServerConfAuthTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CReplyTable::Create();
    Configure(10s);
  }
  void TearDown() override { CReplyTable::Destroy(); }

  void Configure(std::chrono::milliseconds programLimit, const std::string& pamService = "zoradsvc") {
    CAuthenticator::Options options;
    options.folder = home_.path();
    options.programTimeLimit = programLimit;
    options.pamService = pamService;
    conf_.AuthenticatorForTesting().SetOptionsForTesting(options);
  }
  // Every call replaces the name, the settings and all users, which sit inside a <nogroup>
  // element.
  void Load(const std::string& type, const std::string& users) {
    platform::xml::Document document;
    ASSERT_TRUE(document.LoadText("<server name=\"default\"><server_conf><type>" + type +
                                  "</type></server_conf><users><nogroup>" + users + "</nogroup></users></server>"));
    conf_.Load(XmlNode(document.Root()));
  }
  // The test library is copied into the folder and loaded. LoadAuthLibrary also clears the
  // anti-hammer.
  void InstallLibrary() {
    std::filesystem::copy_file(ZORA_TEST_AUTH_LIBRARY, home_.file("auth.so"));
    chmod(home_.file("auth.so").c_str(), 0755);  // whatever the umask, only its owner may write it
    conf_.LoadAuthLibrary();
  }
  // Writes a /bin/sh script named auth into the folder. The tests' bodies read the user name as $1
  // and the password as $2.
  void InstallProgram(const std::string& body) {
    const std::string path = home_.write("auth", "#!/bin/sh\n" + body);
    chmod(path.c_str(), 0755);
  }
  // Besides accepting or refusing, checks that a returned user is the one that was asked for.
  bool Accepts(SslState ssl, const std::string& name, const std::string& password) {
    CUserConf* user = conf_.AuthUser(ssl, name, password);
    EXPECT_TRUE(user == nullptr || user->GetName() == name);
    return user != nullptr;
  }

  TempDir home_;
  CServerConf conf_;
};

TEST_F(ServerConfAuthTest, TheAccountMustExistAndBeEnabled) {
  Load("regular", User("anna", Enabled("{clear}secret")) + User("off", "<enable>0</enable><password></password>") +
                      User("bare", ""));
  EXPECT_TRUE(Accepts(kPlain, "anna", "secret"));
  EXPECT_FALSE(Accepts(kPlain, "anna", "Secret"));
  EXPECT_FALSE(Accepts(kPlain, "Anna", "secret"));  // names are exact
  EXPECT_FALSE(Accepts(kPlain, "nobody", ""));
  // A disabled account is refused even with its own empty password.
  EXPECT_FALSE(Accepts(kPlain, "off", ""));
  EXPECT_FALSE(Accepts(kPlain, "bare", ""));  // an element without children is disabled
}

TEST_F(ServerConfAuthTest, ExplicitSslServersApplyTheLoginType) {
  const std::string users = User("both", Enabled("")) + User("regular", Enabled("", "regular")) +
                            User("ssl", Enabled("", "ssl")) + User("upper", Enabled("", "BOTH"));
  struct Case {
    std::string type;
    std::string user;
    bool plain;
    bool secured;
  };
  // Under explicit_ssl, "regular" admits only plain connections and "ssl" only secured ones.
  // "BOTH" in capitals does not match and ends up secured-only. Other server types admit both
  // states, and the test expects "Explicit_SSL" to act as one of them.
  const Case cases[] = {
      {"explicit_ssl", "both", true, true},     {"explicit_ssl", "regular", true, false},
      {"explicit_ssl", "ssl", false, true},     {"explicit_ssl", "upper", false, true},
      {"implicit_ssl", "regular", true, true},  {"implicit_ssl", "ssl", true, true},
      {"regular", "ssl", true, true},           {"Explicit_SSL", "ssl", true, true},
  };
  for (const Case& c : cases) {
    Load(c.type, users);
    EXPECT_EQ(Accepts(kPlain, c.user, "x"), c.plain) << c.type << " " << c.user;
    EXPECT_EQ(Accepts(kSecured, c.user, "x"), c.secured) << c.type << " " << c.user;
  }
}

TEST_F(ServerConfAuthTest, ALoadedLibraryDecidesAloneButOnlyForEnabledAccounts) {
  Load("regular", User("anna", Enabled("{clear}secret")) + User("empty", Enabled("")));
  InstallLibrary();
  EXPECT_TRUE(Accepts(kPlain, "anna", kAnnasPassword));
  // Once the library is loaded, the stored password no longer decides.
  EXPECT_FALSE(Accepts(kPlain, "anna", "secret"));
  EXPECT_FALSE(Accepts(kPlain, "empty", "anything"));  // not even an empty password is asked

  Load("regular", User("anna", "<enable>0</enable><password>{clear}secret</password>"));
  // A disabled account is refused before the library is asked.
  EXPECT_FALSE(Accepts(kPlain, "anna", kAnnasPassword));

  // Server stop frees it; the stored password decides again.
  Load("regular", User("anna", Enabled("{clear}secret")));
  conf_.UnloadAuthLibrary();
  EXPECT_TRUE(Accepts(kPlain, "anna", "secret"));
}

TEST_F(ServerConfAuthTest, TheProgramDecidesWhenThereIsNoLibrary) {
  Load("regular", User("anna", Enabled("{clear}secret")) + User("-x 'y' z", Enabled("")));
  // The script succeeds only when its second argument is exactly "open sesame".
  InstallProgram("[ \"$2\" = 'open sesame' ]\n");
  EXPECT_TRUE(Accepts(kPlain, "anna", "open sesame"));
  EXPECT_FALSE(Accepts(kPlain, "anna", "secret"));
  // A name with spaces, quotes and a leading dash reaches the script as one argument.
  EXPECT_TRUE(Accepts(kPlain, "-x 'y' z", "open sesame"));
  // RunAuthProgram needs no account at all.
  EXPECT_TRUE(conf_.RunAuthProgram("anyone", "open sesame"));
  EXPECT_FALSE(conf_.RunAuthProgram("anyone", "closed"));
}

// A program that waits until the test lets it go, so the test can act while
// an authentication is under way.
class ServerConfAuthRaceTest : public ServerConfAuthTest {
 protected:
  void SetUp() override {
    ServerConfAuthTest::SetUp();
    // anna may change her password, which the test for a password changed during the check relies
    // on.
    Load("regular", User("anna", Enabled("{clear}secret", "both") + "<changepassword>1</changepassword>") +
                        User("bob", Enabled("")));
    // The script touches "started", then polls every 10 ms for "go" and exits 0, so it accepts any
    // password.
    InstallProgram("touch '" + home_.file("started") + "'\nwhile [ ! -e '" + home_.file("go") +
                   "' ]; do sleep 0.01; done\nexit 0\n");
  }
  // Starts AuthUser for anna on another thread and waits until the program runs.
  void StartLogin() {
    login_ = std::thread([this] {
      // The callback records the name it was given. result_ and heldFor_ are read only after join.
      result_ = conf_.AuthUser(kPlain, "anna", "any", [this](CUserConf& user) { heldFor_ = user.GetName(); });
      done_ = true;
    });
    // Waits at most 10 seconds, so a program that never starts cannot hang the test.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!std::filesystem::exists(home_.file("started")) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(5ms);
    }
  }
  void FinishLogin() {
    home_.write("go", "");
    login_.join();
  }

  std::thread login_;
  std::atomic<bool> done_{false};
  CUserConf* result_ = nullptr;
  std::string heldFor_;
};

TEST_F(ServerConfAuthRaceTest, NoRegistryLockIsHeldWhileTheProgramRuns) {
  StartLogin();
  // A registry writer gets through while the program still runs.
  EXPECT_TRUE(conf_.DeleteUser("bob"));
  // done_ still false shows that the login was inside its check while the delete took the writer
  // hold.
  EXPECT_FALSE(done_);
  FinishLogin();
  ASSERT_NE(result_, nullptr);
  EXPECT_EQ(heldFor_, "anna");
}

TEST_F(ServerConfAuthRaceTest, AnAccountDeletedDuringTheCheckIsRefused) {
  StartLogin();
  EXPECT_TRUE(conf_.DeleteUser("anna"));
  FinishLogin();
  EXPECT_EQ(result_, nullptr);
  // The callback never ran, because the second lookup found no anna.
  EXPECT_EQ(heldFor_, "");
}

TEST_F(ServerConfAuthRaceTest, APasswordChangedDuringTheCheckRefuses) {
  StartLogin();
  // The new digest differs from the stored text read before the check, so the second lookup
  // refuses.
  EXPECT_TRUE(conf_.ChangeUserPassword("anna", "new"));
  FinishLogin();
  EXPECT_EQ(result_, nullptr);
}

TEST_F(ServerConfAuthTest, AHangingProgramIsRefusedWhileOtherLoginsGoOn) {
  Load("regular", User("hang", Enabled("")) + User("bob", Enabled("")));
  Configure(2s);
  // Only "hang" makes the script sleep for 60 seconds. With the 2-second limit, that check is
  // refused while bob's logins succeed.
  InstallProgram("[ \"$1\" = hang ] && sleep 60\nexit 0\n");
  std::atomic<bool> hungDone{false};
  // A non-null marker, so the final expectation proves AuthUser really returned null.
  CUserConf* hung = reinterpret_cast<CUserConf*>(1);
  std::thread hanging([&] {
    hung = conf_.AuthUser(kPlain, "hang", "x");
    hungDone = true;
  });
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(Accepts(kPlain, "bob", "x"));
  EXPECT_FALSE(hungDone);
  hanging.join();
  EXPECT_EQ(hung, nullptr);
}

TEST_F(ServerConfAuthTest, NtAuthAccountsLogOnThroughPam) {
  // Needs root to create a system account and a PAM service.
  if (!zora_testing::CanManageAccounts()) GTEST_SKIP() << "needs root to create a system account and a PAM service";
  // The process id makes the service and account names unique to this run.
  const std::string tag = std::to_string(getpid());
  zora_testing::ScopedPamService service("zora-login-test-" + tag);
  zora_testing::ScopedSystemAccount account("zoralgn" + tag, kAnnasPassword);
  ASSERT_TRUE(service.ready() && account.ready());
  Configure(10s, service.name());
  // {NTAuth} accounts are checked through PAM against the system account of the same name.
  Load("regular", User(account.name(), Enabled("{NTAuth}.")) + User("other", Enabled("{NTAuth}.")));

  EXPECT_TRUE(Accepts(kPlain, account.name(), kAnnasPassword));
  EXPECT_FALSE(Accepts(kPlain, account.name(), "wrong"));
  EXPECT_FALSE(Accepts(kPlain, "other", kAnnasPassword));  // no system account of that name
}

class ServerConfLoginLimitsTest : public ServerConfAuthTest {
 protected:
  // Runs CheckLoginLimits inside AuthUser's callback, so the user has been found and the read hold
  // is held. Each account here is expected to pass authentication, leaving the limits to decide.
  bool Limits(const std::string& name, uint32_t address, std::string& reply) {
    bool admitted = false;
    CUserConf* user = conf_.AuthUser(kPlain, name, "", [&](CUserConf& found) {
      admitted = conf_.CheckLoginLimits(address, found, reply);
    });
    EXPECT_NE(user, nullptr) << name;
    return admitted;
  }
};

TEST_F(ServerConfLoginLimitsTest, AccountLimitsAnswerWithTheirTexts) {
  const uint32_t client = inet_addr("192.0.2.7");
  const uint32_t other = inet_addr("192.0.2.8");
  // One expiry date long past and one far in the future.
  const std::string expired =
      "<autodelete><enable>1</enable><autodeletetime>2001-01-01T00:00:00</autodeletetime></autodelete>";
  const std::string future =
      "<autodelete><enable>1</enable><autodeletetime>2999-01-01T00:00:00</autodeletetime></autodelete>";
  const std::string onlyOther = "<ipaccess><deny_nomatch>1</deny_nomatch><ip>+192.0.2.8</ip></ipaccess>";
  Load("regular", User("old", Enabled("") + expired + onlyOther) + User("later", Enabled("") + future) +
                      User("away", Enabled("") + onlyOther) +
                      User("single", Enabled("") + "<maxconnections>1</maxconnections>") +
                      User("alone", Enabled("") + "<maxconns_perip>1</maxconns_perip>"));
  // One connection from |client| is counted. "alone", limited to 1 per address, passes with it and
  // is refused once a second one is counted.
  conf_.Stat().OnConnect(1, client);  // the connection logging in

  std::string reply;
  EXPECT_FALSE(Limits("old", other, reply));
  EXPECT_EQ(reply, "The account old is overtime now");
  EXPECT_TRUE(Limits("later", client, reply));
  EXPECT_FALSE(Limits("away", client, reply));
  EXPECT_EQ(reply, "The account away is not allowed to login from your ip");
  EXPECT_TRUE(Limits("away", other, reply));

  EXPECT_TRUE(Limits("single", client, reply));
  conf_.Stat().OnLogin("single");
  // "single" allows one login. After OnLogin counts it, the next login is refused.
  EXPECT_FALSE(Limits("single", client, reply));
  EXPECT_EQ(reply, "Too many users logined for account single");

  EXPECT_TRUE(Limits("alone", client, reply));
  conf_.Stat().OnConnect(2, client);
  EXPECT_FALSE(Limits("alone", client, reply));
  EXPECT_EQ(reply, "For accountt alone, your ip has max logins now");
}

}  // namespace
}  // namespace ZORAD
