#pragma once

// What the listener and every control connection of the FTP server share:
// the engine's executors, its clock, the configuration of the server with
// what decides its logins and admits its connections, its log hub, the
// registry of live connections and the ban list, and the server
// type with its SSL context as they were when the server started. The
// server fills it once per start; connections keep a copy for their whole
// life.
//
// Lifetimes: the io_context, the timer queue, the blocking pool, the clock,
// the configuration, the login, the admission and the log hub outlive every
// connection (the process host stops the I/O threads and the blocking pool
// before it deletes the configuration and the hub). The registry and the ban list are shared, so
// a connection that outlives its server still has them; so is the SSL
// context, which a connection keeps for its data connections too.

#include <asio.hpp>

#include <memory>

#include "engine/base/clock.h"
#include "engine/config/server_settings.h"
#include "engine/login/failed_login_delay.h"
#include "platform/tls/server_context.h"

namespace ZORAD {

class CBanList;
class CBlockingPool;
class CIoPool;
class CConnRegistry;
class CServerAdmission;
class CServerConf;
class CServerLog;
class CServerLogin;
class CTimerQueue;

struct CServerEnvironment {
  asio::io_context* io = nullptr;  // the listener's and the timers' context
  // When set, each new connection lives on the next of its contexts
  // (io_pool.h); otherwise every connection lives on |io|.
  CIoPool* ioPool = nullptr;
  CTimerQueue* timers = nullptr;
  CBlockingPool* blocking = nullptr;
  const Clock* clock = &SystemClock();
  CServerConf* configuration = nullptr;
  CServerLogin* login = nullptr;
  CServerAdmission* admission = nullptr;
  CServerLog* logHub = nullptr;
  std::shared_ptr<CConnRegistry> registry;
  std::shared_ptr<CBanList> bans;
  // How long after its PASS a refused login is answered.
  uint32_t failedLoginDelayMs = FailedLoginDelayMs();
  ServerType serverType = ServerType::kRegular;
  platform::tls::SslContextPtr sslContext;  // null for a regular server
};

}  // namespace ZORAD
