#pragma once

// FreeFiles: the <freefiles> item of the server, one text per <file>
// element.

#include <string>
#include <string_view>
#include <vector>

#include "admin/model/conf_unit.h"

namespace ZORASRV {

class FreeFiles : public ConfUnit {
 public:
  // The element the item is read from and written as.
  static constexpr std::string_view kElement = "freefiles";

  // Every <file> child, in order, empty ones included; other children are
  // no entries.
  void Load(const XmlNode& element) override;
  std::string Save() const override;

  std::vector<std::string> items;
};

}  // namespace ZORASRV
