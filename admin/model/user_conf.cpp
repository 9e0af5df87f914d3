/*
 * Implements the user object on top of the group's configuration. Rename, Commit, Delete and
 * ChangeGroup each send one engine request, while Edit first reads the user's statistics and then
 * runs the property sheet. The sheet writes into a copy, and the copy's home folder is checked
 * against both the user's and the group's directory rights. Only after the confirmations is the
 * copy taken and sent together with any changed statistic. If the engine refuses the settings, the
 * object goes back to its earlier state but keeps the edited statistics, which are sent as their
 * own calls.
 */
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

// The folder of one directory-rights entry, as HasDirAccess compares it.
std::string RightsFolder(const std::string& entry, const std::string& home) {
  // Only the first comma splits: "RL,/a,b" gives the folder "/a,b", and an entry with no comma is
  // all folder.
  size_t comma = entry.find(',');
  std::string folder = comma == std::string::npos ? entry : entry.substr(comma + 1);
  // Only a leading macro, matched with letter case counting, is replaced: "$(HOME)/pub" with home
  // "/srv" gives "/srv/pub", and "$(home)" stays as written.
  if (folder.starts_with(kHomeMacro)) folder = home + folder.substr(kHomeMacro.size());
  while (!folder.empty() && folder.back() == '/') folder.pop_back();
  // Trailing slashes are gone by now, so "/data/" returns "/data" and "/" returns an empty folder.
  return folder;
}

uint64_t Combine(const Variant& high, const Variant& low) {
  // The high word goes into the top 32 bits: high 3 and low 7 give 3 << 32 plus 7, that is
  // 12884901895.
  return (uint64_t{high.AsUInt32()} << 32) | low.AsUInt32();
}

}  // namespace

TUserConf::TUserConf(IZServerSource& engine, IConfDialogs& dialogs) : TGroupConf(engine, dialogs) {}

void TUserConf::Rename(const std::string& newName, TSendDone done) {
  RenameWith(Request<&IZServer::ChangeUserName>(name, newName), newName, std::move(done));
}

void TUserConf::Commit(TSendDone done) {
  SendChange(Engine(), Request<&IZServer::SetUserConfig>(name, Save()), std::move(done));
}

void TUserConf::Delete(TSendDone done) { SendChange(Engine(), Request<&IZServer::DeleteUser>(name), std::move(done)); }

bool TUserConf::HasDirAccess(const std::string& path) const {
  // The home is converted once, so every "$(HOME)" entry expands to the same text that the path is
  // compared against.
  const std::string home = FromLongPath(homedir);
  std::vector<std::string> folders;
  for (const std::string& entry : diraccess.items) folders.push_back(RightsFolder(entry, home));
  // Group rights are expanded with this user's home, so a group's "$(HOME)" means the member's own
  // home folder.
  for (const std::string& entry : groupDirAccess) folders.push_back(RightsFolder(entry, home));
  // Judged on the paths the engine will use: a home reached through a link
  // it follows, or written with "." or "..", is the folder the rights name.
  return IsInsideAllowedDir(folders, FromLongPath(path), home);
}

void TUserConf::CopySettings(const TUserConf& source) {
  TGroupConf::CopySettings(source);
  // Only TUserConf declares these two fields, so the group's CopySettings cannot carry them.
  currentquota = source.currentquota;
  currentcredit = source.currentcredit;
}

void TUserConf::ChangeGroup(const TConfData* group, TSendDone done) {
  // A null group is sent as the empty name.
  const std::string groupName = group ? group->GetName() : std::string();
  SendChange(Engine(), Request<&IZServer::ChangeUserGroup>(name, groupName), std::move(done));
}

