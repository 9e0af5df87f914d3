#pragma once

// RatioConf: the <ratio> item of a group or user: whether the ratio is on,
// how it counts ("bytes_persession", "bytes_allsession",
// "files_persession", "files_allsession"), its two terms, and the credit in
// bytes a new account starts with (64-bit, written as two words).

#include <cstdint>
#include <string>
#include <string_view>

#include "admin/model/conf_unit.h"

namespace ZORASRV {

class RatioConf : public ConfUnit {
 public:
  // The element the item is read from and written as.
  static constexpr std::string_view kElement = "ratio";

  // Missing children: enable false, "files_persession", ratios "5" and
  // "1", credit high word 0 and low word 10485760; each word is read on
  // its own. An element without children only clears |enable|.
  void Load(const XmlNode& element) override;
  // The two credit words share one line, the high word first.
  std::string Save() const override;
  // What an element without children, or an absent element, gives.
  void LoadEmpty();

  bool enable = false;
  std::string countmethod = "files_persession";
  std::string downloadratio = "0";
  std::string uploadratio = "0";
  uint64_t initialcredit = 0;
};

}  // namespace ZORASRV
