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
  return true;
}

std::string TServerConf::Save() const {
  std::string text;
  AppendStartLine(text, "server_conf");
  AppendFlagLine(text, "autostart", autostart);
  AppendTextLine(text, "type", type);
  if (ssl_type) AppendTextLine(text, "ssl_type", *ssl_type);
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

bool TServerConf::Rename(const std::string&) { return false; }

TSendResult TServerConf::Edit() {
  std::unique_ptr<IServerConfDialog> dialog = Dialogs().NewServerConfDialog();
  if (!dialog) return TSendResult::Cancelled();
  dialog->LoadFromServer(*this);
  if (!dialog->Run()) return TSendResult::Cancelled();
  TServerConf edited(*this);
  dialog->SaveToServer(edited);
  if (!ConfirmConfiguredPaths(Dialogs(), edited)) return TSendResult::Cancelled();
  *this = edited;
  // The reply texts are their own document: they are sent even when the
  // settings were refused, and the first problem is reported.
  TSendResult settings = PutConfig();
  return FirstProblem(settings, PutReplies());
}

TSendResult TServerConf::Commit() { return PutConfig(); }

TSendResult TServerConf::RunBasicSettingWizard() {
  std::unique_ptr<IServerWizard> wizard = Dialogs().NewServerWizard();
  if (!wizard) return TSendResult::Cancelled();
  wizard->LoadServerSetting(*this);
  if (!wizard->Run()) return TSendResult::Cancelled();
  wizard->SaveServerSetting(*this);
  return PutConfig();
}

TSendResult TServerConf::PutConfig() {
  ZorasvcLib::IZServer* server = Server();
  if (!server) return TSendResult::Failed("serverConfig");
  return JudgePut("serverConfig", server->put_serverConfig(Save()));
}

TSendResult TServerConf::PutReplies() {
  ZorasvcLib::IZServer* server = Server();
  if (!server) return TSendResult::Failed("serverReplyConfig");
  return JudgePut("serverReplyConfig", server->put_serverReplyConfig(SaveReplies()));
}

}  // namespace ZORASRV
