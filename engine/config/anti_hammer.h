#pragma once

// CAntiHammer: the <anti-hammer> item of the server. Besides its three
// settings it tracks, in memory only, when each client address opened a
// connection; an address that opens `connections` connections within
// `inseconds` seconds is blocked for `blockseconds` seconds.
//
//   <anti-hammer>
//   <connections>3</connections>
//   <inseconds>10</inseconds>
//   <blockseconds>60</blockseconds>
//   </anti-hammer>
//
// connections 0 switches the tracker off: nothing is recorded, nothing is
// blocked. The connection that completes the count is not refused (it was
// already accepted); the block applies to the checks that follow. The first
// connection of an address that has no recorded attempt in the window only
// starts its record.
//
// Cost: an address keeps at most its newest `connections` attempts, and
// records and blocks that have run out are swept at most once per window, so
// a flood costs bounded memory per address and no pass over other addresses
// on each connection. Times are 64-bit milliseconds of the injected clock,
// so windows and blocks of any length work.
//
// Thread safety: every member may be called from any thread at any time.
// Settings and tables sit behind the object's own leaf lock (nothing else is
// taken while it is held). Load and assignment replace everything at once:
// a configuration freshly loaded has no records and no blocks, so replacing
// the live item with one forgets all attempts and all blocks. Clear (server
// start and stop) forgets the attempts but keeps blocks in force.

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/config/clock.h"
#include "engine/config/conf_unit.h"

namespace ZORAD {

class CAntiHammer final : public CConfUnit {
 public:
  // |clock| must outlive the object.
  explicit CAntiHammer(const Clock& clock = SystemClock());
  // Copies take the settings and both tables; each object keeps its own
  // lock, and an assigned-to object keeps its own clock.
  CAntiHammer(const CAntiHammer& other);
  CAntiHammer& operator=(const CAntiHammer& other);

  // Replaces settings and tables: the object becomes what a new one loaded
  // from |element| is. Missing leaves read as 0; an element without
  // children reads as switched off.
  void Load(const XmlNode& element) override;
  // The item when the configuration has no <anti-hammer>: switched off.
  void LoadDefaults();
  std::string Save() const override;

  // Records one accepted connection of |address| and may start a block.
  void OnConnect(uint32_t address);
  // True while a block of |address| is in force.
  bool IsBlocked(uint32_t address) const;
  // Forgets all recorded attempts; blocks in force stay.
  void Clear();

  // Diagnostics: the attempts kept for |address|, and the addresses that
  // have attempts or blocks kept (run-out ones included until the sweep).
  size_t CountKeptAttempts(uint32_t address) const;
  size_t CountKeptAddresses() const;

  uint32_t GetConnections() const;
  uint32_t GetInSeconds() const;
  uint32_t GetBlockSeconds() const;

 private:
  struct Settings {
    uint32_t connections = 0;
    uint32_t inseconds = 0;
    uint32_t blockseconds = 0;
  };
  struct Tables {
    // Newest attempts last; never more than `connections` of them.
    std::unordered_map<uint32_t, std::vector<Tick>> attempts;
    // The tick at which each block ends.
    std::unordered_map<uint32_t, Tick> blocked;
    Tick lastSweep = 0;
  };

  Tick WindowMs() const { return static_cast<Tick>(settings_.inseconds) * 1000; }
  Tick BlockMs() const { return static_cast<Tick>(settings_.blockseconds) * 1000; }
  bool IsAttemptCounted(Tick attempt, Tick now) const;
  static bool IsBlockInForce(Tick end, Tick now) { return now < end; }
  void DropOldAttempts(std::vector<Tick>& attempts, Tick now) const;
  void SweepIfDue(Tick now);
  // Appends |now| to the address's attempts; true when the count is reached.
  bool RecordAttempt(uint32_t address, Tick now);

  const Clock* clock_;
  mutable std::mutex mutex_;
  Settings settings_;
  Tables tables_;
};

}  // namespace ZORAD
