/*
 * Reads and writes the <log> item. The file name and rotation period live in one Settings value
 * behind mutex_; Snapshot copies it out whole and Install replaces it whole, while each CLogFlags
 * set guards itself. Load builds every part in locals and only then installs them.
 */
#include "engine/config/log_conf.h"

#include <array>
#include <utility>

#include "engine/base/engine_util.h"
#include "engine/base/leaf_reader.h"
#include "engine/base/object.h"

namespace ZORAD {
namespace {

// Index + 1 is the period's number; "single" is read but never written.
constexpr std::array<std::string_view, 5> kTypeNames{"single", "daily", "weekly", "monthly", "yearly"};

}  // namespace

// Linear search of kTypeNames: index i maps to i + 1, so "weekly" at index 2 gives 3. Unknown or
// empty names fall back to 1.
int LogFileTypeFromName(std::string_view name) {
  for (size_t i = 0; i < kTypeNames.size(); ++i)
    if (kTypeNames[i] == name) return static_cast<int>(i) + 1;
  return 1;
}

const char* LogFileTypeName(int type) {
  switch (type) {
    case 2: return "daily";
    case 3: return "weekly";
    case 4: return "monthly";
    case 5: return "yearly";
    // 1 and every unknown number write "nochange", which LogFileTypeFromName reads back as 1, so
    // the single-file period survives a round trip.
    default: return "nochange";
  }
}

CLogConf::CLogConf() = default;

CLogConf::CLogConf(const CLogConf& other)
    : CConfUnit(), settings_(other.Snapshot()), fileLog_(other.fileLog_), screenLog_(other.screenLog_) {}

CLogConf& CLogConf::operator=(const CLogConf& other) {
  if (this == &other) return *this;
  // Snapshot and Install take the two items' locks one after the other, never together, so two
  // items assigned to each other cannot deadlock.
  Install(other.Snapshot());
  fileLog_ = other.fileLog_;
  screenLog_ = other.screenLog_;
  return *this;
}

CLogConf::Settings CLogConf::Snapshot() const {
  std::lock_guard lock(mutex_);
  return settings_;
}

void CLogConf::Install(Settings settings) {
  std::lock_guard lock(mutex_);
  settings_ = std::move(settings);
}

void CLogConf::Load(const XmlNode& element) {
  if (!element.FirstChild()) throw CException();
  CLeafReader reader(element);
  Settings loaded;
  reader.ReadText("logfile", loaded.logFile);
  if (const XmlNode type = reader.Find("logfiletype")) {
    std::string name;
    XmlUtil::GetNodeText(type, name);
    loaded.logFileType = LogFileTypeFromName(name);
  }
  CLogFlags fileLog(CLogFlags::Kind::kFile);
  if (const XmlNode set = reader.Find("file_log")) fileLog.Load(set);
  CLogFlags screenLog(CLogFlags::Kind::kScreen);
  if (const XmlNode set = reader.Find("screen_log")) screenLog.Load(set);

  // The three parts are installed one after another, so a reader between these steps can see the
  // new settings with the old filter sets.
  Install(std::move(loaded));
  fileLog_ = fileLog;
  screenLog_ = screenLog;
}

void CLogConf::LoadDefaults() {
  Install(Settings());
  fileLog_.LoadDefaults(false);
  screenLog_.LoadDefaults(true);
}

std::string CLogConf::Save() const {
  const Settings s = Snapshot();
  std::string text = "<log>\r\n<logfile>";
  text += EngineUtil::XmlEscape(s.logFile);
  text += "</logfile>\r\n<logfiletype>";
  text += LogFileTypeName(s.logFileType);
  text += "</logfiletype>\r\n";
  text += fileLog_.Save();
  text += screenLog_.Save();
  text += "</log>\r\n";
  return text;
}

std::string CLogConf::GetLogFile() const { return Snapshot().logFile; }

int CLogConf::GetLogFileType() const {
  std::lock_guard lock(mutex_);
  return settings_.logFileType;
}

}  // namespace ZORAD
