#pragma once

// IdleConf: the <idle> item of a group or user: the idle time-out, whether
// only file transfers (|nofiletransfer|) count as activity, whether
// directory changes do not (|nochangedir|), and further command names,
// separated by ";", that do not count as activity.

#include <string>
#include <string_view>

#include "admin/model/conf_unit.h"

namespace ZORASRV {

class IdleConf : public ConfUnit {
 public:
  // The element the item is read from and written as.
  static constexpr std::string_view kElement = "idle";

  // A missing <timeout> reads as the empty text, the missing flags as
  // false, a missing <idlecommand> keeps its value; an element without
  // children only sets |timeout| to "0".
  void Load(const XmlNode& element) override;
  std::string Save() const override;
  // What an element without children, or an absent element, gives.
  void LoadEmpty();

  std::string timeout = "0";
  bool nofiletransfer = false;
  bool nochangedir = false;
  std::string idlecommand = "NOOP;HELP";
};

}  // namespace ZORASRV
