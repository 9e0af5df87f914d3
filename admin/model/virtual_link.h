#pragma once

// VirtualLink: the <virtuallink> item of a group or user: one entry per
// link, the link name, a comma and the target directory; |resolvelinkfile|
// lists shortcut files as their targets.

#include <string>
#include <string_view>
#include <vector>

#include "admin/model/conf_unit.h"

namespace ZORASRV {

class VirtualLink : public ConfUnit {
 public:
  // The element the item is read from and written as.
  static constexpr std::string_view kElement = "virtuallink";

  // A missing flag reads as false. The links are the <vlink> children
  // after <resolvelinkfile> (from the first child when it is missing), as
  // the engine reads them.
  void Load(const XmlNode& element) override;
  std::string Save() const override;
  // What an element without children, or an absent element, gives.
  void LoadEmpty();

  bool resolvelinkfile = false;
  std::vector<std::string> items;
};

}  // namespace ZORASRV
