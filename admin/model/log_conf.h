#pragma once

// LogConf: the <log> item of the server: the name of the engine's activity
// log file, its rotation period ("single", "daily", "weekly", "monthly",
// "yearly"; the engine writes "nochange" for a single file) and the two
// filter sets, the file log first and the screen log second.

#include <string>
#include <string_view>

#include "admin/model/conf_unit.h"
#include "admin/model/file_log_conf.h"

namespace ZORASRV {

class LogConf : public ConfUnit {
 public:
  // The element the item is read from and written as.
  static constexpr std::string_view kElement = "log";

  // Without children only the two |enable| flags are set (file off, screen
  // on). Otherwise a missing <logfile> gives "server.log", a missing
  // <logfiletype> "single", a missing set only its |enable| default.
  void Load(const XmlNode& element) override;
  std::string Save() const override;
  // What the server gives when its <log> element is absent: "server.log",
  // "single", the file log off, the screen log on with every flag true.
  void LoadAbsent();

  std::string logfile;
  std::string logfiletype;
  FileLogConf file_log{true};
  FileLogConf screen_log{false};
};

}  // namespace ZORASRV
