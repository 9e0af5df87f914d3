#pragma once

// TUserConf: the administration program's copy of one user of the engine's
// configuration: a TGroupConf (the same <user> element, reader and writer)
// with the two statistics values an administrator may correct, the current
// quota and the current credit, which the engine keeps in its statistics
// and not in the element. The user property sheet shows and edits them, and
// Edit sends a value back only when it changed. The configuration tree
// makes one object per user element, and moves users between groups with
// ChangeGroup.

#include <cstdint>
#include <string>
#include <vector>
#include <string_view>

#include "admin/model/group_conf.h"

namespace ZORASRV {

class TUserConf : public TGroupConf {
 public:
  TUserConf(IZServerSource& engine, IConfDialogs& dialogs);
  TUserConf(const TUserConf&) = default;
  TUserConf& operator=(const TUserConf&) = default;

  int GetType() const override { return kUserConfType; }
  // ChangeUserName; the name changes only when the engine agrees.
  void Rename(const std::string& newName, TSendDone done) override;
  // The user property sheet, in these steps: read the statistics
  // (GetStat); fill and run the sheet; on OK write the sheet into a copy
  // of this object and, when the copy's directory rights do not cover its
  // home folder, ask the user to confirm (Cancel leaves object and engine
  // unchanged); then take the copy, send SetUserConfig, and ChangeUserStat
  // for each of the current quota and credit that differs from what was
  // read (all 64 bits compared). The calls go out together, as one change;
  // the first problem is reported.
  void Edit(TSendDone done) override;
  // SetUserConfig with Save's text.
  void Commit(TSendDone done) override;
  // DeleteUser; applied only when the engine deleted the user.
  void Delete(TSendDone done) override;

  // True when |path| is one of the folders of the user's directory rights
  // or lies inside one. Each entry's folder is the text after its first
  // comma (the whole entry when it has none), with a leading "$(HOME)"
  // (letter case counting) replaced by the home folder and trailing '/'
  // removed; it covers |path| when equal to it or when |path| continues
  // below it (IsPathHead), the ASCII letters compared without regard to
  // case, both as the engine finds them (IsInsideAllowedDir: the links it
  // follows, "." and ".." resolved). An entry that becomes empty ("/", or
  // "$(HOME)" without a home folder) covers every path. The rights of the
  // user's group (groupDirAccess) count as the user's own: the engine
  // gives them to every member, "$(HOME)" being the member's home.
  virtual bool HasDirAccess(const std::string& path) const;
  // The directory rights of the group the user is in, as the configuration
  // tree holds them when the user's sheet opens (empty without a group).
  // Not part of the user's element.
  std::vector<std::string> groupDirAccess;

  using TGroupConf::CopySettings;
  // The group's CopySettings, then the current quota and credit.
  void CopySettings(const TUserConf& source);
  // Moves the user into |group| on the engine (out of every group for
  // null); applied only when the engine did. The object itself does not
  // change: the tree moves the node.
  void ChangeGroup(const TConfData* group, TSendDone done);
  // Reads the current quota and credit from the engine (GetUserStat); both
  // become 0 and |done| hears false when the engine does not give them.
  void GetStat(std::function<void(bool read)> done);

  uint64_t currentquota = 0;
  uint64_t currentcredit = 0;

 private:
  // The sheet, once the statistics it shows were read as |readQuota| and
  // |readCredit|.
  void EditRead(uint64_t readQuota, uint64_t readCredit, TSendDone done);
};

}  // namespace ZORASRV
