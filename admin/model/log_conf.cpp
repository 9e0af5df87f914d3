#include "admin/model/log_conf.h"

#include "admin/model/element_reader.h"
#include "admin/model/element_writer.h"

namespace ZORASRV {

void LogConf::Load(const XmlNode& element) {
  TElementReader reader(element);
  if (reader.HasChildren()) {
    reader.ReadText("logfile", logfile, "server.log");
    reader.ReadText("logfiletype", logfiletype, "single");
  }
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
  std::vector<std::string> rules = std::move(screen_log.logip);
  screen_log = FileLogConf(false);
  screen_log.logip = std::move(rules);
}

std::string LogConf::Save() const {
  std::string text;
  AppendStartLine(text, "log");
  AppendTextLine(text, "logfile", logfile);
  AppendTextLine(text, "logfiletype", logfiletype);
  text += file_log.Save();
  text += screen_log.Save();
  AppendEndLine(text, "log");
  return text;
}

}  // namespace ZORASRV
