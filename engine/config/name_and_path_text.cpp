#include "engine/config/name_and_path_text.h"

#include <algorithm>
#include <array>

#include "platform/xml/xml_escape.h"

namespace ZORAD {
namespace {

constexpr std::array<std::string_view, 8> kPathElements = {
    "homedir", "welcomefile", "access", "realpath", "mappedtopath", "virtualname", "vlink", "logfile",
};

bool HoldsPath(const XmlNode& element) {
  return std::any_of(kPathElements.begin(), kPathElements.end(),
                     [&](std::string_view name) { return element.NameIs(name); });
}

}  // namespace

bool IsNameOrPathText(std::string_view text) {
  const auto isControl = [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F;
  };
  return platform::xml::IsXmlText(text) && std::none_of(text.begin(), text.end(), isControl);
}

bool HoldsOnlyNameOrPathText(const XmlNode& element) {
  if (element.Kind() != platform::xml::NodeKind::kElement) return true;
  if (HoldsPath(element) && !IsNameOrPathText(element.Text())) return false;
  for (XmlNode child = element.FirstChild(); child; child = child.NextSibling()) {
    if (!HoldsOnlyNameOrPathText(child)) return false;
  }
  return true;
}

}  // namespace ZORAD
