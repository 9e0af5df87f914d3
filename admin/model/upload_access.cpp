#include "admin/model/upload_access.h"

#include "admin/model/element_reader.h"
#include "admin/model/element_writer.h"

namespace ZORASRV {

void UploadAccess::Load(const XmlNode& element) {
  TElementReader reader(element);
  if (!reader.HasChildren()) return LoadEmpty();
  bool found = reader.ReadBool("allow_nomatch", allow_nomatch);
  if (!found) allow_nomatch = true;
  ReadNamedSiblings(found ? XmlNextSibling(reader.Cursor()) : element.FirstChild(), "file", items);
}

void UploadAccess::LoadEmpty() { allow_nomatch = true; }

std::string UploadAccess::Save() const {
  std::string text;
  AppendStartLine(text, "uploadaccess");
  AppendFlagLine(text, "allow_nomatch", allow_nomatch);
  AppendEntryLines(text, "file", items);
  AppendEndLine(text, "uploadaccess");
  return text;
}

}  // namespace ZORASRV
