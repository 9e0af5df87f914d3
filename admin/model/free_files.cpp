#include "admin/model/free_files.h"

#include "admin/model/setting_table.h"

namespace ZORASRV {
namespace {

const TSettingTable<FreeFiles>& FreeFilesSettings() {
  static const TSettingTable<FreeFiles> table{
      EntriesSetting("file", &FreeFiles::items, TEntriesFrom::kEveryChild),
  };
  return table;
}

}  // namespace

void FreeFiles::Load(const XmlNode& element) { FreeFilesSettings().Read(element, *this); }

std::string FreeFiles::Save() const { return FreeFilesSettings().Write(kElement, *this); }

}  // namespace ZORASRV
