#pragma once

// CAddressBrake: counts what each client address does (connections it
// opens, or logins of it that were refused) and blocks an address that
// reaches `count` of them within `inseconds` seconds for `blockseconds`
// seconds. The two brakes of the anti-hammer item
// (engine/config/anti_hammer.h) are two of these, each with its own
// figures.
//
// count 0, or a block of 0 seconds, switches the brake off: nothing is
// recorded, nothing is blocked, nothing is told.
// What completes the count is not refused (it has happened already); the
// block applies to what follows. The first record of an address that has
// none in the window only starts its record, so a count of 1 blocks on the
// second.
//
// What the administrator is told: Record hands back the block it starts
// (the address, what was counted and the time it took, its length), the
// refusals of a blocked address are counted (RefuseIfBlocked), and
// TakeEndedBlocks hands back each block once its end has come, with what it
// refused. The owner takes them at least every few seconds: a block leaves
// the table only then.
//
// Cost: an address keeps at most its newest `count` records, and records
// that have run out are swept at most once per window; blocks wait in the
// order they end (all last `blockseconds`), so taking the ended ones looks
// at those alone. A flood costs bounded memory per address and no pass over
// other addresses on each record. Times are 64-bit milliseconds of the
// injected clock, so windows and blocks of any length work.
//
// Thread safety: every member may be called from any thread at any time.
// Figures and tables sit behind the object's own leaf lock (nothing else is
// taken while it is held). Reset and assignment replace everything at once.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/base/clock.h"

namespace ZORAD {

class CAddressBrake {
 public:
  enum class Kind {
    kConnections,    // connections opened
    kRefusedLogins,  // logins refused for their password or account
  };
  struct Figures {
    uint32_t count = 0;
    uint32_t inseconds = 0;
    uint32_t blockseconds = 0;
  };
  // A block that began.
  struct BlockStarted {
    uint32_t address = 0;  // IPv4, network byte order
    uint32_t counted = 0;  // within the window
    Tick withinMs = 0;     // from the first of them to the last
    uint32_t blockSeconds = 0;
    Kind kind = Kind::kConnections;
  };
  // A block that is over: its end came, or the brake was replaced.
  struct BlockEnded {
    uint32_t address = 0;
    uint64_t refused = 0;  // what it refused while it held
    Tick lastedMs = 0;
    Kind kind = Kind::kConnections;
  };

  // |clock| must outlive the object.
  CAddressBrake(Kind kind, const Clock& clock);
  // Copies take the figures and the tables; each object keeps its own lock,
  // and an assigned-to object keeps its own clock.
  CAddressBrake(const CAddressBrake& other);
  CAddressBrake& operator=(const CAddressBrake& other);

  // New figures and empty tables: all records and blocks are forgotten.
  void Reset(const Figures& figures);
  Figures GetFigures() const;

  // Records one happening of |address|; the block it starts, if it starts
  // one.
  std::optional<BlockStarted> Record(uint32_t address);
  // True while a block of |address| is in force.
  bool IsBlocked(uint32_t address) const;
  // The same, counting a refusal of |address| when true.
  bool RefuseIfBlocked(uint32_t address);
  // The blocks whose end has come since the last call, oldest first, each
  // once; with |all|, every block, in force or not (the brake is being let
  // go).
  std::vector<BlockEnded> TakeEndedBlocks(bool all = false);
  // Forgets all records; blocks in force stay.
  void ClearRecords();

  // Diagnostics: the records kept for |address|, and the addresses that
  // have records or blocks kept (run-out ones included until the sweep).
  size_t CountKeptRecordsForTesting(uint32_t address) const;
  size_t CountKeptAddressesForTesting() const;

 private:
  struct Block {
    Tick start = 0;
    Tick end = 0;
    uint64_t refused = 0;
  };
  struct Tables {
    // Newest records last; never more than `count` of them.
    std::unordered_map<uint32_t, std::vector<Tick>> records;
    std::unordered_map<uint32_t, Block> blocked;
    // Each block's address and end, in the order they end.
    std::deque<std::pair<uint32_t, Tick>> endOrder;
    // Blocks over before they were taken (one that ran out and began anew).
    std::vector<BlockEnded> ended;
    Tick lastSweep = 0;
  };

  Tick WindowMs() const { return static_cast<Tick>(figures_.inseconds) * 1000; }
  Tick BlockMs() const { return static_cast<Tick>(figures_.blockseconds) * 1000; }
  bool Off() const { return figures_.count == 0 || figures_.blockseconds == 0; }
  bool IsRecordCounted(Tick record, Tick now) const;
  static bool IsBlockInForce(Tick end, Tick now) { return now < end; }
  void DropOldRecords(std::vector<Tick>& records, Tick now) const;
  void SweepIfDue(Tick now);
  // Appends |now| to the address's records; true when the count is reached.
  bool Append(uint32_t address, Tick now);
  BlockStarted StartBlock(uint32_t address, Tick now);
  BlockEnded Ended(uint32_t address, const Block& block, Tick now) const;

  const Kind kind_;
  const Clock* clock_;
  mutable std::mutex mutex_;
  Figures figures_;
  Tables tables_;
};

}  // namespace ZORAD
