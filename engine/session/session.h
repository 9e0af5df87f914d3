#pragma once

// CSession: the accounting of one control connection. It carries the
// connection's identity (CSessionInfo), counts what the connection moves,
// applies the user's ratio credit and disk quota block by block, and reports
// every happening of the connection to the server's log hub (server_log.h),
// which writes the lines, sends the events and runs the event actions.
//
// Counting. Bytes are file bytes: what was read from or written to the
// file, never what TLS adds on the wire. Per connection the session keeps
// files and bytes down and up, its own ratio credit, and the bytes moved
// since the administration program last took them (TakeTempStat); the
// account's lasting figures go to its CUserStat, the server's to the hub.
//
// Ratio (when the account has it on), by its counting method:
//   bytes_persession / bytes_allsession: a download block is refused while
//     the session's (or the account's) credit is below its size; sent
//     bytes spend credit, received bytes earn CalcCredit(bytes).
//   files_persession / files_allsession: a download block is refused while
//     the credit is below one file; a finished download spends one, a
//     finished upload earns CalcCredit(1).
// A refused block ends the download with kTransferAborted (reply_codes.h)
// and kNoCreditText; nothing of that block is counted.
//
// Disk quota (when the account has one): a received block is taken only
// when it fits: the used quota plus the block must not pass the quota, so a
// file that fits exactly is accepted. Its room is reserved before it is
// written (so that two uploads of one account cannot both take the last
// room), and what of it does not reach the disk is given back. A block that
// does not fit ends the upload with kTransferAborted and kQuotaText and is
// not written. Deleted files give their size back, and so does what a
// failed upload took back of what it wrote. Everything else a block counts
// (statistics, credit) is counted once it is written.
//
// Logout. OnLogout reports a QUIT of a logged-in user, once per login; the
// account's open-login count is given back when the connection ends.
//
// Thread safety. The connection drives its session one call at a time (its
// strand and timers); the automation threads read the counters at the same
// time (GetConnStat, TakeTempStat, GetCounters, GetInfo). The session's own
// mutex guards the counters and the identity and is never held while the
// hub, the account or its statistics are called.

#include <array>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "engine/base/object.h"
#include "engine/log/activity_log.h"
#include "engine/log/session_info.h"

namespace ZORAD {

class CServerLog;
class CUserConf;

class CSession : public CObject {
 public:
  // The texts of the kTransferAborted replies that end a transfer.
  static constexpr std::string_view kNoCreditText = "no credit now, please upload files";
  static constexpr std::string_view kQuotaText = "max disk quota reached";

  CSession() = default;
  ~CSession() override = default;
  CSession(const CSession&) = delete;
  CSession& operator=(const CSession&) = delete;

  // The hub (not owned, may be null in tools and tests), the connection
  // identifier and the client address (IPv4, network byte order); user
  // name "unknown".
  void Init(CServerLog* hub, uint32_t connectionId, uint32_t clientAddress);

  // --- Happenings ---------------------------------------------------------

  void OnConnect();
  // A login succeeded as |user| (not owned; the registry keeps it alive
  // while the connection uses it). Only the first login counts.
  void OnLogin(CUserConf& user);
  // A login of |account| refused, after its password, for |reason|.
  void OnLoginRefused(std::string_view account, std::string_view reason);
  // A login refused for its password or account, for the guesser brake.
  void OnPasswordRefused();
  // The command's line is held (server_log.h) until its reply, or until
  // WriteHeldLines or any other line of the connection.
  void OnCommand(std::string_view command, std::string_view argument);
  // The reply's line, and those held before it, written with one write:
  // called before the reply is sent, so that whoever reads the log after
  // the reply finds them.
  void OnReply(std::string_view command, std::string_view reply);
  // Writes the lines held so far: a command answered later than at once
  // shows in the log while it runs.
  void WriteHeldLines();
  void OnChangeDir(const std::string& realDirectory);
  void OnBeginSend(const std::string& realPath);
  void OnBeginRecv(const std::string& realPath);

  // Before each download block of |size| bytes: 1 (with |reply| set to the
  // no-credit reply) when the ratio refuses it, else 0.
  int CheckCredit(uint32_t size, std::string& reply);
  // A download block of |count| file bytes was sent.
  void AddDownloadBytes(uint32_t count);
  // An upload block of |size| bytes was received and is about to be
  // written: 1 (with |reply| set to the quota reply, nothing reserved) when
  // it does not fit the disk quota, else 0 with its room reserved.
  int ReserveUploadQuota(uint32_t size, std::string& reply);
  // |count| bytes of an upload were written to the file.
  void AddUploadBytes(uint32_t count);

  // The line of a finished transfer is held until the transfer's reply.
  void OnDownloadDone(const std::string& realPath, uint64_t bytes, uint32_t milliseconds);
  void OnUploadDone(const std::string& realPath, uint64_t bytes, uint32_t milliseconds);
  void OnUploadFailed(const std::string& realPath);
  // |size| bytes counted in the used quota are not on disk: a block
  // reserved and not written, or what a failed upload took back. No
  // deletion is reported.
  void GiveBackQuota(uint64_t size);
  // DELE deleted a file, or STOR emptied one to replace it: its |size|
  // bytes leave the used quota, and the deletion is reported.
  void OnFileDeleted(const std::string& realPath, uint64_t size);
  void OnDirCreated(const std::string& realPath);
  void OnDirDeleted(const std::string& realPath);
  void OnFileRenamed(const std::string& oldPath, const std::string& newPath);
  // QUIT of a logged-in user (with or without a transfer running);
  // reported once per login.
  void OnLogout();
  void OnSessionTimeout(uint32_t limitMs);
  void OnIdleTimeout(uint32_t limitMs);
  // The connection ended after |connectedMs|: the last happening.
  void OnDisconnect(uint32_t connectedMs);

  // --- Queries (any thread) ------------------------------------------------

  CSessionInfo GetInfoForTesting() const;
  CSessionCounters GetCounters() const;
  // The eight words of the connection statistics: files down, files up,
  // bytes down (high, low), bytes up (high, low), credit (high, low).
  std::array<uint32_t, 8> GetConnStat() const;
  // The bytes moved since the previous call, then zeroed, in one hold.
  void TakeTempStat(uint64_t& downloadBytes, uint64_t& uploadBytes);

 private:
  // The account terms a block or a finished file is judged by.
  struct Terms {
    CUserConf* user = nullptr;
    CUserStat* stat = nullptr;
    bool ratio = false;
    int method = 0;
  };
  Terms CurrentTerms() const;
  // The credit (session or account, by |terms|) is at least |amount|.
  bool HasCredit(const Terms& terms, uint64_t amount) const;
  void SpendCredit(const Terms& terms, uint64_t amount);
  void EarnCredit(const Terms& terms, uint64_t amount);

  mutable std::mutex mutex_;
  CSessionInfo info_;  // written only by the connection's own calls
  CServerLog* hub_ = nullptr;
  CSessionCounters counters_;
  uint64_t pendingDown_ = 0;
  uint64_t pendingUp_ = 0;
  bool loggedOut_ = false;  // the connection's own calls only
  CLogBatch held_;          // the connection's own calls only
};

}  // namespace ZORAD
