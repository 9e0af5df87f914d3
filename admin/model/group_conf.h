#pragma once

// TGroupConf: the administration program's copy of one group of the
// engine's configuration, the settings of one <user name="..."> element
// (the element the engine uses for groups and users alike). TUserConf
// derives from it and shares the element, its reader and its writer. The
// configuration tree makes one object per group element and calls its
// operations; the property sheets read and write the members directly.
//
// The engine keys every call by |name| (compared exactly). Texts are held
// as the engine's text gave them and not checked here; the home folder in
// the engine's real-path form (ToLongPath).

#include <cstdint>
#include <string>

#include "admin/model/auto_delete.h"
#include "admin/model/conf_data.h"
#include "admin/model/dir_access.h"
#include "admin/model/idle_conf.h"
#include "admin/model/ip_access.h"
#include "admin/model/ratio_conf.h"
#include "admin/model/upload_access.h"
#include "admin/model/virtual_dir.h"
#include "admin/model/virtual_link.h"

namespace ZORASRV {

class TGroupConf : public TConfData {
 public:
  // Tree node null; every member at the value of its declaration.
  TGroupConf(IZServerSource& engine, IConfDialogs& dialogs);
  TGroupConf(const TGroupConf&) = default;
  TGroupConf& operator=(const TGroupConf&) = default;

  int GetType() const override { return kGroupConfType; }
  // Reads the name attribute (kept when missing) and every member. An
  // element without child nodes only clears |enable| and gives false.
  // Missing elements take what the settings table (group_conf.cpp) gives
  // them; elements with other names are not read.
  bool Load(const XmlNode& node) override;
  // The whole <user name="..."> element, every text escaped.
  std::string Save() const override;
  bool CanRename() const override { return true; }
  std::string GetName() const override { return name; }
  // ChangeGroupName; the name changes only when the engine agrees.
  void Rename(const std::string& newName, TSendDone done) override;
  // The group property sheet; on OK SetGroupConfig.
  void Edit(TSendDone done) override;
  // SetGroupConfig with Save's text.
  void Commit(TSendDone done) override;
  // DeleteGroup; applied only when the engine deleted it. The object
  // itself does not change.
  void Delete(TSendDone done) override;

  // Copies every setting of |source| except the name, the explicit SSL
  // login type and the password. The tree node and the engine stay.
  void CopySettings(const TGroupConf& source);

  // Reader and writer of the <diskquota> element. LoadDiskQuota: without
  // child nodes the quota is off and the result false; otherwise its
  // settings as its table gives them.
  bool LoadDiskQuota(const XmlNode& node);
  std::string SaveDiskQuota() const;

  // Members in written order, as the constructor makes them.
  std::string name;  // attribute; kept
  bool enable = true;
  std::string explicit_ssl_logintype;
  std::string password;
  bool changepassword = false;
  std::string homedir;
  std::string maxdownloadspeed = "0";
  std::string maxuploadspeed = "0";
  std::string maxftpcmdlength = "0";
  std::string maxconnections = "0";
  std::string maxconns_perip = "0";
  uint64_t maxuploadfilesize = 0;
  std::string sessiontimeout = "0";
  bool hidehiddenfile = true;
  bool delpartialfile = false;
  std::string welcomefile;
  AutoDelete autodelete;
  DirAccess diraccess;  // kept
  IPAccess ipaccess;
  IdleConf idle;
  VirtualDir virtualdir;  // kept
  VirtualLink virtuallink;
  UploadAccess uploadaccess;
  RatioConf ratio;
  bool diskquota_enable = false;
  uint64_t maxquota = 0;  // kept (see LoadDiskQuota)
  std::string notes;      // kept

 protected:
  // Sends the rename |change|; the object takes |newName| when the engine
  // agrees.
  void RenameWith(TRequest change, const std::string& newName, TSendDone done);
};

}  // namespace ZORASRV
