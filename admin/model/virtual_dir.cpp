/*
 * Reads every child of the virtualdir element as one VdirConf and writes the entries back between
 * the start and end lines.
 */
#include "admin/model/virtual_dir.h"

#include "admin/model/element_writer.h"

namespace ZORASRV {

void VirtualDir::Load(const XmlNode& element) {
  // Entries are appended to items without clearing the list first.
  for (XmlNode child = element.FirstChild(); child; child = XmlNextSibling(child)) {
    VdirConf entry;
    entry.Load(child);
    items.push_back(std::move(entry));
  }
}

std::string VirtualDir::Save() const {
  std::string text;
  AppendStartLine(text, kElement);
  for (const VdirConf& entry : items) text += entry.Save();
  AppendEndLine(text, kElement);
  return text;
}

}  // namespace ZORASRV
