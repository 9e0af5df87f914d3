#pragma once

// The engine's error log "ftpd.log": start-up failures, broken documents,
// refusals and exceptions caught on I/O threads. Each line is a local-time
// stamp "YYYY-MM-DD hh:mm:ss ", the text and "\r\n", appended in one piece
// so that lines of different threads never interleave.
//
// What may be written is bounded (platform/log/gated_log.h): each source
// 32 KiB at once and 8 KiB a minute, the whole log 512 KiB at once and
// 128 KiB a minute (kLimits), the last eighth of both kept for kept lines
// (refusals of administrators' peers, blocks of the anti-hammer brake,
// refused configured paths). A line's source is the text before its first
// ':' ("event onfile_downloaded", "Exception") unless its writer names one.
// Skipped lines are counted and told in one line ("skipped 12 lines of
// event onfile_downloaded: one source may log 32 KiB at once and 8 KiB a
// minute"): before the source's next line, within a minute by
// TellErrorLogSkips (which the engine runs every second), and all of them
// when the log closes.
//
// Writing never throws: a line that cannot be written because memory ran
// out (often the very thing it tells) is written as it is made, on the
// stack, cut to 512 bytes, without the gate: at most one such line a
// second; how many others were dropped is told with the next line that can
// be made.

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "engine/base/object.h"
#include "platform/log/gated_log.h"

namespace ZORAD {

class CLogWriter : public CObject {
 public:
  static const platform::log::LineGateLimits kLimits;

  // |clock| times the log's allowances.
  explicit CLogWriter(platform::log::GatedLog::Clock clock = platform::log::SteadyMilliseconds);
  ~CLogWriter() override;

  // Opens (creating when missing, keeping what it holds) for appending,
  // as a file of the engine's home (platform/files/regular_file.h,
  // PathWalk::kHomeFile: no link at its name followed, no FIFO opened, no
  // file that is not the engine's own taken). Returns 0 or the error of the
  // failure (an errno or an error of OpenRegularFile), and |why| (when
  // given) says it.
  int Open(const std::string& path, std::string* why = nullptr);
  // Tells every skip not told yet, then closes. Returns 1 when no file was
  // open, else 0.
  int Close();

  void WriteLine(std::string_view text, const platform::log::LineOrigin& origin = {}) noexcept;
  // The skips that have waited long enough, told.
  void TellDueSkips();

 private:
  // Holding the lock: one stamped line.
  void AppendLocked(std::string_view text);
  // Holding the lock: one stamped line made without allocating, when
  // memory ran out; one a second at most.
  void AppendWithoutMemoryLocked(std::string_view text) noexcept;

  std::mutex mutex_;
  int fd_ = -1;
  platform::log::GatedLog gated_;
  long lastUnallocatedSecond_ = 0;
  uint64_t unallocatedSkipped_ = 0;  // told with the next line that can be made
};

// The one global writer, from the first step of engine start-up to the last
// of shut-down.
void CreateErrorLog();
void DeleteErrorLog();
CLogWriter* GetErrorLog();

// Writes to the global error log when it exists; does nothing otherwise, so
// code that reports errors stays usable in tests and tools without one.
void ErrorLogLine(std::string_view text, const platform::log::LineOrigin& origin = {}) noexcept;
// printf-style; the formatted text is cut at 512 bytes.
void ErrorLogFormat(const char* format, ...) noexcept __attribute__((format(printf, 1, 2)));
// The global error log's skips that have waited long enough, told.
void TellErrorLogSkips();

}  // namespace ZORAD
