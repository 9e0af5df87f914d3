#pragma once

// CIdle is the <idle> item of a user or group: the idle time-out and which
// commands do not count as activity for it.
//
//   <idle>
//   <timeout>300</timeout>
//   <nofiletransfer>0</nofiletransfer>
//   <nochangedir>0</nochangedir>
//   <idlecommand>NOOP;STAT</idlecommand>
//   </idle>
//
// Thread safety: a CIdle is a value. It is changed only by Load and
// assignment, while its owner builds a new account configuration that no
// other thread sees yet; afterwards it is immutable and every const member
// may be called from any number of threads. It has no runtime state.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/base/conf_unit.h"

namespace ZORAD {

class CIdle : public CConfUnit {
 public:
  // No time-out, both switches off, no idle commands.
  CIdle() = default;

  // An element without children sets the time-out to 0. A missing
  // <idlecommand> leaves the list as it was; a present one replaces it with
  // its ';'-separated names, empty names skipped.
  void Load(const XmlNode& element) override;
  std::string Save() const override;

  // Seconds; 0 means no idle time-out.
  uint32_t GetTimeout() const { return timeout_; }
  const std::vector<std::string>& GetIdleCommandsForTesting() const { return idleCommands_; }

  // True when |command| (upper-cased by the control connection) does not
  // count as activity: never without a time-out; with nofiletransfer every
  // command but RETR, STOR and APPE; else with nochangedir every command but
  // CWD, CDUP, XCWD and XCUP; else the commands of the list (exact case).
  bool IsIdleCommand(std::string_view command) const;

 private:
  uint32_t timeout_ = 0;
  bool noFileTransfer_ = false;
  bool noChangeDir_ = false;
  std::vector<std::string> idleCommands_;
};

}  // namespace ZORAD
