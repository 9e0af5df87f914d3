#include "admin/model/user_conf.h"

#include <vector>

#include "admin/base/lang_names.h"
#include "admin/base/lang_table.h"
#include "admin/base/path_util.h"
#include "admin/model/conf_dialogs.h"
#include "admin/model/configured_paths.h"
#include "idl/izserver.h"
#include "platform/text/visible_text.h"

namespace ZORASRV {
namespace {

using ZorasvcLib::HResult;
using ZorasvcLib::IZServer;
using ZorasvcLib::Variant;

constexpr std::string_view kHomeMacro = "$(HOME)";

char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  return true;
}

// The folder of one directory-rights entry, as HasDirAccess compares it.
std::string RightsFolder(const std::string& entry, const std::string& home) {
  size_t comma = entry.find(',');
  std::string folder = comma == std::string::npos ? entry : entry.substr(comma + 1);
  if (folder.starts_with(kHomeMacro)) folder = home + folder.substr(kHomeMacro.size());
  while (!folder.empty() && folder.back() == '/') folder.pop_back();
  return folder;
}

uint64_t Combine(const Variant& high, const Variant& low) {
  return (uint64_t{high.AsUInt32()} << 32) | low.AsUInt32();
}

}  // namespace

TUserConf::TUserConf(IZServerSource& engine, IConfDialogs& dialogs) : TGroupConf(engine, dialogs) {}

bool TUserConf::Rename(const std::string& newName) {
  return RenameWith("ChangeUserName", newName, &IZServer::ChangeUserName);
}

TSendResult TUserConf::Commit() {
  return CallEngine("SetUserConfig", [&](IZServer& server, bool& answer) {
    return server.SetUserConfig(name, Save(), answer);
  });
}

bool TUserConf::Delete() {
  return CallEngine("DeleteUser", [&](IZServer& server, bool& answer) {
           return server.DeleteUser(name, answer);
         }).Applied();
}

bool TUserConf::HasDirAccess(const std::string& path) const {
  const std::string home = FromLongPath(homedir);
  std::vector<std::string> folders;
  for (const std::string& entry : diraccess.items) folders.push_back(RightsFolder(entry, home));
  for (const std::string& folder : folders)
    if (EqualIgnoringAsciiCase(folder, path)) return true;
  for (const std::string& folder : folders)
    if (IsPathHead(folder, path)) return true;
  return false;
}

void TUserConf::CopySettings(const TUserConf& source) {
  TGroupConf::CopySettings(source);
  currentquota = source.currentquota;
  currentcredit = source.currentcredit;
}

bool TUserConf::ChangeGroup(const TConfData* group) {
  const std::string groupName = group ? group->GetName() : std::string();
  return CallEngine("ChangeUserGroup", [&](IZServer& server, bool& answer) {
           return server.ChangeUserGroup(name, groupName, answer);
         }).Applied();
}

bool TUserConf::GetStat() {
  currentquota = 0;
  currentcredit = 0;
  IZServer* server = Server();
  if (!server) return false;
  Variant stat;
  bool answer = false;
  HResult hr = server->GetUserStat(name, stat, answer);
  const std::vector<Variant>& words = stat.AsArray();
  if (hr != ZorasvcLib::S_OK || !answer || words.size() < 4) return false;
  currentquota = Combine(words[0], words[1]);
  currentcredit = Combine(words[2], words[3]);
  return true;
}

TSendResult TUserConf::SendStat(std::string_view item, uint64_t value) {
  return CallEngine("ChangeUserStat", [&](IZServer& server, bool& answer) {
    return server.ChangeUserStat(name, std::string(item), static_cast<int64_t>(value), answer);
  });
}

TSendResult TUserConf::Edit() {
  std::unique_ptr<IUserConfDialog> sheet = Dialogs().NewUserConfDialog();
  if (!sheet) return TSendResult::Cancelled();
  GetStat();
  const uint64_t readQuota = currentquota;
  const uint64_t readCredit = currentcredit;
  sheet->LoadFromUser(*this);
  if (!sheet->Run()) return TSendResult::Cancelled();

  // The warning judges the rights and home folder the sheet gives, so the
  // sheet is written into a copy that is taken only when the user goes on.
  TUserConf edited(*this);
  sheet->SaveToUser(edited);
  if (!edited.HasDirAccess(edited.homedir)) {
    const std::string text = LangStr[kLangOutsideDirectoryRights].text + ": \"" + platform::text::VisibleText(FromLongPath(edited.homedir)) +
                             "\"\n" + LangStr[kLangNoDirectoryRightThisUser].text;
    if (!Dialogs().ConfirmWarning(LangStr[kLangOutsideDirectoryRights].text, text)) return TSendResult::Cancelled();
  }
  if (!ConfirmConfiguredPaths(Dialogs(), edited)) return TSendResult::Cancelled();
  const TUserConf before(*this);
  *this = edited;

  TSendResult result = SendOrRestore(*this, before, [this] { return Commit(); });
  // The statistics are the engine's, not the settings': they are corrected
  // whatever became of the settings.
  currentquota = edited.currentquota;
  currentcredit = edited.currentcredit;
  if (currentquota != readQuota)
    result = FirstProblem(result, SendStat("currentquota", currentquota));
  if (currentcredit != readCredit)
    result = FirstProblem(result, SendStat("currentcredit", currentcredit));
  return result;
}

}  // namespace ZORASRV
