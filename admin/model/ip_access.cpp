/*
 * Reads and writes the <ipaccess> item through one table: the deny_nomatch flag, then the <ip>
 * rules taken from the first one found after the flag onward. An element without children only
 * clears the flag and leaves the rules as they were.
 */
#include "admin/model/ip_access.h"

#include "admin/model/setting_table.h"

namespace ZORASRV {
namespace {

const TSettingTable<IPAccess>& IPAccessSettings() {
  static const TSettingTable<IPAccess> table{
      FlagSetting("deny_nomatch", &IPAccess::deny_nomatch, false),
      EntriesSetting("ip", &IPAccess::items, TEntriesFrom::kFirstFound),
  };
  return table;
}

}  // namespace

void IPAccess::Load(const XmlNode& element) {
  if (!IPAccessSettings().Read(element, *this)) LoadEmpty();
}

void IPAccess::LoadEmpty() { deny_nomatch = false; }

std::string IPAccess::Save() const { return IPAccessSettings().Write(kElement, *this); }

}  // namespace ZORASRV
