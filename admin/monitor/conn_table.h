#pragma once

// TConnTable: the live connection records, keyed by the engine's
// identifier and held in ascending identifier order (the order of the
// connection list's rows), and the retired records: closed connections
// that leave the live picture at once but stay allocated for a few seconds,
// so that a walk over a copy of the live pointers (the activity refresh)
// can still tell a retired record by its retire tick.
//
// Lookup is a binary search; adding and retiring move pointers only.

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "admin/monitor/conn_data.h"

namespace ZORASRV {

class TConnTable {
 public:
  // Past this many live records a retirement frees retired records older
  // than kCrowdedRetireAge at once.
  static constexpr size_t kCrowdedLive = 800;
  static constexpr uint32_t kCrowdedRetireAge = 15000;

  TConnTable() = default;
  TConnTable(const TConnTable&) = delete;
  TConnTable& operator=(const TConnTable&) = delete;

  // The live record of |id|, or null.
  TConnData* Find(uint32_t id) const;
  // The row of |id| among the live records, or -1.
  int RowOf(uint32_t id) const;
  // The row a new record of |id| would take.
  size_t InsertRow(uint32_t id) const { return static_cast<size_t>(Lower(id) - live_.begin()); }
  TConnData* At(size_t row) const { return live_[row].get(); }
  size_t LiveCount() const { return live_.size(); }
  size_t RetiredCountForTesting() const { return retired_.size(); }
  // The live records in ascending identifier order.
  std::vector<TConnData*> LiveRecords() const;

  // Adds |record| under its identifier and answers its row. A live record
  // of the same identifier (an identifier the engine reused before its
  // DisConnect came) is retired first.
  size_t Insert(std::unique_ptr<TConnData> record, uint32_t tick);
  // Moves the live record of |id| to the retired list with |tick| as its
  // retire tick, its transfer lists emptied; false when there is none. With
  // more than kCrowdedLive live records left, frees retired records older
  // than kCrowdedRetireAge.
  bool Retire(uint32_t id, uint32_t tick);
  // Frees retired records from the oldest while they are at least
  // |minimumAge| ms old (ages across a wrap of the tick count; an age of
  // 0x7FFFFFFF or more stops the walk).
  void FreeRetired(uint32_t minimumAge, uint32_t tick);
  // The periodic release: records of 4500 ms and more; then, while the list
  // is long, of 3500 ms (more than 600 left) and 2500 ms (more than 500).
  void ReleaseStale(uint32_t tick);
  // Frees every live record without retiring it.
  void FreeLive();

 private:
  std::vector<std::unique_ptr<TConnData>>::const_iterator Lower(uint32_t id) const;

  std::vector<std::unique_ptr<TConnData>> live_;
  std::deque<std::unique_ptr<TConnData>> retired_;
};

}  // namespace ZORASRV
