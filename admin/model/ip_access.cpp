#include "admin/model/ip_access.h"

#include "admin/model/element_reader.h"
#include "admin/model/element_writer.h"

namespace ZORASRV {

void IPAccess::Load(const XmlNode& element) {
  TElementReader reader(element);
  if (!reader.HasChildren()) return LoadEmpty();
  reader.ReadBool("deny_nomatch", deny_nomatch, false);
  ReadNamedSiblings(XmlFindElement(reader.Cursor(), "ip"), "ip", items);
}

void IPAccess::LoadEmpty() { deny_nomatch = false; }

std::string IPAccess::Save() const {
  std::string text;
  AppendStartLine(text, "ipaccess");
  AppendFlagLine(text, "deny_nomatch", deny_nomatch);
  AppendEntryLines(text, "ip", items);
  AppendEndLine(text, "ipaccess");
  return text;
}

}  // namespace ZORASRV
