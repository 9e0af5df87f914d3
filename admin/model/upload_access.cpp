/*
 * Reads and writes the upload-access item through one static setting table: the allow_nomatch
 * flag, then the file rules, which are taken only from the children after the flag's element
 * (kAfterFound).
 */
#include "admin/model/upload_access.h"

#include "admin/model/setting_table.h"

namespace ZORASRV {
namespace {

const TSettingTable<UploadAccess>& UploadAccessSettings() {
  static const TSettingTable<UploadAccess> table{
      FlagSetting("allow_nomatch", &UploadAccess::allow_nomatch, true),
      EntriesSetting("file", &UploadAccess::items, TEntriesFrom::kAfterFound),
  };
  return table;
}

}  // namespace

void UploadAccess::Load(const XmlNode& element) {
  // When Read reports false, the flag goes back to true and items keep their rules.
  if (!UploadAccessSettings().Read(element, *this)) LoadEmpty();
}

void UploadAccess::LoadEmpty() { allow_nomatch = true; }

std::string UploadAccess::Save() const { return UploadAccessSettings().Write(kElement, *this); }

}  // namespace ZORASRV
