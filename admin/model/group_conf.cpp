/*
 * Loads, saves and sends one group's <user> element. GroupSettings walks the element's children in
 * written order and hands <diskquota> to the nested DiskQuotaSettings table through LoadDiskQuota
 * and SaveDiskQuota. Load and Save both go through these tables, so a setting added there changes
 * reading and writing together. Each engine operation builds an IZServer request keyed by name and
 * passes it to SendChange, and Edit works on copies of the object before committing.
 */
#include "admin/model/group_conf.h"

#include "admin/base/path_util.h"
#include "admin/base/text_util.h"
#include "admin/model/conf_dialogs.h"
#include "admin/model/configured_paths.h"
#include "admin/model/setting_table.h"
#include "idl/izserver.h"

namespace ZORASRV {
namespace {

using ZorasvcLib::HResult;
using ZorasvcLib::IZServer;

constexpr std::string_view kDiskQuotaElement = "diskquota";

using TGroupTable = TSettingTable<TGroupConf>;

// The settings of <diskquota>, held by the group itself.
const TGroupTable& DiskQuotaSettings() {
  static const TGroupTable table{
      FlagSetting("enable", &TGroupConf::diskquota_enable, false),
      WordPairSetting("maxquotaH", "maxquota", &TGroupConf::maxquota, 10485760, TWordText::kSize, TWordLines::kOneLine),
  };
  return table;
}

// The settings of a <user> element, group or user, in their written order.
const TGroupTable& GroupSettings() {
  // Read and Append walk this list in order. homedir is converted with ToLongPath on reading and
  // FromLongPath on writing. Items pass their LoadEmpty, except diraccess and virtualdir, which
  // pass none. <diskquota> is an ElementSetting whose lambdas load it, switch the quota off when
  // it is absent, and save it.
  static const TGroupTable table{
      FlagSetting("enable", &TGroupConf::enable, false),
      TextSetting("explicit_ssl_logintype", &TGroupConf::explicit_ssl_logintype, "ssl"),
      TextSetting("password", &TGroupConf::password, ""),
      FlagSetting("changepassword", &TGroupConf::changepassword, false),
      TextSetting("homedir", &TGroupConf::homedir, "", ToLongPath, FromLongPath),
      TextSetting("maxdownloadspeed", &TGroupConf::maxdownloadspeed, "0"),
      TextSetting("maxuploadspeed", &TGroupConf::maxuploadspeed, "0"),
      TextSetting("maxftpcmdlength", &TGroupConf::maxftpcmdlength, "0"),
      TextSetting("maxconnections", &TGroupConf::maxconnections, "0"),
      TextSetting("maxconns_perip", &TGroupConf::maxconns_perip, "0"),
      WordPairSetting("maxuploadfilesizeH", "maxuploadfilesize", &TGroupConf::maxuploadfilesize, 1048576,
                      TWordText::kSize, TWordLines::kTwoLines),
      TextSetting("sessiontimeout", &TGroupConf::sessiontimeout, "0"),
      FlagSetting("hidehiddenfile", &TGroupConf::hidehiddenfile, true),
      FlagSetting("delpartialfile", &TGroupConf::delpartialfile, true),
      TextSetting("welcomefile", &TGroupConf::welcomefile, ""),
      ItemSetting(&TGroupConf::autodelete, &AutoDelete::LoadEmpty),
      ItemSetting(&TGroupConf::diraccess, nullptr),
      ItemSetting(&TGroupConf::ipaccess, &IPAccess::LoadEmpty),
      ItemSetting(&TGroupConf::idle, &IdleConf::LoadEmpty),
      ItemSetting(&TGroupConf::virtualdir, nullptr),
      ItemSetting(&TGroupConf::virtuallink, &VirtualLink::LoadEmpty),
      ItemSetting(&TGroupConf::uploadaccess, &UploadAccess::LoadEmpty),
      ItemSetting(&TGroupConf::ratio, &RatioConf::LoadEmpty),
      ElementSetting<TGroupConf>(
          kDiskQuotaElement, [](TGroupConf& group, const XmlNode& found) { group.LoadDiskQuota(found); },
          [](TGroupConf& group) { group.diskquota_enable = false; },
          [](std::string& text, const TGroupConf& group) { text += group.SaveDiskQuota(); }),
      TextSetting("notes", &TGroupConf::notes, kKept),
  };
  return table;
}

}  // namespace

TGroupConf::TGroupConf(IZServerSource& engine, IConfDialogs& dialogs)
    : TConfData(engine, dialogs) {}

bool TGroupConf::Load(const XmlNode& node) {
  // The name attribute is read apart from the children, so even an element without children sets
  // it.
  XmlGetAttribute(node, "name", name);
  if (GroupSettings().Read(node, *this)) return true;
  enable = false;
  return false;
}

bool TGroupConf::LoadDiskQuota(const XmlNode& node) {
  if (DiskQuotaSettings().Read(node, *this)) return true;
  diskquota_enable = false;
  return false;
}

std::string TGroupConf::Save() const {
  // XmlEscapeAttribute is used because the name sits inside double quotes.
  std::string text = "<user name=\"" + Appconf::XmlEscapeAttribute(name) + "\">\r\n";
  GroupSettings().Append(text, *this);
  AppendEndLine(text, "user");
  return text;
}

std::string TGroupConf::SaveDiskQuota() const { return DiskQuotaSettings().Write(kDiskQuotaElement, *this); }

void TGroupConf::CopySettings(const TGroupConf& source) {
  // Starts from a full copy of source, puts back this object's TConfData base and the three
  // excluded members, and then assigns the result to *this in one step.
  TGroupConf copy(source);
  copy.TConfData::operator=(*this);  // our tree node and engine stay
  copy.name = name;
  copy.explicit_ssl_logintype = explicit_ssl_logintype;
  copy.password = password;
  TGroupConf::operator=(copy);
}

void TGroupConf::RenameWith(TRequest change, const std::string& newName, TSendDone done) {
  // this is captured, so the object must still exist when the engine answers; newName is captured
  // by value, so the caller's string does not need to outlive the call.
  SendChange(Engine(), std::move(change), [this, newName, done = std::move(done)](const TSendResult& result) {
    if (result.Applied()) name = newName;
    done(result);
  });
}

void TGroupConf::Rename(const std::string& newName, TSendDone done) {
  // The request carries both the old and the new name; name itself changes only in RenameWith's
  // callback.
  RenameWith(Request<&IZServer::ChangeGroupName>(name, newName), newName, std::move(done));
}

void TGroupConf::Commit(TSendDone done) {
  // The request is keyed by the current name and carries the text Save builds at this moment.
  SendChange(Engine(), Request<&IZServer::SetGroupConfig>(name, Save()), std::move(done));
}

void TGroupConf::Delete(TSendDone done) {
  SendChange(Engine(), Request<&IZServer::DeleteGroup>(name), std::move(done));
}

void TGroupConf::Edit(TSendDone done) {
  std::unique_ptr<IGroupConfDialog> sheet = Dialogs().NewGroupConfDialog();
  // When no dialog is available or the sheet is cancelled, done receives Cancelled and the object
  // is unchanged.
  if (!sheet) return done(TSendResult::Cancelled());
  sheet->LoadFromGroup(*this);
  if (!sheet->Run()) return done(TSendResult::Cancelled());
  // The sheet writes into a copy, so a later cancellation leaves this object untouched.
  TGroupConf edited(*this);
  sheet->SaveToGroup(edited);
  sheet.reset();
  if (!ConfirmConfiguredPaths(Dialogs(), edited)) return done(TSendResult::Cancelled());
  // *this must hold the edited values before sending, because Commit sends Save of *this; before
  // keeps the earlier state for SendOrRestore.
  TGroupConf before(*this);
  *this = edited;
  SendOrRestore(
      *this, std::move(before), [this](TSendDone sent) { Commit(std::move(sent)); }, std::move(done));
}

}  // namespace ZORASRV
