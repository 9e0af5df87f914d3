#pragma once

// CLogFlags: one filter set of <log>: <file_log> decides what the log hub
// writes to the activity log, <screen_log> what it reports to the
// administration program. A master switch, one switch per kind of happening,
// and <logip>: address rules (ip_rule.h) saying which clients are logged.
//
//   <file_log>
//   <enable>1</enable>
//   <log_system>1</log_system><log_download>1</log_download>
//   ...
//   <logip>
//   <log_nomatch>1</log_nomatch>
//   <ip>-10.0.0.0/8</ip>
//   </logip>
//   </file_log>
//
// Commands fall into categories by their name, compared exactly (letter
// case included): RETR REST download; STOR APPE upload; MKD XMKD make
// directory; DELE XDEL RMD XRMD delete; RNFR RNTO rename; CWD PWD PASV LIST
// TYPE USER QUIT PORT SITE MDTM XPWD XCWD NLST common; everything else
// "more". log_morereply is kept and written back but no test consults it.
//
// Thread safety: every member may be called from any thread at any time.
// The set sits behind the object's own leaf lock (nothing else is taken
// while it is held); Load and assignment replace it as a whole. The kind
// (file or screen) is fixed at construction and never copied.

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "engine/base/conf_unit.h"
#include "engine/config/ip_rule.h"
#include "engine/config/setting_row.h"

namespace ZORAD {

class CLogFlags final : public CConfUnit {
 public:
  enum class Kind { kFile, kScreen };

  // A constructed set is switched off, with every category switch on,
  // log_nomatch on and no address rules.
  explicit CLogFlags(Kind kind);
  CLogFlags(const CLogFlags& other);
  CLogFlags& operator=(const CLogFlags& other);

  // Replaces the set with what |element| holds, starting from the
  // constructed values. An element without children gives the set switched
  // off. Missing switches read as on (enable as off); without <logip> the
  // constructed log_nomatch and rules stay; an empty <logip> gives
  // log_nomatch on. Invalid rules and other elements are skipped.
  void Load(const XmlNode& element) override;
  // The constructed set with its master switch set to |enable|.
  void LoadDefaults(bool enable);
  std::string Save() const override;

  bool IsEnabled() const;
  // The first matching rule's verdict for |address| (network order), else
  // log_nomatch.
  bool IsIpLoggedForTesting(uint32_t address) const;
  // enable, the address, and log_system.
  bool ShouldLogSystem(uint32_t address) const;
  // enable, the address, and the switch of |command|'s category.
  bool ShouldLogCommand(std::string_view command, uint32_t address) const;
  // ShouldLogCommand of the command answered, and log_reply.
  bool ShouldLogReply(std::string_view command, uint32_t address) const;

 private:
  struct Flags {
    bool enable = false;
    bool logSystem = true;
    bool logDownload = true;
    bool logUpload = true;
    bool logCreateDir = true;
    bool logDelete = true;
    bool logRename = true;
    bool logCommand = true;
    bool logReply = true;
    bool logMoreCommand = true;
    bool logMoreReply = true;
    bool logNoMatch = true;
    std::vector<CIpRule> rules;
  };

  // The switches in their written order, each with the value a missing one
  // reads as.
  static const TSettingRow<Flags> kSwitches[];

  Flags Snapshot() const;
  void Install(Flags flags);
  static void ReadLogIp(const XmlNode& logip, Flags& flags);
  static bool IpLoggedIn(const Flags& flags, uint32_t address);
  static bool CommandLoggedIn(const Flags& flags, std::string_view command, uint32_t address);
  static bool CategorySwitch(const Flags& flags, std::string_view command);

  const Kind kind_;
  mutable std::mutex mutex_;
  Flags flags_;
};

}  // namespace ZORAD
