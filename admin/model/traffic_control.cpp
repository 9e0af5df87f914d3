#include "admin/model/traffic_control.h"

#include "admin/model/element_reader.h"
#include "admin/model/element_writer.h"

namespace ZORASRV {
namespace {

void AppendList(std::string& text, std::string_view tag, const std::vector<std::string>& items) {
  AppendStartLine(text, tag);
  AppendEntryLines(text, "tfc_item", items);
  AppendEndLine(text, tag);
}

}  // namespace

void TrafficControl::Load(const XmlNode& element) {
  TElementReader reader(element);
  if (!reader.HasChildren()) return LoadEmpty();
  reader.ReadBool("enable", enable, false);
  if (XmlNode list = reader.Find("outbound")) ReadNamedChildren(list, "tfc_item", outbound);
  if (XmlNode list = reader.Find("inbound")) ReadNamedChildren(list, "tfc_item", inbound);
}

void TrafficControl::LoadEmpty() { enable = false; }

std::string TrafficControl::Save() const {
  std::string text;
  AppendStartLine(text, "traffic-control");
  AppendFlagLine(text, "enable", enable);
  AppendList(text, "outbound", outbound);
  AppendList(text, "inbound", inbound);
  AppendEndLine(text, "traffic-control");
  return text;
}

}  // namespace ZORASRV
