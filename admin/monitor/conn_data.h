#pragma once

// The monitor's records of the engine's control connections: TConnData for
// an open one, TTransferFile for one of its downloads or uploads, TPastConn
// for a closed one, and TConnStat for a session's counters as the engine
// reports them (DisConnect's stat argument, GetConnStat).
//
// Paths are the engine's real paths (POSIX). Dates are automation dates
// (monitor_clock.h); 0 means not set. Addresses are IPv4 values with the
// first octet in the low byte.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "idl/variant.h"

namespace ZORASRV {

// A colour as 0x00BBGGRR.
using TColor = uint32_t;

struct TTransferFile {
  std::string file;
  double begin = 0;
  double end = 0;           // 0 while it runs
  uint32_t duration = 0;    // milliseconds as the engine reported; 0 while it runs
  int64_t size = 0;         // bytes transferred; -1 when not known
  // Stopped from the window: the engine neither finished nor counted it,
  // so it has no size; |end| is when it was stopped.
  bool stopped = false;
  // Ended without the engine telling its end, which it tells only of a
  // transfer that finished (the client reset the data connection and got
  // 426, or went away): |end| is when that was seen, |size| the bytes the
  // session's counters give it.
  bool failed = false;

  bool Running() const { return end == 0.0; }
};

struct TConnStat {
  uint32_t filesDown = 0;
  uint32_t filesUp = 0;
  uint64_t bytesDown = 0;
  uint64_t bytesUp = 0;
};

// Reads a session's statistics array by index from 0: files down, files
// up, bytes down (high, low), bytes up (high, low); further elements (the
// session credit) are not read, missing ones read as 0.
TConnStat ConnStatFromVariant(const ZorasvcLib::Variant& stat);

// The activity codes of a connection.
enum : uint32_t { kBrowsing = 0, kIdle = 1, kDownloading = 2, kUploading = 3 };

// The list cells of a live connection: identifier, user, address, state,
// and the transfer file or current directory.
using TConnCells = std::array<std::string, 5>;

class TConnData {
 public:
  // Takes the next colour of the 16-colour cycle (NextConnColour).
  TConnData();

  // user + ": " + address + " [id]"; before login it begins with ": ".
  std::string Caption() const;
  // "Browsing", "Idle", "Downloading", "Uploading", or "None".
  const char* StateText() const;
  // The cells the list shows. Browsing or idle, the current directory is
  // shown with a '/' appended when it lacks one, and the record keeps that
  // form (an empty directory stays empty).
  TConnCells ListCells();
  // 3 idle, 2 transferring, 1 otherwise.
  int ImageIndex() const;
  bool Transferring() const { return activity == kDownloading || activity == kUploading; }

  uint32_t id = 0;
  uint32_t retireTick = 0;  // 0 while live
  // A refresh heard the engine say it knows no such connection; one more
  // such answer, at a later refresh, and the row leaves.
  bool unknownToEngine = false;
  std::string userName;
  uint32_t ip = 0;
  std::string currentDir;
  uint32_t activity = kBrowsing;
  std::string transferFile;
  double connectTime = 0;
  // Made when the engine told the connection's start: every transfer of it
  // is in the lists below, so the session's counters less what they hold
  // are the bytes of the one that failed.
  bool seenFromStart = false;
  // Refreshes in a row that found the connection out of a transfer its
  // record still runs.
  int quietRefreshes = 0;
  std::vector<TTransferFile> downloads;  // in the order they began
  std::vector<TTransferFile> uploads;
  TColor colour;

  // What the connection tree and list show now (conn_list_model.h).
  TConnCells shownCells;
  std::string shownCaption;
  int shownImage = -1;
};

// The next entry of the fixed cycle of 16 log colours; the first call of a
// run gives 0x0000E0, the seventeenth again 0x0000E0.
TColor NextConnColour();
// Restarts the cycle (for tests).
void ResetConnColoursForTesting();

struct TPastConn {
  uint32_t id = 0;
  std::string userName;
  uint32_t ip = 0;
  double connectTime = 0;
  double endTime = 0;
  std::vector<TTransferFile> downloads;
  std::vector<TTransferFile> uploads;
  TConnStat stat;

  // The same form as TConnData::Caption.
  std::string Caption() const;
};

// The caption form shared by live and past connections.
std::string ConnCaption(const std::string& userName, uint32_t ip, uint32_t id);

}  // namespace ZORASRV
