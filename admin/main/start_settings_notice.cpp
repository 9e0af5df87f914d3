/*
 * Builds the notice for saved start-time settings that differ from what the running server took.
 * It adds one text when the address, port or type changed, and one filled with both log file
 * names; a blank line joins the two.
 */
#include "admin/main/start_settings_notice.h"

#include "admin/base/lang_names.h"
#include "admin/base/lang_table.h"
#include "admin/base/xml_file.h"

namespace ZORASRV {

std::string StartSettingsNotice(const TServerConf::TStartSettings& saved, const TServerConf::TStartSettings& running) {
  std::string notice;
  if (saved.ip != running.ip || saved.port != running.port || saved.type != running.type)
    notice = LangStr[kLangServerSAddressPortType].text;
  if (saved.logfile != running.logfile) {
    if (!notice.empty()) notice += "\n\n";
    notice += LangFilled(kLangActivityLogWrittenFileWhen, {{"FILE", saved.logfile}, {"RUNNING", running.logfile}});
  }
  return notice;
}

std::string StartSettingsNotice(const TServerConf& saved, const std::string& runningConfig) {
  if (runningConfig.empty()) return {};
  // The running text is loaded into a copy of |saved|, and the start settings of both are then
  // compared.
  TServerConf running(saved);
  TXMLFile file;
  file.LoadText(runningConfig);
  running.Load(file.Root());
  return StartSettingsNotice(saved.StartSettings(), running.StartSettings());
}

}  // namespace ZORASRV
