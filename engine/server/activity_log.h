#pragma once

// CActivityLog: the writer of the activity log ("server.log" by default), the
// human-readable record of what happens on the FTP server. Each line is a
// local-time stamp "YYYY-MM-DD hh:mm:ss " followed by either
//   plain:   text "\r\n"                                (start and stop)
//   session: "[%08llu] user(a.b.c.d) > text \r\n"       (a connection's line)
// The file is appended to and never truncated. Which lines are written, and
// the rotation of the file by period, belong to the log hub (server_log.h).
//
// Not thread-safe: every call is made under the log hub's lock.

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/config/object.h"

namespace ZORAD {

class CActivityLog : public CObject {
 public:
  CActivityLog() = default;
  ~CActivityLog() override;
  CActivityLog(const CActivityLog&) = delete;
  CActivityLog& operator=(const CActivityLog&) = delete;

  // Opens |path| for appending, creating it when missing (a file still open
  // is closed first). |serverName| is not used. Throws CException when the
  // file cannot be opened; the writer is then closed.
  void Open(const std::string& serverName, const std::string& path);
  void Close();
  bool IsOpen() const { return fd_ >= 0; }

  // Stamp + plain line. Nothing is written while closed; write errors are
  // ignored (a full disk loses the line).
  void WriteLine(std::string_view text);
  // Stamp + session line; |address| is IPv4 in network byte order.
  void WriteSession(uint64_t connectionId, uint32_t address, std::string_view user, std::string_view text);

 private:
  void Append(const std::string& line);

  int fd_ = -1;
};

// The engine's one activity log writer. Create does nothing when it exists.
void CreateActivityLog();
void DeleteActivityLog();
// The global writer, or nullptr before Create and after Delete.
CActivityLog* GetActivityLog();

}  // namespace ZORAD
