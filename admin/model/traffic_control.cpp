/*
 * Maps the traffic-control item onto one static setting table that both Load and Save go through,
 * so the flag and the two lists are read and written in the table's order: enable, outbound,
 * inbound.
 */
#include "admin/model/traffic_control.h"

#include "admin/model/setting_table.h"

namespace ZORASRV {
namespace {

const TSettingTable<TrafficControl>& TrafficSettings() {
  static const TSettingTable<TrafficControl> table{
      FlagSetting("enable", &TrafficControl::enable, false),
      ListSetting("outbound", "tfc_item", &TrafficControl::outbound),
      ListSetting("inbound", "tfc_item", &TrafficControl::inbound),
  };
  return table;
}

}  // namespace

void TrafficControl::Load(const XmlNode& element) {
  // When Read reports false, only enable is reset; both lists keep what they held.
  if (!TrafficSettings().Read(element, *this)) LoadEmpty();
}

void TrafficControl::LoadEmpty() { enable = false; }

std::string TrafficControl::Save() const { return TrafficSettings().Write(kElement, *this); }

}  // namespace ZORASRV
