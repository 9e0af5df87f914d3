/*
 * Reads and writes the <idle> item through one shared table of its four settings. When the table's
 * Read returns false, as for an element without children, Load falls back to LoadEmpty, which
 * resets only the time-out to "0".
 */
#include "admin/model/idle_conf.h"

#include "admin/model/setting_table.h"

namespace ZORASRV {
namespace {

const TSettingTable<IdleConf>& IdleSettings() {
  // kKept makes a missing <idlecommand> keep the current value, where a missing <timeout> reads as
  // the empty text.
  static const TSettingTable<IdleConf> table{
      TextSetting("timeout", &IdleConf::timeout, ""),
      FlagSetting("nofiletransfer", &IdleConf::nofiletransfer, false),
      FlagSetting("nochangedir", &IdleConf::nochangedir, false),
      TextSetting("idlecommand", &IdleConf::idlecommand, kKept),
  };
  return table;
}

}  // namespace

void IdleConf::Load(const XmlNode& element) {
  if (!IdleSettings().Read(element, *this)) LoadEmpty();
}

void IdleConf::LoadEmpty() { timeout = "0"; }

std::string IdleConf::Save() const { return IdleSettings().Write(kElement, *this); }

}  // namespace ZORASRV
