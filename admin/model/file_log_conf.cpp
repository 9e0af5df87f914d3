/*
 * Reads and writes one log filter set through two setting tables: the ten filter flags come
 * straight from the element's children, and the address rules come from the nested <logip>
 * element. Load uses a single TElementReader, so the flags and <logip> are searched in written
 * order. Save writes enable, the flags and then <logip> in that same order.
 */
#include "admin/model/file_log_conf.h"

#include "admin/model/setting_table.h"

namespace ZORASRV {
namespace {

// The ten filter flags in their element order; a missing one is true.
const TSettingTable<FileLogConf>& FilterFlags() {
  // As a function-local static, the table is built on the first call and shared by every
  // FileLogConf after that.
  static const TSettingTable<FileLogConf> table{
      FlagSetting("log_system", &FileLogConf::log_system, true),
      FlagSetting("log_download", &FileLogConf::log_download, true),
      FlagSetting("log_upload", &FileLogConf::log_upload, true),
      FlagSetting("log_createdir", &FileLogConf::log_createdir, true),
      FlagSetting("log_delete", &FileLogConf::log_delete, true),
      FlagSetting("log_rename", &FileLogConf::log_rename, true),
      FlagSetting("log_command", &FileLogConf::log_command, true),
      FlagSetting("log_reply", &FileLogConf::log_reply, true),
      FlagSetting("log_morecommand", &FileLogConf::log_morecommand, true),
      FlagSetting("log_morereply", &FileLogConf::log_morereply, true),
  };
  return table;
}

constexpr std::string_view kLogIpElement = "logip";

// The address rules inside <logip>; a missing flag is true.
const TSettingTable<FileLogConf>& LogIpSettings() {
  static const TSettingTable<FileLogConf> table{
      FlagSetting("log_nomatch", &FileLogConf::log_nomatch, true),
      EntriesSetting("ip", &FileLogConf::logip, TEntriesFrom::kAfterFound),
  };
  return table;
}

}  // namespace

FileLogConf::FileLogConf(bool fileLog) : enable(!fileLog), fileLog_(fileLog) {}

const char* FileLogConf::ElementName() const { return fileLog_ ? "file_log" : "screen_log"; }

void FileLogConf::Load(const XmlNode& element) {
  TElementReader reader(element);
  // An element without child nodes returns before either table runs, so the filter flags and rules
  // keep whatever the object already held.
  if (!reader.HasChildren()) {
    enable = DefaultEnable();
    return;
  }
  reader.ReadBool("enable", enable, DefaultEnable());
  FilterFlags().Read(reader, *this);
  // The search starts after the last filter flag found, so a <logip> in its written place is found
  // in the same forward pass.
  if (XmlNode logIp = reader.Find(kLogIpElement)) {
    LoadLogIp(logIp);
  } else {
    log_nomatch = true;
  }
}

void FileLogConf::LoadLogIp(const XmlNode& element) {
  if (!LogIpSettings().Read(element, *this)) log_nomatch = true;
}

std::string FileLogConf::Save() const {
  std::string text;
  AppendStartLine(text, ElementName());
  AppendFlagLine(text, "enable", enable);
  FilterFlags().Append(text, *this);
  text += LogIpSettings().Write(kLogIpElement, *this);
  AppendEndLine(text, ElementName());
  return text;
}

}  // namespace ZORASRV
