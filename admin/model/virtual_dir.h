#pragma once

// VirtualDir: the <virtualdir> item of a group or user, its list of
// virtual directories.

#include <string>
#include <string_view>
#include <vector>

#include "admin/model/conf_unit.h"
#include "admin/model/vdir_conf.h"

namespace ZORASRV {

class VirtualDir : public ConfUnit {
 public:
  // The element the item is read from and written as.
  static constexpr std::string_view kElement = "virtualdir";

  // Every child, whatever its name, is read by a new entry, as the engine
  // reads the list; a child without children gives an entry with empty
  // texts.
  void Load(const XmlNode& element) override;
  std::string Save() const override;

  std::vector<VdirConf> items;
};

}  // namespace ZORASRV
