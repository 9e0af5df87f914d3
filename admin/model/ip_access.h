#pragma once

// IPAccess: the <ipaccess> item of the server, a group or a user. Rules in
// order of precedence, each "+" (allow) or "-" (deny) and an IPv4 address
// with an optional "/" and prefix length; |deny_nomatch| refuses an address
// that no rule matches.

#include <string>
#include <string_view>
#include <vector>

#include "admin/model/conf_unit.h"

namespace ZORASRV {

class IPAccess : public ConfUnit {
 public:
  // The element the item is read from and written as.
  static constexpr std::string_view kElement = "ipaccess";

  // The rules are the <ip> children from the first one found after
  // <deny_nomatch> (wrapping round like every lookup) on, as the engine
  // reads them; other children are no rules. The texts are kept as read.
  void Load(const XmlNode& element) override;
  std::string Save() const override;
  // What an element without children, or an absent element, gives.
  void LoadEmpty();

  bool deny_nomatch = false;
  std::vector<std::string> items;
};

}  // namespace ZORASRV
