/*
 * Connects the server element to TServerConf and sends it to the engine. One table of flags,
 * texts, kept optional texts and nested items drives both Load and Save. Each send captures
 * StartSettings when it is made. Once the engine applies the settings, those are compared with
 * savedStart_, which Load set, and onStartSettingsSaved is called if they differ. Edit works on a
 * copy and assigns it only after the dialog and the path check both agree, while the wizard writes
 * into the object itself; cancelling at any step sends nothing.
 */
#include "admin/model/server_conf.h"

#include "admin/model/conf_dialogs.h"
#include "admin/model/configured_paths.h"
#include "admin/model/setting_table.h"
#include "idl/izserver.h"

namespace ZORASRV {
namespace {

using TServerTable = TSettingTable<TServerConf>;

// The settings of <server_conf> in their written order.
const TServerTable& ServerSettings() {
  // Built once on first use and shared by Load and Save; its entry order is the order in which
  // Save writes the children.
  static const TServerTable table{
      FlagSetting("autostart", &TServerConf::autostart, true),
      TextSetting("type", &TServerConf::type, "normal"),
      KeptTextSetting("ssl_type", &TServerConf::ssl_type, false),
      // The engine writes it only when it is on: missing is off, whatever
      // an earlier text said.
      KeptTextSetting("ssl_reuse", &TServerConf::ssl_reuse, true),
      TextSetting("ip", &TServerConf::ip, "0.0.0.0"),
      TextSetting("port", &TServerConf::port, "21"),
      TextSetting("maxconnections", &TServerConf::maxconnections, "0"),
      TextSetting("maxconns_perip", &TServerConf::maxconns_perip, "0"),
      TextSetting("maxloginfailed", &TServerConf::maxloginfailed, "0"),
      TextSetting("logintimeout", &TServerConf::logintimeout, "0"),
      TextSetting("transfertimeout", &TServerConf::transfertimeout, "0"),
      FlagSetting("FXPenable", &TServerConf::FXPenable, true),
      FlagSetting("lowercasepath", &TServerConf::lowercasepath, true),
      FlagSetting("deltorecylebin", &TServerConf::deltorecylebin, true),
      TextSetting("welcomefile", &TServerConf::welcomefile, "welcome.txt"),
      ItemSetting(&TServerConf::antihammer, &AntiHammer::LoadEmpty),
      ItemSetting(&TServerConf::ipaccess, &IPAccess::LoadEmpty),
      ItemSetting(&TServerConf::freefiles, nullptr),
      ItemSetting(&TServerConf::dircache, &DirCache::LoadEmpty),
      ItemSetting(&TServerConf::passivemode, &PassiveConf::LoadEmpty),
      ItemSetting(&TServerConf::trafficcontrol, &TrafficControl::LoadEmpty),
      ItemSetting(&TServerConf::log, &LogConf::LoadAbsent),
  };
  return table;
}

}  // namespace

TServerConf::TServerConf(IZServerSource& engine, IConfDialogs& dialogs)
    : TConfData(engine, dialogs) {}

bool TServerConf::Load(const XmlNode& node) {
  // On a false Read, both the members and savedStart_ stay as they were.
  if (!ServerSettings().Read(node, *this)) return false;
  // The settings just read are what the engine holds, which makes them the baseline NoteSent
  // compares against.
  savedStart_ = StartSettings();
  return true;
}

std::string TServerConf::Save() const { return ServerSettings().Write("server_conf", *this); }

void TServerConf::Rename(const std::string&, TSendDone done) { done(TSendResult::Cancelled()); }

void TServerConf::Edit(TSendDone done) {
  std::unique_ptr<IServerConfDialog> dialog = Dialogs().NewServerConfDialog();
  // When no dialog is available, the edit counts as a cancel.
  if (!dialog) return done(TSendResult::Cancelled());
  dialog->LoadFromServer(*this);
  if (!dialog->Run()) return done(TSendResult::Cancelled());
  // The dialog saves into a copy, so a refusal at the path check leaves this object untouched.
  TServerConf edited(*this);
  dialog->SaveToServer(edited);
  dialog.reset();
  if (!ConfirmConfiguredPaths(Dialogs(), edited)) return done(TSendResult::Cancelled());
  *this = edited;
  // The reply texts are their own document: they are sent even when the
  // settings are refused, and the first problem is reported.
  SendChanges(Engine(),
              {Request<&ZorasvcLib::IZServer::put_serverConfig>(Save()),
               Request<&ZorasvcLib::IZServer::put_serverReplyConfig>(SaveReplies())},
              [this, sent = StartSettings(), done = std::move(done)](const std::vector<TSendResult>& results) {
                // Only the settings' result (entry 0) decides whether the start settings were
                // applied; the reply texts' result plays no part.
                NoteSent(sent, results.at(0));
                // A refused settings put is reported even when the reply texts were applied; if
                // the settings were applied, the reply texts' result is reported.
                done(FirstProblem(results.at(0), results.at(1)));
              });
}

void TServerConf::Commit(TSendDone done) {
  SendChange(Engine(), Request<&ZorasvcLib::IZServer::put_serverConfig>(Save()),
             [this, sent = StartSettings(), done = std::move(done)](const TSendResult& result) {
               NoteSent(sent, result);
               done(result);
             });
}

// The address, port and type come from this object, and the file name from the log item.
TServerConf::TStartSettings TServerConf::StartSettings() const { return {ip, port, type, log.logfile}; }

void TServerConf::NoteSent(const TStartSettings& sent, const TSendResult& settingsResult) {
  // Example: savedStart_ has port 21. An applied send of port 2121 stores it and calls
  // onStartSettingsSaved once, and a second applied 2121 matches and calls nothing. A refused send
  // leaves savedStart_ at 21, so a later applied 2121 is still reported.
  if (!settingsResult.Applied() || sent == savedStart_) return;
  savedStart_ = sent;
  // The callback is optional; an empty one is skipped.
  if (onStartSettingsSaved) onStartSettingsSaved();
}

void TServerConf::RunBasicSettingWizard(TSendDone done) {
  std::unique_ptr<IServerWizard> wizard = Dialogs().NewServerWizard();
  if (!wizard) return done(TSendResult::Cancelled());
  wizard->LoadServerSetting(*this);
  if (!wizard->Run()) return done(TSendResult::Cancelled());
  // Unlike Edit, the wizard writes straight into this object, with no copy and no path check.
  wizard->SaveServerSetting(*this);
  wizard.reset();
  // Commit sends only serverConfig, so the reply texts stay unsent.
  Commit(std::move(done));
}

}  // namespace ZORASRV
