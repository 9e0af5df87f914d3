#include "admin/model/auto_delete.h"

#include "admin/model/element_reader.h"
#include "admin/model/element_writer.h"

namespace ZORASRV {

void AutoDelete::Load(const XmlNode& element) {
  TElementReader reader(element);
  if (!reader.HasChildren()) return LoadEmpty();
  reader.ReadBool("enable", enable, false);
  reader.ReadText("autodeletetime", autodeletetime, "2099-01-01T00:00:00");
}

void AutoDelete::LoadEmpty() { enable = false; }

std::string AutoDelete::Save() const {
  std::string text;
  AppendStartLine(text, "autodelete");
  AppendFlagLine(text, "enable", enable);
  AppendTextLine(text, "autodeletetime", autodeletetime);
  AppendEndLine(text, "autodelete");
  return text;
}

}  // namespace ZORASRV
