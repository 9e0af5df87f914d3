// The address patterns every address list of the engine shares, as the
// <ipaccess> and <logip> rules, the passive-mode pattern and the event
// rules' address condition read them. An accepted pattern must be a
// consistent net and mask (its own net matches, its text is kept), an
// <ipaccess> element must write back a document that parses and reads back
// to the same rules, and a condition that did not parse must match nothing.
//
// Input: byte 0 picks the reader, bytes 1-4 an address to match; the rest is
// the text.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "engine/config/ip_access.h"
#include "engine/config/ip_net.h"
#include "engine/config/ip_rule.h"
#include "engine/events/event_ip_condition.h"
#include "platform/xml/xml_document.h"
#include "tests/fuzz/fuzz_support.h"

using namespace ZORAD;
using zora_fuzz::Check;

namespace {

void FuzzNet(std::string_view text, uint32_t address) {
  CIpNet net;
  const bool parsed = net.Parse(text);
  Check(parsed == net.IsSetForTesting(), "CIpNet Parse and IsSet disagree", text);
  if (!parsed) {
    Check(!net.Matches(address) && net.GetText().empty(), "a refused pattern matches", text);
    return;
  }
  Check((net.GetNetForTesting() & net.GetMaskForTesting()) == net.GetNetForTesting(), "net has bits outside its mask",
        text);
  Check(net.Matches(net.GetNetForTesting()), "a pattern does not match its own net", text);
  Check(net.GetText() == text, "pattern text not kept", text);
  CIpNet again;
  Check(again.Parse(net.GetText()) && again == net, "pattern does not read back the same", text);
}

void FuzzRule(std::string_view text, uint32_t address) {
  CIpRule rule;
  if (!rule.Parse(text)) {
    Check(rule == CIpRule(), "a refused rule changed", text);
    return;
  }
  Check(rule.IsAllow() == (text[0] == '+'), "rule sign misread", text);
  Check((rule.GetNetForTesting() & rule.GetMaskForTesting()) == rule.GetNetForTesting(),
        "rule net has bits outside its mask", text);
  Check(rule.Matches(rule.GetNetForTesting()), "a rule does not match its own net", text);
  (void)rule.Matches(address);
}

void FuzzAccess(std::string_view text, uint32_t address) {
  platform::xml::Document document;
  if (!document.LoadText(text)) return;
  CIpAccess access;
  access.Load(document.Root());
  (void)access.IsAllowed(address);
  const std::string saved = access.Save();
  zora_fuzz::CheckWellFormed(saved, "<ipaccess> written does not parse");
  platform::xml::Document reread;
  Check(reread.LoadText(saved), "<ipaccess> written does not parse", saved);
  CIpAccess again;
  again.Load(reread.Root());
  Check(again.GetDenyNoMatch() == access.GetDenyNoMatch() && again.GetRulesForTesting() == access.GetRulesForTesting(),
        "<ipaccess> does not read back the same", saved);
  Check(again.IsAllowed(address) == access.IsAllowed(address), "verdict changed by a save", saved);
}

void FuzzCondition(std::string_view text, uint32_t address) {
  CEventIpCondition condition;
  const bool parsed = condition.Parse(text);
  Check(parsed == condition.ValidForTesting(), "condition Parse and Valid disagree", text);
  if (!parsed) Check(!condition.Matches(address), "an invalid condition matches", text);
  if (parsed && text.size() < 2) Check(condition.Matches(address), "a short condition does not match every address", text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 5) return 0;
  uint32_t address = 0;
  std::memcpy(&address, data + 1, 4);
  const std::string_view text(reinterpret_cast<const char*>(data + 5), size - 5);
  switch (data[0] % 4) {
    case 0:
      FuzzNet(text, address);
      break;
    case 1:
      FuzzRule(text, address);
      break;
    case 2:
      FuzzAccess(text, address);
      break;
    default:
      FuzzCondition(text, address);
      break;
  }
  return 0;
}
