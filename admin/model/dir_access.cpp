#include "admin/model/dir_access.h"

#include "admin/model/element_reader.h"
#include "admin/model/element_writer.h"

namespace ZORASRV {

void DirAccess::Load(const XmlNode& element) { ReadNamedChildren(element, "access", items); }

std::string DirAccess::Save() const {
  std::string text;
  AppendStartLine(text, "diraccess");
  AppendEntryLines(text, "access", items);
  AppendEndLine(text, "diraccess");
  return text;
}

}  // namespace ZORASRV
