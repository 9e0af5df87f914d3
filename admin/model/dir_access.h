#pragma once

// DirAccess: the <diraccess> item of a group or user, the directory
// rights: one entry per directory, the right letters (R, W, D, A, L, M, V,
// I), a comma and the directory, which may begin with "$(HOME)".

#include <string>
#include <string_view>
#include <vector>

#include "admin/model/conf_unit.h"

namespace ZORASRV {

class DirAccess : public ConfUnit {
 public:
  // The element the item is read from and written as.
  static constexpr std::string_view kElement = "diraccess";

  // Every <access> child, in order; other children are no entries.
  void Load(const XmlNode& element) override;
  std::string Save() const override;

  std::vector<std::string> items;
};

}  // namespace ZORASRV