void TUserConf::GetStat(std::function<void(bool read)> done) {
  // Both are zeroed before asking, so a failed or refused answer leaves 0 rather than the earlier
  // values.
  currentquota = 0;
  currentcredit = 0;
  Ask<&IZServer::GetUserStat>(Engine(), name,
                              [this, done = std::move(done)](HResult hr, const Variant& stat, bool answer) {
                                const std::vector<Variant>& words = stat.AsArray();
                                // Four 32-bit words are needed: the high and low word of the
                                // quota, then of the credit. Any status other than S_OK, a false
                                // answer or a shorter array counts as unread.
                                if (hr != ZorasvcLib::S_OK || !answer || words.size() < 4) return done(false);
                                currentquota = Combine(words[0], words[1]);
                                currentcredit = Combine(words[2], words[3]);
                                done(true);
                              });
}

void TUserConf::Edit(TSendDone done) {
  // The read result is ignored: after a failed read the sheet shows 0 for both values, and 0
  // becomes the baseline that a change is detected against.
  GetStat([this, done = std::move(done)](bool) mutable { EditRead(currentquota, currentcredit, std::move(done)); });
}

void TUserConf::EditRead(uint64_t readQuota, uint64_t readCredit, TSendDone done) {
  std::unique_ptr<IUserConfDialog> sheet = Dialogs().NewUserConfDialog();
  // Without a sheet, nothing has been touched, so Edit just cancels.
  if (!sheet) return done(TSendResult::Cancelled());
  sheet->LoadFromUser(*this);
  // The sheet has written nothing into any object yet, so a cancel needs no undo.
  if (!sheet->Run()) return done(TSendResult::Cancelled());

  // The warning judges the rights and home folder the sheet gives, so the
  // sheet is written into a copy that is taken only when the user goes on.
  TUserConf edited(*this);
  sheet->SaveToUser(edited);
  sheet.reset();
  // The copy carries groupDirAccess from this object, so the group's rights count together with
  // the sheet's new home and rights.
  if (!edited.HasDirAccess(edited.homedir)) {
    // The text is the title, the home folder in quotes, a newline and then the second message.
    const std::string text = LangStr[kLangOutsideDirectoryRights].text + ": \"" + platform::text::VisibleText(FromLongPath(edited.homedir)) +
                             "\"\n" + LangStr[kLangNoDirectoryRightThisUser].text;
    if (!Dialogs().ConfirmWarning(LangStr[kLangOutsideDirectoryRights].text, text))
      return done(TSendResult::Cancelled());
  }
  // Declining this second confirmation also cancels before the copy is taken.
  if (!ConfirmConfiguredPaths(Dialogs(), edited)) return done(TSendResult::Cancelled());
  // Kept for the rollback when the engine refuses the settings.
  const TUserConf before(*this);
  *this = edited;

  // The statistics are the engine's, not the settings': they are corrected
  // whatever becomes of the settings.
  std::vector<TRequest> change{Request<&IZServer::SetUserConfig>(name, Save())};
  // Compared with the values read before the sheet ran, over all 64 bits, so a credit changed only
  // in its high word is still sent.
  if (currentquota != readQuota)
    change.push_back(
        Request<&IZServer::ChangeUserStat>(name, std::string("currentquota"), static_cast<int64_t>(currentquota)));
  if (currentcredit != readCredit)
    change.push_back(
        Request<&IZServer::ChangeUserStat>(name, std::string("currentcredit"), static_cast<int64_t>(currentcredit)));
  // SetUserConfig is the first request in the batch, so results.front() is its result.
  SendChanges(Engine(), std::move(change),
              [this, before, done = std::move(done)](const std::vector<TSendResult>& results) {
                // Only a refused settings call rolls back, and the statistics the sheet set are
                // put back afterwards because their calls went out regardless.
                if (!results.front().Applied()) {
                  const uint64_t quota = currentquota;
                  const uint64_t credit = currentcredit;
                  *this = before;
                  currentquota = quota;
                  currentcredit = credit;
                }
                TSendResult result = results.front();
                // Folded from the settings result onward; the tests show a refused SetUserConfig
                // is reported ahead of the statistics calls.
                for (size_t i = 1; i < results.size(); ++i) result = FirstProblem(result, results[i]);
                done(result);
              });
}

}  // namespace ZORASRV
