#pragma once

// The engine's error log "ftpd.log": start-up failures, broken documents and
// exceptions caught on I/O threads. Each line is a local-time stamp
// "YYYY-MM-DD hh:mm:ss ", the text and "\r\n", appended in one piece so that
// lines of different threads never interleave.

#include <mutex>
#include <string>
#include <string_view>

#include "engine/base/object.h"

namespace ZORAD {

class CLogWriter : public CObject {
 public:
  CLogWriter() = default;
  ~CLogWriter() override;

  // Opens (creating when missing, keeping what it holds) for appending.
  // Returns 0 or the errno of the failure.
  int Open(const std::string& path);
  // Returns 1 when no file was open, else 0.
  int Close();

  void WriteLine(std::string_view text);

 private:
  std::mutex mutex_;
  int fd_ = -1;
};

// The one global writer, from the first step of engine start-up to the last
// of shut-down.
void CreateErrorLog();
void DeleteErrorLog();
CLogWriter* GetErrorLog();

// Writes to the global error log when it exists; does nothing otherwise, so
// code that reports errors stays usable in tests and tools without one.
void ErrorLogLine(std::string_view text);
// printf-style; the formatted text is cut at 512 bytes.
void ErrorLogFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace ZORAD
