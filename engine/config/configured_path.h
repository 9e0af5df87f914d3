#pragma once

// The directories an account's configuration names (its home, directory
// rights, virtual directories, virtual link targets) are brought into the
// form real paths are compared in once, when they are loaded: "$(HOME)"
// replaced by the account's home directory, then resolved under the rule
// for symbolic links of platform/files/guarded_path.h: a link that someone
// other than root (or the engine's user) could have made or could change
// refuses the path, which then names nothing (a home refused this way
// refuses the account's logins). The files a configuration names (welcome
// files, welcome_file.h) are opened under the same rule.
//
// Refusals met while a CConfiguredPathLoad lives on the thread are named in
// ftpd.log, each path with its link once per load: the line
//   configured path <path> refused: the symbolic link <link>, or a folder on
//   the way to it, is owned or writable by a user other than root
// and kept with the account whose configuration named it, for the
// administrators the outermost load's owner tells (the automation
// interface, once its call has left every lock: the SysMessage event).
// Resolutions outside a load (a session re-resolving its home) log nothing;
// a login's look at its home (CheckLoginHome) names what it refuses once
// between loads.

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform::files {
class GuardedWalkMemo;
}

namespace ZORAD {

// The placeholder for the account's home directory (exact case).
inline constexpr std::string_view kHomeMacro = "$(HOME)";

// The resolved directory |text| names, with every "$(HOME)" replaced by
// |home| (in the engine's path form). The empty text when it names nothing:
// a relative or empty path, a path refused for a link on its way, or a text
// using "$(HOME)" while |home| is empty or relative (a missing home is
// never taken as the root).
std::string ExpandConfiguredPath(std::string_view text, std::string_view home);

// |home| resolved the same way; empty when it is empty, relative or refused.
std::string ResolveHomeDirectory(std::string_view home);

// A configured path refused for a link on its way.
struct CPathRefusal {
  std::string owner;  // whose configuration named it: "account NAME", "server"
  std::string path;
  std::string link;

  // The ftpd.log line above.
  std::string Text() const;
  // What the administrators are told: the owner, then the line.
  std::string Notice() const;
};

// One load of configuration on this thread (the engine's start, a server
// start, one account's new settings). Loads nest: an inner one leaves the
// naming to the outermost, so each refusal is named once for the whole,
// and the outermost keeps every refusal of the load. The outermost also
// keeps what the load's walks found on their way
// (platform::files::GuardedWalkMemo): the folders that the paths of
// thousands of accounts share are each looked at once per load.
class CConfiguredPathLoad {
 public:
  // |owner| names whose paths this load reads; an inner load without one
  // takes its outer's.
  explicit CConfiguredPathLoad(std::string owner = {});
  ~CConfiguredPathLoad();
  CConfiguredPathLoad(const CConfiguredPathLoad&) = delete;
  CConfiguredPathLoad& operator=(const CConfiguredPathLoad&) = delete;

  // Writes the ftpd.log line unless this path and link were named already.
  void NameRefusal(const std::string& path, const std::string& link);
  // The refusals named in this load and the loads inside it, in order;
  // taken away (empty for an inner load).
  std::vector<CPathRefusal> TakeRefusals();
  // The walks' memo of the outermost load.
  platform::files::GuardedWalkMemo& Memo();
  // Refusals named on other threads for this load (AdoptRefusals).
  void Adopt(std::vector<CPathRefusal> refusals);

 private:
  const std::string& Owner() const;

  CConfiguredPathLoad* outer_;
  std::unique_ptr<platform::files::GuardedWalkMemo> memo_;  // the outermost's
  std::string owner_;
  std::set<std::pair<std::string, std::string>> named_;
  std::vector<CPathRefusal> refusals_;
};

// Names |path| refused for |link| in the load running on this thread;
// nothing outside a load.
void NameRefusedPath(const std::string& path, const std::string& link);
// Hands |refusals|, named by loads on other threads that read part of this
// thread's load (the accounts of a large site, read side by side), to the
// load running on this thread; nothing outside a load.
void AdoptRefusals(std::vector<CPathRefusal> refusals);

// A login's look at the home of |account|: |configured| as its settings
// hold it, |resolved| as the load resolved it (empty when it was refused
// then, or missing). True when it resolves now, under the rule, to an
// existing directory. A home a link refuses (now, or at the load) sets
// |refusal| and is named in ftpd.log the first time this path and link are
// met at a login since the last load; later logins meet it in silence, so
// that no client floods the log by logging in again and again.
// |error| (when given) is set to the errno that stopped the look short of
// the home (ENOENT, EACCES, EMFILE ...), 0 when none did.
bool CheckLoginHome(const std::string& account, std::string_view configured, std::string_view resolved,
                    std::optional<CPathRefusal>& refusal, int* error = nullptr);

}  // namespace ZORAD
