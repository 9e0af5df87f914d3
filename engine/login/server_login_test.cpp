/*
 * Tests the login decision of CServerLogin against configurations built from XML text, in a
 * temporary home folder that also holds the operator's "auth.so" library or "auth" shell program
 * when a test installs one. The fixture loads a server of a given type with its users, sets the
 * authenticator's options, and asks AuthUser whether a name and password are accepted. Race tests
 * run a program that waits on a file, so that the registry can be changed while a check is under
 * way. Other tests cover the reason given for each refusal, the refusal table, USER before TLS,
 * and PAM accounts when run as root.
 */
#include "engine/login/server_login.h"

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

#include "engine/config/server_conf.h"
#include "engine/config/user_conf.h"
#include "engine/login/authenticator.h"
#include "platform/xml/xml_document.h"
#include "tests/support/system_account.h"
#include "tests/support/temp_dir.h"

namespace ZORAD {
namespace {

using namespace std::chrono_literals;
using zora_testing::TempDir;

// Short names for the two SSL states the tests use: a plain connection and one whose handshake is
// complete.
constexpr SslState kPlain = SslState::kNone;
constexpr SslState kSecured = SslState::kSecured;
constexpr char kAnnasPassword[] = "Zörä pass 日本";  // what the test library accepts for "anna"

// Builds one user element; |name| goes into the attribute as given, so test names may hold spaces
// and single quotes but no double quote.
std::string User(const std::string& name, const std::string& children) {
  return "<user name=\"" + name + "\">" + children + "</user>";
}
// The children of an enabled account: the password text exactly as stored, with its prefix (for
// example "{clear}secret", which accepts "secret"), and the explicit-SSL login type, "both" unless
// given.
std::string Enabled(const std::string& password, const std::string& loginType = "both") {
  return "<enable>1</enable><password>" + password + "</password><explicit_ssl_logintype>" + loginType +
         "</explicit_ssl_logintype>";
}

class ServerLoginTest : public ::testing::Test {
 protected:
  // Each test starts with a program time limit of 10 seconds; tests that need a shorter limit call
  // Configure again before logging in.
  void SetUp() override { Configure(10s); }

  // Points the authenticator at the temporary folder, where "auth.so" and "auth" are placed, and
  // sets the program's time limit and the PAM service used for {NTAuth} accounts.
  void Configure(std::chrono::milliseconds programLimit, const std::string& pamService = "zoradsvc") {
    CAuthenticator::Options options;
    options.folder = home_.path();
    options.programTimeLimit = programLimit;
    options.pamService = pamService;
    login_.AuthenticatorForTesting().SetOptionsForTesting(options);
  }
  // Loads one server of |type| whose users all sit under nogroup; tests call it again to give the
  // same names other settings or another server type.
  void Load(const std::string& type, const std::string& users) {
    platform::xml::Document document;
    ASSERT_TRUE(document.LoadText("<server name=\"default\"><server_conf><type>" + type +
                                  "</type></server_conf><users><nogroup>" + users + "</nogroup></users></server>"));
    conf_.Load(XmlNode(document.Root()));
  }
  // Copies the built test library into the home as "auth.so" and loads it as at server start; from
  // then on the library decides for enabled accounts.
  void InstallLibrary() {
    std::filesystem::copy_file(ZORA_TEST_AUTH_LIBRARY, home_.file("auth.so"));
    chmod(home_.file("auth.so").c_str(), 0755);  // whatever the umask, only its owner may write it
    login_.LoadAuthLibrary();
  }
  // Writes |body| as the shell script "auth"; the tests' scripts read the name as $1 and the
  // password as $2.
  void InstallProgram(const std::string& body) {
    const std::string path = home_.write("auth", "#!/bin/sh\n" + body);
    chmod(path.c_str(), 0755);
  }
  // Calls AuthUser without callbacks or reason; an accepted login must return the user of exactly
  // that name, checked before the result is reduced to true or false.
  bool Accepts(SslState ssl, const std::string& name, const std::string& password) {
    CUserConf* user = login_.AuthUser(ssl, name, password);
    EXPECT_TRUE(user == nullptr || user->GetName() == name);
    return user != nullptr;
  }

