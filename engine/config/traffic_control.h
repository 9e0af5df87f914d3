#pragma once

// CTrafficControl: the <traffic-control> item of the server: limits on the
// bytes downloaded from (<outbound>) or uploaded to (<inbound>) a directory
// tree within a time window, one <tfc_item> each (traffic_item.h).
//
//   <traffic-control>
//   <enable>1</enable>
//   <outbound>
//   <tfc_item>10,60,/srv/ftp/pub</tfc_item>
//   </outbound>
//   <inbound>
//   </inbound>
//   </traffic-control>
//
// Before a transfer starts, the allowance test asks every item that applies
// to the file in list order; the first item whose window still runs and
// whose counter has reached its limit refuses. A transfer that is allowed is
// not counted until it has finished (it may overshoot a limit by its own
// size); then its bytes are added to every item that applies. Counters and
// windows live in memory only.
//
// Thread safety: every member may be called from any thread at any time.
// Settings, items, windows and counters sit behind the object's own leaf
// lock (nothing else is taken while it is held), so tests and additions on
// one item never interleave. Load and assignment replace everything at
// once; a freshly loaded item has every counter at 0 and every window
// starting at its load, so replacing the live item with one starts every
// window anew.

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "engine/base/clock.h"
#include "engine/base/conf_unit.h"
#include "engine/config/traffic_item.h"

namespace ZORAD {

class CTrafficControl final : public CConfUnit {
 public:
  // |clock| must outlive the object.
  explicit CTrafficControl(const Clock& clock = SystemClock());
  // Copies take enable and both lists with their counters; each object
  // keeps its own lock, and an assigned-to object keeps its own clock.
  CTrafficControl(const CTrafficControl& other);
  CTrafficControl& operator=(const CTrafficControl& other);

  // Replaces everything: the object becomes what a new one loaded from
  // |element| is. An element without children, or without <inbound>, reads
  // as disabled. The "tfc_item" children of <outbound> and <inbound> are
  // read in order; invalid items (a zero or missing number, a missing
  // comma) and other children are skipped silently.
  void Load(const XmlNode& element) override;
  // The item when the configuration has no <traffic-control>: disabled.
  void LoadDefaults();
  std::string Save() const override;

  // May a download of |path| (a real path) start / an upload to it?
  bool IsOutboundAllowed(std::string_view path);
  bool IsInboundAllowed(std::string_view path);
  // Counts a finished download of / upload to |path|.
  void AddOutbound(std::string_view path, uint64_t bytes);
  void AddInbound(std::string_view path, uint64_t bytes);

  bool IsEnabled() const;
  std::vector<CTrafficItem> GetOutboundForTesting() const;
  std::vector<CTrafficItem> GetInboundForTesting() const;

 private:
  struct State {
    bool enable = false;
    std::vector<CTrafficItem> outbound;
    std::vector<CTrafficItem> inbound;
  };

  State Snapshot() const;
  void Install(State state);
  bool IsAllowed(std::vector<CTrafficItem> State::*list, std::string_view path);
  void Add(std::vector<CTrafficItem> State::*list, std::string_view path, uint64_t bytes);
  static std::vector<CTrafficItem> ReadItems(const XmlNode& list, Tick now);
  static void SaveItems(const std::vector<CTrafficItem>& items, std::string& text);

  const Clock* clock_;
  mutable std::mutex mutex_;
  State state_;
};

}  // namespace ZORAD
