#include "admin/model/anti_hammer.h"

#include "admin/model/element_reader.h"
#include "admin/model/element_writer.h"

namespace ZORASRV {

void AntiHammer::Load(const XmlNode& element) {
  TElementReader reader(element);
  if (!reader.HasChildren()) return LoadEmpty();
  reader.ReadText("connections", connections, "0");
  reader.ReadText("inseconds", inseconds, "0");
  reader.ReadText("blockseconds", blockseconds, "0");
  reader.ReadText("failedlogins", failedlogins, "0");
  reader.ReadText("failedinseconds", failedinseconds, "0");
  reader.ReadText("failedblockseconds", failedblockseconds, "0");
}

void AntiHammer::LoadEmpty() {
  connections = "0";
  failedlogins = "0";
}

std::string AntiHammer::Save() const {
  std::string text;
  AppendStartLine(text, "anti-hammer");
  AppendTextLine(text, "connections", connections);
  AppendTextLine(text, "inseconds", inseconds);
  AppendTextLine(text, "blockseconds", blockseconds);
  // A document that never had the guesser brake is written back as it was.
  const auto unset = [](const std::string& figure) { return figure.empty() || figure == "0"; };
  if (!unset(failedlogins) || !unset(failedinseconds) || !unset(failedblockseconds)) {
    AppendTextLine(text, "failedlogins", failedlogins);
    AppendTextLine(text, "failedinseconds", failedinseconds);
    AppendTextLine(text, "failedblockseconds", failedblockseconds);
  }
  AppendEndLine(text, "anti-hammer");
  return text;
}

}  // namespace ZORASRV
