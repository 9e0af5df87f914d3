/*
 * Maps the ratio item to its members through one table: a flag, three texts and the 64-bit credit
 * kept as two decimal words. A false Read sends Load to LoadEmpty, which resets only enable.
 */
#include "admin/model/ratio_conf.h"

#include "admin/model/setting_table.h"

namespace ZORASRV {
namespace {

const TSettingTable<RatioConf>& RatioSettings() {
  // The credit pair keeps its high word under initialcreditH and its low word under initialcredit.
  // For example, 4294967301 (2^32 + 5) is written as 1 and 5.
  static const TSettingTable<RatioConf> table{
      FlagSetting("enable", &RatioConf::enable, false),
      TextSetting("countmethod", &RatioConf::countmethod, "files_persession"),
      TextSetting("downloadratio", &RatioConf::downloadratio, "5"),
      TextSetting("uploadratio", &RatioConf::uploadratio, "1"),
      WordPairSetting("initialcreditH", "initialcredit", &RatioConf::initialcredit, 10485760, TWordText::kDecimal,
                      TWordLines::kOneLine),
  };
  return table;
}

}  // namespace

void RatioConf::Load(const XmlNode& element) {
  if (!RatioSettings().Read(element, *this)) LoadEmpty();
}

// The texts and the credit keep whatever they held before.
void RatioConf::LoadEmpty() { enable = false; }

std::string RatioConf::Save() const { return RatioSettings().Write(kElement, *this); }

}  // namespace ZORASRV
