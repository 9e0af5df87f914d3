/*
 * Loads, saves and forwards calls to the two address brakes of the <anti-hammer> item. One brake
 * counts accepted connections; the other counts logins refused for their password or account. Load
 * fills one Figures for each brake from its row table and resets the brake with it; the tests show
 * this drops records and blocks. Save writes the same rows back in the same order. Checks go to
 * the matching brake, and TakeEndedBlocks joins the ended blocks of both brakes.
 */
#include "engine/config/anti_hammer.h"

#include "engine/base/leaf_reader.h"
#include "engine/config/setting_row.h"

namespace ZORAD {
namespace {

using Figures = CAddressBrake::Figures;

// The figures of each brake in their written order; a missing one reads as
// 0, which leaves that part of the brake off.
constexpr TSettingRow<Figures> kConnectionLeaves[] = {
    SettingRows::Number<&Figures::count>("connections", 0),
    SettingRows::Number<&Figures::inseconds>("inseconds", 0),
    SettingRows::Number<&Figures::blockseconds>("blockseconds", 0),
};
// The guesser brake's rows fill the same Figures fields under their own leaf names, so one row
// type serves both brakes.
constexpr TSettingRow<Figures> kLoginLeaves[] = {
    SettingRows::Number<&Figures::count>("failedlogins", 0),
    SettingRows::Number<&Figures::inseconds>("failedinseconds", 0),
    SettingRows::Number<&Figures::blockseconds>("failedblockseconds", 0),
};

}  // namespace

CAntiHammer::CAntiHammer(const Clock& clock)
    : connections_(CAddressBrake::Kind::kConnections, clock), logins_(CAddressBrake::Kind::kRefusedLogins, clock) {}

void CAntiHammer::Load(const XmlNode& element) {
  Figures connections;
  Figures logins;
  // An element with no children leaves both Figures at zero, so both brakes come out switched off.
  if (element.FirstChild()) {
    CLeafReader reader(element);
    // The connection rows are read before the login rows, which is the order Save writes them in.
    for (const auto& row : kConnectionLeaves) row.read(row, reader, connections);
    for (const auto& row : kLoginLeaves) row.read(row, reader, logins);
  }
  // Reset runs even when nothing was read, so every Load replaces the brakes' whole state.
  connections_.Reset(connections);
  logins_.Reset(logins);
}

void CAntiHammer::LoadDefaults() {
  connections_.Reset({});
  logins_.Reset({});
}

std::string CAntiHammer::Save() const {
  const Figures connections = connections_.GetFigures();
  const Figures logins = logins_.GetFigures();
  std::string text = "<anti-hammer>\r\n";
  for (const auto& row : kConnectionLeaves) row.write(row, connections, text);
  // A document that never had the guesser brake is written back as it was.
  if (logins.count != 0 || logins.inseconds != 0 || logins.blockseconds != 0) {
    for (const auto& row : kLoginLeaves) row.write(row, logins, text);
  }
  return text + "</anti-hammer>\r\n";
}

std::optional<CAntiHammer::BlockStarted> CAntiHammer::OnConnect(uint32_t address) {
  return connections_.Record(address);
}

std::optional<CAntiHammer::BlockStarted> CAntiHammer::OnLoginRefused(uint32_t address) {
  return logins_.Record(address);
}

bool CAntiHammer::IsBlockedForTesting(uint32_t address) const {
  return connections_.IsBlocked(address) || logins_.IsBlocked(address);
}

bool CAntiHammer::RefuseIfBlocked(uint32_t address) {
  // || stops at the first brake that refuses, so a refusal is counted against one brake only, the
  // connection brake when both hold the address.
  return connections_.RefuseIfBlocked(address) || logins_.RefuseIfBlocked(address);
}

bool CAntiHammer::RefuseLoginIfBlocked(uint32_t address) { return logins_.RefuseIfBlocked(address); }

std::vector<CAntiHammer::BlockEnded> CAntiHammer::TakeEndedBlocks(bool all) {
  std::vector<BlockEnded> ended = connections_.TakeEndedBlocks(all);
  // The connection brake's ended blocks come first, followed by the guesser brake's.
  for (const BlockEnded& block : logins_.TakeEndedBlocks(all)) ended.push_back(block);
  return ended;
}

void CAntiHammer::Clear() {
  connections_.ClearRecords();
  logins_.ClearRecords();
}

size_t CAntiHammer::CountKeptAttemptsForTesting(uint32_t address) const {
  return connections_.CountKeptRecordsForTesting(address);
}

size_t CAntiHammer::CountKeptAddressesForTesting() const { return connections_.CountKeptAddressesForTesting(); }

uint32_t CAntiHammer::GetConnectionsForTesting() const { return connections_.GetFigures().count; }

uint32_t CAntiHammer::GetInSecondsForTesting() const { return connections_.GetFigures().inseconds; }

uint32_t CAntiHammer::GetBlockSecondsForTesting() const { return connections_.GetFigures().blockseconds; }

CAddressBrake::Figures CAntiHammer::GetLoginFiguresForTesting() const { return logins_.GetFigures(); }

}  // namespace ZORAD
