#include "admin/model/configured_paths.h"

#include <algorithm>
#include <string_view>

#include "admin/base/engine_place.h"
#include "admin/base/lang_names.h"
#include "admin/base/lang_table.h"
#include "admin/base/path_util.h"
#include "admin/model/conf_dialogs.h"
#include "admin/model/group_conf.h"
#include "admin/model/server_conf.h"
#include "platform/files/guarded_path.h"

namespace ZORASRV {
namespace {

constexpr std::string_view kHomeMacro = "$(HOME)";

// The paths judged, each once, and what they found.
class TPathJudge {
 public:
  // A path a document names: absolute as it stands, a bare name in the
  // engine's home, anything else not judged.
  void File(const std::string& name) {
    if (name.empty()) return;
    if (name.front() == '/') {
      Folder(name);
    } else if (name.find('/') == std::string::npos) {
      Folder(EnginePath(name));
    }
  }
  void Folder(const std::string& path) {
    if (std::find(seen_.begin(), seen_.end(), path) != seen_.end()) return;
    seen_.push_back(path);
    if (std::optional<TRefusedPath> refused = RefusedPath(path)) refused_.push_back(std::move(*refused));
  }
  // |text| with a leading "$(HOME)" taken as |home| (nothing without one).
  void FolderBelowHome(std::string text, const std::string& home) {
    if (text.compare(0, kHomeMacro.size(), kHomeMacro) == 0) {
      if (home.empty()) return;
      text.replace(0, kHomeMacro.size(), home);
    }
    Folder(FromLongPath(text));
  }

  std::vector<TRefusedPath> Refused() && { return std::move(refused_); }

 private:
  std::vector<std::string> seen_;
  std::vector<TRefusedPath> refused_;
};

// The text after the first comma of an entry ("LETTERS,DIR", "NAME,DIR").
std::string AfterComma(const std::string& entry) {
  const size_t comma = entry.find(',');
  return comma == std::string::npos ? entry : entry.substr(comma + 1);
}

}  // namespace

std::optional<TRefusedPath> RefusedPath(const std::string& path) {
  if (path.empty() || path.front() != '/') return std::nullopt;
  const platform::files::GuardedPath found = platform::files::ResolveGuardedPath(path, EngineUser());
  if (found.refusedLink.empty()) return std::nullopt;
  return TRefusedPath{path, found.refusedLink};
}

std::vector<TRefusedPath> RefusedPathsOf(const TGroupConf& account) {
  TPathJudge judge;
  const std::string home = FromLongPath(account.homedir);
  judge.Folder(home);
  judge.File(FromLongPath(account.welcomefile));
  for (const std::string& entry : account.diraccess.items) judge.FolderBelowHome(AfterComma(entry), home);
  for (const VdirConf& vdir : account.virtualdir.items) {
    judge.FolderBelowHome(vdir.realpath, home);
    judge.FolderBelowHome(vdir.mappedtopath, home);
  }
  for (const std::string& link : account.virtuallink.items) judge.FolderBelowHome(AfterComma(link), home);
  return std::move(judge).Refused();
}

std::vector<TRefusedPath> RefusedPathsOf(const TServerConf& server) {
  TPathJudge judge;
  judge.File(server.welcomefile);
  // A log file name with a folder but no leading '/' lies in the home too.
  const std::string& log = server.log.logfile;
  judge.Folder(log.empty() || log.front() == '/' ? log : EnginePath(log));
  return std::move(judge).Refused();
}

std::string RefusedPathsQuestion(const std::vector<TRefusedPath>& refused) {
  // The links the text speaks of, each with the paths behind it that are
  // not the link itself, indented below it.
  std::string text = LangStr[kLangServerWillNotFollowThese].text + "\n";
  std::vector<std::string> links;
  for (const TRefusedPath& path : refused) {
    if (std::find(links.begin(), links.end(), path.link) != links.end()) continue;
    links.push_back(path.link);
    text += "\n" + path.link;
    for (const TRefusedPath& behind : refused)
      if (behind.link == path.link && behind.path != path.link) text += "\n    " + behind.path;
  }
  return text;
}

namespace {

// Captioned with the sheet the paths come from.
bool Confirm(IConfDialogs& dialogs, size_t caption, const std::vector<TRefusedPath>& refused) {
  return refused.empty() || dialogs.ConfirmWarning(LangStr[caption].text, RefusedPathsQuestion(refused));
}

}  // namespace

bool ConfirmConfiguredPaths(IConfDialogs& dialogs, const TGroupConf& account) {
  return Confirm(dialogs, account.GetType() == kUserConfType ? kLangUserSettings_324 : kLangGroupSettings_387,
                 RefusedPathsOf(account));
}

bool ConfirmConfiguredPaths(IConfDialogs& dialogs, const TServerConf& server) {
  return Confirm(dialogs, kLangServerSettings_236, RefusedPathsOf(server));
}

}  // namespace ZORASRV
