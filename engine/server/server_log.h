#pragma once

// CServerLog is the log and event hub of the one FTP server: every happening
// of the server passes through it on its way to the activity log, the
// statistics and the attached administration programs. Made and owned by
// the server manager.
//
// Only its construction exists so far.

#include "engine/config/object.h"

namespace ZORAD {

class CServerConf;

class CServerLog : public CObject {
 public:
  // |configuration| is not owned and outlives the hub.
  explicit CServerLog(CServerConf* configuration) : configuration_(configuration) {}
  ~CServerLog() override = default;
  CServerLog(const CServerLog&) = delete;
  CServerLog& operator=(const CServerLog&) = delete;

 private:
  CServerConf* configuration_;
};

}  // namespace ZORAD
