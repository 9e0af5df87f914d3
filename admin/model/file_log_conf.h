#pragma once

// FileLogConf: one filter set of the engine's log, <file_log> (what goes to
// the activity log file) or <screen_log> (what goes to administration
// programs). Which of the two an object is is fixed when it is made and
// decides its element name and the default of |enable|. |logip| holds
// rules of the IPAccess form in which "+" logs a client address and "-"
// does not; |log_nomatch| decides for addresses no rule matches.

#include <string>
#include <vector>

#include "admin/model/conf_unit.h"

namespace ZORASRV {

class FileLogConf : public ConfUnit {
 public:
  // Every flag true, except |enable| of the file log.
  explicit FileLogConf(bool fileLog);

  // Without children only |enable| is set (to its default). Otherwise a
  // missing <enable> gives the default, a missing filter flag true, a
  // missing <logip> |log_nomatch| true with the rules kept. The rules are
  // the <ip> children of <logip> after <log_nomatch> (from the first child
  // when it is missing), as the engine reads them.
  void Load(const XmlNode& element) override;
  std::string Save() const override;

  // "file_log" or "screen_log".
  const char* ElementName() const;
  // true for the screen log, false for the file log.
  bool DefaultEnable() const { return !fileLog_; }

  bool enable;
  bool log_system = true;
  bool log_download = true;
  bool log_upload = true;
  bool log_createdir = true;
  bool log_delete = true;
  bool log_rename = true;
  bool log_command = true;
  bool log_reply = true;
  bool log_morecommand = true;
  bool log_morereply = true;
  bool log_nomatch = true;
  std::vector<std::string> logip;

 private:
  void LoadLogIp(const XmlNode& element);

  bool fileLog_;
};

}  // namespace ZORASRV
