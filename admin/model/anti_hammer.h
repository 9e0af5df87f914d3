#pragma once

// AntiHammer: the <anti-hammer> item of the server. A client address that
// makes |connections| attempts within |inseconds| seconds is refused for
// |blockseconds| seconds; "0" connections switches the check off. The
// guesser brake beside it: an address with |failedlogins| logins refused
// within |failedinseconds| seconds is refused for |failedblockseconds|
// seconds; "0" failed logins (a document without them) switches it off.

#include <string>
#include <string_view>

#include "admin/model/conf_unit.h"

namespace ZORASRV {

class AntiHammer : public ConfUnit {
 public:
  // The element the item is read from and written as.
  static constexpr std::string_view kElement = "anti-hammer";

  // Missing children read as "0"; an element without children only sets
  // |connections| and |failedlogins| to "0".
  void Load(const XmlNode& element) override;
  // The guesser brake's three leaves only when one of them is set (not
  // empty and not "0").
  std::string Save() const override;
  // What an element without children, or an absent element, gives.
  void LoadEmpty();

  std::string connections;
  std::string inseconds;
  std::string blockseconds;
  std::string failedlogins;
  std::string failedinseconds;
  std::string failedblockseconds;
};

}  // namespace ZORASRV
