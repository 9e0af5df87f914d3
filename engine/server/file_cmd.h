#pragma once

// CFileCmd, the file-command module of one control connection: it keeps the
// connection's current directories, maps FTP paths to real paths through the
// user's home folder, virtual links and virtual directories, and answers the
// commands that work on files without a data connection (CWD, CDUP, PWD, MKD,
// RMD, DELE, RNFR, RNTO, SIZE, MDTM, STRU, MODE, STAT) and the checks that
// open a transfer (RETR, STOR, APPE, LIST, NLST).
//
// Only the commands that need no file system are built so far: PWD, STRU
// and MODE answer as they will; every other command of the table, and the
// transfer checks, answer "502 " + reply text 2 (not implemented) and change
// nothing.
//
// Not thread-safe: the connection's strand drives it, except
// GetCurrentRealDir, which the automation interface may call at any time.

#include <cstdint>
#include <mutex>
#include <string>

#include "engine/config/object.h"

namespace ZORAD {

class CServerConf;
class CSession;
class CUserConf;

class CFileCmd : public CObject {
 public:
  // |configuration| is not owned and outlives the object.
  explicit CFileCmd(CServerConf* configuration);
  ~CFileCmd() override;
  CFileCmd(const CFileCmd&) = delete;
  CFileCmd& operator=(const CFileCmd&) = delete;

  // The connection's session, told about directory changes and file
  // operations; not owned.
  void SetSession(CSession* session);
  // After a successful login: the current real directory becomes the user's
  // home folder, the current FTP directory "/".
  void Login(CUserConf* user);

  std::string GetCurrentRealDir() const;
  std::string GetCurrentFtpDir() const;

  // The commands of the file-command table (STRU MODE CWD CDUP MKD PWD RMD
  // SIZE MDTM STAT RNFR RNTO XCWD XCUP XMKD XPWD XRMD, without regard to
  // case): 0 when |command| is one of them (|reply| is set), -1 otherwise.
  int Dispatch(const std::string& command, const std::string& argument, std::string& reply);

  // DELE and XDEL: true when the file was deleted (|realPath| and |size|
  // say which).
  bool Dele(const std::string& argument, std::string& reply, std::string& realPath, uint64_t& size);
  // The checks before a transfer: true when it may start (|reply| is then
  // the preliminary 150 reply and |realPath| the file).
  bool Retr(const std::string& argument, std::string& reply, std::string& realPath);
  bool Stor(const std::string& argument, std::string& reply, std::string& realPath);
  bool Appe(const std::string& argument, std::string& reply, std::string& realPath);
  // Listings: true with the listing text in |listing|.
  bool List(const std::string& argument, std::string& reply, std::string& listing);
  bool Nlst(const std::string& argument, std::string& reply, std::string& listing);

 private:
  static std::string NotImplementedReply();

  CServerConf* const configuration_;
  CSession* session_ = nullptr;
  CUserConf* user_ = nullptr;
  mutable std::mutex dirMutex_;  // guards the two directories
  std::string currentRealDir_;
  std::string currentFtpDir_ = "\\";
  std::string renameSource_;
};

}  // namespace ZORAD
