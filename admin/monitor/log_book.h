#pragma once

// TLogBook: the lines of the monitor's three text logs: the screen log
// (the whole server), the spy log (the one connection spied on) and the
// selected connection's log. Engine events produce lines faster than a
// text view takes them one by one, so screen-log lines wait in a queue and
// the selected connection's lines in a buffer, and the log timer writes
// each in blocks; the spied connection's lines go to the spy view at once.
//
// The views are reached through ILogViews, so the book is tested without
// widgets. GUI thread only.

#include <cstdint>
#include <string>
#include <vector>

#include "admin/monitor/conn_data.h"
#include "admin/monitor/monitor_clock.h"

namespace ZORASRV {

enum class TLogView { kScreen, kSpy, kConn };

// Consecutive lines of one colour, joined by '\n' (no line break at the end).
struct TLogBlock {
  TColor colour = 0;
  std::string text;
};

class ILogViews {
 public:
  virtual ~ILogViews() = default;
  virtual size_t LineCount(TLogView view) const = 0;
  // Deletes the first |count| lines in one update.
  virtual void RemoveFirstLines(TLogView view, size_t count) = 0;
  // Appends each block as lines at the end of |view|, in the log font and
  // the block's colour, then shows the end.
  virtual void AppendBlocks(TLogView view, const std::vector<TLogBlock>& blocks) = 0;
};

struct TLogLine {
  TColor colour = 0;
  std::string text;
};

// How many first lines a view of |lines| lines loses before a write: none
// until it holds more than |maxLines| + 502, then enough to keep
// |maxLines| + 2.
size_t LinesToTrim(size_t lines, uint32_t maxLines);
// The queue cut into runs of one colour, in order.
std::vector<TLogBlock> GatherBlocks(const std::vector<TLogLine>& queue);

class TLogBook {
 public:
  TLogBook(const IMonitorClock& clock, ILogViews& views) : clock_(clock), views_(views) {}

  // Connection lines reach the logs only while this is set (realtime),
  // except those of the spied connection.
  bool screenLogOn = true;
  // The spied connection, when spying, and the colour of its lines.
  bool spying = false;
  uint32_t spiedId = 0;
  TColor spyColour = 0;
  // The connection whose log view is shown; its lines are buffered for it
  // and written in its colour.
  bool hasSelected = false;
  uint32_t selectedId = 0;
  TColor selectedColour = 0;

  // Queues "hh:nn:ss " + |text| in colour 0.
  void AddSysLog(const std::string& text);
  // A line of connection |id| (|record| its live record, or null):
  // "hh:nn:ss   " + caption + "  >   " + text in the record's colour, or
  // "[id] > " + text in colour 0 without a record. The spied connection's
  // line goes to the spy view only; another is queued and, when it belongs
  // to the selected connection, buffered for its log.
  void AddConnLog(uint32_t id, const TConnData* record, const std::string& text);

  // The log timer's steps: write the selected connection's buffer, and
  // the queue, each after trimming its view (the screen log is never
  // trimmed with |maxLines| 0; the connection log is).
  void UpdateConnLogEdit(uint32_t maxLines);
  void UpdateLogEdit(uint32_t maxLines);
  // Forgets the selected connection's buffered lines.
  void ClearConnBuffer() { connBuffer_.clear(); }

  const std::vector<TLogLine>& Queue() const { return queue_; }
  const std::vector<std::string>& ConnBufferForTesting() const { return connBuffer_; }

 private:
  std::string Stamp(const char* gap) const;

  const IMonitorClock& clock_;
  ILogViews& views_;
  std::vector<TLogLine> queue_;
  std::vector<std::string> connBuffer_;
};

}  // namespace ZORASRV
