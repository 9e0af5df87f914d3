#include "admin/model/free_files.h"

#include "admin/model/element_reader.h"
#include "admin/model/element_writer.h"

namespace ZORASRV {

void FreeFiles::Load(const XmlNode& element) { ReadNamedChildren(element, "file", items); }

std::string FreeFiles::Save() const {
  std::string text;
  AppendStartLine(text, "freefiles");
  AppendEntryLines(text, "file", items);
  AppendEndLine(text, "freefiles");
  return text;
}

}  // namespace ZORASRV
