#include "admin/model/virtual_link.h"

#include "admin/model/element_reader.h"
#include "admin/model/element_writer.h"

namespace ZORASRV {

void VirtualLink::Load(const XmlNode& element) {
  TElementReader reader(element);
  if (!reader.HasChildren()) return LoadEmpty();
  bool found = reader.ReadBool("resolvelinkfile", resolvelinkfile);
  if (!found) resolvelinkfile = false;
  ReadNamedSiblings(found ? XmlNextSibling(reader.Cursor()) : element.FirstChild(), "vlink", items);
}

void VirtualLink::LoadEmpty() { resolvelinkfile = false; }

std::string VirtualLink::Save() const {
  std::string text;
  AppendStartLine(text, "virtuallink");
  AppendFlagLine(text, "resolvelinkfile", resolvelinkfile);
  AppendEntryLines(text, "vlink", items);
  AppendEndLine(text, "virtuallink");
  return text;
}

}  // namespace ZORASRV
