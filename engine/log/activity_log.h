#pragma once

// CActivityLog: the writer of the activity log ("server.log" by default), the
// human-readable record of what happens on the FTP server. Each line is a
// local-time stamp "YYYY-MM-DD hh:mm:ss " followed by either
//   plain:   text "\r\n"                                (start and stop)
//   session: "[%08llu] user(a.b.c.d) > text \r\n"       (a connection's line)
// The file is appended to and never truncated. Which lines are written
// belongs to the log hub (server_log.h).
//
// Rotation. The file is rotated by period (log_period.h): when the first
// line of a new period comes, the file is renamed to its period's name (the
// date prefix goes in front of the file's own name, in the same folder) and
// a new file is started. The test is one date comparison per line against
// the first date of the next period, computed once per period; the clock is
// injected. A rotated file is never overwritten: when its name is taken, the
// first free name with ".1", ".2", ... after it is used. When the rename
// fails the file is kept and its period starts again now. The period start
// survives restarts: on opening, it is the file's birth time where the file
// system records one, else the stamp of its first line; an empty or new
// file starts its period now.
//
// Paths. The engine runs as root and the log may lie in a folder a local
// user may write: the file is opened under the rule of
// platform/files/regular_file.h, so no symbolic link someone else could
// have planted on the way (act.log -> /etc/anything) is followed, and only
// a regular file is written, without waiting on a FIFO planted there. The
// folder the file was opened in is kept, and the rotation renames inside
// it, never over an existing name nor through a link; the new file is
// opened by the path again, under the same rule.
//
// Failures. A file that cannot be opened at Open throws. A file that cannot
// be reopened after a rotation is retried before every later line until it
// opens (one error-log line per failure, not per line); lines meanwhile are
// lost. Write errors are ignored (a full disk loses the line).
//
// Cost. The writer runs on the caller's thread, under the log hub's lock:
// every line is composed in one reused buffer and appended with a single
// write(2) on an O_APPEND descriptor, which lands in the page cache and does
// not wait for the disk. No thread and no queue are spent on it; a line is
// never split between writers, and the lines keep the order the hub gives
// them. Lines of one step of a connection (a command and its reply) may be
// composed into a batch as they come (Add*) and appended together with one
// write (WriteBatch).
//
// Texts are escaped (log_text.h): user names fully, other texts except the
// CR LF pairs of a reply of several lines.
//
// Not thread-safe: every call is made under the log hub's lock.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "engine/base/object.h"
#include "engine/base/wall_clock.h"
#include "engine/log/file_birth_time.h"
#include "engine/log/log_period.h"
#include "platform/files/resolved_access.h"

namespace ZORAD {

// The file the configured <logfile> names: an absolute path as it stands,
// any other name or path in the engine's home folder.
std::string ActivityLogPath(std::string_view configured);

// Lines composed and not yet written: stamps, texts and line ends, as they
// will stand in the file.
struct CLogBatch {
  std::string text;
  size_t lines = 0;
  bool empty() const { return lines == 0; }
  void clear() {
    text.clear();
    lines = 0;
  }
};

class CActivityLog : public CObject {
 public:
  // Reads the birth time of an open file, in local time.
  using BirthTimeReader = std::function<std::optional<DateTime>(int fd)>;

  explicit CActivityLog(const WallClock& clock = SystemWallClock(),
                        BirthTimeReader birthTime = ReadFileBirthTime);
  ~CActivityLog() override;
  CActivityLog(const CActivityLog&) = delete;
  CActivityLog& operator=(const CActivityLog&) = delete;

  // Opens |path| for appending, creating it when missing (a file still open
  // is closed first), finds its period start and rotates it at once when its
  // period is over. |period| is a <logfiletype> code. |serverName| is not
  // used. Throws CException when the file cannot be opened; the writer is
  // then closed.
  void Open(const std::string& serverName, const std::string& path, int period = kLogPeriodSingle);
  // The same without the throw: false, with the system's reason in
  // |failure|, when the file cannot be opened.
  bool TryOpen(const std::string& serverName, const std::string& path, int period, std::string& failure);
  // A new rotation period for the open file; its period start stays.
  void SetPeriod(int period);
  void Close();
  bool IsOpen() const { return fd_ >= 0; }

  // Stamp + plain line. Nothing is written while closed.
  void WriteLine(std::string_view text);
  // The plain line, or a session line (|address| is IPv4 in network byte
  // order), composed into |batch|, stamped now (and the file
  // rotated when its period is over), to be written with WriteBatch.
  // Nothing is added while closed.
  void AddLine(CLogBatch& batch, std::string_view text);
  void AddSession(CLogBatch& batch, uint64_t connectionId, uint32_t address, std::string_view user,
                  std::string_view text);
  // Appends what |batch| holds with one write, and empties it.
  void WriteBatch(CLogBatch& batch);

  // The start of the current period (meaningful while open).
  DateTime GetPeriodStartForTesting() const { return periodStart_; }

 private:
  // Rotates when |now| lies past the period, reopens a file lost by a
  // failed rotation. True when a line can be written.
  bool PrepareFor(const DateTime& now);
  void Rotate(const DateTime& now);
  // 0, or the errno of the last rename tried.
  // Opens |path| under the trust rule (fd_, folder_, name_); false with
  // the reason in |failure|.
  bool OpenFile(const std::string& path, std::string& failure);
  int RenameToFreeRotatedName();
  void Reopen();
  void SetPeriodStart(const DateTime& start);
  std::optional<DateTime> RecordedPeriodStart() const;
  void Append(std::string_view lines);

  const WallClock& clock_;
  BirthTimeReader birthTime_;
  std::string path_;  // empty while closed on purpose
  int fd_ = -1;
  // Where the open file lies: its folder, held open, and its name there.
  // Rotation renames it there, never by its path again.
  platform::files::Descriptor folder_;
  std::string name_;
  int period_ = kLogPeriodSingle;
  DateTime periodStart_;
  DateKey nextPeriod_ = kNeverDateKey;
  bool reopenFailed_ = false;
  CLogBatch line_;  // reused for every line written alone
};

// The engine's one activity log writer. Create does nothing when it exists.
void CreateActivityLog();
void DeleteActivityLog();
// The global writer, or nullptr before Create and after Delete.
CActivityLog* GetActivityLog();

}  // namespace ZORAD
