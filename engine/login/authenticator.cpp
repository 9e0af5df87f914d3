/*
 * Implements CAuthenticator. A mutex guards State, which holds the options and a shared library
 * pointer. Each check starts by copying State through Snapshot, then runs without the lock and
 * keeps its own library reference even if LoadLibrary or UnloadLibrary swaps the field meanwhile.
 * CheckCredentials tries the library, then the program, then the stored password or PAM. The
 * static helpers take the snapshot's options, so one check sees one consistent set. Before the
 * library is loaded or the program is run, IsTrustedCode vets the file and logs each distinct
 * refusal once.
 */
#include "engine/login/authenticator.h"

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/base/engine_util.h"
#include "engine/base/log_writer.h"
#include "engine/config/stored_password.h"
#include "engine/login/auth_library.h"
#include "platform/process/program_runner.h"
#include "platform/process/trusted_code.h"

namespace ZORAD {
namespace {

// True when |path| may be loaded or run; otherwise the reason goes to the
// error log, once for as long as it stays the same (a refused program is
// met at every login).
bool IsTrustedCode(const std::string& path) {
  // An empty reason means the file passed the owner and mode checks.
  const std::string reason = platform::process::UntrustedCodeReason(path);
  // These statics are shared by every caller, for the library path and the program path alike. The
  // mutex is needed because checks run on many threads at once.
  static std::mutex reportedMutex;
  static std::string reported;
  std::lock_guard<std::mutex> hold(reportedMutex);
  if (reason.empty()) {
    // Clearing on success means a refusal that comes back after the file was fixed is logged
    // again.
    reported.clear();
    return true;
  }
  // For example, a group-writable "auth" met at a hundred logins gives one log line, until its
  // reason text changes.
  if (reason != reported) {
    ErrorLogFormat("%s not used for logins: %s", path.c_str(), reason.c_str());
    reported = reason;
  }
  return false;
}

// Why the program "auth" ended without an exit code, for the error log.
std::string NoVerdictReason(const platform::process::ProgramResult& result) {
  switch (result.end) {
    case platform::process::ProgramEnd::kTimedOut: return "it did not end within its time limit and was killed";
    case platform::process::ProgramEnd::kSignalled: return "it was ended by signal " + std::to_string(result.signal);
    case platform::process::ProgramEnd::kNotStarted:
      return std::string("it could not be started: ") + std::strerror(result.error);
    // Covers every other end state. The only caller passes results that did not end in kExited.
    default: return "its end could not be observed";
  }
}

}  // namespace

std::string CAuthenticator::DefaultPamService() {
  const char* configured = std::getenv("ZORAD_PAM_SERVICE");
  // An empty value counts as unset: ZORAD_PAM_SERVICE="" gives the built-in default.
  return configured != nullptr && *configured != '\0' ? configured : platform::accounts::kDefaultPamService;
}

CAuthenticator::CAuthenticator() = default;
CAuthenticator::~CAuthenticator() = default;

void CAuthenticator::SetOptionsForTesting(Options options) {
  std::lock_guard<std::mutex> hold(mutex_);
  state_.options = std::move(options);
}

CAuthenticator::Options CAuthenticator::GetOptions() const { return Snapshot().options; }

CAuthenticator::State CAuthenticator::Snapshot() const {
  std::lock_guard<std::mutex> hold(mutex_);
  // Returns a copy. The caller holds its own Options and its own reference to the library, and
  // that reference keeps the library loaded until the copy is destroyed.
  return state_;
}

std::string CAuthenticator::PathIn(const Options& options, const char* name) {
  // An empty folder means the engine's own folder, resolved through GetModulePath for that name.
  if (options.folder.empty()) return EngineUtil::GetModulePath(name);
  std::string path = options.folder;
  // A separator is added only when missing, so "/srv/z" and "/srv/z/" both give "/srv/z/auth".
  if (path.back() != '/') path += '/';
  return path + name;
}

void CAuthenticator::LoadLibrary() {
  // The old handle is released first, and dlclose runs if no running check still holds it, before
  // the new file is opened.
  UnloadLibrary();
  // Loading runs outside the lock: a library's initialisers may take time.
  const std::string path = PathIn(GetOptions(), kLibraryName);
  struct stat info {};
  std::shared_ptr<const CAuthLibrary> library;
  // A file that exists but is untrusted gets a refusing object without ever being opened, so its
  // initialisers never run. When no file exists, Load returns null and no library is kept.
  if (lstat(path.c_str(), &info) == 0 && !IsTrustedCode(path)) {
    library = CAuthLibrary::Refusing();
  } else {
    library = CAuthLibrary::Load(path);
  }
  std::lock_guard<std::mutex> hold(mutex_);
  state_.library = std::move(library);
}

void CAuthenticator::UnloadLibrary() {
  std::shared_ptr<const CAuthLibrary> released;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    // swap moves the pointer out while the lock is held. The destructor, and dlclose when this was
    // the last reference, runs only after the lock is gone.
    released.swap(state_.library);
  }
  // |released| goes here, outside the lock (dlclose when it was the last).
}

