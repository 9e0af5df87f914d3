/*
 * Thin wrappers over platform::xml::Node that turn a null node or a missing attribute into a
 * default instead of a failure.
 */
#include "admin/base/xml_node_util.h"

#include "admin/base/number_text.h"

namespace ZORASRV {

const char* XmlBoolText(bool value) { return value ? "1" : "0"; }

XmlNode XmlNextSibling(const XmlNode& node) { return node.NextSibling(); }

XmlNode XmlFindElement(const XmlNode& node, std::string_view name) {
  return platform::xml::FindElementFrom(node, name);
}

// Only the exact text "0" reads false; "false" and the empty text read true.
void XmlReadBool(const XmlNode& node, bool& out) { out = node && node.Text() != "0"; }

void XmlReadUInt(const XmlNode& node, uint32_t& out) { out = node ? ParseUInt32(node.Text()) : 0; }

void XmlNodeText(const XmlNode& node, std::string& out) { out = node ? node.Text() : std::string(); }

int XmlGetAttribute(const XmlNode& node, std::string_view name, std::string& out) {
  std::optional<std::string> value = node.Attribute(name);
  // |out| keeps its old value, so a caller can preset a default before asking.
  if (!value) return 1;
  out = std::move(*value);
  return 0;
}

}  // namespace ZORASRV
