/*
 * Load and Save both walk one setting table, so every entry read is written back the same way.
 */
#include "admin/model/dir_access.h"

#include "admin/model/setting_table.h"

namespace ZORASRV {
namespace {

const TSettingTable<DirAccess>& DirAccessSettings() {
  // A function-local static, built on the first call and shared by every DirAccess.
  static const TSettingTable<DirAccess> table{
      EntriesSetting("access", &DirAccess::items, TEntriesFrom::kEveryChild),
  };
  return table;
}

}  // namespace

void DirAccess::Load(const XmlNode& element) { DirAccessSettings().Read(element, *this); }

std::string DirAccess::Save() const { return DirAccessSettings().Write(kElement, *this); }

}  // namespace ZORASRV
