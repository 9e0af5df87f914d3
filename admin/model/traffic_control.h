#pragma once

// TrafficControl: the <traffic-control> item of the server. Each limit is
// a text "megabytes,minutes,directory": at most that many megabytes within
// that many minutes below the directory; |outbound| limits downloads,
// |inbound| uploads, and |enable| switches the limits on.

#include <string>
#include <string_view>
#include <vector>

#include "admin/model/conf_unit.h"

namespace ZORASRV {

class TrafficControl : public ConfUnit {
 public:
  // The element the item is read from and written as.
  static constexpr std::string_view kElement = "traffic-control";

  // |enable| missing reads as false; each list is the <tfc_item> children
  // of <outbound> or <inbound>, other children being no entries; a missing
  // container leaves its list as it was.
  void Load(const XmlNode& element) override;
  std::string Save() const override;
  // What an element without children, or an absent element, gives.
  void LoadEmpty();

  bool enable = false;
  std::vector<std::string> outbound;
  std::vector<std::string> inbound;
};

}  // namespace ZORASRV
