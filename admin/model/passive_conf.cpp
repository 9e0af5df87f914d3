#include "admin/model/passive_conf.h"

#include "admin/model/element_reader.h"
#include "admin/model/element_writer.h"

namespace ZORASRV {

void PassiveConf::Load(const XmlNode& element) {
  TElementReader reader(element);
  if (!reader.HasChildren()) return LoadEmpty();
  reader.ReadText("port_begin", port_begin, "15000");
  reader.ReadText("port_end", port_end, "15300");
  reader.ReadText("ip", ip, "127.0.0.1");
  reader.ReadText("out_ip", out_ip, "");
  reader.ReadText("ignoreout_ip", ignoreout_ip, "");
  ignoreout_ip.erase(0, ignoreout_ip.find_first_not_of("\r\n"));
}

void PassiveConf::LoadEmpty() {
  port_begin = "41000";
  port_end = "42000";
  ip = "0.0.0.0";
  out_ip.clear();
  ignoreout_ip.clear();
}

std::string PassiveConf::Save() const {
  std::string text;
  AppendStartLine(text, "passivemode");
  AppendTextLine(text, "port_begin", port_begin);
  AppendTextLine(text, "port_end", port_end);
  AppendTextLine(text, "ip", ip);
  AppendTextLine(text, "out_ip", out_ip);
  AppendTextLine(text, "ignoreout_ip", ignoreout_ip);
  AppendEndLine(text, "passivemode");
  return text;
}

}  // namespace ZORASRV
