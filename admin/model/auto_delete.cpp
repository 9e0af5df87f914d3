/*
 * Reads and writes AutoDelete's enable flag and expiry time through a setting table. When the read
 * fails, LoadEmpty clears only the flag.
 */
#include "admin/model/auto_delete.h"

#include "admin/model/setting_table.h"

namespace ZORASRV {
namespace {

const TSettingTable<AutoDelete>& AutoDeleteSettings() {
  static const TSettingTable<AutoDelete> table{
      FlagSetting("enable", &AutoDelete::enable, false),
      TextSetting("autodeletetime", &AutoDelete::autodeletetime, "2099-01-01T00:00:00"),
  };
  return table;
}

}  // namespace

void AutoDelete::Load(const XmlNode& element) {
  if (!AutoDeleteSettings().Read(element, *this)) LoadEmpty();
}

// autodeletetime keeps whatever value it had.
void AutoDelete::LoadEmpty() { enable = false; }

std::string AutoDelete::Save() const { return AutoDeleteSettings().Write(kElement, *this); }

}  // namespace ZORASRV