bool CAuthenticator::HasLibraryForTesting() const { return Snapshot().library != nullptr; }

CredentialVerdict CAuthenticator::CheckCredentials(const std::string& user, const std::string& stored,
                                                   const std::string& password) const {
  const State state = Snapshot();
  if (state.library) {
    // An unusable library gives kFailed, not kRefused: it judged no password, and the program and
    // the stored password are not consulted either.
    if (!state.library->IsUsable()) return CredentialVerdict::kFailed;
    return state.library->Accepts(user, password) ? CredentialVerdict::kAccepted : CredentialVerdict::kRefused;
  }

  struct stat info {};
  // The program is looked for at every check, so adding or removing "auth" takes effect at the
  // next login without a restart.
  if (lstat(PathIn(state.options, kProgramName).c_str(), &info) == 0) {
    return RunProgramIn(state.options, user, password);
  }
  return CheckPasswordWith(state.options, user, stored, password) ? CredentialVerdict::kAccepted
                                                                  : CredentialVerdict::kRefused;
}

bool CAuthenticator::RunAuthProgram(const std::string& user, const std::string& password) const {
  // Both kRefused and kFailed become false here.
  return RunProgramIn(GetOptions(), user, password) == CredentialVerdict::kAccepted;
}

CredentialVerdict CAuthenticator::RunProgramIn(const Options& options, const std::string& user,
                                               const std::string& password) {
  platform::process::ProgramRun run;
  run.program = PathIn(options, kProgramName);
  struct stat info {};
  // A present but untrusted program is never started. A missing one is left for RunProgram to
  // report.
  if (lstat(run.program.c_str(), &info) == 0 && !IsTrustedCode(run.program)) return CredentialVerdict::kFailed;
  // The name and the password go in as two separate arguments, so nothing needs quoting.
  run.arguments = {user, password};
  run.timeLimit = options.programTimeLimit;
  const platform::process::ProgramResult result = platform::process::RunProgram(run);
  // Only an exit code is the program's answer; a program that did not
  // give one judged nothing.
  if (result.end != platform::process::ProgramEnd::kExited) {
    ErrorLogFormat("%s gave no verdict on a login: %s", run.program.c_str(), NoVerdictReason(result).c_str());
    return CredentialVerdict::kFailed;
  }
  // For example, exit 0 accepts, while exit 1 or exit 255 refuses.
  return result.exitCode == 0 ? CredentialVerdict::kAccepted : CredentialVerdict::kRefused;
}

bool CAuthenticator::CheckPasswordForTesting(const std::string& user, const std::string& stored,
                                             const std::string& password) const {
  return CheckPasswordWith(GetOptions(), user, stored, password);
}

bool CAuthenticator::CheckNTPasswordForTesting(const std::string& user, const std::string& stored,
                                               const std::string& password) const {
  return CheckPamWith(GetOptions(), user, stored, password);
}

bool CAuthenticator::CheckPasswordWith(const Options& options, const std::string& user, const std::string& stored,
                                       const std::string& password) {
  // Stored text marked "{NTAuth}" goes to PAM; any other stored text goes to
  // StoredPassword::CheckStored.
  if (StoredPassword::IsNtAuth(stored)) return CheckPamWith(options, user, stored, password);
  return StoredPassword::CheckStored(stored, password);
}

bool CAuthenticator::CheckPamWith(const Options& options, const std::string& user, const std::string& stored,
                                  const std::string& password) {
  // PAM is given the name from NtAuthLoginName, not |user| directly. For example,
  // "{NTAuth}EXAMPLE" turns the name into "name@domain".
  return platform::accounts::CheckPamLogin(options.pamService, StoredPassword::NtAuthLoginName(user, stored),
                                           password);
}

}  // namespace ZORAD
