#pragma once

// ConfUnit: one sub-element of a configuration object (the server, a group
// or a user), held by value in its owner. It reads itself from the element
// the engine's text holds and writes itself back as the element's text.
//
// An item names each of its settings once, as a row of a table that its
// Load and Save both walk (setting_table.h), and every item follows the
// same rules (element_reader.h, element_writer.h): children are looked up
// by name without regard to case from the child found last, wrapping
// round; a missing child takes the item's default; values are kept as
// read, as text; every text written is escaped; each line ends in CR LF.
// Items do not check their values: the dialogs check what users type and
// the engine interprets what it receives.

#include <string>

#include "admin/base/xml_node_util.h"

namespace ZORASRV {

class ConfUnit {
 public:
  // Reads the item from its element (whose own name is not checked). Called
  // once on a new item; lists are appended to, not cleared.
  virtual void Load(const XmlNode& element) = 0;
  // The whole element, start and end tags included, as CR LF lines.
  virtual std::string Save() const = 0;

 protected:
  // Items live inside their owners and are never deleted through here.
  ~ConfUnit() = default;
};

}  // namespace ZORASRV
