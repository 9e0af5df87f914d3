/*
 * Reads and writes the passive-mode item through one table of five text settings, each paired with
 * the text a missing child takes. Load and Save share that table, so the children Save writes are
 * the ones Load looks for. When the table's Read reports false, as for an element without
 * children, Load uses LoadEmpty's own values instead.
 */
#include "admin/model/passive_conf.h"

#include <algorithm>

#include "admin/model/setting_table.h"

namespace ZORASRV {
namespace {

// Texts written by older versions of this program carry a line break in
// front of the address.
std::string WithoutLeadingLineBreaks(std::string_view text) {
  return std::string(text.substr(std::min(text.find_first_not_of("\r\n"), text.size())));
}

// Built once on first use and shared by every Load and Save.
const TSettingTable<PassiveConf>& PassiveSettings() {
  static const TSettingTable<PassiveConf> table{
      TextSetting("port_begin", &PassiveConf::port_begin, "15000"),
      TextSetting("port_end", &PassiveConf::port_end, "15300"),
      TextSetting("ip", &PassiveConf::ip, "127.0.0.1"),
      TextSetting("out_ip", &PassiveConf::out_ip, ""),
      TextSetting("ignoreout_ip", &PassiveConf::ignoreout_ip, "", WithoutLeadingLineBreaks),
  };
  return table;
}

}  // namespace

void PassiveConf::Load(const XmlNode& element) {
  // On a false Read, LoadEmpty sets all five fields to its own values rather than the table's.
  if (!PassiveSettings().Read(element, *this)) LoadEmpty();
}

void PassiveConf::LoadEmpty() {
  port_begin = "41000";
  port_end = "42000";
  ip = "0.0.0.0";
  out_ip.clear();
  ignoreout_ip.clear();
}

std::string PassiveConf::Save() const { return PassiveSettings().Write(kElement, *this); }

}  // namespace ZORASRV
