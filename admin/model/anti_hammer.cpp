/*
 * Maps AntiHammer's six text leaves through a table that reads them from an element and writes
 * them back in table order. The three failed-login leaves are written only when GuesserBrakeSet
 * finds one of them set. When the table read fails, LoadEmpty sets only connections and
 * failedlogins.
 */
#include "admin/model/anti_hammer.h"

#include "admin/model/setting_table.h"

namespace ZORASRV {
namespace {

// A document that never had the guesser brake is written back as it was.
bool GuesserBrakeSet(const AntiHammer& item) {
  // Empty and "0" both count as off, so leaves left blank or read as "0" are not written.
  const auto set = [](const std::string& figure) { return !figure.empty() && figure != "0"; };
  return set(item.failedlogins) || set(item.failedinseconds) || set(item.failedblockseconds);
}

const TSettingTable<AntiHammer>& AntiHammerSettings() {
  // Built once on the first call; this order is the order Save writes.
  static const TSettingTable<AntiHammer> table{
      TextSetting("connections", &AntiHammer::connections, "0"),
      TextSetting("inseconds", &AntiHammer::inseconds, "0"),
      TextSetting("blockseconds", &AntiHammer::blockseconds, "0"),
      WrittenWhen(GuesserBrakeSet, TextSetting("failedlogins", &AntiHammer::failedlogins, "0")),
      WrittenWhen(GuesserBrakeSet, TextSetting("failedinseconds", &AntiHammer::failedinseconds, "0")),
      WrittenWhen(GuesserBrakeSet, TextSetting("failedblockseconds", &AntiHammer::failedblockseconds, "0")),
  };
  return table;
}

}  // namespace

void AntiHammer::Load(const XmlNode& element) {
  // After a failed read, the fields that LoadEmpty does not set keep the values they had.
  if (!AntiHammerSettings().Read(element, *this)) LoadEmpty();
}

void AntiHammer::LoadEmpty() {
  connections = "0";
  failedlogins = "0";
}

std::string AntiHammer::Save() const { return AntiHammerSettings().Write(kElement, *this); }

}  // namespace ZORASRV
