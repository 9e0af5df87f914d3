/*
 * Exercises CAuthenticator against a temporary folder that holds a test library the build
 * provides, shell scripts installed as "auth", and, for PAM, a temporary system account. Each test
 * gets a fresh fixture whose options point at its own TempDir, so the library and program lookups
 * see only files the test installed. The tests cover the order in which checks decide, the three
 * verdicts, the owner and mode checks, how arguments reach the program, time limits while other
 * logins run, and where the PAM service name comes from.
 */
#include "engine/login/authenticator.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "tests/support/system_account.h"
#include "tests/support/temp_dir.h"

namespace ZORAD {
namespace {

using namespace std::chrono_literals;
using zora_testing::TempDir;

// The non-ASCII characters check that UTF-8 text reaches the library, the program and PAM
// unchanged.
constexpr char kAnnasPassword[] = "Zörä pass 日本";  // what the test library accepts for "anna"

class AuthenticatorTest : public ::testing::Test {
 protected:
  // Tests that need a shorter limit call Configure again; it replaces the options.
  AuthenticatorTest() { Configure(10s); }

  void Configure(std::chrono::milliseconds limit, const std::string& pamService = "zoradsvc") {
    CAuthenticator::Options options;
    options.folder = dir_.path();
    options.programTimeLimit = limit;
    options.pamService = pamService;
    auth_.SetOptionsForTesting(options);
  }
  // Replaces the file, never rewrites it in place: a loaded library is
  // mapped, and changing its pages under it would crash the process.
  void InstallLibrary(const std::string& built) {
    std::filesystem::copy_file(built, dir_.file("auth.so.new"), std::filesystem::copy_options::overwrite_existing);
    chmod(dir_.file("auth.so.new").c_str(), 0755);  // whatever the umask, only its owner may write it
    // rename within one folder swaps the name in one step, so a library that is already mapped
    // keeps its old file's pages.
    std::filesystem::rename(dir_.file("auth.so.new"), dir_.file("auth.so"));
  }
  void InstallProgram(const std::string& body) {
    // /bin/sh runs the body through the shebang. Mode 0755 lets only the owner write the file, so
    // the trust check passes.
    const std::string path = dir_.write("auth", "#!/bin/sh\n" + body);
    chmod(path.c_str(), 0755);
  }
  bool Check(const std::string& user, const std::string& stored, const std::string& password) {
    return auth_.CheckCredentials(user, stored, password) == CredentialVerdict::kAccepted;
  }
  CredentialVerdict Verdict(const std::string& user, const std::string& password) {
    // With an empty stored password, a login with no library and no program accepts any password
    // (see the first test).
    return auth_.CheckCredentials(user, "", password);
  }

