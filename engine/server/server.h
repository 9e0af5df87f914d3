#pragma once

// CServer is the engine's one listening FTP server ("default"): it accepts
// and screens control connections and keeps the live ones. Made and owned by
// the server manager with the configuration and the log hub, neither owned.
//
// Only its construction exists so far.

#include "engine/config/object.h"

namespace ZORAD {

class CServerConf;
class CServerLog;

class CServer : public CObject {
 public:
  CServer(CServerConf* configuration, CServerLog* logHub)
      : configuration_(configuration), logHub_(logHub) {}
  ~CServer() override = default;
  CServer(const CServer&) = delete;
  CServer& operator=(const CServer&) = delete;

 private:
  CServerConf* configuration_;
  CServerLog* logHub_;
};

}  // namespace ZORAD
