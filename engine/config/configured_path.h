#pragma once

// The directories an account's configuration names (its home, directory
// rights, virtual directories, virtual link targets) are brought into the
// form real paths are compared in once, when they are loaded: "$(HOME)"
// replaced by the account's home directory, then resolved under the rule
// for symbolic links of platform/files/guarded_path.h: a link that someone
// other than root (or the engine's user) could have made or could change
// refuses the path, which then names nothing (a home refused this way
// refuses the account's logins).
//
// Refusals met while a CConfiguredPathLoad lives on the thread are named in
// ftpd.log, each path with its link once per load: the line
//   configured path <path> refused: the symbolic link <link>, or a folder on
//   the way to it, is owned or writable by a user other than root
// Resolutions outside a load (a session re-resolving its home) log nothing.

#include <set>
#include <string>
#include <string_view>
#include <utility>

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

// Whether |home| resolves, under the same rule, to an existing directory.
bool IsUsableHomeDirectory(std::string_view home);

// One load of configuration on this thread (the engine's start, a server
// start, one account's new settings). Loads nest: an inner one leaves the
// naming to the outermost, so each refusal is named once for the whole.
class CConfiguredPathLoad {
 public:
  CConfiguredPathLoad();
  ~CConfiguredPathLoad();
  CConfiguredPathLoad(const CConfiguredPathLoad&) = delete;
  CConfiguredPathLoad& operator=(const CConfiguredPathLoad&) = delete;

  // Writes the ftpd.log line unless this path and link were named already.
  void NameRefusal(const std::string& path, const std::string& link);

 private:
  CConfiguredPathLoad* outer_;
  std::set<std::pair<std::string, std::string>> named_;
};

}  // namespace ZORAD
