#pragma once

// Reads the leaves of one configuration element the way every item reader
// does: each leaf is found by name without regard to case, the search
// starting at the leaf found last (the first child at first) and wrapping
// round, so leaves in the written order are read in one forward pass and
// leaves in any other order are still found. A missing leaf leaves the
// caller's value untouched and the search position where it was.

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/base/xml_util.h"

namespace ZORAD {

class CLeafReader {
 public:
  explicit CLeafReader(const XmlNode& element) : cursor_(element.FirstChild()) {}

  // The leaf named |name|, or null; a found leaf becomes the next start.
  XmlNode Find(std::string_view name) {
    XmlNode found = XmlUtil::FindElement(cursor_, name);
    if (found) cursor_ = found;
    return found;
  }

  // Each reads the leaf into |out| and returns true, or returns false and
  // leaves |out| as it was when the leaf is missing.
  bool ReadBool(std::string_view name, bool& out) { return Read(name, out, XmlUtil::ReadBool); }
  bool ReadUInt(std::string_view name, uint32_t& out) { return Read(name, out, XmlUtil::ReadUInt); }
  bool ReadDateTime(std::string_view name, DateTime& out) {
    return Read(name, out, XmlUtil::ReadDateTime);
  }
  bool ReadText(std::string_view name, std::string& out) {
    return Read(name, out, XmlUtil::GetNodeText);
  }

 private:
  template <typename T>
  bool Read(std::string_view name, T& out, void (*reader)(const XmlNode&, T&)) {
    XmlNode leaf = Find(name);
    if (!leaf) return false;
    reader(leaf, out);
    return true;
  }

  XmlNode cursor_;
};

}  // namespace ZORAD
