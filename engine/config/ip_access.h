#pragma once

// CIpAccess: the <ipaccess> item of the server, of every user and of every
// group: an ordered list of allow and deny rules over client IPv4 addresses
// (ip_rule.h, patterns in ip_net.h) and what to do with an address that no
// rule matches. The first matching rule decides.
//
//   <ipaccess>
//   <deny_nomatch>0</deny_nomatch>
//   <ip>+192.168.1.0/24</ip>
//   <ip>-10</ip>
//   </ipaccess>
//
// Addresses are IPv4 in network byte order, as a socket address holds them.
//
// Thread safety: every member may be called from any thread at any time.
// The rules sit behind the object's own leaf lock (nothing else is taken
// while it is held); Load and assignment replace them as a whole, so a check
// running at the same time sees either the old list or the new one.

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "engine/base/conf_unit.h"
#include "engine/config/ip_net.h"
#include "engine/config/ip_rule.h"

namespace ZORAD {

class CIpAccess final : public CConfUnit {
 public:
  // How the rule list alone judges an address.
  enum class Match { kNone, kAllow, kDeny };

  CIpAccess() = default;
  CIpAccess(const CIpAccess& other);
  CIpAccess& operator=(const CIpAccess& other);

  // Replaces the whole object with what |element| holds. An element without
  // children reads as no rules and deny_nomatch false. Rules are the "ip"
  // children from the first one at or after <deny_nomatch> (or, when none
  // follows it, the first one before it) to the end; invalid rules and other
  // elements are skipped silently.
  void Load(const XmlNode& element) override;
  // What the configuration holds when the element is missing: no rules,
  // deny_nomatch false.
  void LoadDefaults();
  // The element as text, each rule written back exactly as it was read.
  std::string Save() const override;

  // The first matching rule's verdict; with no match, !deny_nomatch.
  bool IsAllowed(uint32_t address) const;
  // The verdict of the rules alone, for checks that walk a chain of lists
  // (user, then its groups) and must tell "no rule matched" from "denied".
  Match MatchRules(uint32_t address) const;

  bool GetDenyNoMatch() const;
  std::vector<CIpRule> GetRulesForTesting() const;

 private:
  struct Settings {
    bool denyNoMatch = false;
    std::vector<CIpRule> rules;
  };

  Settings Snapshot() const;
  void Install(Settings settings);
  static Match MatchIn(const Settings& settings, uint32_t address);

  mutable std::mutex mutex_;
  Settings settings_;
};

}  // namespace ZORAD
