#pragma once

// UploadAccess: the <uploadaccess> item of a group or user: rules in
// order, each "+" (allow) or "-" (refuse) and a file-name pattern;
// |allow_nomatch| lets a file that no rule matches be uploaded.

#include <string>
#include <string_view>
#include <vector>

#include "admin/model/conf_unit.h"

namespace ZORASRV {

class UploadAccess : public ConfUnit {
 public:
  // The element the item is read from and written as.
  static constexpr std::string_view kElement = "uploadaccess";

  // A missing flag reads as true. The rules are the <file> children after
  // <allow_nomatch> (from the first child when it is missing), as the
  // engine reads them.
  void Load(const XmlNode& element) override;
  std::string Save() const override;
  // What an element without children, or an absent element, gives.
  void LoadEmpty();

  bool allow_nomatch = true;
  std::vector<std::string> items;
};

}  // namespace ZORASRV
