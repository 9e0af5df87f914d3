/*
 * Reads and writes the <log> item: two text settings from a table, then the file and screen filter
 * sets. Each set is looked up by its own element name and loaded by FileLogConf itself; a missing
 * set only gets its default enable. Save writes the texts first, then the file log, then the
 * screen log, whatever order they were read in.
 */
#include "admin/model/log_conf.h"

#include "admin/model/setting_table.h"

namespace ZORASRV {
namespace {

const TSettingTable<LogConf>& LogFileSettings() {
  static const TSettingTable<LogConf> table{
      TextSetting("logfile", &LogConf::logfile, "server.log"),
      TextSetting("logfiletype", &LogConf::logfiletype, "single"),
  };
  return table;
}

}  // namespace

void LogConf::Load(const XmlNode& element) {
  TElementReader reader(element);
  // For a childless element the table is skipped, so logfile and logfiletype keep their values.
  if (reader.HasChildren()) LogFileSettings().Read(reader, *this);
  for (FileLogConf* set : {&file_log, &screen_log}) {
    if (XmlNode found = reader.Find(set->ElementName())) {
      set->Load(found);
    } else {
      set->enable = set->DefaultEnable();
    }
  }
}

void LogConf::LoadAbsent() {
  logfile = "server.log";
  logfiletype = "single";
  file_log.enable = false;
  // The rules are moved out and back so that the fresh FileLogConf(false), which sets every flag
  // true, keeps the screen log's rules.
  std::vector<std::string> rules = std::move(screen_log.logip);
  screen_log = FileLogConf(false);
  screen_log.logip = std::move(rules);
}

std::string LogConf::Save() const {
  std::string text;
  AppendStartLine(text, kElement);
  LogFileSettings().Append(text, *this);
  text += file_log.Save();
  text += screen_log.Save();
  AppendEndLine(text, kElement);
  return text;
}

}  // namespace ZORASRV
