/*
 * Builds the monitor's connection records: it gives out log colours from a fixed 16-entry cycle,
 * decodes a session's statistics array into TConnStat, and derives the caption, state text, list
 * cells and icon index that a live connection shows. Every TConnData shares one colour counter, so
 * each construction anywhere takes the next colour.
 */
#include "admin/monitor/conn_data.h"

#include "admin/base/number_text.h"

namespace ZORASRV {
namespace {

constexpr std::array<TColor, 16> kColourCycle{0x0000E0, 0x00A000, 0xF00000, 0xB000B0, 0x00A0A0, 0xA0A000,
                                              0x000080, 0x008000, 0x800000, 0x800080, 0x007070, 0x808000,
                                              0x204080, 0x408020, 0x804020, 0x208040};
// Starting at 15 makes the first increment wrap to 0, so the first colour of a run is 0x0000E0.
unsigned colourCounter = 15;

uint32_t Word(const std::vector<ZorasvcLib::Variant>& words, size_t i) {
  // An index past the array's end reads as 0, so a short array yields zero counters instead of
  // failing.
  return i < words.size() ? words[i].AsUInt32() : 0;
}

uint64_t Pair(const std::vector<ZorasvcLib::Variant>& words, size_t high) {
  // The element at |high| supplies the upper 32 bits: words 1 and 5 there give 0x100000005, which
  // is 4294967301.
  return (static_cast<uint64_t>(Word(words, high)) << 32) | Word(words, high + 1);
}

}  // namespace

TColor NextConnColour() {
  colourCounter = (colourCounter + 1) % kColourCycle.size();
  return kColourCycle[colourCounter];
}

void ResetConnColoursForTesting() { colourCounter = 15; }

TConnStat ConnStatFromVariant(const ZorasvcLib::Variant& stat) {
  const auto& words = stat.AsArray();
  TConnStat out;
  out.filesDown = Word(words, 0);
  out.filesUp = Word(words, 1);
  out.bytesDown = Pair(words, 2);
  out.bytesUp = Pair(words, 4);
  return out;
}

std::string ConnCaption(const std::string& userName, uint32_t ip, uint32_t id) {
  return userName + ": " + IpToText(ip) + " [" + std::to_string(id) + "]";
}

TConnData::TConnData() : colour(NextConnColour()) {}

std::string TConnData::Caption() const { return ConnCaption(userName, ip, id); }

const char* TConnData::StateText() const {
  switch (activity) {
    case kBrowsing: return "Browsing";
    case kIdle: return "Idle";
    case kDownloading: return "Downloading";
    case kUploading: return "Uploading";
    default: return "None";
  }
}

TConnCells TConnData::ListCells() {
  std::string place;
  if (Transferring()) {
    place = transferFile;
  } else {
    // The slash is written into the record itself, so later calls build the same cell text that
    // Refresh already holds.
    if (!currentDir.empty() && currentDir.back() != '/') currentDir += '/';
    place = currentDir;
  }
  return {std::to_string(id), userName, IpToText(ip), StateText(), std::move(place)};
}

int TConnData::ImageIndex() const {
  // Idle is tested first; an activity code outside the four known ones gives 1.
  if (activity == kIdle) return 3;
  if (Transferring()) return 2;
  return 1;
}

std::string TPastConn::Caption() const { return ConnCaption(userName, ip, id); }

}  // namespace ZORASRV
