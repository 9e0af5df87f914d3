#include "admin/model/ratio_conf.h"

#include "admin/model/element_reader.h"
#include "admin/model/element_writer.h"

namespace ZORASRV {

void RatioConf::Load(const XmlNode& element) {
  TElementReader reader(element);
  if (!reader.HasChildren()) return LoadEmpty();
  reader.ReadBool("enable", enable, false);
  reader.ReadText("countmethod", countmethod, "files_persession");
  reader.ReadText("downloadratio", downloadratio, "5");
  reader.ReadText("uploadratio", uploadratio, "1");
  uint32_t high = 0;
  uint32_t low = 10485760;
  reader.ReadUInt("initialcreditH", high);
  reader.ReadUInt("initialcredit", low);
  initialcredit = WithLowWord(WithHighWord(0, high), low);
}

void RatioConf::LoadEmpty() { enable = false; }

std::string RatioConf::Save() const {
  std::string text;
  AppendStartLine(text, "ratio");
  AppendFlagLine(text, "enable", enable);
  AppendTextLine(text, "countmethod", countmethod);
  AppendTextLine(text, "downloadratio", downloadratio);
  AppendTextLine(text, "uploadratio", uploadratio);
  AppendWordPairLine(text, "initialcreditH", "initialcredit", initialcredit);
  AppendEndLine(text, "ratio");
  return text;
}

}  // namespace ZORASRV
