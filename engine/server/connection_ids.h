#pragma once

// The identifiers of control connections: one counter for the whole process,
// seeded once so that identifiers go on from run to run, and never handing
// out the same identifier twice, within a run or across runs, also after the
// engine was killed (kill -9, a power cut) and its statistics on the disk
// are older than the last identifiers it handed out.
//
// So, once the engine keeps its record (KeepConnectionIdRecord), an
// identifier is reserved on the disk before it is handed out: the record
// (kConnectionIdRecordName in the home, "4096\n") holds a number above
// every identifier handed out, written kConnectionIdBlock ahead. A run
// starts above the larger of the record and the statistics' count of
// connections. When half a block is used, the next one is written on the
// blocking pool; an identifier beyond what the disk holds waits for that
// write, which happens only when writes fall behind by half a block of
// connections. The record is a file of the home (platform/files/
// regular_file.h, PathWalk::kHomeFile): one that is a link, no regular file
// or not the engine's own is not read (ftpd.log says so), and is replaced.
// An orderly end writes the next identifier itself, so that a run goes on
// where the last one ended.
//
// Thread-safe.

#include <cstdint>
#include <string>

namespace ZORAD {

inline constexpr char kConnectionIdRecordName[] = "zoradsvc.ids";
// How far ahead identifiers are reserved on the disk.
inline constexpr uint32_t kConnectionIdBlock = 4096;

// Sets the counter unless it has been seeded already (a later seed could
// only make identifiers repeat); a kept record raises it to what the record
// holds. Returns true when this call seeded it.
bool SeedConnectionIds(uint32_t counter);
bool AreConnectionIdsSeeded();

// The counter plus one, which becomes the counter. 0 is never handed out.
uint32_t NextConnectionId();

// From now on identifiers are reserved in the record at |path| (a file of
// the home): read at the seed, or at once when the counter is seeded
// already. EndConnectionIdRecord writes the next identifier and stops
// keeping it.
void KeepConnectionIdRecord(const std::string& path);
void EndConnectionIdRecord();

}  // namespace ZORAD