  // Declared in this order so that home_ and conf_ exist when login_ is built with a reference to
  // conf_, and are destroyed only after login_.
  TempDir home_;
  CServerConf conf_;
  CServerLogin login_{conf_};
};

TEST_F(ServerLoginTest, TheAccountMustExistAndBeEnabled) {
  Load("regular", User("anna", Enabled("{clear}secret")) + User("off", "<enable>0</enable><password></password>") +
                      User("bare", ""));
  EXPECT_TRUE(Accepts(kPlain, "anna", "secret"));
  EXPECT_FALSE(Accepts(kPlain, "anna", "Secret"));
  EXPECT_FALSE(Accepts(kPlain, "Anna", "secret"));  // names are exact
  EXPECT_FALSE(Accepts(kPlain, "nobody", ""));
  // A disabled account is refused even when the password given matches its empty stored one.
  EXPECT_FALSE(Accepts(kPlain, "off", ""));
  EXPECT_FALSE(Accepts(kPlain, "bare", ""));  // an element without children is disabled
}

// Every stored password is empty here, so "x" passes the password step and each result shows only
// the login-type rule.
TEST_F(ServerLoginTest, ExplicitSslServersApplyTheLoginType) {
  const std::string users = User("both", Enabled("")) + User("regular", Enabled("", "regular")) +
                            User("ssl", Enabled("", "ssl")) + User("upper", Enabled("", "BOTH"));
  struct Case {
    std::string type;
    std::string user;
    bool plain;
    bool secured;
  };
  // Both texts are compared exactly: "BOTH" is not "both", so "upper" behaves as SSL only;
  // "Explicit_SSL" is not an explicit-SSL server, so no login type applies.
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

TEST_F(ServerLoginTest, ALoadedLibraryDecidesAloneButOnlyForEnabledAccounts) {
  Load("regular", User("anna", Enabled("{clear}secret")) + User("empty", Enabled("")));
  InstallLibrary();
  EXPECT_TRUE(Accepts(kPlain, "anna", kAnnasPassword));
  EXPECT_FALSE(Accepts(kPlain, "anna", "secret"));
  // Without the library, the empty stored password would accept any password; with it loaded, only
  // the library's answer counts.
  EXPECT_FALSE(Accepts(kPlain, "empty", "anything"));  // not even an empty password is asked

  // Disabled now: refused before the library is asked, although the library accepts this password.
  Load("regular", User("anna", "<enable>0</enable><password>{clear}secret</password>"));
  EXPECT_FALSE(Accepts(kPlain, "anna", kAnnasPassword));

  // Server stop frees it; the stored password decides again.
  Load("regular", User("anna", Enabled("{clear}secret")));
  login_.UnloadAuthLibrary();
  EXPECT_TRUE(Accepts(kPlain, "anna", "secret"));
}

TEST_F(ServerLoginTest, TheProgramDecidesWhenThereIsNoLibrary) {
  // A name that starts with a dash and holds quotes and spaces still reaches the script as one
  // argument, so $2 stays the password.
  Load("regular", User("anna", Enabled("{clear}secret")) + User("-x 'y' z", Enabled("")));
  InstallProgram("[ \"$2\" = 'open sesame' ]\n");
  EXPECT_TRUE(Accepts(kPlain, "anna", "open sesame"));
  EXPECT_FALSE(Accepts(kPlain, "anna", "secret"));
  EXPECT_TRUE(Accepts(kPlain, "-x 'y' z", "open sesame"));
  // RunAuthProgram can be called directly for any name, with or without an account.
  EXPECT_TRUE(login_.RunAuthProgram("anyone", "open sesame"));
  EXPECT_FALSE(login_.RunAuthProgram("anyone", "closed"));
}

// A program that waits until the test lets it go, so the test can act while
// an authentication is under way.
class ServerLoginRaceTest : public ServerLoginTest {
 protected:
  // anna's stored password is "{clear}secret", but the program decides and, once released, accepts
  // any password; it touches "started" first, then polls for "go" every 10 ms.
  void SetUp() override {
    ServerLoginTest::SetUp();
    Load("regular", User("anna", Enabled("{clear}secret", "both") + "<changepassword>1</changepassword>") +
                        User("bob", Enabled("")));
    InstallProgram("touch '" + home_.file("started") + "'\nwhile [ ! -e '" + home_.file("go") +
                   "' ]; do sleep 0.01; done\nexit 0\n");
  }
  // Starts AuthUser for anna on another thread and waits until the program runs.
  void StartLogin() {
    // The callback records whose user it ran with, which shows whether the second look-up under
    // the registry hold found the account.
    loginThread_ = std::thread([this] {
      result_ = login_.AuthUser(kPlain, "anna", "any", [this](CUserConf& user) { heldFor_ = user.GetName(); });
      done_ = true;
    });
    // Waits for the program to start for at most 10 seconds, so a program that never starts does
    // not hang the test.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!std::filesystem::exists(home_.file("started")) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(5ms);
    }
  }
  // Creating "go" lets the program exit with 0; join waits until AuthUser has returned.
  void FinishLogin() {
    home_.write("go", "");
    loginThread_.join();
  }

  std::thread loginThread_;
  // Atomic, as the login thread sets it while the test thread reads it.
  std::atomic<bool> done_{false};
  // Written on the login thread and read only after join, which orders the two.
  CUserConf* result_ = nullptr;
  std::string heldFor_;
};

TEST_F(ServerLoginRaceTest, NoRegistryLockIsHeldWhileTheProgramRuns) {
  StartLogin();
  // A registry writer gets through while the program still runs.
  EXPECT_TRUE(conf_.ChangeRegistry(&CUserRegistry::DeleteUser, "bob"));
  // The login is still inside the program, so the delete above did not wait for it.
  EXPECT_FALSE(done_);
  FinishLogin();
  ASSERT_NE(result_, nullptr);
  EXPECT_EQ(heldFor_, "anna");
}

TEST_F(ServerLoginRaceTest, AnAccountDeletedDuringTheCheckIsRefused) {
  StartLogin();
  // Deleted while the program checks; the look-up after the check finds no anna, so nothing is
  // returned and whileHeld never runs.
  EXPECT_TRUE(conf_.ChangeRegistry(&CUserRegistry::DeleteUser, "anna"));
  FinishLogin();
  EXPECT_EQ(result_, nullptr);
  EXPECT_EQ(heldFor_, "");
}

TEST_F(ServerLoginRaceTest, APasswordChangedDuringTheCheckRefuses) {
  StartLogin();
  // The program accepted, but against the old stored password; the second look-up sees another one
  // and refuses.
  EXPECT_TRUE(conf_.ChangeUserPassword("anna", "new"));
  FinishLogin();
  EXPECT_EQ(result_, nullptr);
}

TEST_F(ServerLoginTest, AHangingProgramIsRefusedWhileOtherLoginsGoOn) {
  Load("regular", User("hang", Enabled("")) + User("bob", Enabled("")));
  // A 2 second limit; the script sleeps 60 seconds only for "hang", so that login must end at the
  // limit.
  Configure(2s);
  InstallProgram("[ \"$1\" = hang ] && sleep 60\nexit 0\n");
  std::atomic<bool> hungDone{false};
  // A non-null start value, so a null result afterwards shows that AuthUser returned and refused.
  CUserConf* hung = reinterpret_cast<CUserConf*>(1);
  std::thread hanging([&] {
    hung = login_.AuthUser(kPlain, "hang", "x");
    hungDone = true;
  });
  // bob's three logins finish while hang's program still runs, so a hanging program does not hold
  // up other logins.
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(Accepts(kPlain, "bob", "x"));
  EXPECT_FALSE(hungDone);
  hanging.join();
  EXPECT_EQ(hung, nullptr);
}

// Why each login is refused: what the guesser brake counts and what is
// answered as the server's own failure follow from it (login_refusal.h).
TEST_F(ServerLoginTest, EveryRefusalSaysWhy) {
  // The program decides alone: for the last four names as they say, for
  // the others as their stored password would.
  InstallProgram(
      "case \"$1\" in\n"
      "  hang) sleep 60 ;;\n  crash) kill -KILL $$ ;;\n  yes) exit 0 ;;\n  no) exit 1 ;;\n"
      "  *) [ \"$2\" = secret ] ;;\nesac\n");
  // With a 1 second limit, "hang" runs past it and "crash" kills its own shell; both count as the
  // authenticator failing, not as a wrong password.
  Configure(1s);
  Load("explicit_ssl",
       User("anna", Enabled("{clear}secret")) + User("off", "<enable>0</enable>") +
           User("tls", Enabled("{clear}secret", "ssl")) + User("plain", Enabled("{clear}secret", "regular")) +
           User("closed", Enabled("{clear}secret")) + User("expired", Enabled("{clear}secret")) +
           User("hang", Enabled("")) + User("crash", Enabled("")) + User("yes", Enabled("")) + User("no", Enabled("")));
  // Closes "closed" and "expired" to this client whatever the password; every other account stays
  // open.
  const CServerLogin::ClientCheck closed = [](const CUserConf& user) {
    if (user.GetName() == "closed") return LoginRefusal::kAddressRefused;
    if (user.GetName() == "expired") return LoginRefusal::kExpired;
    return LoginRefusal::kNone;
  };
  // A disabled account is refused as kUnknownName, like a name that does not exist; "closed" gives
  // kAddressRefused even with a wrong password, as the client check comes before any password
  // check.
  struct Case {
    const char* name;
    const char* password;
    SslState ssl;
    LoginRefusal why;
  } cases[] = {
      {"anna", "secret", kPlain, LoginRefusal::kNone},
      {"anna", "wrong", kPlain, LoginRefusal::kWrongPassword},
      {"nobody", "secret", kPlain, LoginRefusal::kUnknownName},
      {"off", "", kPlain, LoginRefusal::kUnknownName},
      {"tls", "secret", kPlain, LoginRefusal::kTlsRequired},
      {"plain", "secret", kSecured, LoginRefusal::kTlsRefused},
      {"closed", "secret", kPlain, LoginRefusal::kAddressRefused},
      {"closed", "wrong", kPlain, LoginRefusal::kAddressRefused},
      {"expired", "secret", kPlain, LoginRefusal::kExpired},
      {"yes", "x", kPlain, LoginRefusal::kNone},
      {"no", "x", kPlain, LoginRefusal::kWrongPassword},
      {"hang", "x", kPlain, LoginRefusal::kAuthenticatorFailed},
      {"crash", "x", kPlain, LoginRefusal::kAuthenticatorFailed},
  };
  for (const Case& c : cases) {
    // Starts at a value other than kNone, so each kNone case shows that AuthUser wrote the reason.
    LoginRefusal why = LoginRefusal::kTlsRefused;
    const CUserConf* user = login_.AuthUser(c.ssl, c.name, c.password, nullptr, &why, closed);
    EXPECT_EQ(why, c.why) << c.name << " " << c.password;
    // A user comes back exactly when the reason is kNone.
    EXPECT_EQ(user != nullptr, c.why == LoginRefusal::kNone) << c.name << " " << c.password;
  }

  // An account closed to the client checks no password: the program is
  // not even run.
  InstallProgram("touch '" + home_.file("ran") + "'\nexit 0\n");
  LoginRefusal why = LoginRefusal::kNone;
  EXPECT_EQ(login_.AuthUser(kPlain, "closed", "secret", nullptr, &why, closed), nullptr);
  EXPECT_EQ(why, LoginRefusal::kAddressRefused);
  // No "ran" file: the program was never started for the closed account.
  EXPECT_FALSE(std::filesystem::exists(home_.file("ran")));

  // A program that cannot be run, and a library that cannot be used, judge
  // nothing either.
  chmod(home_.file("auth").c_str(), 0644);
  // Without the execute bit the program cannot run, which is kAuthenticatorFailed even though
  // anna's stored password is given.
  EXPECT_EQ(login_.AuthUser(kPlain, "anna", "secret", nullptr, &why), nullptr);
  EXPECT_EQ(why, LoginRefusal::kAuthenticatorFailed);
  // A library that loads but exports no AuthUser is asked before the program and also refuses as
  // the authenticator's failure, even with the password the real test library accepts.
  std::filesystem::copy_file(ZORA_TEST_AUTH_LIBRARY_WITHOUT_EXPORT, home_.file("auth.so"));
  chmod(home_.file("auth.so").c_str(), 0755);
  login_.LoadAuthLibrary();
  EXPECT_EQ(login_.AuthUser(kPlain, "anna", kAnnasPassword, nullptr, &why), nullptr);
  EXPECT_EQ(why, LoginRefusal::kAuthenticatorFailed);
}

// The table of refusals: what a guesser meets is counted; what the server
// failed at, or refused for the connection's TLS state, is not.
TEST(LoginRefusalTest, OnlyWhatAGuesserMeetsCounts) {
  // For each refusal: whether the guesser brake counts it, and whether it is reported as the
  // server's own failure. No row is both.
  struct Row {
    LoginRefusal refusal;
    bool countsAsGuess;
    bool serverFailure;
  } rows[] = {
      {LoginRefusal::kWrongPassword, true, false},  {LoginRefusal::kUnknownName, true, false},
      {LoginRefusal::kAddressRefused, true, false}, {LoginRefusal::kExpired, true, false},
      {LoginRefusal::kNoHome, true, false},         {LoginRefusal::kTlsRequired, false, false},
      {LoginRefusal::kTlsRefused, false, false},    {LoginRefusal::kAuthenticatorFailed, false, true},
      {LoginRefusal::kNone, false, false},
  };
  for (const Row& row : rows) {
    // Cast to int so that a failing row is named by its number.
    EXPECT_EQ(CountsAsGuess(row.refusal), row.countsAsGuess) << static_cast<int>(row.refusal);
    EXPECT_EQ(IsServerFailure(row.refusal), row.serverFailure) << static_cast<int>(row.refusal);
  }
}

// USER before TLS on an explicit-SSL server: no password of an account that
// may log in only over TLS is asked for in clear, and a name that is no
// account is answered alike.
TEST_F(ServerLoginTest, PasswordsOfTlsOnlyAccountsAreNotAskedForInClear) {
  const std::string users = User("both", Enabled("")) + User("regular", Enabled("", "regular")) +
                            User("ssl", Enabled("", "ssl")) + User("off", "<enable>0</enable>");
  struct Case {
    const char* type;
    const char* name;
    bool plain;  // NeedsTlsForUser on a plain connection; never once secured
  } cases[] = {
      {"explicit_ssl", "ssl", true},   {"explicit_ssl", "nobody", true},   {"explicit_ssl", "off", true},
      {"explicit_ssl", "both", false}, {"explicit_ssl", "regular", false}, {"implicit_ssl", "ssl", false},
      {"regular", "ssl", false},       {"regular", "nobody", false},
  };
  // On a plain connection of an explicit-SSL server, an unknown name and a disabled account answer
  // true like an SSL-only account; other server types answer false.
  for (const Case& c : cases) {
    Load(c.type, users);
    EXPECT_EQ(login_.NeedsTlsForUser(kPlain, c.name), c.plain) << c.type << " " << c.name;
    EXPECT_FALSE(login_.NeedsTlsForUser(kSecured, c.name)) << c.type << " " << c.name;
  }
}

TEST_F(ServerLoginTest, NtAuthAccountsLogOnThroughPam) {
  if (!zora_testing::CanManageAccounts()) GTEST_SKIP() << "needs root to create a system account and a PAM service";
  // The process id keeps the service and account names apart from those of other runs.
  const std::string tag = std::to_string(getpid());
  zora_testing::ScopedPamService service("zora-login-test-" + tag);
  zora_testing::ScopedSystemAccount account("zoralgn" + tag, kAnnasPassword);
  ASSERT_TRUE(service.ready() && account.ready());
  Configure(10s, service.name());
  // Both accounts store "{NTAuth}." and so are checked through the PAM service configured above;
  // "other" has no system account, so PAM refuses it.
  Load("regular", User(account.name(), Enabled("{NTAuth}.")) + User("other", Enabled("{NTAuth}.")));

  EXPECT_TRUE(Accepts(kPlain, account.name(), kAnnasPassword));
  EXPECT_FALSE(Accepts(kPlain, account.name(), "wrong"));
  EXPECT_FALSE(Accepts(kPlain, "other", kAnnasPassword));  // no system account of that name
}

}  // namespace
}  // namespace ZORAD
