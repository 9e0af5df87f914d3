/*
 * Reads and writes <virtuallink>. Load takes the resolvelinkfile switch, then turns each following
 * <vlink> text into a CVLinkItem through Parse. Each item keeps its engine-form text for Save and
 * its resolved target for FindLink, which searches the links in load order.
 */
#include "engine/config/virtual_link.h"

#include "engine/base/engine_util.h"
#include "engine/base/leaf_reader.h"
#include "engine/config/configured_path.h"
#include "platform/files/case_fold.h"

namespace ZORAD {

bool CVLinkItem::Parse(std::string_view text) {
  size_t comma = text.find(',');
  // This rejects a missing comma, an empty name (comma first) and an empty target (comma last). It
  // splits at the first comma, so "a,b,/c" gives the name "a" and the target text "b,/c".
  if (comma == std::string_view::npos || comma == 0 || comma + 1 >= text.size()) return false;
  name = std::string(text.substr(0, comma));
  targetText = EngineUtil::AddLongPathPrefix(text.substr(comma + 1));
  target = ExpandConfiguredPath(targetText, "");
  return true;
}

void CVirtualLink::Load(const XmlNode& element) {
  // An empty element resets only the switch; links already held stay.
  if (!element.FirstChild()) {
    resolveLinkFile_ = false;
    return;
  }
  CLeafReader leaves(element);
  resolveLinkFile_ = false;
  XmlNode flag = leaves.Find("resolvelinkfile");
  if (flag) XmlUtil::ReadBool(flag, resolveLinkFile_);
  // The loop starts after the switch node, so any <vlink> before <resolvelinkfile> is never read.
  for (XmlNode child = flag ? flag.NextSibling() : element.FirstChild(); child; child = child.NextSibling()) {
    // The tests show <VLINK> accepted as well.
    if (!child.NameIs("vlink")) continue;
    std::string text;
    XmlUtil::GetNodeText(child, text);
    CVLinkItem link;
    if (link.Parse(text) && !link.name.empty() && !link.targetText.empty()) links_.push_back(std::move(link));
  }
}

std::string CVirtualLink::Save() const {
  std::string text = "<virtuallink>\r\n";
  text += "<resolvelinkfile>" + std::string(XmlUtil::BoolToText(resolveLinkFile_)) + "</resolvelinkfile>\r\n";
  for (const CVLinkItem& link : links_) {
    // The long-path prefix added in Parse is stripped here, so the saved target is the text as
    // read.
    text += "<vlink>" + EngineUtil::XmlEscape(link.name) + "," +
            EngineUtil::XmlEscape(EngineUtil::StripLongPathPrefix(link.targetText)) + "</vlink>\r\n";
  }
  text += "</virtuallink>\r\n";
  return text;
}

const CVLinkItem* CVirtualLink::FindLink(std::string_view name) const {
  for (const CVLinkItem& link : links_) {
    // A link whose target is empty is passed over even when its name matches, and the search goes
    // on to later links.
    if (!link.target.empty() && platform::files::EqualsIgnoringCase(link.name, name)) return &link;
  }
  return nullptr;
}

}  // namespace ZORAD
