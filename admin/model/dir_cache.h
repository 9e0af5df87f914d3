#pragma once

// DirCache: the <dircache> item of the server: the most listings the
// engine caches and how long a cached listing stays valid.

#include <string>
#include <string_view>

#include "admin/model/conf_unit.h"

namespace ZORASRV {

class DirCache : public ConfUnit {
 public:
  // The element the item is read from and written as.
  static constexpr std::string_view kElement = "dircache";

  // Missing children read as "0"; an element without children only sets
  // |maxcachedlisting| to "0".
  void Load(const XmlNode& element) override;
  std::string Save() const override;
  // What an element without children, or an absent element, gives.
  void LoadEmpty();

  std::string maxcachedlisting;
  std::string timeout;
};

}  // namespace ZORASRV
