/*
 * Fills and writes the fixed array of reply texts: Load pairs each child with the next array slot,
 * and Save writes one <i> line per slot.
 */
#include "admin/model/reply_texts.h"

#include "admin/model/element_writer.h"

namespace ZORASRV {

void TReplyTexts::Load(const XmlNode& root) {
  XmlNode child = root.FirstChild();
  // Stops at whichever ends first, the 14 slots or the children.
  for (size_t k = 0; k < texts.size() && child; ++k, child = XmlNextSibling(child))
    XmlNodeText(child, texts[k]);
}

std::string TReplyTexts::Save() const {
  std::string text = "<zoradreply>\r\n";
  for (const std::string& reply : texts) AppendTextLine(text, "i", reply);
  text += "</zoradreply>";
  return text;
}

}  // namespace ZORASRV
