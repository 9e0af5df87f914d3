#pragma once

#include <string>

#include "engine/base/xml_util.h"

namespace ZORAD {

// A configuration object that reads itself from one XML element and writes
// itself back as text. Writers compose text (never a DOM) and bring their own
// "\r\n" line ends; every free text they write goes through XmlEscape.
class CConfUnit {
 public:
  // Reads the object from |element|; missing leaves take their defaults.
  // Throws CException when a level the object needs is missing.
  virtual void Load(const XmlNode& element) = 0;
  // The element as text.
  virtual std::string Save() const = 0;

 protected:
  ~CConfUnit() = default;
};

}  // namespace ZORAD
