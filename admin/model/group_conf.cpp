#include "admin/model/group_conf.h"

#include "admin/base/path_util.h"
#include "admin/model/conf_dialogs.h"
#include "admin/model/configured_paths.h"
#include "admin/model/element_reader.h"
#include "admin/model/element_writer.h"
#include "admin/base/text_util.h"
#include "idl/izserver.h"

namespace ZORASRV {
namespace {

using ZorasvcLib::HResult;
using ZorasvcLib::IZServer;

// Reads |name| into |item|, or gives it the absent-element values.
template <typename Item>
void ReadItem(TElementReader& reader, std::string_view name, Item& item) {
  if (XmlNode found = reader.Find(name)) {
    item.Load(found);
  } else {
    item.LoadEmpty();
  }
}

// Reads |name| into |item| when present; an absent element keeps it.
template <typename Item>
void ReadKeptItem(TElementReader& reader, std::string_view name, Item& item) {
  if (XmlNode found = reader.Find(name)) item.Load(found);
}

// A 64-bit value from two size texts, each word with its own default.
uint64_t ReadWordPair(TElementReader& reader, std::string_view highTag, std::string_view lowTag,
                      uint32_t lowMissing) {
  uint32_t high = 0;
  uint32_t low = lowMissing;
  reader.ReadSize(highTag, high);
  reader.ReadSize(lowTag, low);
  return WithLowWord(WithHighWord(0, high), low);
}

}  // namespace

TGroupConf::TGroupConf(IZServerSource& engine, IConfDialogs& dialogs)
    : TConfData(engine, dialogs) {}

bool TGroupConf::Load(const XmlNode& node) {
  XmlGetAttribute(node, "name", name);
  TElementReader reader(node);
  if (!reader.HasChildren()) {
    enable = false;
    return false;
  }
  reader.ReadBool("enable", enable, false);
  reader.ReadText("explicit_ssl_logintype", explicit_ssl_logintype, "ssl");
  reader.ReadText("password", password, "");
  reader.ReadBool("changepassword", changepassword, false);
  std::string home;
  reader.ReadText("homedir", home, "");
  homedir = ToLongPath(home);
  reader.ReadText("maxdownloadspeed", maxdownloadspeed, "0");
  reader.ReadText("maxuploadspeed", maxuploadspeed, "0");
  reader.ReadText("maxftpcmdlength", maxftpcmdlength, "0");
  reader.ReadText("maxconnections", maxconnections, "0");
  reader.ReadText("maxconns_perip", maxconns_perip, "0");
  maxuploadfilesize = ReadWordPair(reader, "maxuploadfilesizeH", "maxuploadfilesize", 1048576);
  reader.ReadText("sessiontimeout", sessiontimeout, "0");
  reader.ReadBool("hidehiddenfile", hidehiddenfile, true);
  reader.ReadBool("delpartialfile", delpartialfile, true);
  reader.ReadText("welcomefile", welcomefile, "");
  ReadItem(reader, "autodelete", autodelete);
  ReadKeptItem(reader, "diraccess", diraccess);
  ReadItem(reader, "ipaccess", ipaccess);
  ReadItem(reader, "idle", idle);
  ReadKeptItem(reader, "virtualdir", virtualdir);
  ReadItem(reader, "virtuallink", virtuallink);
  ReadItem(reader, "uploadaccess", uploadaccess);
  ReadItem(reader, "ratio", ratio);
  if (XmlNode found = reader.Find("diskquota")) {
    LoadDiskQuota(found);
  } else {
    diskquota_enable = false;
  }
  reader.ReadText("notes", notes);
  return true;
}

bool TGroupConf::LoadDiskQuota(const XmlNode& node) {
  TElementReader reader(node);
  if (!reader.HasChildren()) {
    diskquota_enable = false;
    return false;
  }
  reader.ReadBool("enable", diskquota_enable, false);
  maxquota = ReadWordPair(reader, "maxquotaH", "maxquota", 10485760);
  return true;
}

std::string TGroupConf::Save() const {
  std::string text = "<user name=\"" + Appconf::XmlEscapeAttribute(name) + "\">\r\n";
  AppendFlagLine(text, "enable", enable);
  AppendTextLine(text, "explicit_ssl_logintype", explicit_ssl_logintype);
  AppendTextLine(text, "password", password);
  AppendFlagLine(text, "changepassword", changepassword);
  AppendTextLine(text, "homedir", FromLongPath(homedir));
  AppendTextLine(text, "maxdownloadspeed", maxdownloadspeed);
  AppendTextLine(text, "maxuploadspeed", maxuploadspeed);
  AppendTextLine(text, "maxftpcmdlength", maxftpcmdlength);
  AppendTextLine(text, "maxconnections", maxconnections);
  AppendTextLine(text, "maxconns_perip", maxconns_perip);
  AppendWordPairLines(text, "maxuploadfilesizeH", "maxuploadfilesize", maxuploadfilesize);
  AppendTextLine(text, "sessiontimeout", sessiontimeout);
  AppendFlagLine(text, "hidehiddenfile", hidehiddenfile);
  AppendFlagLine(text, "delpartialfile", delpartialfile);
  AppendTextLine(text, "welcomefile", welcomefile);
  text += autodelete.Save();
  text += diraccess.Save();
  text += ipaccess.Save();
  text += idle.Save();
  text += virtualdir.Save();
  text += virtuallink.Save();
  text += uploadaccess.Save();
  text += ratio.Save();
  text += SaveDiskQuota();
  AppendTextLine(text, "notes", notes);
  AppendEndLine(text, "user");
  return text;
}

std::string TGroupConf::SaveDiskQuota() const {
  std::string text;
  AppendStartLine(text, "diskquota");
  AppendFlagLine(text, "enable", diskquota_enable);
  AppendWordPairLine(text, "maxquotaH", "maxquota", maxquota);
  AppendEndLine(text, "diskquota");
  return text;
}

void TGroupConf::CopySettings(const TGroupConf& source) {
  TGroupConf copy(source);
  copy.TConfData::operator=(*this);  // our tree node and engine stay
  copy.name = name;
  copy.explicit_ssl_logintype = explicit_ssl_logintype;
  copy.password = password;
  TGroupConf::operator=(copy);
}

void TGroupConf::RenameWith(TRequest change, const std::string& newName, TSendDone done) {
  SendChange(Engine(), std::move(change), [this, newName, done = std::move(done)](const TSendResult& result) {
    if (result.Applied()) name = newName;
    done(result);
  });
}

void TGroupConf::Rename(const std::string& newName, TSendDone done) {
  RenameWith(Request<&IZServer::ChangeGroupName>(name, newName), newName, std::move(done));
}

void TGroupConf::Commit(TSendDone done) {
  SendChange(Engine(), Request<&IZServer::SetGroupConfig>(name, Save()), std::move(done));
}

void TGroupConf::Delete(TSendDone done) {
  SendChange(Engine(), Request<&IZServer::DeleteGroup>(name), std::move(done));
}

void TGroupConf::Edit(TSendDone done) {
  std::unique_ptr<IGroupConfDialog> sheet = Dialogs().NewGroupConfDialog();
  if (!sheet) return done(TSendResult::Cancelled());
  sheet->LoadFromGroup(*this);
  if (!sheet->Run()) return done(TSendResult::Cancelled());
  TGroupConf edited(*this);
  sheet->SaveToGroup(edited);
  sheet.reset();
  if (!ConfirmConfiguredPaths(Dialogs(), edited)) return done(TSendResult::Cancelled());
  TGroupConf before(*this);
  *this = edited;
  SendOrRestore(
      *this, std::move(before), [this](TSendDone sent) { Commit(std::move(sent)); }, std::move(done));
}

}  // namespace ZORASRV
