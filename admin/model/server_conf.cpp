#include "admin/model/server_conf.h"

#include "admin/model/conf_dialogs.h"
#include "admin/model/configured_paths.h"
#include "admin/model/element_reader.h"
#include "admin/model/element_writer.h"
#include "idl/izserver.h"

namespace ZORASRV {
namespace {

// Reads |name| into |item|, or gives it the absent-element values.
template <typename Item>
void ReadItem(TElementReader& reader, std::string_view name, Item& item) {
  if (XmlNode found = reader.Find(name)) {
    item.Load(found);
  } else {
    item.LoadEmpty();
  }
}

}  // namespace

TServerConf::TServerConf(IZServerSource& engine, IConfDialogs& dialogs)
    : TConfData(engine, dialogs) {}

bool TServerConf::Load(const XmlNode& node) {
  TElementReader reader(node);
  if (!reader.HasChildren()) return false;
  reader.ReadBool("autostart", autostart, true);
  reader.ReadText("type", type, "normal");
  std::string sslType;
  if (reader.ReadText("ssl_type", sslType)) ssl_type = sslType;
  // The engine writes it only when it is on: missing is off, whatever an
  // earlier text said.
  std::string sslReuse;
  ssl_reuse.reset();
  if (reader.ReadText("ssl_reuse", sslReuse)) ssl_reuse = sslReuse;
  reader.ReadText("ip", ip, "0.0.0.0");
  reader.ReadText("port", port, "21");
  reader.ReadText("maxconnections", maxconnections, "0");
  reader.ReadText("maxconns_perip", maxconns_perip, "0");
  reader.ReadText("maxloginfailed", maxloginfailed, "0");
  reader.ReadText("logintimeout", logintimeout, "0");
  reader.ReadText("transfertimeout", transfertimeout, "0");
  reader.ReadBool("FXPenable", FXPenable, true);
  reader.ReadBool("lowercasepath", lowercasepath, true);
  reader.ReadBool("deltorecylebin", deltorecylebin, true);
  reader.ReadText("welcomefile", welcomefile, "welcome.txt");
  ReadItem(reader, "anti-hammer", antihammer);
  ReadItem(reader, "ipaccess", ipaccess);
  if (XmlNode found = reader.Find("freefiles")) freefiles.Load(found);
  ReadItem(reader, "dircache", dircache);
  ReadItem(reader, "passivemode", passivemode);
  ReadItem(reader, "traffic-control", trafficcontrol);
  if (XmlNode found = reader.Find("log")) {
    log.Load(found);
  } else {
    log.LoadAbsent();
  }
  savedStart_ = StartSettings();
  return true;
}

std::string TServerConf::Save() const {
  std::string text;
  AppendStartLine(text, "server_conf");
  AppendFlagLine(text, "autostart", autostart);
  AppendTextLine(text, "type", type);
  if (ssl_type) AppendTextLine(text, "ssl_type", *ssl_type);
  if (ssl_reuse) AppendTextLine(text, "ssl_reuse", *ssl_reuse);
  AppendTextLine(text, "ip", ip);
  AppendTextLine(text, "port", port);
  AppendTextLine(text, "maxconnections", maxconnections);
  AppendTextLine(text, "maxconns_perip", maxconns_perip);
  AppendTextLine(text, "maxloginfailed", maxloginfailed);
  AppendTextLine(text, "logintimeout", logintimeout);
  AppendTextLine(text, "transfertimeout", transfertimeout);
  AppendFlagLine(text, "FXPenable", FXPenable);
  AppendFlagLine(text, "lowercasepath", lowercasepath);
  AppendFlagLine(text, "deltorecylebin", deltorecylebin);
  AppendTextLine(text, "welcomefile", welcomefile);
  text += antihammer.Save();
  text += ipaccess.Save();
  text += freefiles.Save();
  text += dircache.Save();
  text += passivemode.Save();
  text += trafficcontrol.Save();
  text += log.Save();
  AppendEndLine(text, "server_conf");
  return text;
}

void TServerConf::Rename(const std::string&, TSendDone done) { done(TSendResult::Cancelled()); }

void TServerConf::Edit(TSendDone done) {
  std::unique_ptr<IServerConfDialog> dialog = Dialogs().NewServerConfDialog();
  if (!dialog) return done(TSendResult::Cancelled());
  dialog->LoadFromServer(*this);
  if (!dialog->Run()) return done(TSendResult::Cancelled());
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
                NoteSent(sent, results.at(0));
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

TServerConf::TStartSettings TServerConf::StartSettings() const { return {ip, port, type, log.logfile}; }

void TServerConf::NoteSent(const TStartSettings& sent, const TSendResult& settingsResult) {
  if (!settingsResult.Applied() || sent == savedStart_) return;
  savedStart_ = sent;
  if (onStartSettingsSaved) onStartSettingsSaved();
}

void TServerConf::RunBasicSettingWizard(TSendDone done) {
  std::unique_ptr<IServerWizard> wizard = Dialogs().NewServerWizard();
  if (!wizard) return done(TSendResult::Cancelled());
  wizard->LoadServerSetting(*this);
  if (!wizard->Run()) return done(TSendResult::Cancelled());
  wizard->SaveServerSetting(*this);
  wizard.reset();
  Commit(std::move(done));
}

}  // namespace ZORASRV