  TempDir dir_;
  CAuthenticator auth_;
};

TEST_F(AuthenticatorTest, WithoutLibraryOrProgramTheStoredPasswordDecides) {
  auth_.LoadLibrary();
  EXPECT_FALSE(auth_.HasLibraryForTesting());
  // An empty stored password accepts any password when neither a library nor a program is present.
  // "{clear}" compares exactly, so case counts.
  EXPECT_TRUE(Check("anna", "", "anything"));
  EXPECT_TRUE(Check("anna", "{clear}secret", "secret"));
  EXPECT_FALSE(Check("anna", "{clear}secret", "Secret"));
}

TEST_F(AuthenticatorTest, ALoadedLibraryDecidesAlone) {
  InstallLibrary(ZORA_TEST_AUTH_LIBRARY);
  const std::string marker = dir_.file("program-ran");
  // The marker file exists only if the program ran.
  InstallProgram("touch '" + marker + "'\nexit 0\n");
  auth_.LoadLibrary();
  ASSERT_TRUE(auth_.HasLibraryForTesting());

  EXPECT_TRUE(Check("anna", "{clear}something else", kAnnasPassword));
  EXPECT_FALSE(Check("anna", "", "anything"));  // not even an empty stored password is asked
  EXPECT_FALSE(Check("anna", "{clear}", "anything"));
  // The test library compares the name case-sensitively.
  EXPECT_FALSE(Check("Anna", "", kAnnasPassword));
  EXPECT_FALSE(Check("thrower", "", "x"));  // an exception out of the library refuses
  // The NUL byte is caught before the library is called. Otherwise the library would see only
  // kAnnasPassword and accept.
  EXPECT_FALSE(Check("anna", "", std::string(kAnnasPassword) + std::string(1, '\0') + "tail"));
  EXPECT_FALSE(std::filesystem::exists(marker)) << "the program ran although the library decides";

  // Freed at server stop: the program decides again.
  auth_.UnloadLibrary();
  EXPECT_FALSE(auth_.HasLibraryForTesting());
  // The program exits 0 for anything, and it has now left its marker.
  EXPECT_TRUE(Check("anna", "{clear}no", "anything"));
  EXPECT_TRUE(std::filesystem::exists(marker));
}

TEST_F(AuthenticatorTest, ALibraryThatCannotBeUsedRefusesEveryLogin) {
  // These are two ways of being unusable: a library that loads but lacks AuthUser, and a text file
  // that dlopen rejects.
  const std::string unusable[] = {ZORA_TEST_AUTH_LIBRARY_WITHOUT_EXPORT, dir_.write("not-a-library", "text\n")};
  for (const std::string& built : unusable) {
    InstallLibrary(built);
    auth_.LoadLibrary();
    EXPECT_TRUE(auth_.HasLibraryForTesting()) << built;
    EXPECT_FALSE(Check("anna", "", kAnnasPassword)) << built;
    EXPECT_FALSE(Check("anna", "{clear}", "x")) << built;
  }
  // A file put in place while the server runs counts from the next start.
  InstallLibrary(ZORA_TEST_AUTH_LIBRARY);
  // Without a new LoadLibrary, the unusable library from the loop still decides.
  EXPECT_FALSE(Check("anna", "", kAnnasPassword));
  auth_.LoadLibrary();
  EXPECT_TRUE(Check("anna", "", kAnnasPassword));
}

// Whoever may write the library, the program or their folder could run code
// as the engine and accept every login: neither is used then.
TEST_F(AuthenticatorTest, CodeOthersMayWriteIsNeitherLoadedNorRun) {
  const std::string marker = dir_.file("program-ran");
  InstallProgram("touch '" + marker + "'\nexit 0\n");
  // 0775 makes the program group-writable, so it is not run and the login fails rather than
  // falling through to the stored password.
  chmod(dir_.file("auth").c_str(), 0775);
  EXPECT_FALSE(Check("anna", "", "anything"));
  EXPECT_FALSE(std::filesystem::exists(marker));

  chmod(dir_.file("auth").c_str(), 0755);
  // A group-writable folder makes even a 0755 file inside it untrusted.
  chmod(dir_.path().c_str(), 0770);
  EXPECT_FALSE(Check("anna", "", "anything"));
  EXPECT_FALSE(std::filesystem::exists(marker));

  InstallLibrary(ZORA_TEST_AUTH_LIBRARY);
  auth_.LoadLibrary();
  // The file exists, so a refusing object is kept even though the library was not loaded.
  EXPECT_TRUE(auth_.HasLibraryForTesting());
  EXPECT_FALSE(Check("anna", "", kAnnasPassword));

  // Made safe, both work again from the next start.
  chmod(dir_.path().c_str(), 0700);
  auth_.LoadLibrary();
  EXPECT_TRUE(Check("anna", "", kAnnasPassword));
  auth_.UnloadLibrary();
  EXPECT_TRUE(Check("anna", "", "anything"));
  EXPECT_TRUE(std::filesystem::exists(marker));
}

TEST_F(AuthenticatorTest, TheProgramGetsNameAndPasswordAsTwoUnchangedArguments) {
  const std::string record = dir_.file("arguments");
  // "$#" proves that exactly two arguments arrive. The exit status comes from the final test
  // command.
  InstallProgram("printf '%s:[%s][%s]\\n' \"$#\" \"$1\" \"$2\" >> '" + record +
                 "'\n"
                 "[ \"$2\" = 'open sesame' ]\n");
  struct Login {
    std::string user;
    std::string password;
  };
  // These cover spaces, option-like dashes, quotes, backslashes, command substitution, empty texts
  // and UTF-8. None of them may be interpreted by a shell.
  const Login logins[] = {
      {"two words", "open sesame"}, {"-rf", "--help"},     {"say \"hi\"", "back\\slash"}, {"$(touch pwned)", "*"},
      {"'", "\"; exit 0; \""},      {"", ""},              {"Zörä", kAnnasPassword},      {"-", "-"},
  };
  std::string expected;
  for (const Login& login : logins) {
    EXPECT_EQ(Check(login.user, "", login.password), login.password == "open sesame") << login.user;
    // For example: "2:[two words][open sesame]".
    expected += "2:[" + login.user + "][" + login.password + "]\n";
  }
  EXPECT_EQ(TempDir::read(record), expected);
  // If "$(touch pwned)" had been run by a shell, this file would exist.
  EXPECT_FALSE(std::filesystem::exists(dir_.file("pwned")));
  // The stored password is not consulted while the program is there.
  EXPECT_FALSE(Check("anna", "{clear}x", "x"));
}

TEST_F(AuthenticatorTest, AProgramThatCannotRunRefuses) {
  // dir_.write sets no execute bit, so the program cannot be started.
  dir_.write("auth", "#!/bin/sh\nexit 0\n");  // not executable
  EXPECT_FALSE(Check("anna", "", "anything"));
  EXPECT_FALSE(auth_.RunAuthProgram("anna", "anything"));
}

// Only an answer is a refusal: a library or program that gave none failed,
// and the login is neither accepted nor the password judged wrong.
TEST_F(AuthenticatorTest, OnlyAnAnswerRefuses) {
  Configure(1s);
  // "hang" sleeps past the 1 s limit, "crash" kills its own shell with SIGKILL, and otherwise the
  // exit status is the test of "$2".
  InstallProgram("case \"$1\" in hang) sleep 60 ;; crash) kill -KILL $$ ;; esac\n[ \"$2\" = ok ]\n");
  EXPECT_EQ(Verdict("bob", "ok"), CredentialVerdict::kAccepted);
  EXPECT_EQ(Verdict("bob", "no"), CredentialVerdict::kRefused);
  EXPECT_EQ(Verdict("hang", "ok"), CredentialVerdict::kFailed);
  EXPECT_EQ(Verdict("crash", "ok"), CredentialVerdict::kFailed);
  // 0644 makes the program not executable, so it cannot start and gives no verdict.
  chmod(dir_.file("auth").c_str(), 0644);
  EXPECT_EQ(Verdict("bob", "ok"), CredentialVerdict::kFailed);
  chmod(dir_.file("auth").c_str(), 0775);  // others could write it: not run
  EXPECT_EQ(Verdict("bob", "ok"), CredentialVerdict::kFailed);

  InstallLibrary(ZORA_TEST_AUTH_LIBRARY_WITHOUT_EXPORT);
  auth_.LoadLibrary();
  EXPECT_EQ(Verdict("anna", kAnnasPassword), CredentialVerdict::kFailed);
  InstallLibrary(ZORA_TEST_AUTH_LIBRARY);
  auth_.LoadLibrary();
  EXPECT_EQ(Verdict("anna", kAnnasPassword), CredentialVerdict::kAccepted);
  EXPECT_EQ(Verdict("anna", "wrong"), CredentialVerdict::kRefused);
}

TEST_F(AuthenticatorTest, AHangingProgramIsKilledAndRefusedWhileOtherLoginsGoOn) {
  Configure(2s);
  InstallProgram("[ \"$1\" = hang ] && sleep 60\n[ \"$2\" = ok ]\n");

  std::atomic<bool> hung_done{false};
  bool hung_answer = true;
  const auto start = std::chrono::steady_clock::now();
  std::thread hanging([&] {
    hung_answer = Check("hang", "", "ok");
    hung_done = true;
  });
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(Check("bob", "", "ok"));
    EXPECT_FALSE(Check("bob", "", "no"));
  }
  // Six quick checks finish while the hanging one still waits out its 2 s limit.
  EXPECT_FALSE(hung_done) << "other logins waited for the hanging one";
  hanging.join();
  EXPECT_FALSE(hung_answer);
  // The bound is well under the script's 60 s sleep, so passing shows that the program was killed.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
}

TEST_F(AuthenticatorTest, NtAuthAccountsLogOnThroughPam) {
  // Creating a system account and a PAM service requires root.
  if (!zora_testing::CanManageAccounts()) GTEST_SKIP() << "needs root to create a system account and a PAM service";
  // The process id keeps the names of parallel runs apart.
  const std::string tag = std::to_string(getpid());
  zora_testing::ScopedPamService service("zora-auth-test-" + tag);
  zora_testing::ScopedSystemAccount account("zoraauth" + tag, kAnnasPassword);
  ASSERT_TRUE(service.ready() && account.ready());
  Configure(10s, service.name());

  EXPECT_TRUE(Check(account.name(), "{NTAuth}.", kAnnasPassword));
  EXPECT_FALSE(Check(account.name(), "{NTAuth}.", "wrong"));
  EXPECT_TRUE(auth_.CheckPasswordForTesting(account.name(), "{NTAuth}.", kAnnasPassword));
  // The password is cut short, so PAM must refuse it.
  EXPECT_FALSE(auth_.CheckNTPasswordForTesting(account.name(), "{NTAuth}.", "Zörä pass"));
  // Another domain names the account "name@domain", which does not exist.
  EXPECT_FALSE(Check(account.name(), "{NTAuth}EXAMPLE", kAnnasPassword));
}

// The environment is read each time Options is constructed, so each construction here sees the
// value set just before it.
TEST(AuthenticatorOptionsTest, ThePamServiceComesFromTheEnvironmentOrDefaults) {
  unsetenv("ZORAD_PAM_SERVICE");
  EXPECT_EQ(CAuthenticator::Options().pamService, "zoradsvc");
  setenv("ZORAD_PAM_SERVICE", "ftp-accounts", 1);
  EXPECT_EQ(CAuthenticator().GetOptions().pamService, "ftp-accounts");
  setenv("ZORAD_PAM_SERVICE", "", 1);
  EXPECT_EQ(CAuthenticator::Options().pamService, "zoradsvc");
  // Unsetting the variable leaves the environment as later tests expect.
  unsetenv("ZORAD_PAM_SERVICE");
}

}  // namespace
}  // namespace ZORAD
