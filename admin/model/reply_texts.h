#pragma once

// TReplyTexts: the engine's 14 editable FTP reply texts, without reply
// codes, held exactly as read (macros such as $(USER) unexpanded). Text k
// is the one sent after the code of: 0 the 220 greeting, 1 the 221
// goodbye, 2 421 server full, 3 421 too many connections from the address,
// 4 421 account time over, 5 421 account not allowed from the address,
// 6 421 account connection limit, 7 421 account logins per address,
// 8 550 traffic control, 9 550 file type not allowed, 10 425 server-to-
// server transfer refused, 11 426 file too large, 12 331 password
// required, 13 530 login incorrect.

#include <array>
#include <string>

#include "admin/base/xml_node_util.h"

namespace ZORASRV {

inline constexpr size_t kReplyTextCount = 14;

class TReplyTexts {
 public:
  // Takes the root's children by position, whatever their names, into
  // texts 0 to 13; stops at the last child, so later texts keep their
  // values; children after the fourteenth are not read.
  void Load(const XmlNode& root);
  // "<zoradreply>" CR LF, one "<i>" escaped text "</i>" CR LF per text,
  // and "</zoradreply>" with no line break after it.
  std::string Save() const;

  std::array<std::string, kReplyTextCount> texts;
};

}  // namespace ZORASRV
