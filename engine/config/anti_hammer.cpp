#include "engine/config/anti_hammer.h"

#include "engine/base/leaf_reader.h"

namespace ZORAD {
namespace {

std::string Leaf(const char* name, uint32_t value) {
  return std::string("<") + name + ">" + std::to_string(value) + "</" + name + ">\r\n";
}

}  // namespace

CAntiHammer::CAntiHammer(const Clock& clock)
    : connections_(CAddressBrake::Kind::kConnections, clock), logins_(CAddressBrake::Kind::kRefusedLogins, clock) {}

void CAntiHammer::Load(const XmlNode& element) {
  CAddressBrake::Figures connections;
  CAddressBrake::Figures logins;
  if (element.FirstChild()) {
    CLeafReader reader(element);
    reader.ReadUInt("connections", connections.count);
    reader.ReadUInt("inseconds", connections.inseconds);
    reader.ReadUInt("blockseconds", connections.blockseconds);
    reader.ReadUInt("failedlogins", logins.count);
    reader.ReadUInt("failedinseconds", logins.inseconds);
    reader.ReadUInt("failedblockseconds", logins.blockseconds);
  }
  connections_.Reset(connections);
  logins_.Reset(logins);
}

void CAntiHammer::LoadDefaults() {
  connections_.Reset({});
  logins_.Reset({});
}

std::string CAntiHammer::Save() const {
  const CAddressBrake::Figures connections = connections_.GetFigures();
  const CAddressBrake::Figures logins = logins_.GetFigures();
  std::string text = "<anti-hammer>\r\n" + Leaf("connections", connections.count) +
                     Leaf("inseconds", connections.inseconds) + Leaf("blockseconds", connections.blockseconds);
  // A document that never had the guesser brake is written back as it was.
  if (logins.count != 0 || logins.inseconds != 0 || logins.blockseconds != 0) {
    text += Leaf("failedlogins", logins.count) + Leaf("failedinseconds", logins.inseconds) +
            Leaf("failedblockseconds", logins.blockseconds);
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
  return connections_.RefuseIfBlocked(address) || logins_.RefuseIfBlocked(address);
}

bool CAntiHammer::RefuseLoginIfBlocked(uint32_t address) { return logins_.RefuseIfBlocked(address); }

std::vector<CAntiHammer::BlockEnded> CAntiHammer::TakeEndedBlocks(bool all) {
  std::vector<BlockEnded> ended = connections_.TakeEndedBlocks(all);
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
