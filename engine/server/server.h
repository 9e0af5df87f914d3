#pragma once

// CServer is the engine's one listening FTP server ("default"): it accepts
// and screens control connections and keeps the live ones. Made and owned by
// the server manager with the configuration and the log hub, neither owned.
//
// Only its construction exists so far; until it listens, a start fails.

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

  // 0 when listening, -1 when the server cannot start.
  int Start() { return -1; }
  // |stopType| is not used.
  void Stop(int /*stopType*/ = 0) {}
  bool IsStarted() const { return false; }

 private:
  CServerConf* configuration_;
  CServerLog* logHub_;
};

}  // namespace ZORAD
