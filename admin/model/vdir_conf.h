#pragma once

// VdirConf: one <vdir> entry of a virtual-directory list: the real
// directory |realpath|, shown under the name |virtualname| in the user's
// directory |mappedtopath|, listed or not (|visibleinlist|), as a link or
// not (|showaslink|).

#include <string>

#include "admin/model/conf_unit.h"

namespace ZORASRV {

class VdirConf : public ConfUnit {
 public:
  // Missing texts read as empty, a missing |visibleinlist| as true and a
  // missing |showaslink| as false; an element without children changes
  // nothing. The paths are held and written in the form users see
  // (FromLongPath).
  void Load(const XmlNode& element) override;
  std::string Save() const override;

  std::string realpath;
  std::string mappedtopath;
  std::string virtualname;
  bool visibleinlist = true;
  bool showaslink = false;
};

}  // namespace ZORASRV
