/*
 * Reads and writes the <virtuallink> item through one shared table of its two settings, the flag
 * and the <vlink> entries found after it, which Load, Save and the tests all go through.
 */
#include "admin/model/virtual_link.h"

#include "admin/model/setting_table.h"

namespace ZORASRV {
namespace {

const TSettingTable<VirtualLink>& VirtualLinkSettings() {
  static const TSettingTable<VirtualLink> table{
      FlagSetting("resolvelinkfile", &VirtualLink::resolvelinkfile, false),
      EntriesSetting("vlink", &VirtualLink::items, TEntriesFrom::kAfterFound),
  };
  return table;
}

}  // namespace

void VirtualLink::Load(const XmlNode& element) {
  // When Read reports false, LoadEmpty clears only the flag and keeps |items| as they were.
  if (!VirtualLinkSettings().Read(element, *this)) LoadEmpty();
}

void VirtualLink::LoadEmpty() { resolvelinkfile = false; }

std::string VirtualLink::Save() const { return VirtualLinkSettings().Write(kElement, *this); }

}  // namespace ZORASRV
