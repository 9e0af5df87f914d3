/*
 * Holds one log filter set as a single Flags value behind mutex_. Load and LoadDefaults build a
 * complete Flags and Install it, while Save and copying work from a Snapshot. The ShouldLog
 * queries evaluate under the lock through static helpers that take the Flags explicitly. kSwitches
 * drives both reading and writing of the switches, so its order is the written order. A query
 * needs the master switch, the verdict for the address, and the switch for the kind of happening.
 */
#include "engine/config/log_flags.h"

#include <array>
#include <utility>

#include "engine/base/leaf_reader.h"
#include "engine/base/engine_util.h"

namespace ZORAD {

// Two switches to a line after <enable>; a missing one reads as on, but for
// <enable>, which reads as off.
const TSettingRow<CLogFlags::Flags> CLogFlags::kSwitches[] = {
    SettingRows::Flag<&Flags::enable>("enable", false),
    SettingRows::Flag<&Flags::logSystem>("log_system", true).SharingItsLine(),
    SettingRows::Flag<&Flags::logDownload>("log_download", true),
    SettingRows::Flag<&Flags::logUpload>("log_upload", true).SharingItsLine(),
    SettingRows::Flag<&Flags::logCreateDir>("log_createdir", true),
    SettingRows::Flag<&Flags::logDelete>("log_delete", true).SharingItsLine(),
    SettingRows::Flag<&Flags::logRename>("log_rename", true),
    SettingRows::Flag<&Flags::logCommand>("log_command", true).SharingItsLine(),
    SettingRows::Flag<&Flags::logReply>("log_reply", true),
    SettingRows::Flag<&Flags::logMoreCommand>("log_morecommand", true).SharingItsLine(),
    SettingRows::Flag<&Flags::logMoreReply>("log_morereply", true),
};

CLogFlags::CLogFlags(Kind kind) : kind_(kind) {}

// The copy constructor takes the other set's kind, while assignment keeps its own.
CLogFlags::CLogFlags(const CLogFlags& other) : CConfUnit(), kind_(other.kind_), flags_(other.Snapshot()) {}

CLogFlags& CLogFlags::operator=(const CLogFlags& other) {
  // Self-assignment is skipped. The two locks are taken one at a time, so no lock order between
  // two sets is needed.
  if (this != &other) Install(other.Snapshot());
  return *this;
}

CLogFlags::Flags CLogFlags::Snapshot() const {
  std::lock_guard lock(mutex_);
  return flags_;
}

void CLogFlags::Install(Flags flags) {
  std::lock_guard lock(mutex_);
  flags_ = std::move(flags);
}

// An empty <logip> gives log_nomatch on. Otherwise log_nomatch is looked up from the first child
// and reads as on when absent. Rules are read after it, or from the first child when it is absent.
void CLogFlags::ReadLogIp(const XmlNode& logip, Flags& flags) {
  const XmlNode first = logip.FirstChild();
  if (!first) {
    flags.logNoMatch = true;
    return;
  }
  const XmlNode noMatch = XmlUtil::FindElement(first, "log_nomatch");
  flags.logNoMatch = true;
  if (noMatch) XmlUtil::ReadBool(noMatch, flags.logNoMatch);
  for (XmlNode node = noMatch ? noMatch.NextSibling() : first; node; node = node.NextSibling()) {
    if (!node.NameIs("ip")) continue;
    std::string text;
    XmlUtil::GetNodeText(node, text);
    CIpRule rule;
    if (rule.Parse(text)) flags.rules.push_back(std::move(rule));
  }
}

void CLogFlags::Load(const XmlNode& element) {
  Flags loaded;
  // Each kSwitches row reads its own leaf into loaded, or keeps its default when the leaf is
  // missing. Without <logip>, the constructed log_nomatch and the empty rule list remain.
  if (element.FirstChild()) {
    CLeafReader reader(element);
    for (const auto& row : kSwitches) row.read(row, reader, loaded);
    if (const XmlNode logip = reader.Find("logip")) ReadLogIp(logip, loaded);
  }
  // The set is swapped in whole under the lock, so a concurrent query sees either the old set or
  // the new one.
  Install(std::move(loaded));
}

void CLogFlags::LoadDefaults(bool enable) {
  Flags defaults;
  defaults.enable = enable;
  Install(std::move(defaults));
}

std::string CLogFlags::Save() const {
  const Flags f = Snapshot();
  const bool file = kind_ == Kind::kFile;
  std::string text = file ? "<file_log>\r\n" : "<screen_log>\r\n";
  // The row table sets the layout, two switches per line after <enable>.
  for (const auto& row : kSwitches) row.write(row, f, text);
  // log_nomatch is always written, even when it was defaulted, so a saved set reloads the same.
  text += std::string("<logip>\r\n<log_nomatch>") + XmlUtil::BoolToText(f.logNoMatch) + "</log_nomatch>\r\n";
  for (const CIpRule& rule : f.rules) {
    text += "<ip>";
    // Rules keep the text they were read from, escaped for XML; "-10&" saves as "-10&amp;".
    text += EngineUtil::XmlEscape(rule.GetText());
    text += "</ip>\r\n";
  }
  text += "</logip>\r\n";
  text += file ? "</file_log>\r\n" : "</screen_log>\r\n";
  return text;
}

// A linear scan with exact, case-sensitive names. Unlisted names, "retr" and the empty name get
// logMoreCommand, and logMoreReply is never consulted.
bool CLogFlags::CategorySwitch(const Flags& f, std::string_view command) {
  static constexpr std::array<std::pair<std::string_view, bool Flags::*>, 25> kCategories{{
      {"RETR", &Flags::logDownload},  {"REST", &Flags::logDownload},  {"STOR", &Flags::logUpload},
      {"APPE", &Flags::logUpload},    {"MKD", &Flags::logCreateDir},  {"XMKD", &Flags::logCreateDir},
      {"DELE", &Flags::logDelete},    {"XDEL", &Flags::logDelete},    {"RMD", &Flags::logDelete},
      {"XRMD", &Flags::logDelete},    {"RNFR", &Flags::logRename},    {"RNTO", &Flags::logRename},
      {"CWD", &Flags::logCommand},    {"PWD", &Flags::logCommand},    {"PASV", &Flags::logCommand},
      {"LIST", &Flags::logCommand},   {"TYPE", &Flags::logCommand},   {"USER", &Flags::logCommand},
      {"QUIT", &Flags::logCommand},   {"PORT", &Flags::logCommand},   {"SITE", &Flags::logCommand},
      {"MDTM", &Flags::logCommand},   {"XPWD", &Flags::logCommand},   {"XCWD", &Flags::logCommand},
      {"NLST", &Flags::logCommand},
  }};
  for (const auto& [name, flag] : kCategories) {
    if (name == command) return f.*flag;
  }
  return f.logMoreCommand;
}

bool CLogFlags::IpLoggedIn(const Flags& f, uint32_t address) {
  for (const CIpRule& rule : f.rules)
    if (rule.Matches(address)) return rule.IsAllow();
  return f.logNoMatch;
}

bool CLogFlags::CommandLoggedIn(const Flags& f, std::string_view command, uint32_t address) {
  // Shared by ShouldLogCommand and ShouldLogReply, so the same three conditions gate both.
  return f.enable && IpLoggedIn(f, address) && CategorySwitch(f, command);
}

bool CLogFlags::IsEnabled() const {
  std::lock_guard lock(mutex_);
  return flags_.enable;
}

bool CLogFlags::IsIpLoggedForTesting(uint32_t address) const {
  std::lock_guard lock(mutex_);
  return IpLoggedIn(flags_, address);
}

bool CLogFlags::ShouldLogSystem(uint32_t address) const {
  std::lock_guard lock(mutex_);
  return flags_.enable && IpLoggedIn(flags_, address) && flags_.logSystem;
}

bool CLogFlags::ShouldLogCommand(std::string_view command, uint32_t address) const {
  std::lock_guard lock(mutex_);
  return CommandLoggedIn(flags_, command, address);
}

bool CLogFlags::ShouldLogReply(std::string_view command, uint32_t address) const {
  std::lock_guard lock(mutex_);
  // log_reply can only narrow: a reply is never logged when its command would not be.
  return CommandLoggedIn(flags_, command, address) && flags_.logReply;
}

}  // namespace ZORAD
