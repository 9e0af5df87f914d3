#include "admin/model/vdir_conf.h"

#include "admin/base/path_util.h"
#include "admin/model/element_reader.h"
#include "admin/model/element_writer.h"

namespace ZORASRV {

void VdirConf::Load(const XmlNode& element) {
  TElementReader reader(element);
  if (!reader.HasChildren()) return;
  reader.ReadText("realpath", realpath, "");
  realpath = FromLongPath(realpath);
  reader.ReadText("mappedtopath", mappedtopath, "");
  mappedtopath = FromLongPath(mappedtopath);
  reader.ReadText("virtualname", virtualname, "");
  reader.ReadBool("visibleinlist", visibleinlist, true);
  reader.ReadBool("showaslink", showaslink, false);
}

std::string VdirConf::Save() const {
  std::string text;
  AppendStartLine(text, "vdir");
  AppendTextLine(text, "realpath", FromLongPath(realpath));
  AppendTextLine(text, "mappedtopath", FromLongPath(mappedtopath));
  AppendTextLine(text, "virtualname", virtualname);
  AppendFlagLine(text, "visibleinlist", visibleinlist);
  AppendFlagLine(text, "showaslink", showaslink);
  AppendEndLine(text, "vdir");
  return text;
}

}  // namespace ZORASRV
