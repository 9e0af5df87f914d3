#pragma once

// CAuthenticator: the checks of a login that come after the account itself
// has been found, is enabled and fits the connection (those are the
// registry's, CServerLogin::AuthUser). In this order, the first that is
// present decides alone:
//
//  1. the operator's library "auth.so" in the engine's folder
//     (auth_library.h), loaded at server start and freed at server stop;
//     a library that others than root or the engine's user could have
//     written (platform/process/trusted_code.h) is not loaded and refuses
//     every login;
//  2. else the operator's program "auth" there, looked for at every check:
//     run with the user name and the password as its two arguments, no
//     shell, no inherited descriptor (platform/process); exit code 0
//     accepts, anything else refuses; a program still running after the
//     time limit is killed and the login refused; a program others could
//     have written is not run and the login is refused;
//  3. else the account's stored password (stored_password.h), where a
//     "{NTAuth}" account is checked against the system account through PAM
//     (platform/accounts).
//
// A library or program refused for its owner or mode gets an error-log line
// naming the file and the reason (once, until the reason changes).
//
// A check ends in one of three verdicts: accepted, refused (the password is
// wrong: the library or the program said no, or the stored password or PAM
// does not take it), or failed (nothing judged the password: the library
// cannot be used, the program could not run, was killed by a signal or did
// not end within its time limit). A failure is the server's, not the
// client's: its callers neither accept the login nor count it as a guess.
//
// Every check here may block (a library, a program, PAM, a slow digest):
// call them on the engine's blocking pool, never on an I/O thread, and never
// while holding the registry lock. All members are safe from any thread at
// once; the library handle sits behind a leaf lock of its own, and a check
// keeps the library it started with until it ends.

#include <chrono>
#include <memory>
#include <mutex>
#include <string>

#include "platform/accounts/pam_login.h"

namespace ZORAD {

class CAuthLibrary;

enum class CredentialVerdict { kAccepted, kRefused, kFailed };

class CAuthenticator {
 public:
  // The PAM service unless told otherwise (see Options).
  static std::string DefaultPamService();

  struct Options {
    // Where "auth.so" and "auth" are looked for; empty: the engine's folder
    // (EngineUtil::GetModuleDirectory()).
    std::string folder;
    // The PAM service of "{NTAuth}" accounts: $ZORAD_PAM_SERVICE when set
    // and not empty, else "zoradsvc".
    std::string pamService = DefaultPamService();
    // How long the program "auth" may run before it is killed.
    std::chrono::milliseconds programTimeLimit{10000};
  };

  static constexpr char kLibraryName[] = "auth.so";
  static constexpr char kProgramName[] = "auth";

  CAuthenticator();
  ~CAuthenticator();
  CAuthenticator(const CAuthenticator&) = delete;
  CAuthenticator& operator=(const CAuthenticator&) = delete;

  // Replaces the options; checks that are running keep the ones they
  // started with.
  void SetOptionsForTesting(Options options);
  Options GetOptions() const;

  // Server start: frees a library still loaded, then loads "auth.so" when a
  // file of that name exists (usable or not, see auth_library.h).
  void LoadLibrary();
  // Server stop: forgets the library (it is freed once no check uses it).
  void UnloadLibrary();
  // Whether a library file was found at the last LoadLibrary.
  bool HasLibraryForTesting() const;

  // Steps 1 to 3 above for the account |user| whose stored password text is
  // |stored|.
  CredentialVerdict CheckCredentials(const std::string& user, const std::string& stored,
                                     const std::string& password) const;

  // Step 2 alone: runs the program "auth" (it need not exist: a program
  // that cannot be started refuses).
  bool RunAuthProgram(const std::string& user, const std::string& password) const;

  // Step 3 alone: the stored password text |stored| of account |user|.
  bool CheckPasswordForTesting(const std::string& user, const std::string& stored, const std::string& password) const;

  // The "{NTAuth}" form: PAM, for the account |stored| names.
  bool CheckNTPasswordForTesting(const std::string& user, const std::string& stored, const std::string& password) const;

 private:
  struct State {
    Options options;
    std::shared_ptr<const CAuthLibrary> library;
  };
  State Snapshot() const;
  static std::string PathIn(const Options& options, const char* name);
  static CredentialVerdict RunProgramIn(const Options& options, const std::string& user, const std::string& password);
  static bool CheckPasswordWith(const Options& options, const std::string& user, const std::string& stored,
                                const std::string& password);
  static bool CheckPamWith(const Options& options, const std::string& user, const std::string& stored,
                           const std::string& password);

  mutable std::mutex mutex_;  // leaf lock; guards state_
  State state_;
};

}  // namespace ZORAD
