/*
 * Unpacks GetServerStat's array into TServerStatData's counters, building each one from two 32-bit
 * words.
 */
#include "admin/monitor/server_stat_data.h"

namespace ZORASRV {
namespace {

uint64_t Pair(const std::vector<ZorasvcLib::Variant>& words, size_t high) {
  // A word past the array's end reads as 0, so a short array leaves counters at 0 instead of
  // reading past its end. Words 1 and 5 give 4294967301.
  const uint32_t hi = high < words.size() ? words[high].AsUInt32() : 0;
  const uint32_t lo = high + 1 < words.size() ? words[high + 1].AsUInt32() : 0;
  return (static_cast<uint64_t>(hi) << 32) | lo;
}

}  // namespace

void TServerStatData::Read(const ZorasvcLib::Variant& stat) {
  const auto& words = stat.AsArray();
  connections = Pair(words, 0);
  filesDown = Pair(words, 2);
  filesUp = Pair(words, 4);
  bytesDown = Pair(words, 6);
  bytesUp = Pair(words, 8);
  if (startTime == 0.0 && words.size() > 10) startTime = words[10].AsDate();
  totalConnections = Pair(words, 13);
  totalFilesDown = Pair(words, 15);
  totalFilesUp = Pair(words, 17);
  totalBytesDown = Pair(words, 19);
  totalBytesUp = Pair(words, 21);
  totalRunSeconds = Pair(words, 23);
}

}  // namespace ZORASRV
