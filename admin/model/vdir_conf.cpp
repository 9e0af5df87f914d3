/*
 * Reads and writes one vdir entry through a static setting table in a fixed order: the two paths,
 * the virtual name, then the two flags. Both path settings pass their text through FromLongPath on
 * reading and on writing.
 */
#include "admin/model/vdir_conf.h"

#include "admin/base/path_util.h"
#include "admin/model/setting_table.h"

namespace ZORASRV {
namespace {

const TSettingTable<VdirConf>& VdirSettings() {
  static const TSettingTable<VdirConf> table{
      // The paths are held in the form users see.
      TextSetting("realpath", &VdirConf::realpath, "", FromLongPath, FromLongPath),
      TextSetting("mappedtopath", &VdirConf::mappedtopath, "", FromLongPath, FromLongPath),
      TextSetting("virtualname", &VdirConf::virtualname, ""),
      FlagSetting("visibleinlist", &VdirConf::visibleinlist, true),
      FlagSetting("showaslink", &VdirConf::showaslink, false),
  };
  return table;
}

}  // namespace

// Read's result is ignored, so an element without children leaves every field as it was.
void VdirConf::Load(const XmlNode& element) { VdirSettings().Read(element, *this); }

std::string VdirConf::Save() const { return VdirSettings().Write("vdir", *this); }

}  // namespace ZORASRV
