#include "admin/model/file_log_conf.h"

#include <array>
#include <utility>

#include "admin/model/element_reader.h"
#include "admin/model/element_writer.h"

namespace ZORASRV {
namespace {

// The ten filter flags in their element order.
std::array<std::pair<const char*, bool FileLogConf::*>, 10> FilterFlags() {
  return {{{"log_system", &FileLogConf::log_system},
           {"log_download", &FileLogConf::log_download},
           {"log_upload", &FileLogConf::log_upload},
           {"log_createdir", &FileLogConf::log_createdir},
           {"log_delete", &FileLogConf::log_delete},
           {"log_rename", &FileLogConf::log_rename},
           {"log_command", &FileLogConf::log_command},
           {"log_reply", &FileLogConf::log_reply},
           {"log_morecommand", &FileLogConf::log_morecommand},
           {"log_morereply", &FileLogConf::log_morereply}}};
}

}  // namespace

FileLogConf::FileLogConf(bool fileLog) : enable(!fileLog), fileLog_(fileLog) {}

const char* FileLogConf::ElementName() const { return fileLog_ ? "file_log" : "screen_log"; }

void FileLogConf::Load(const XmlNode& element) {
  TElementReader reader(element);
  if (!reader.HasChildren()) {
    enable = DefaultEnable();
    return;
  }
  reader.ReadBool("enable", enable, DefaultEnable());
  for (const auto& [name, flag] : FilterFlags()) reader.ReadBool(name, this->*flag, true);
  if (XmlNode logIp = reader.Find("logip")) {
    LoadLogIp(logIp);
  } else {
    log_nomatch = true;
  }
}

void FileLogConf::LoadLogIp(const XmlNode& element) {
  TElementReader reader(element);
  if (!reader.HasChildren()) {
    log_nomatch = true;
    return;
  }
  bool found = reader.ReadBool("log_nomatch", log_nomatch);
  if (!found) log_nomatch = true;
  ReadNamedSiblings(found ? XmlNextSibling(reader.Cursor()) : element.FirstChild(), "ip", logip);
}

std::string FileLogConf::Save() const {
  std::string text;
  AppendStartLine(text, ElementName());
  AppendFlagLine(text, "enable", enable);
  for (const auto& [name, flag] : FilterFlags()) AppendFlagLine(text, name, this->*flag);
  AppendStartLine(text, "logip");
  AppendFlagLine(text, "log_nomatch", log_nomatch);
  AppendEntryLines(text, "ip", logip);
  AppendEndLine(text, "logip");
  AppendEndLine(text, ElementName());
  return text;
}

}  // namespace ZORASRV
