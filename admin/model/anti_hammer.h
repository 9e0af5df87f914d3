#pragma once

// AntiHammer: the <anti-hammer> item of the server. A client address that
// makes |connections| attempts within |inseconds| seconds is refused for
// |blockseconds| seconds; "0" connections switches the check off.

#include <string>

#include "admin/model/conf_unit.h"

namespace ZORASRV {

class AntiHammer : public ConfUnit {
 public:
  // Missing children read as "0"; an element without children only sets
  // |connections| to "0".
  void Load(const XmlNode& element) override;
  std::string Save() const override;
  // What an element without children, or an absent element, gives.
  void LoadEmpty();

  std::string connections;
  std::string inseconds;
  std::string blockseconds;
};

}  // namespace ZORASRV
