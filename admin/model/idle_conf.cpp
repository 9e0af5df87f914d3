#include "admin/model/idle_conf.h"

#include "admin/model/element_reader.h"
#include "admin/model/element_writer.h"

namespace ZORASRV {

void IdleConf::Load(const XmlNode& element) {
  TElementReader reader(element);
  if (!reader.HasChildren()) return LoadEmpty();
  reader.ReadText("timeout", timeout, "");
  reader.ReadBool("nofiletransfer", nofiletransfer, false);
  reader.ReadBool("nochangedir", nochangedir, false);
  reader.ReadText("idlecommand", idlecommand);
}

void IdleConf::LoadEmpty() { timeout = "0"; }

std::string IdleConf::Save() const {
  std::string text;
  AppendStartLine(text, "idle");
  AppendTextLine(text, "timeout", timeout);
  AppendFlagLine(text, "nofiletransfer", nofiletransfer);
  AppendFlagLine(text, "nochangedir", nochangedir);
  AppendTextLine(text, "idlecommand", idlecommand);
  AppendEndLine(text, "idle");
  return text;
}

}  // namespace ZORASRV
