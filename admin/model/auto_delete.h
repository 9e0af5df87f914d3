#pragma once

// AutoDelete: the <autodelete> item of a group or user, the account
// expiry: when |enable| is set the engine deletes the account once the
// local time reaches |autodeletetime| ("2099-01-01T00:00:00" form).

#include <string>
#include <string_view>

#include "admin/model/conf_unit.h"

namespace ZORASRV {

class AutoDelete : public ConfUnit {
 public:
  // The element the item is read from and written as.
  static constexpr std::string_view kElement = "autodelete";

  // A missing <enable> reads as false, a missing <autodeletetime> as
  // "2099-01-01T00:00:00"; an element without children only clears
  // |enable|.
  void Load(const XmlNode& element) override;
  std::string Save() const override;
  // What an element without children, or an absent element, gives.
  void LoadEmpty();

  bool enable = false;
  std::string autodeletetime = "2099-12-31T00:00:00";
};

}  // namespace ZORASRV
