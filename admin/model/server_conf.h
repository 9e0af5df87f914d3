#pragma once

// TServerConf: the administration program's copy of the engine's server
// settings, the <server_conf> element, with the 14 editable reply texts.
// Exactly one exists per reading of the engine's configuration, as the
// data of the configuration tree's top node. The server dialog, the server
// wizard, the quick settings and the options handler read and change the
// members directly; Edit, Commit and RunBasicSettingWizard send the
// element back with the property put serverConfig.
//
// Texts are held as the engine's text gave them and are not checked here:
// the dialogs check what users type, the engine interprets the values.

#include <functional>
#include <optional>
#include <string>

#include "admin/model/anti_hammer.h"
#include "admin/model/conf_data.h"
#include "admin/model/dir_cache.h"
#include "admin/model/free_files.h"
#include "admin/model/ip_access.h"
#include "admin/model/log_conf.h"
#include "admin/model/passive_conf.h"
#include "admin/model/reply_texts.h"
#include "admin/model/traffic_control.h"

namespace ZORASRV {

class TServerConf : public TConfData {
 public:
  // Empty texts and lists; flags as a missing element gives them.
  TServerConf(IZServerSource& engine, IConfDialogs& dialogs);

  int GetType() const override { return kServerConfType; }
  // Reads the <server_conf> element. False, with nothing changed, when it
  // has no child nodes. Missing elements take what the settings table
  // (server_conf.cpp) gives them; <ssl_type> and <ssl_reuse>, which no
  // dialog edits, are kept to be written back.
  bool Load(const XmlNode& node) override;
  // The <server_conf> element: the settings from <autostart> to
  // <welcomefile> (with <ssl_type> and <ssl_reuse> after <type> when they
  // were read), then the items; every text escaped.
  std::string Save() const override;
  bool CanRename() const override { return false; }
  std::string GetName() const override { return "Server"; }
  // The server cannot be renamed or deleted: cancelled, nothing is sent.
  void Rename(const std::string& newName, TSendDone done) override;
  void Delete(TSendDone done) override { done(TSendResult::Cancelled()); }
  // The server dialog; on OK sends serverConfig and serverReplyConfig as
  // one change.
  void Edit(TSendDone done) override;
  // Sends serverConfig.
  void Commit(TSendDone done) override;

  // The server wizard; on OK sends serverConfig (the reply texts are not
  // sent).
  void RunBasicSettingWizard(TSendDone done);

  // What of the settings a running server takes only when it next starts:
  // the address, port and type it listens on, and the file of its activity
  // log.
  struct TStartSettings {
    std::string ip;
    std::string port;
    std::string type;
    std::string logfile;
    bool operator==(const TStartSettings&) const = default;
  };
  TStartSettings StartSettings() const;
  // Called once the engine has applied a change of StartSettings, whichever
  // way it was sent (Edit, Commit, RunBasicSettingWizard), as the last
  // settings read or saved had them.
  std::function<void()> onStartSettingsSaved;

  // The reply document of the engine (serverReplyConfig), read and written
  // as TReplyTexts does.
  void LoadReplies(const XmlNode& root) { replies.Load(root); }
  std::string SaveReplies() const { return replies.Save(); }

  // Members in written order.
  bool autostart = true;
  std::string type;
  std::optional<std::string> ssl_type;   // kept as read, written only when read
  std::optional<std::string> ssl_reuse;  // kept as read, written only when read
  std::string ip;
  std::string port;
  std::string maxconnections;
  std::string maxconns_perip;
  std::string maxloginfailed;
  std::string logintimeout;
  std::string transfertimeout;
  bool FXPenable = true;
  bool lowercasepath = true;
  bool deltorecylebin = true;
  std::string welcomefile;
  AntiHammer antihammer;
  IPAccess ipaccess;
  FreeFiles freefiles;
  DirCache dircache;
  PassiveConf passivemode;
  TrafficControl trafficcontrol;
  LogConf log;
  TReplyTexts replies;

 private:
  // The engine answered the settings |sent|: an applied change of
  // StartSettings is told (onStartSettingsSaved).
  void NoteSent(const TStartSettings& sent, const TSendResult& settingsResult);

  // StartSettings as the engine holds them: read, or last saved.
  TStartSettings savedStart_;
};

}  // namespace ZORASRV
