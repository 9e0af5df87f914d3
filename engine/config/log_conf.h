#pragma once

// CLogConf: the <log> item of the server: the activity log's file name and
// rotation period, and the two filter sets (log_flags.h): <file_log> for the
// activity log, <screen_log> for the administration program.
//
//   <log>
//   <logfile>server.log</logfile>
//   <logfiletype>daily</logfiletype>
//   <file_log>...</file_log>
//   <screen_log>...</screen_log>
//   </log>
//
// Rotation periods: 1 single file, 2 daily, 3 weekly, 4 monthly, 5 yearly.
// The single file is written "nochange" and read back as 1, like every name
// other than the four periods.
//
// Thread safety: every member may be called from any thread at any time.
// The file name and period sit behind the object's own leaf lock, and each
// filter set behind its own; Load and assignment replace each of them as a
// whole.

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "engine/base/conf_unit.h"
#include "engine/config/log_flags.h"

namespace ZORAD {

// "single" 1, "daily" 2, "weekly" 3, "monthly" 4, "yearly" 5 (exact, with
// case); any other text 1.
int LogFileTypeFromName(std::string_view name);
// 2 "daily", 3 "weekly", 4 "monthly", 5 "yearly"; 1 and any other value
// "nochange".
const char* LogFileTypeName(int type);

class CLogConf final : public CConfUnit {
 public:
  static constexpr std::string_view kDefaultLogFile = "server.log";

  // "server.log", single file, both sets as CLogFlags constructs them.
  CLogConf();
  CLogConf(const CLogConf& other);
  CLogConf& operator=(const CLogConf& other);

  // Replaces the item with what |element| holds, starting from the
  // constructed values: a missing <logfile> gives "server.log", a missing
  // <logfiletype> 1, a missing set stays as constructed. Throws CException
  // for an element without children (the configuration is refused).
  void Load(const XmlNode& element) override;
  // The item when the configuration has no <log>: "server.log", single
  // file, file logging off, screen logging on.
  void LoadDefaults();
  std::string Save() const override;

  std::string GetLogFile() const;
  int GetLogFileType() const;
  const CLogFlags& FileLog() const { return fileLog_; }
  const CLogFlags& ScreenLog() const { return screenLog_; }

 private:
  struct Settings {
    std::string logFile{kDefaultLogFile};
    int logFileType = 1;
  };

  Settings Snapshot() const;
  void Install(Settings settings);

  mutable std::mutex mutex_;
  Settings settings_;
  CLogFlags fileLog_{CLogFlags::Kind::kFile};
  CLogFlags screenLog_{CLogFlags::Kind::kScreen};
};

}  // namespace ZORAD
