#pragma once

// CAntiHammer: the <anti-hammer> item of the server: two brakes on client
// addresses (engine/state/address_brake.h), each with its own figures, and
// what the listener and the login ask of them.
//
//   <anti-hammer>
//   <connections>3</connections>
//   <inseconds>10</inseconds>
//   <blockseconds>60</blockseconds>
//   <failedlogins>60</failedlogins>
//   <failedinseconds>3600</failedinseconds>
//   <failedblockseconds>3600</failedblockseconds>
//   </anti-hammer>
//
// The connection brake: an address that opens `connections` connections
// within `inseconds` seconds is blocked for `blockseconds` seconds. The
// guesser brake: an address that has `failedlogins` logins refused for
// their password or account within `failedinseconds` seconds is blocked
// for `failedblockseconds` seconds. Either block refuses the address's
// new connections; the guesser brake's also refuses the next password of
// a connection that is already open, unchecked, so that no connection
// opened before it goes on guessing. A count of 0 switches its brake off;
// a missing leaf reads as 0, so a document written before the guesser
// brake existed has it off.
//
// Thread safety: every member may be called from any thread at any time;
// each brake keeps its own leaf lock. Load and assignment replace each
// brake at once: a configuration freshly loaded has no records and no
// blocks, so replacing the live item with one forgets all records and all
// blocks. Clear (server start and stop) forgets the records but keeps
// blocks in force.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/base/clock.h"
#include "engine/base/conf_unit.h"
#include "engine/state/address_brake.h"

namespace ZORAD {

class CAntiHammer final : public CConfUnit {
 public:
  using BlockStarted = CAddressBrake::BlockStarted;
  using BlockEnded = CAddressBrake::BlockEnded;

  // |clock| must outlive the object.
  explicit CAntiHammer(const Clock& clock = SystemClock());

  // Replaces figures and tables: the object becomes what a new one loaded
  // from |element| is. Missing leaves read as 0; an element without
  // children reads as switched off.
  void Load(const XmlNode& element) override;
  // The item when the configuration has no <anti-hammer>: switched off.
  void LoadDefaults();
  // The guesser brake's three leaves only when one of them is not 0.
  std::string Save() const override;

  // Records one accepted connection of |address|; the block it starts, if
  // it starts one.
  std::optional<BlockStarted> OnConnect(uint32_t address);
  // Records a login of |address| refused for its password or account; the
  // block it starts, if it starts one.
  std::optional<BlockStarted> OnLoginRefused(uint32_t address);
  // True while a block of either brake holds |address|.
  bool IsBlockedForTesting(uint32_t address) const;
  // The same, counting a refused connection of |address| when true.
  bool RefuseIfBlocked(uint32_t address);
  // True while the guesser brake holds |address|, counting a refused
  // login when true.
  bool RefuseLoginIfBlocked(uint32_t address);
  // The blocks of both brakes whose end has come since the last call, each
  // once; with |all|, every block, in force or not (the item is being let
  // go).
  std::vector<BlockEnded> TakeEndedBlocks(bool all = false);
  // Forgets all records; blocks in force stay.
  void Clear();

  // Diagnostics of the connection brake: the attempts kept for |address|,
  // and the addresses that have attempts or blocks kept (run-out ones
  // included until the sweep).
  size_t CountKeptAttemptsForTesting(uint32_t address) const;
  size_t CountKeptAddressesForTesting() const;

  uint32_t GetConnectionsForTesting() const;
  uint32_t GetInSecondsForTesting() const;
  uint32_t GetBlockSecondsForTesting() const;
  CAddressBrake::Figures GetLoginFiguresForTesting() const;

 private:
  CAddressBrake connections_;
  CAddressBrake logins_;
};

}  // namespace ZORAD
