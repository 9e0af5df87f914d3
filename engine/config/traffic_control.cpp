/*
 * Holds the traffic-control settings and every item's counters in one State guarded by mutex_.
 * Load builds a fresh State from XML without the lock, and Install swaps it in. Snapshot copies
 * the State out for Save, for copies and for the testing getters. The allowance and addition paths
 * work on the live State while holding the lock. IsAllowed and Add take a member pointer that
 * picks the outbound or inbound list, so both directions share one body.
 */
#include "engine/config/traffic_control.h"

#include <utility>

#include "engine/base/leaf_reader.h"
#include "engine/base/engine_util.h"

namespace ZORAD {

CTrafficControl::CTrafficControl(const Clock& clock) : clock_(&clock) {}

// The State comes from other's Snapshot, taken under other's lock. The new object gets its own
// default-constructed mutex but shares the same clock.
CTrafficControl::CTrafficControl(const CTrafficControl& other)
    : CConfUnit(), clock_(other.clock_), state_(other.Snapshot()) {}

CTrafficControl& CTrafficControl::operator=(const CTrafficControl& other) {
  if (this != &other) Install(other.Snapshot());
  return *this;
}

CTrafficControl::State CTrafficControl::Snapshot() const {
  std::lock_guard lock(mutex_);
  return state_;
}

void CTrafficControl::Install(State state) {
  std::lock_guard lock(mutex_);
  state_ = std::move(state);
}

std::vector<CTrafficItem> CTrafficControl::ReadItems(const XmlNode& list, Tick now) {
  std::vector<CTrafficItem> items;
  for (XmlNode node = list.FirstChild(); node; node = node.NextSibling()) {
    if (!node.NameIs("tfc_item")) continue;
    std::string text;
    XmlUtil::GetNodeText(node, text);
    CTrafficItem item;
    if (!item.Parse(text)) continue;
    item.StartWindow(now);
    items.push_back(std::move(item));
  }
  return items;
}

void CTrafficControl::Load(const XmlNode& element) {
  // The clock is read once, so every item loaded here starts its window at the same tick.
  const Tick now = clock_->Now();
  State loaded;
  // An element with no children leaves loaded as a default State: disabled, with both lists empty.
  if (element.FirstChild()) {
    CLeafReader reader(element);
    reader.ReadBool("enable", loaded.enable);
    if (const XmlNode outbound = reader.Find("outbound")) loaded.outbound = ReadItems(outbound, now);
    if (const XmlNode inbound = reader.Find("inbound")) {
      loaded.inbound = ReadItems(inbound, now);
    } else {
      // A missing <inbound> forces the object off even when <enable> read as 1.
      loaded.enable = false;
    }
  }
  Install(std::move(loaded));
}

void CTrafficControl::LoadDefaults() { Install(State()); }

void CTrafficControl::SaveItems(const std::vector<CTrafficItem>& items, std::string& text) {
  for (const CTrafficItem& item : items) {
    text += "<tfc_item>";
    text += EngineUtil::XmlEscape(item.Format());
    text += "</tfc_item>\r\n";
  }
}

std::string CTrafficControl::Save() const {
  const State s = Snapshot();
  std::string text = "<traffic-control>\r\n<enable>";
  text += XmlUtil::BoolToText(s.enable);
  text += "</enable>\r\n<outbound>\r\n";
  SaveItems(s.outbound, text);
  text += "</outbound>\r\n<inbound>\r\n";
  SaveItems(s.inbound, text);
  text += "</inbound>\r\n</traffic-control>\r\n";
  return text;
}

bool CTrafficControl::IsAllowed(std::vector<CTrafficItem> State::*list, std::string_view path) {
  // The clock is read before the lock is taken, so no other call runs while mutex_ is held.
  const Tick now = clock_->Now();
  std::lock_guard lock(mutex_);
  // When disabled, every path is allowed. Add ignores bytes in the same case, so counters stay
  // where the last load left them.
  if (!state_.enable) return true;
  for (CTrafficItem& item : state_.*list) {
    // HasRoom may restart an expired window, so this loop changes items and needs the lock. An
    // early refusal leaves later items unchecked, so their windows are not restarted on this call.
    if (item.AppliesTo(path) && !item.HasRoom(now)) return false;
  }
  return true;
}

void CTrafficControl::Add(std::vector<CTrafficItem> State::*list, std::string_view path, uint64_t bytes) {
  std::lock_guard lock(mutex_);
  if (!state_.enable) return;
  for (CTrafficItem& item : state_.*list) {
    // Every applying item is charged, not only the first one.
    if (item.AppliesTo(path)) item.Add(bytes);
  }
}

bool CTrafficControl::IsOutboundAllowed(std::string_view path) { return IsAllowed(&State::outbound, path); }
bool CTrafficControl::IsInboundAllowed(std::string_view path) { return IsAllowed(&State::inbound, path); }

void CTrafficControl::AddOutbound(std::string_view path, uint64_t bytes) { Add(&State::outbound, path, bytes); }
void CTrafficControl::AddInbound(std::string_view path, uint64_t bytes) { Add(&State::inbound, path, bytes); }

bool CTrafficControl::IsEnabled() const {
  std::lock_guard lock(mutex_);
  return state_.enable;
}

std::vector<CTrafficItem> CTrafficControl::GetOutboundForTesting() const { return Snapshot().outbound; }
std::vector<CTrafficItem> CTrafficControl::GetInboundForTesting() const { return Snapshot().inbound; }

}  // namespace ZORAD
