/*
 * Walks an XML subtree without recursion and checks that each element named as a path or name
 * holder has text that passes platform::text::IsNameOrPathText; every other node passes unchecked.
 */
#include "engine/config/name_and_path_text.h"

#include <algorithm>
#include <array>

namespace ZORAD {
namespace {

constexpr std::array<std::string_view, 8> kPathElements = {
    "homedir", "welcomefile", "access", "realpath", "mappedtopath", "virtualname", "vlink", "logfile",
};

bool HoldsPath(const XmlNode& element) {
  return std::any_of(kPathElements.begin(), kPathElements.end(),
                     [&](std::string_view name) { return element.NameIs(name); });
}

bool IsAcceptable(const XmlNode& node) {
  // Non-elements, and elements not listed in kPathElements, pass without their text being looked
  // at.
  return node.Kind() != platform::xml::NodeKind::kElement || !HoldsPath(node) || platform::text::IsNameOrPathText(node.Text());
}

}  // namespace

bool HoldsOnlyNameOrPathText(const XmlNode& element) {
  if (!IsAcceptable(element)) return false;
  if (element.Kind() != platform::xml::NodeKind::kElement) return true;
  // Depth first, in document order, without a recursion.
  XmlNode node = element.FirstChild();
  while (node) {
    if (!IsAcceptable(node)) return false;
    if (node.Kind() == platform::xml::NodeKind::kElement && node.FirstChild()) {
      node = node.FirstChild();
      continue;
    }
    while (!(node == element) && !node.NextSibling()) node = node.Parent();
    if (node == element) return true;
    node = node.NextSibling();
  }
  return true;
}

}  // namespace ZORAD
