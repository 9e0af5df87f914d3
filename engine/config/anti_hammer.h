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
// What the administrator is told: OnConnect hands back the block it starts
// (the address, the connections counted and the time they took, its
// length), the refusals of a blocked address are counted (RefuseIfBlocked),
// and TakeEndedBlocks hands back each block once its end has come, with the
// connections it refused. The owner takes them at least every few seconds:
// a block leaves the table only then.
//
// Cost: an address keeps at most its newest `connections` attempts, and
// records that have run out are swept at most once per window; blocks wait
// in the order they end (all last `blockseconds`), so taking the ended ones
// looks at those alone. A flood costs bounded memory per address and no
// pass over other addresses on each connection. Times are 64-bit
// milliseconds of the injected clock, so windows and blocks of any length
// work.
//
// Thread safety: every member may be called from any thread at any time.
// Settings and tables sit behind the object's own leaf lock (nothing else is
// taken while it is held). Load and assignment replace everything at once:
// a configuration freshly loaded has no records and no blocks, so replacing
// the live item with one forgets all attempts and all blocks. Clear (server
// start and stop) forgets the attempts but keeps blocks in force.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/config/clock.h"
#include "engine/config/conf_unit.h"

namespace ZORAD {

class CAntiHammer final : public CConfUnit {
 public:
  // A block that began.
  struct BlockStarted {
    uint32_t address = 0;      // IPv4, network byte order
    uint32_t connections = 0;  // counted within the window
    Tick withinMs = 0;         // from the first of them to the last
    uint32_t blockSeconds = 0;
  };
  // A block that is over: its end came, or the item was replaced.
  struct BlockEnded {
    uint32_t address = 0;
    uint64_t refused = 0;  // connections refused while it held
    Tick lastedMs = 0;
  };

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

  // Records one accepted connection of |address|; the block it starts, if
  // it starts one.
  std::optional<BlockStarted> OnConnect(uint32_t address);
  // True while a block of |address| is in force.
  bool IsBlockedForTesting(uint32_t address) const;
  // The same, counting a refused connection of |address| when true.
  bool RefuseIfBlocked(uint32_t address);
  // The blocks whose end has come since the last call, oldest first, each
  // once; with |all|, every block, in force or not (the item is being let
  // go).
  std::vector<BlockEnded> TakeEndedBlocks(bool all = false);
  // Forgets all recorded attempts; blocks in force stay.
  void Clear();

  // Diagnostics: the attempts kept for |address|, and the addresses that
  // have attempts or blocks kept (run-out ones included until the sweep).
  size_t CountKeptAttemptsForTesting(uint32_t address) const;
  size_t CountKeptAddressesForTesting() const;

  uint32_t GetConnectionsForTesting() const;
  uint32_t GetInSecondsForTesting() const;
  uint32_t GetBlockSecondsForTesting() const;

 private:
  struct Settings {
    uint32_t connections = 0;
    uint32_t inseconds = 0;
    uint32_t blockseconds = 0;
  };
  struct Block {
    Tick start = 0;
    Tick end = 0;
    uint64_t refused = 0;
  };
  struct Tables {
    // Newest attempts last; never more than `connections` of them.
    std::unordered_map<uint32_t, std::vector<Tick>> attempts;
    std::unordered_map<uint32_t, Block> blocked;
    // Each block's address and end, in the order they end.
    std::deque<std::pair<uint32_t, Tick>> endOrder;
    // Blocks over before they were taken (one that ran out and began anew).
    std::vector<BlockEnded> ended;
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
  BlockStarted StartBlock(uint32_t address, Tick now);
  static BlockEnded Ended(uint32_t address, const Block& block, Tick now);

  const Clock* clock_;
  mutable std::mutex mutex_;
  Settings settings_;
  Tables tables_;
};

}  // namespace ZORAD
